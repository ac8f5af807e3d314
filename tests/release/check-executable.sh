#!/usr/bin/env bash
# Usage: tests/release/check-executable.sh DIST_DIR
# Fails unless DIST_DIR/ZorvanBay.exe is what players get: a 64-bit (PE32+) Windows GUI program of
# at most 40,960 bytes (40 KiB), with no resources, and with x64 unwind tables (the exception
# directory, .pdata), without which Windows cannot walk its stack in a crash report or a debugger.
# What it imports is checked by the end-to-end tests. Registered as a CTest test.
set -euo pipefail

exe=${1:?usage: $0 DIST_DIR}/ZorvanBay.exe
limit=40960
[ -f "$exe" ] || {
  echo "$exe is missing: build with make first" >&2
  exit 1
}
headers=$(x86_64-w64-mingw32-objdump -p "$exe")
failed=0
fail() {
  echo "ZorvanBay.exe: $*" >&2
  failed=1
}

size=$(stat -c %s "$exe")
[ "$size" -le "$limit" ] || fail "$size bytes, more than $limit"
grep -q $'^Magic\t\t\t020b\t(PE32+)$' <<<"$headers" || fail "not PE32+: $(grep ^Magic <<<"$headers")"
grep -q $'^Subsystem\t\t00000002\t(Windows GUI)$' <<<"$headers" ||
  fail "not a GUI program: $(grep ^Subsystem <<<"$headers")"

# directory NAME: "address size" of a data directory entry, in hex, as objdump shows it.
directory() {
  awk -v name="$1" '$1 == "Entry" && index($0, name) { print $3, $4 }' <<<"$headers"
}
[ "$(directory "Resource Directory")" = "0000000000000000 00000000" ] ||
  fail "has resources: $(directory "Resource Directory")"
read -r _ unwindBytes <<<"$(directory "Exception Directory")"
# Each function's unwind entry (RUNTIME_FUNCTION) takes 12 bytes; a program of this size has
# more than a hundred functions.
[ $((16#${unwindBytes:-0})) -ge $((100 * 12)) ] ||
  fail "has unwind entries for $((16#${unwindBytes:-0} / 12)) functions only"

[ "$failed" -eq 0 ] || exit 1
echo "ZorvanBay.exe: $size bytes (at most $limit), PE32+, Windows GUI, no resources," \
  "$((16#$unwindBytes / 12)) unwind entries"
