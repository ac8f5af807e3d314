#!/usr/bin/env bash
# Usage: windows-host.sh WINE64 PREFIX BUNDLE WORK_DIR CASE...
# Runs the Windows build of the end-to-end suite, the test bundle's e2e_tests.exe, under Wine for
# the given cases, so its Windows host layer (host_windows.cpp) runs on every change. The tests'
# folders go into WORK_DIR (E2E_WORK_DIR), not into the bundle. It passes only when the program
# passed and every case ran and passed: a case renamed away, or skipped, fails it.
set -uo pipefail

wine64=$1 prefix=$2 bundle=$3 work=$4
shift 4
filter=$(IFS=:; echo "$*")
output=$(mktemp)
trap 'rm -f "$output"' EXIT

mkdir -p "$work"
# Wine passes the Linux environment on to the Windows program; it takes the folder as a Windows
# path.
WINEPREFIX=$prefix WINEDEBUG=-all E2E_WORK_DIR="Z:${work//\//\\}" \
  "$wine64" "$bundle/e2e_tests.exe" --gtest_filter="$filter" 2>&1 | tr -d '\r' | tee "$output"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
  exit "$status"
fi
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$output")
if [ "$passed" != "$#" ] || grep -q '^\[  SKIPPED \]' "$output"; then
  echo "windows-host.sh: ${passed:-no} of the $# cases passed" >&2
  exit 1
fi
