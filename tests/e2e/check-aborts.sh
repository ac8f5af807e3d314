#!/usr/bin/env bash
# Usage: tests/e2e/check-aborts.sh WINE64 PREFIX EXE [ARG...]
# EXE, run with ARGs under Wine in PREFIX (the end-to-end tests' prefix), must end through the C
# runtime's abort(), with status 3: not return, not crash. The programs it is given are built as
# the launcher is, to show how the launcher ends where it cannot go on (tests/tools/outofmemory.cpp,
# tests/tools/fixups.cpp). Registered as CTest tests.
set -euo pipefail

usage="usage: $0 WINE64 PREFIX EXE [ARG...]"
wine64=${1:?$usage}
export WINEPREFIX=${2:?$usage} WINEDEBUG=-all
exe=${3:?$usage}
shift 3
unset DISPLAY WAYLAND_DISPLAY

status=0
timeout 60 "$wine64" "$exe" "$@" </dev/null >/dev/null 2>&1 || status=$?
if [ "$status" -ne 3 ]; then
  echo "$(basename "$exe")${*:+ $*} ended with status $status, not abort()'s 3" >&2
  exit 1
fi
echo "$(basename "$exe")${*:+ $*} ended through abort(): status 3"
