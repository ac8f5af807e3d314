#!/usr/bin/python3 -I
# Usage: scripts/release/setup-file-shape.py FILE [--allow-no-timestamp]
# Checks that FILE has the shape of a signed release, before osslsigncode reads it: an Authenticode
# signature covers neither the certificate table it sits in nor its own unsigned attributes, so
# whatever was put there, osslsigncode still calls the signature good. FILE must be
#   - a 64-bit Windows program (PE32+) whose certificate table ends where the file ends and holds
#     exactly one WIN_CERTIFICATE (revision 2.0, PKCS#7 SignedData), which holds exactly one DER
#     SignedData followed only by zero padding to the next multiple of 8;
#   - signed once, by one signer whose certificate the signature carries once, with SHA-256 or
#     stronger (the signer's digest and the program digest it signs);
#   - time-stamped: its only unsigned attribute one RFC 3161 time-stamp token (without any, it is
#     refused unless --allow-no-timestamp);
#   - with the PE CheckSum its bytes give (osslsigncode writes it when it signs).
# On success it prints, one per line: "subject=" the signer's subject (RFC 4514, escaped),
# "fingerprint=" the SHA-256 of the signer's certificate (hex pairs with colons), "time-stamp=yes"
# or "time-stamp=no". Otherwise it exits 3 (not Python's 1 of an uncaught error) and prints one
# line: what is wrong, worded to follow the file's name ("'s certificate table ..." or " is not
# ..."), which scripts/release/verify-release.sh puts before it. It never prints the file's name,
# and escapes everything it takes from the file.
#
# It runs as Debian's python3 in isolated mode (-I: no PYTHONPATH, no user site, not the current
# folder), so the ASN.1 libraries are Debian's python3-asn1crypto and python3-cryptography.
import hashlib
import struct
import sys

# tsp: importing it teaches cms the time-stamp token's TSTInfo.
from asn1crypto import algos, cms, core, parser, tsp  # noqa: F401
from cryptography import x509

# The digests a release may use, with their lengths: SHA-256 or stronger.
STRONG_DIGESTS = {"sha256": 32, "sha384": 48, "sha512": 64}
DIGEST_NAMES = {"sha256": "SHA-256", "sha384": "SHA-384", "sha512": "SHA-512"}
SPC_INDIRECT_DATA = "1.3.6.1.4.1.311.2.1.4"
TIME_STAMP_TOKEN = "1.3.6.1.4.1.311.3.3.1"
NESTED_SIGNATURE = "1.3.6.1.4.1.311.2.4.1"
TST_INFO = "1.2.840.113549.1.9.16.1.4"
WIN_CERT_REVISION_2_0 = 0x0200
WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002


class Refused(Exception):
    """What is wrong with the file, worded to follow its name."""


class SpcAttributeTypeAndOptionalValue(core.Sequence):
    _fields = [("type", core.ObjectIdentifier), ("value", core.Any, {"optional": True})]


class SpcIndirectDataContent(core.Sequence):
    _fields = [("data", SpcAttributeTypeAndOptionalValue), ("message_digest", algos.DigestInfo)]


def printable(text):
    """TEXT with every character that is not printable (newlines, escapes, direction marks) and
    every backslash written as a backslash escape, so that no text taken from the file can make a
    line of its own or change how one looks."""
    out = []
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c.isprintable():
            out.append(c)
        else:
            out.append(ascii(c)[1:-1] if ord(c) > 0xFF else "\\x%02x" % ord(c))
    return "".join(out)


def pe_checksum(data, checksum_at):
    """The PE image checksum: the 16-bit one's complement sum of the file's little-endian words,
    the CheckSum field itself counted as zero, plus the file's length."""
    padded = data[:checksum_at] + b"\0\0\0\0" + data[checksum_at + 4 :]
    if len(padded) % 2:
        padded += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16)) + len(data)


def headers(data):
    """The CheckSum field's offset and the certificate table's (offset, size), of a PE32+."""
    not_pe = Refused(" is not a 64-bit Windows program (no PE32+ headers)")
    if len(data) < 0x40 or data[:2] != b"MZ":
        raise not_pe
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if pe + 24 > len(data) or data[pe : pe + 4] != b"PE\0\0":
        raise not_pe
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    # The certificate table is data directory 4; the directories start 112 bytes in.
    if optional_size < 112 + 5 * 8 or optional + optional_size > len(data):
        raise not_pe
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        raise not_pe
    if struct.unpack_from("<I", data, optional + 108)[0] < 5:
        raise not_pe
    return optional + 64, struct.unpack_from("<II", data, optional + 112 + 4 * 8)


def der_length(data, at):
    """The end of the DER element starting at `at` in DATA: definite lengths only."""
    if at + 2 > len(data) or data[at] & 0x1F == 0x1F:
        raise ValueError
    first = data[at + 1]
    if first < 0x80:
        return at + 2 + first
    count = first & 0x7F
    if count == 0 or count > 4 or at + 2 + count > len(data):
        raise ValueError  # indefinite (BER), or more than 4 GiB
    return at + 2 + count + int.from_bytes(data[at + 2 : at + 2 + count], "big")


