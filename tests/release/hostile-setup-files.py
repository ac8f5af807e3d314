#!/usr/bin/env python3
# Usage: tests/release/hostile-setup-files.py SIGNED_EXE OUT_DIR
# Makes, from a signed 64-bit Windows program, the setup files that a hostile mirror could publish
# to attack whoever runs `make verify-release` on them, each in OUT_DIR under the name given:
#   long-digest.exe        the signed program digest (SpcIndirectDataContent's DigestInfo) 4,096
#                          bytes long, valid DER, the rest of the signature as it was: the buffer
#                          overflow that osslsigncode 2.12 fixed
#   table-past-end.exe     the certificate table's directory entry runs 4,096 bytes past the end
#   table-gigabytes.exe    the directory entry and the table's own header claim 3 GiB
#   truncated.exe          the signature cut in half, the table's sizes saying so
#   lying-sections.exe     the headers claim 65,535 sections, the first of them 4 GiB long at an
#                          offset past the end of the file
#   not-a-program.exe      text, no PE at all
#   empty.exe              no bytes
# and what a hostile mirror could add beside a signature, which the signature does not cover:
#   second-entry-junk.exe  a second WIN_CERTIFICATE in the table: 64 KiB of random bytes
#   second-entry-zip.exe   a second WIN_CERTIFICATE holding a ZIP archive that ends where the file
#                          ends, so that the setup file is a ZIP too (`python3 -m zipfile -l`)
#   unsigned-attribute.exe an unsigned attribute of 64 KiB beside the time stamp
#   checksum-deadbeef.exe  the PE CheckSum 0xDEADBEEF
#   time-stamp-stripped.exe the signer's unsigned attributes, its time stamp, removed
#   time-stamp-junk.exe    the time stamp's token replaced by 2 KiB of random bytes
#   changed-code.exe       a byte of code changed after signing (the CheckSum made to match)
#   not-der.exe            the SignedData's version written with a longer length than DER's
#   certificates-twice.exe the signature's certificates, the signer's among them, each twice
# Every file but checksum-deadbeef.exe gets the PE CheckSum of its bytes, so that each has only
# the one fault its name says.
# Only the Python standard library; the DER is read and rewritten here, lengths recomputed.
# Used by tests/release/check-verify-release.sh.
import io
import os
import struct
import sys
import zipfile


def read_tlv(data, at):
    """The tag, the start of the content and its end, of the DER element at `at`."""
    tag = data[at]
    if tag & 0x1F == 0x1F:
        raise ValueError("multi-byte tags do not occur in a signature")
    first = data[at + 1]
    if first < 0x80:
        return tag, at + 2, at + 2 + first
    count = first & 0x7F
    length = int.from_bytes(data[at + 2 : at + 2 + count], "big")
    start = at + 2 + count
    return tag, start, start + length


def children(data, start, end):
    """(start, end) of each element inside a constructed element's content."""
    spans = []
    while start < end:
        _, content, stop = read_tlv(data, start)
        spans.append((start, stop))
        start = stop
    return spans


