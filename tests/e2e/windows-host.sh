#!/usr/bin/env bash
# Usage: windows-host.sh [--terminal] [--display-file FILE] WINE64 PREFIX PROGRAM WORK_DIR CASE...
# Runs a Windows build of the tests from the test bundle (PROGRAM: e2e_tests.exe, pwsh_tests.exe)
# under Wine for the given cases, so its Windows host layer (host_windows.cpp) runs on every
# change. The tests' folders go into WORK_DIR (E2E_WORK_DIR) and what they keep into
# WORK_DIR/results (E2E_RESULTS_DIR), not into the bundle. --terminal runs Wine under a
# pseudo-terminal (util-linux `script`), as the real PowerShell needs there; --display-file names
# the file holding the X display number the program's windows go to. It passes only when the
# program passed and every case ran and passed: a case renamed away, or skipped, fails it.
set -euo pipefail

terminal=false display=
while [ $# -gt 0 ]; do
  case $1 in
  --terminal) terminal=true; shift ;;
  --display-file) display=:$(cat "$2"); shift 2 ;;
  *) break ;;
  esac
done
wine64=$1 prefix=$2 program=$3 work=$4
shift 4
filter=$(IFS=:; echo "$*")
report=$work/results/report.xml

mkdir -p "$work/results"
rm -f "$report"
# Wine passes the Linux environment on to the Windows program; it takes the folders as Windows
# paths.
export WINEPREFIX=$prefix WINEDEBUG=-all E2E_WORK_DIR="Z:${work//\//\\}"
export E2E_RESULTS_DIR="$E2E_WORK_DIR\\results"
# As the Linux host runs Wine for the real PowerShell (tests/pwsh/pwsh_test.cpp): no Gecko, and
# Wine's menu builder, which Wine's shell link object starts for each shortcut saved, runs with
# the Linux desktop's folders in WORK_DIR.
export WINEDLLOVERRIDES="mshtml="
export XDG_DATA_HOME=$work/linux-desktop/data XDG_CONFIG_HOME=$work/linux-desktop/config \
  XDG_CACHE_HOME=$work/linux-desktop/cache
if [ -n "$display" ]; then
  export DISPLAY=$display
else
  unset DISPLAY WAYLAND_DISPLAY
fi
# Which cases ran is read from GoogleTest's XML report: through a terminal, Wine's console writes
# the program's output with cursor movements in place of spaces.
command=("$wine64" "$program" --gtest_filter="$filter"
  --gtest_output="xml:${E2E_RESULTS_DIR}\\report.xml")
status=0
if $terminal; then
  # `script` runs the command through $SHELL: a plain shell, and each word quoted for it.
  line='exec'
  for word in "${command[@]}"; do
    line+=" '${word//\'/\'\\\'\'}'"
  done
  SHELL=/bin/sh script -qec "$line" /dev/null || status=$?
else
  "${command[@]}" || status=$?
fi
if [ "$status" -ne 0 ]; then
  exit "$status"
fi
passed=$(grep -c '<testcase .*result="completed"' "$report" 2>/dev/null || true)
if [ "${passed:-0}" != "$#" ] || grep -q '<skipped' "$report" 2>/dev/null; then
  echo "windows-host.sh: ${passed:-no} of the $# cases passed" >&2
  exit 1
fi