def signature_of(data, table_at, table_size):
    """The DER SignedData of the certificate table's one entry."""
    if table_at + table_size != len(data):
        raise Refused(
            "'s certificate table does not end where the file ends: it claims bytes the file"
            " does not have, or more follows it"
        )
    if table_at % 8 or table_size < 8:
        raise Refused("'s certificate table is not one aligned WIN_CERTIFICATE")
    length, revision, kind = struct.unpack_from("<IHH", data, table_at)
    if revision != WIN_CERT_REVISION_2_0 or kind != WIN_CERT_TYPE_PKCS_SIGNED_DATA:
        raise Refused(
            "'s certificate table entry is revision 0x%04x, type %d: not a revision 2.0 PKCS#7"
            " SignedData" % (revision, kind)
        )
    if length < 8 or length > table_size:
        raise Refused("'s certificate table entry claims %d bytes; the table has %d"
                      % (length, table_size))
    entry = data[table_at + 8 : table_at + length]
    try:
        der_end = der_length(entry, 0)
    except ValueError:
        der_end = None
    if entry[:1] != b"\x30" or der_end is None or der_end > len(entry):
        raise Refused("'s signature cannot be read: it is cut short or malformed")
    padded = 8 + der_end + (-(8 + der_end) % 8)
    if padded < table_size and length <= padded:
        raise Refused(
            "'s certificate table holds %d bytes more after its signature's entry (a second"
            " WIN_CERTIFICATE or anything else); a release carries its signature alone"
            % (table_size - padded)
        )
    if table_size != padded or data[table_at + 8 + der_end :].strip(b"\0"):
        raise Refused(
            "'s signature entry holds %d bytes after its signature; only zero padding to a"
            " multiple of 8 may follow it" % (table_size - 8 - der_end)
        )
    return entry[:der_end]


def digest_name(algorithm, what):
    """The name of a DigestAlgorithm, refused unless SHA-256 or stronger."""
    name = algorithm["algorithm"].native
    if name not in STRONG_DIGESTS:
        raise Refused("'s %s uses %s; a release is signed with SHA-256 or stronger"
                      % (what, printable(str(name))))
    return name


def signer_certificate(signed, signer):
    """The one certificate in SIGNED that SIGNER (issuer and serial) names."""
    sid = signer["sid"]
    if sid.name != "issuer_and_serial_number":
        raise Refused("'s signer is not named by issuer and serial number, as Authenticode does")
    # By serial number alone: OpenSSL, which osslsigncode verifies with, takes the first
    # certificate that matches by its own comparison of names, so no second one may come near.
    matches = [
        c.chosen
        for c in signed["certificates"] or []
        if c.name == "certificate"
        and c.chosen.serial_number == sid.chosen["serial_number"].native
    ]
    if len(matches) != 1 or matches[0].issuer != sid.chosen["issuer"]:
        raise Refused("'s signature carries the signer's certificate %d times, not once"
                      % len([c for c in matches if c.issuer == sid.chosen["issuer"]]))
    return matches[0]


def check_time_stamp(attribute):
    """Refuses an attribute that is not one RFC 3161 time-stamp token."""
    try:
        values = attribute["values"]
        if len(values) != 1:
            raise Refused("'s time-stamp attribute holds %d values, not one" % len(values))
        token = values[0]
        if token["content_type"].dotted != "1.2.840.113549.1.7.2":
            raise ValueError
        stamped = token["content"]["encap_content_info"]
        if stamped["content_type"].dotted != TST_INFO:
            raise ValueError
        stamped["content"].parsed["gen_time"].native
    except (ValueError, TypeError, KeyError, AttributeError):
        raise Refused("'s time stamp is not an RFC 3161 time-stamp token: it is junk or malformed")


# The universal string types, which DER writes in one piece (primitive), never constructed.
STRING_TAGS = {3, 4, 12, 19, 20, 22, 26, 28, 30}


def is_der(data):
    """Whether DATA is exactly one value in DER, the one encoding of what it holds: each length
    definite and as short as it can be, each tag as short, no string in pieces, a BOOLEAN 00 or FF,
    an INTEGER without a redundant leading byte, the elements of a SET in the order of their
    encodings. It reads each element once, with asn1crypto's parser. (Re-encoding the whole typed
    value with dump(force=True) tells the same, but its work grows with the nesting: some time
    stamps took it ten seconds and more.)"""
    pending = [(data, True, False)]  # (encodings, exactly one, a SET's elements)
    while pending:
        rest, single, in_set = pending.pop()
        encodings = []
        while rest:
            cls, method, tag, header, contents, trailer = parser.parse(rest)
            encoded = header + contents + trailer
            if trailer or parser.emit(cls, method, tag, contents) != encoded:
                return False  # an indefinite or overlong length, or an overlong tag
            universal = cls == 0
            if universal and method == 1 and tag in STRING_TAGS:
                return False
            if universal and tag == 1 and contents not in (b"\x00", b"\xff"):
                return False
            if universal and tag == 2 and len(contents) > 1:
                if (contents[0], contents[1] >> 7) in ((0x00, 0), (0xFF, 1)):
                    return False
            if method == 1:
                pending.append((contents, False, universal and tag == 17))
            encodings.append(encoded)
            rest = rest[len(encoded):]
        if single and len(encodings) != 1:
            return False
        if in_set and encodings != sorted(encodings):
            return False
    return True


