#!/usr/bin/env bash
# Usage: scripts/check-out-of-memory.sh WINE64 PREFIX TOOLS_DIR
# How a program built as the launcher is ends when memory runs out: TOOLS_DIR/outofmemory.exe,
# run under Wine in PREFIX (the end-to-end tests' prefix), must end through the C runtime's
# abort(), with status 3, both when the system refuses an allocation and when a string would be
# longer than the library allows; not return, not crash. Registered as a CTest test.
set -euo pipefail

wine64=${1:?usage: $0 WINE64 PREFIX TOOLS_DIR}
export WINEPREFIX=${2:?usage: $0 WINE64 PREFIX TOOLS_DIR} WINEDEBUG=-all
exe=${3:?usage: $0 WINE64 PREFIX TOOLS_DIR}/outofmemory.exe
unset DISPLAY WAYLAND_DISPLAY

failed=0
for what in allocation length; do
  status=0
  timeout 60 "$wine64" "$exe" "$what" </dev/null >/dev/null 2>&1 || status=$?
  if [ "$status" -ne 3 ]; then
    echo "outofmemory.exe $what ended with status $status, not abort()'s 3" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "Running out of memory ends the process through abort(): status 3"
