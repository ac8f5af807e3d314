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
# Only the Python standard library; the DER is read and rewritten here, lengths recomputed.
# Used by tests/release/check-verify-release.sh.
import os
import struct
import sys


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


def replaced(data, at, path, element):
    """The DER element at `at` with its descendant along `path` (child indexes) replaced."""
    if not path:
        return element
    tag, start, end = read_tlv(data, at)
    spans = children(data, start, end)
    parts = [data[a:b] for a, b in spans]
    parts[path[0]] = replaced(data, spans[path[0]][0], path[1:], element)
    return encode(tag, b"".join(parts))


def security_directory(exe):
    """The file offset of the certificate table's directory entry (PE32+)."""
    pe = struct.unpack_from("<I", exe, 0x3C)[0]
    assert exe[pe : pe + 4] == b"PE\0\0", "not a PE file"
    optional = pe + 24
    assert struct.unpack_from("<H", exe, optional)[0] == 0x20B, "not PE32+"
    return optional + 112 + 4 * 8


def with_table(exe, signature):
    """`exe` with its certificate table replaced by one holding `signature`."""
    entry = security_directory(exe)
    offset, _ = struct.unpack_from("<II", exe, entry)
    table = struct.pack("<IHH", 8 + len(signature), 0x0200, 0x0002) + signature
    table += b"\0" * (-len(table) % 8)
    out = bytearray(exe[:offset] + table)
    struct.pack_into("<II", out, entry, offset, len(table))
    return bytes(out)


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

    files["not-a-program.exe"] = b"This is a text file, not a Windows program.\n" * 100
    files["empty.exe"] = b""

    os.makedirs(out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
