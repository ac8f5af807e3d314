#!/usr/bin/env bash
# Usage: tests/release/check_executable_test.sh CHECK_EXECUTABLE DIST_DIR
# tests/release/check-executable.sh (CHECK_EXECUTABLE) on copies of DIST_DIR's ZorvanBay.exe: it
# passes the file as built, and fails, naming the fault, on a copy past the size limit, one marked a
# console program, one marked 32-bit (PE32), one whose header gives it resources, one whose header
# has no unwind tables, and on a folder without the file. Registered as a CTest test.
set -euo pipefail

check=${1:?usage: $0 CHECK_EXECUTABLE DIST_DIR}
dist=${2:?usage: $0 CHECK_EXECUTABLE DIST_DIR}
# shellcheck source=tests/common/expect.sh
source "$(dirname "$0")/../common/expect.sh"
expect_work
[ -f "$dist/ZorvanBay.exe" ] ||
  { echo "$dist/ZorvanBay.exe is missing: build with make first" >&2; exit 1; }

# The PE optional header (PE32+) starts 24 bytes after the offset that the DOS header keeps at 60:
# the magic at 0, the subsystem at 68, the data directories (address and size, 4 bytes each) at
# 112, resources the third and unwind tables (the exception directory) the fourth.
header=$(($(od -An -tu4 -j60 -N4 "$dist/ZorvanBay.exe") + 24))
# put OFFSET BYTES: writes BYTES (\xHH escapes) over exe's at OFFSET from the optional header.
put() {
  printf '%b' "$2" | dd of="$exe" bs=1 seek=$((header + $1)) conv=notrunc status=none
}

# Each case: its name, the check's exit status, the change to the copy ($exe), and the line the
# check must print (grep -E), the one line of a failure that names the file.
cases=(
  "as built" 0 ":"
  "^ZorvanBay.exe: [0-9]+ bytes \(at most 40960\), PE32\+, Windows GUI, no resources, [0-9]+ unwind"
  "past the size limit" 1 "truncate -s 40961 \"\$exe\""
  "^ZorvanBay.exe: 40961 bytes, more than 40960$"
  "a console program" 1 "put 68 '\x03\x00'"
  "^ZorvanBay.exe: not a GUI program: Subsystem"$'\t\t'"00000003"$'\t'"\(Windows CUI\)$"
  "a 32-bit program" 1 "put 0 '\x0b\x01'"
  "^ZorvanBay.exe: not PE32\+: Magic"$'\t+'"010b"$'\t'"\(PE32\)$"
  "resources" 1 "put 128 '\x00\xa0\x00\x00\x10\x00\x00\x00'"
  "^ZorvanBay.exe: has resources: 000000000000a000 00000010$"
  "no unwind tables" 1 "put 136 '\x00\x00\x00\x00\x00\x00\x00\x00'"
  "^ZorvanBay.exe: has unwind entries for 0 functions only$"
  "no executable" 1 "rm \"\$exe\"" "/ZorvanBay.exe is missing: build with make first$"
)
for ((i = 0; i < ${#cases[@]}; i += 4)); do
  mkdir "$work/$i"
  exe=$work/$i/ZorvanBay.exe
  cp "$dist/ZorvanBay.exe" "$exe"
  eval "${cases[i + 2]}"
  expect --lines 'ZorvanBay\.exe' 1 "${cases[i]}" "${cases[i + 1]}" "${cases[i + 3]}" \
    bash "$check" "$work/$i"
done
expect_done "check-executable.sh passes ZorvanBay.exe as built and fails on each fault"