def encode(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + length + content


def edited(data, at, path, edit):
    """The DER element at `at` with the children of its descendant along `path` (child indexes,
    negative from the end) replaced by what `edit` makes of them (a list of encoded elements)."""
    tag, start, end = read_tlv(data, at)
    spans = children(data, start, end)
    parts = [data[a:b] for a, b in spans]
    if path:
        parts[path[0]] = edited(data, spans[path[0]][0], path[1:], edit)
    else:
        parts = edit(parts)
    return encode(tag, b"".join(parts))


def replaced(data, at, path, element):
    """The DER element at `at` with its descendant along `path` (child indexes) replaced."""
    return edited(data, at, path[:-1], lambda parts: parts[: path[-1]] + [element]
                  + parts[path[-1] + 1 :])


def oid(dotted):
    """The DER encoding of an object identifier."""
    numbers = [int(n) for n in dotted.split(".")]
    body = bytes([40 * numbers[0] + numbers[1]])
    for n in numbers[2:]:
        chunk = [n & 0x7F]
        while n > 0x7F:
            n >>= 7
            chunk.insert(0, 0x80 | (n & 0x7F))
        body += bytes(chunk)
    return encode(0x06, body)


# ContentInfo > [0] > SignedData > signerInfos (its last field) > the first SignerInfo.
SIGNER_INFO = [1, 0, -1, 0]
TIME_STAMP_TOKEN = oid("1.3.6.1.4.1.311.3.3.1")


def unsigned_attributes(parts):
    """The index of a SignerInfo's unsignedAttrs ([1]) among its fields."""
    return next(i for i, part in enumerate(parts) if part[0] == 0xA1)


def security_directory(exe):
    """The file offset of the certificate table's directory entry (PE32+)."""
    pe = struct.unpack_from("<I", exe, 0x3C)[0]
    assert exe[pe : pe + 4] == b"PE\0\0", "not a PE file"
    optional = pe + 24
    assert struct.unpack_from("<H", exe, optional)[0] == 0x20B, "not PE32+"
    return optional + 112 + 4 * 8


def with_table(exe, signature, more=b""):
    """`exe` with its certificate table replaced by one holding `signature`, and after it the
    WIN_CERTIFICATE entries `more`."""
    entry = security_directory(exe)
    offset, _ = struct.unpack_from("<II", exe, entry)
    table = struct.pack("<IHH", 8 + len(signature), 0x0200, 0x0002) + signature
    table += b"\0" * (-len(table) % 8) + more
    out = bytearray(exe[:offset] + table)
    struct.pack_into("<II", out, entry, offset, len(table))
    return bytes(out)


def win_certificate(content):
    """A WIN_CERTIFICATE entry (revision 2.0, PKCS#7 SignedData) holding `content`, whose length
    is a multiple of 8."""
    assert len(content) % 8 == 0
    return struct.pack("<IHH", 8 + len(content), 0x0200, 0x0002) + content


def with_checksum(exe, value=None):
    """`exe` with the PE CheckSum `value`, or by default the one its bytes give: the sum of its
    16-bit words, carries folded back in, the field itself left out, plus the file's length."""
    at = security_directory(exe) - 112 - 4 * 8 + 64
    if value is None:
        words = exe[:at] + exe[at + 4 :] + b"\0" * (len(exe) % 2)
        total = sum(struct.unpack("<%dH" % (len(words) // 2), words))
        while total >> 16:
            total = (total & 0xFFFF) + (total >> 16)
        value = total + len(exe)
    out = bytearray(exe)
    struct.pack_into("<I", out, at, value)
    return bytes(out)


def zip_archive():
    """A ZIP archive whose length is a multiple of 8, its comment making up the difference."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr("readme.txt", "Not part of the release.\n" * 100)
    data = buffer.getvalue()
    pad = -len(data) % 8
    # The comment's length is the last field of the end record: lengthen it by the padding.
    data = data[:-2] + struct.pack("<H", pad) + b"#" * pad
    return data


def main():
    signed_path, out = sys.argv[1], sys.argv[2]
    with open(signed_path, "rb") as f:
        signed = f.read()
    entry = security_directory(signed)
    offset, size = struct.unpack_from("<II", signed, entry)
    assert offset and size, "the program is not signed"
    length = struct.unpack_from("<I", signed, offset)[0]
    signature = signed[offset + 8 : offset + length]
    files = {}

    # ContentInfo > [0] > SignedData > contentInfo > [0] > SpcIndirectDataContent > DigestInfo
    # > digest.
    long_digest = encode(0x04, bytes(range(256)) * 16)
    files["long-digest.exe"] = with_table(
        signed, replaced(signature, 0, [1, 0, 2, 1, 0, 1, 1], long_digest)
    )

    past_end = bytearray(signed)
    struct.pack_into("<II", past_end, entry, offset, size + 4096)
    files["table-past-end.exe"] = bytes(past_end)

    gigabytes = bytearray(signed)
    struct.pack_into("<II", gigabytes, entry, offset, 3 << 30)
    struct.pack_into("<I", gigabytes, offset, 3 << 30)
    files["table-gigabytes.exe"] = bytes(gigabytes)

    files["truncated.exe"] = with_table(signed, signature[: len(signature) // 2])

    lying = bytearray(signed)
    pe = struct.unpack_from("<I", lying, 0x3C)[0]
    optional_size = struct.unpack_from("<H", lying, pe + 20)[0]
    struct.pack_into("<H", lying, pe + 6, 0xFFFF)
    first_section = pe + 24 + optional_size
    # SizeOfRawData and PointerToRawData of the first section.
    struct.pack_into("<II", lying, first_section + 16, 0xFFFFFFFF, len(lying) + 0x10000)
    files["lying-sections.exe"] = bytes(lying)

    junk = os.urandom(64 << 10)
    files["second-entry-junk.exe"] = with_table(signed, signature, win_certificate(junk))
    files["second-entry-zip.exe"] = with_table(signed, signature, win_certificate(zip_archive()))

    # An attribute of 64 KiB beside the time stamp, and the time stamp stripped or made junk.
    attribute = encode(0x30, oid("1.3.6.1.4.1.99999.7") + encode(0x31, encode(0x04, junk)))
    files["unsigned-attribute.exe"] = with_table(signed, edited(
        signature, 0, SIGNER_INFO, lambda fields: fields[: unsigned_attributes(fields)]
        + [edited(fields[unsigned_attributes(fields)], 0, [], lambda attrs: attrs + [attribute])]
    ))
    files["time-stamp-stripped.exe"] = with_table(signed, edited(
        signature, 0, SIGNER_INFO, lambda fields: fields[: unsigned_attributes(fields)]
    ))
    junk_stamp = encode(0x30, TIME_STAMP_TOKEN + encode(0x31, encode(0x04, os.urandom(2048))))
    files["time-stamp-junk.exe"] = with_table(signed, edited(
        signature, 0, SIGNER_INFO, lambda fields: fields[: unsigned_attributes(fields)]
        + [encode(0xA1, junk_stamp)]
    ))

    # SignedData > version, INTEGER 1: 02 01 01 as 02 81 01 01, valid BER but not DER.
    files["not-der.exe"] = with_table(signed, edited(
        signature, 0, [1, 0], lambda fields: [b"\x02\x81\x01" + fields[0][2:]] + fields[1:]
    ))

    # SignedData > certificates ([0], its fourth field).
    files["certificates-twice.exe"] = with_table(signed, edited(
        signature, 0, [1, 0, 3], lambda certificates: certificates + certificates
    ))

    changed = bytearray(signed)
    pe = struct.unpack_from("<I", changed, 0x3C)[0]
    first_section = pe + 24 + struct.unpack_from("<H", changed, pe + 20)[0]
    code = struct.unpack_from("<I", changed, first_section + 20)[0]
    changed[code] = (changed[code] + 1) % 256
    files["changed-code.exe"] = bytes(changed)

    for name in files:
        files[name] = with_checksum(files[name])
    files["checksum-deadbeef.exe"] = with_checksum(signed, 0xDEADBEEF)
    files["not-a-program.exe"] = b"This is a text file, not a Windows program.\n" * 100
    files["empty.exe"] = b""

    os.makedirs(out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
