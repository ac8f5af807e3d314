#!/usr/bin/env bash
# Checks that every CTest test carries the label of its layer, so that `ctest -L LAYER` runs a
# whole layer and no test is left out of every one.
# usage: check-test-labels.sh BUILD_DIR LAYER...
set -euo pipefail

build=$1
shift
[ $# -gt 0 ] || { echo "usage: $0 BUILD_DIR LAYER..." >&2; exit 2; }
layers=$(IFS='|'; echo "$*")
# -LE leaves out the tests with a layer's label; what it still lists has none.
unlabelled=$(cd "$build" && ctest -N -LE "^($layers)\$" | sed -n 's/^ *Test *#[0-9]*: //p')
if [ -n "$unlabelled" ]; then
  echo "tests with no layer label ($*):" >&2
  printf '%s\n' "$unlabelled" | sed 's/^/  /' >&2
  exit 1
fi
for layer in "$@"; do
  count=$(cd "$build" && ctest -N -L "^$layer\$" | sed -n 's/^Total Tests: //p')
  echo "$layer: $count tests"
done
