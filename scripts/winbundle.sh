#!/usr/bin/env bash
# Makes the Windows test bundle, one folder that runs the Windows test programs natively on
# Windows 10 or 11 (CI's Windows jobs, or a release manager by hand):
#   run-tests.cmd      runs each test program, results in results\<program>.xml
#   *_tests.exe        the Windows test programs (build/wintest): e2e_tests.exe, pwsh_tests.exe,
#                      win32_tests.exe
#   tools\             the Windows helpers e2e_tests.exe runs (build/win/tests/tools), and the
#                      records sample its reader is checked against
#   dist\              a copy of the release files under test
# The folder is made afresh, so nothing of an earlier bundle or run stays in it.
# usage: winbundle.sh WIN_BUILD WINTEST_BUILD DIST_DIR BUNDLE_DIR
set -euo pipefail

win=$1 wintest=$2 dist=$3 bundle=$4
root=$(cd "$(dirname "$0")/.." && pwd)

rm -rf "$bundle"
mkdir -p "$bundle/tools" "$bundle/dist"
for program in e2e/e2e_tests.exe pwsh/pwsh_tests.exe win32/win32_tests.exe; do
  cp "$wintest/tests/$program" "$bundle/"
done
for tool in runner.exe standin.exe standin-console.exe startpath.exe scanner.exe shortpath.exe \
  boxreader.exe canary.dll; do
  cp "$win/tests/tools/$tool" "$bundle/tools/"
done
cp "$root/tests/tools/records.sample" "$bundle/tools/"
cp "$dist"/* "$bundle/dist/"
# cmd.exe reads a batch file by lines ending in CR LF; with LF alone some of its parsing (labels,
# blocks) goes wrong.
sed 's/$/\r/' "$root/scripts/run-tests.cmd" >"$bundle/run-tests.cmd"
echo "Made $bundle: run run-tests.cmd in it on Windows"
