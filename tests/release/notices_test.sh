#!/usr/bin/env bash
# Usage: tests/release/notices_test.sh NOTICES_SH LICENSE MAP
# scripts/release/notices.sh (NOTICES_SH) on the launcher's licence LICENSE and the release link's
# map MAP: the notices start with the launcher's licence, word for word; they hold the full text of
# every licence that their copyright files name by its place on a Debian system
# (/usr/share/common-licenses/NAME, found here by a reader of its own), of the GPL 3 and of GCC's
# runtime library exception; and without a licence file it stops in one line. Registered as a CTest
# test.
set -euo pipefail

usage="usage: $0 NOTICES_SH LICENSE MAP"
notices_sh=${1:?$usage}
licence=${2:?$usage}
map=${3:?$usage}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$notices_sh" "$licence" "$map" "$work/notices.txt"
/usr/bin/python3 -I - "$licence" "$work/notices.txt" <<'PYTHON'
import os
import re
import sys

licence_path, notices_path = sys.argv[1:]
licence = open(licence_path, encoding="utf-8").read()
notices = open(notices_path, encoding="utf-8").read()
problems = []
third = notices.find("Third-party notices")
start = notices.find(licence)
if start < 0 or third < 0 or start > third:
    problems.append("the launcher's licence is not there, word for word, before the third-party notices")
if not notices.startswith("Notices for ZorvanBay.exe and ZorvanBaySetup.exe\n"):
    problems.append("the notices do not start with their title: " + notices[:60])
# Every place on a Debian system that the notices name; each one's text must be in them, under a
# heading that names it.
named = sorted(set(re.findall(r"/usr/share/common-licenses/[A-Za-z0-9+_-]+(?:\.[0-9]+)*", notices)))
if not named:
    problems.append("the notices name no licence in /usr/share/common-licenses")
for path in named:
    text = open(os.path.realpath(path), encoding="utf-8").read()
    heading = re.search(r"^=+\n(?:.*, )?" + re.escape(path) + r"(?:, .*)?\n=+\n\n", notices,
                        re.M)
    if text not in notices:
        problems.append(f"the text of {path} is not in the notices")
    elif not heading:
        problems.append(f"no heading names {path}")
for words in ["GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007",
              "GCC RUNTIME LIBRARY EXCEPTION"]:
    if words not in notices:
        problems.append(f"the notices lack {words.splitlines()[0]!r}")
for problem in problems:
    print("FAIL: " + problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PYTHON

status=0
output=$(bash "$notices_sh" "$work/no-licence" "$map" "$work/other.txt" 2>&1) || status=$?
if [ "$status" -ne 1 ] || [ "$output" != "notices: $work/no-licence is missing" ]; then
  echo "FAIL (no licence file): wanted status 1 and one line; got $status: $output" >&2
  exit 1
fi
echo "the notices start with the launcher's licence and hold each licence text they name"
