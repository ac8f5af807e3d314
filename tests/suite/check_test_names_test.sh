#!/usr/bin/env bash
# Usage: tests/suite/check_test_names_test.sh CHECK_TEST_NAMES
# tests/suite/check-test-names.sh (CHECK_TEST_NAMES) on small build folders made here: a stand-in
# GoogleTest program that lists the tests below (--gtest_list_tests), and a CTestTestfile.cmake
# naming them with the prefix "e2e.". It passes when CTest knows each test by its GoogleTest
# name, and fails, naming the test, on one CTest knows otherwise or not at all, on a case that
# GoogleTest prints by its bytes, on a CTest name with more than a test's name, and when the
# program lists nothing. Registered as a CTest test.
set -euo pipefail

check=${1:?usage: $0 CHECK_TEST_NAMES}
# shellcheck source=tests/common/expect.sh
source "$(dirname "$0")/../common/expect.sh"
expect_work

# The program's listing, as GoogleTest writes it, and CTest's names for those tests.
listing='Suite.
  First
  Second
Places/Install.
  Saves/Polish  # GetParam() = Polish'
names=(e2e.Suite.First e2e.Suite.Second e2e.Places/Install.Saves/Polish)

# Each case: its name, the check's exit status, a sed script that changes the listing, one that
# changes CTest's names (one a line), and a line the check must print (grep -E).
cases=(
  "each test by its name" 0 "" "" "^3 GoogleTest names, each CTest's name for its test$"
  "a case by its index" 1 "" "s|Saves/Polish|Saves/0|"
  "^  e2e\.Places/Install\.Saves/Polish$"
  "a test CTest lacks" 1 "" "/Second/d" "^  e2e\.Suite\.Second$"
  "a test without its prefix" 1 "" "s|^e2e\.Suite\.First$|Suite.First|" "^  e2e\.Suite\.First$"
  "a case printed by its bytes" 1 "s|= Polish$|= 8-byte object <50-6F 6C-69 73-68 00-00>|" ""
  "^  Saves/Polish prints as: 8-byte object <50-6F"
  "a name with the print after it" 1 "" "s|Polish$|Polish  # GetParam() = Polish|"
  "^  e2e\.Places/Install\.Saves/Polish  # GetParam\(\) = Polish$"
  "no test listed" 1 "d" "" "^no GoogleTest test listed by the programs given$"
)
for ((i = 0; i < ${#cases[@]}; i += 5)); do
  build=$work/$i
  mkdir -p "$build"
  sed "${cases[i + 2]}" <<<"$listing" >"$build/listing.txt"
  printf '#!/bin/sh\ncat "%s"\n' "$build/listing.txt" >"$build/program"
  chmod +x "$build/program"
  printf '%s\n' "${names[@]}" | sed "${cases[i + 3]}" |
    sed 's/.*/add_test([=[&]=] "true")/' >"$build/CTestTestfile.cmake"
  expect "${cases[i]}" "${cases[i + 1]}" "${cases[i + 4]}" \
    bash "$check" "$build" "$build/program" e2e.
done
expect_done "check-test-names.sh passes tests CTest knows by their names and fails on each other"