def check(data, allow_no_timestamp):
    """The signer's subject and certificate fingerprint, and whether it is time-stamped."""
    checksum_at, (table_at, table_size) = headers(data)
    if table_at == 0 and table_size == 0:
        raise Refused(" is not signed")
    der = signature_of(data, table_at, table_size)
    try:
        info = cms.ContentInfo.load(der, strict=True)
        if info["content_type"].native != "signed_data":
            raise Refused("'s certificate table entry holds no PKCS#7 SignedData")
        signed = info["content"]
        if signed["crls"]:
            raise Refused("'s signature carries revocation lists, which a release's does not")
        signers = signed["signer_infos"]
        if len(signers) != 1:
            raise Refused("'s signature has %d signers; a release has one" % len(signers))
        for algorithm in signed["digest_algorithms"]:
            digest_name(algorithm, "signature")
        signer = signers[0]
        digest_name(signer["digest_algorithm"], "signer")
        content = signed["encap_content_info"]
        if content["content_type"].dotted != SPC_INDIRECT_DATA:
            raise Refused("'s signature signs something other than an Authenticode program digest")
        # eContent is [0] EXPLICIT.
        indirect = SpcIndirectDataContent.load(content["content"].dump(), strict=True, explicit=0)
        digest = indirect["message_digest"]
        name = digest_name(digest["digest_algorithm"], "program digest")
        size = len(digest["digest"].native)
        if size != STRONG_DIGESTS[name]:
            raise Refused(
                "'s signature gives a %s digest of %d bytes, which has %d: a malformed or"
                " crafted signature" % (DIGEST_NAMES[name], size, STRONG_DIGESTS[name])
            )
        certificate = signer_certificate(signed, signer)
        certificate_der = certificate.dump()
        stamps = 0
        for attribute in signer["unsigned_attrs"] or []:
            kind = attribute["type"].dotted
            if kind == NESTED_SIGNATURE:
                raise Refused(
                    " carries %d signatures, one nested in another; a release is signed once"
                    % (1 + len(attribute["values"]))
                )
            if kind != TIME_STAMP_TOKEN:
                raise Refused(
                    "'s signature carries an unsigned attribute %s of %d bytes; nothing but one"
                    " RFC 3161 time stamp may sit there" % (kind, len(attribute.dump()))
                )
            check_time_stamp(attribute)
            stamps += 1
        # DER, as signing tools write it: the one encoding of what it holds, so none of its bytes
        # can vary without this reader seeing it.
        if not is_der(der):
            raise Refused("'s signature is not in DER")
    except (ValueError, TypeError, KeyError, AttributeError, IndexError):
        raise Refused("'s signature cannot be read: it is cut short or malformed")
    if stamps > 1:
        raise Refused("'s signature carries %d time stamps, not one" % stamps)
    if stamps == 0 and not allow_no_timestamp:
        raise Refused(
            " has no time stamp: its signature stops being valid when the signer's certificate"
            " expires (ALLOW_NO_TIMESTAMP=1 accepts it)"
        )
    stored = struct.unpack_from("<I", data, checksum_at)[0]
    computed = pe_checksum(data, checksum_at)
    if stored != computed:
        raise Refused(
            " was changed after it was signed: its PE CheckSum is 0x%08X, its bytes give 0x%08X"
            % (stored, computed)
        )
    try:
        subject = x509.load_der_x509_certificate(certificate_der).subject.rfc4514_string()
    except ValueError:
        raise Refused("'s signer's certificate cannot be read")
    fingerprint = hashlib.sha256(certificate_der).hexdigest().upper()
    return printable(subject), ":".join(fingerprint[i : i + 2] for i in range(0, 64, 2)), stamps


def main():
    if len(sys.argv) not in (2, 3) or sys.argv[2:] not in ([], ["--allow-no-timestamp"]):
        print("usage: setup-file-shape.py FILE [--allow-no-timestamp]", file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        subject, fingerprint, stamps = check(data, len(sys.argv) == 3)
    except Refused as refusal:
        print(refusal.args[0])
        return 3
    print("subject=" + subject)
    print("fingerprint=" + fingerprint)
    print("time-stamp=" + ("yes" if stamps else "no"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
