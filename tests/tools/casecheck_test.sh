#!/usr/bin/env bash
# Usage: casecheck_test.sh WINE64 PREFIX CASECHECK WORK_DIR
# casecheck.exe (the Windows bundle's check of its results against the cases it was built with)
# on small fixtures under Wine: the results as listed pass; a listed case missing from its
# report, a case skipped where it is to run, one that ran where it is to skip, a case not in the
# list and a missing report each fail, named. Registered as a CTest test.
set -euo pipefail
wine64=$1 casecheck=$3 work=$4
export WINEPREFIX=$2 WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
# shellcheck source=tests/common/expect.sh
source "$(dirname "$0")/../common/expect.sh"
rm -rf "$work"
mkdir -p "$work"

# A GoogleTest report of Suite.A (completed), Suite.B (skipped) and Inst/Param.C/x&y.
report() {
  local b_result=$1 extra=${2:-}
  cat <<XML
<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="3" name="AllTests">
  <testsuite name="Suite" tests="2">
    <testcase name="A" file="a.cpp" line="1" status="run" result="completed" time="0" classname="Suite" />
    <testcase name="B" file="a.cpp" line="2" status="run" result="$b_result" time="0" classname="Suite">
      <skipped message="a.cpp:3&#x0A;on Windows"><![CDATA[a.cpp:3
on Windows]]></skipped>
    </testcase>$extra
  </testsuite>
  <testsuite name="Inst/Param" tests="1">
    <testcase name="C/x&amp;y" value_param="x&amp;y" file="a.cpp" line="4" status="run" result="completed" time="0" classname="Inst/Param" />
  </testsuite>
</testsuites>
XML
}
listed=$'demo_tests\tSuite.A\trun\ndemo_tests\tSuite.B\tskip\ndemo_tests\tInst/Param.C/x&y\trun'

# check NAME WANT_STATUS WANT_LINE CASES REPORT: runs casecheck.exe on CASES and REPORT (none if
# empty) and expects its status and a line of its output, whole.
check() {
  local dir=$work/$1
  mkdir -p "$dir/results"
  printf '%s\n' "$4" >"$dir/cases.txt"
  [ -z "$5" ] || printf '%s\n' "$5" >"$dir/results/demo_tests.xml"
  expect -F -x "$1" "$2" "$3" run_casecheck "$dir"
}
# run_casecheck DIR: casecheck.exe on DIR's cases and results, its lines without Windows' CR.
run_casecheck() {
  "$wine64" "$casecheck" "Z:${1//\//\\}\\cases.txt" "Z:${1//\//\\}\\results" | tr -d '\r'
}

check AsListed 0 "demo_tests: 2 run, 1 skipped, of 3 listed" "$listed" "$(report skipped)"
check CaseMissing 1 "missing=demo_tests Suite.Z" "$listed"$'\ndemo_tests\tSuite.Z\trun' \
  "$(report skipped)"
check SkippedWhereItIsToRun 1 "skipped=demo_tests Suite.B" "${listed/Suite.B$'\t'skip/Suite.B$'\t'run}" \
  "$(report skipped)"
check RanWhereItIsToSkip 1 "ran=demo_tests Suite.B" "$listed" "$(report completed)"
check NotInTheList 1 "unlisted=demo_tests Suite.New" "$listed" \
  "$(report skipped $'\n    <testcase name="New" status="run" result="completed" classname="Suite" />')"
check NoReport 2 "error=opening Z:${work//\//\\}\\NoReport\\results\\demo_tests.xml failed with error 2" \
  "$listed" ""
expect_done "casecheck.exe passes the results as listed and fails on each way they are not"
