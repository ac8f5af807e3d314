#!/usr/bin/python3 -I
# Usage: tests/release/der_test.py SETUP_FILE_SHAPE
# The DER proof of scripts/release/setup-file-shape.py (is_der) on small encodings written out
# here byte by byte: each DER one passes, and each that breaks one rule of DER (as X.690 gives
# them) fails. The hostile setup files of check-verify-release.sh show one break through the
# whole check; this shows each rule. Registered as a CTest test.
import importlib.util
import sys

spec = importlib.util.spec_from_file_location("shape", sys.argv[1])
shape = importlib.util.module_from_spec(spec)
spec.loader.exec_module(shape)

CASES = [
    # name, encoding, whether it is DER
    ("a SEQUENCE of an INTEGER and a BOOLEAN", "30 06 02 01 05 01 01 ff", True),
    ("a negative INTEGER of two bytes", "02 02 ff 7f", True),
    ("a SET in the order of its encodings", "31 06 02 01 01 02 01 02", True),
    ("a context tag holding a SET out of order", "a0 08 04 02 00 00 04 02 00 01", True),
    ("an overlong length", "30 81 03 02 01 05", False),
    ("an indefinite length", "30 80 02 01 05 00 00", False),
    ("a tag written long", "1f 02 01 05", False),
    ("a string in pieces", "24 06 04 01 61 04 01 62", False),
    ("a BOOLEAN true as 01", "01 01 01", False),
    ("an INTEGER with a redundant 00", "02 02 00 7f", False),
    ("an INTEGER with a redundant ff", "02 02 ff 80", False),
    ("a SET out of order", "31 06 02 01 02 02 01 01", False),
    ("a second value after the first", "02 01 05 02 01 06", False),
    ("a nested overlong length", "30 06 30 81 03 02 01 05", False),
]

failures = 0
for name, encoding, expected in CASES:
    data = bytes.fromhex(encoding)
    try:
        got = shape.is_der(data)
    except ValueError:
        got = False  # what the asn1crypto parser can't read is no DER either
    if got != expected:
        print("FAIL %s: is_der gave %s, not %s" % (name, got, expected))
        failures += 1
    else:
        print("ok   %s" % name)
if failures:
    sys.exit(1)
print("is_der passes each DER encoding and refuses each break of DER")
