#!/usr/bin/env bash
# Usage: tests/suite/check_test_labels_test.sh CHECK_TEST_LABELS
# tests/suite/check-test-labels.sh (CHECK_TEST_LABELS) on small build folders made here, each a
# CTestTestfile.cmake of three tests and the layers unit and e2e: it passes when every test
# carries a layer's label (among others or alone), and fails, naming the test, on one with no
# label, with a label no layer has, or with one that only holds a layer's name. Registered as a
# CTest test.
set -euo pipefail

check=${1:?usage: $0 CHECK_TEST_LABELS}
# shellcheck source=tests/common/expect.sh
source "$(dirname "$0")/../common/expect.sh"
expect_work

# Each case: its name, the check's exit status, the third test's labels ("-": none), and a line
# the check must print (grep -E).
cases=(
  "a layer's label" 0 "e2e" "^e2e: 2 tests$"
  "a layer's label among others" 0 "slow;unit" "^unit: 2 tests$"
  "no label" 1 "-" "^  third$"
  "a label no layer has" 1 "slow" "^  third$"
  "a layer's name with more after it" 1 "units" "^  third$"
  "a layer's name with more before it" 1 "subunit" "^  third$"
)
for ((i = 0; i < ${#cases[@]}; i += 4)); do
  build=$work/$i
  mkdir -p "$build"
  {
    echo 'add_test([=[first]=] "true")'
    echo 'set_tests_properties([=[first]=] PROPERTIES LABELS "unit")'
    echo 'add_test([=[second]=] "true")'
    echo 'set_tests_properties([=[second]=] PROPERTIES LABELS "e2e")'
    echo 'add_test([=[third]=] "true")'
    [ "${cases[i + 2]}" = - ] ||
      echo "set_tests_properties([=[third]=] PROPERTIES LABELS \"${cases[i + 2]}\")"
  } >"$build/CTestTestfile.cmake"
  expect --lines "^  " 1 "${cases[i]}" "${cases[i + 1]}" "${cases[i + 3]}" \
    bash "$check" "$build" unit e2e
done
expect_done "check-test-labels.sh passes tests that carry a layer's label and fails on each other"
