#!/usr/bin/env bash
# Usage: rerun-on-wine-trouble.sh PROGRAM [ARG...]
# Runs an end-to-end test program (CTest starts each test through this). When it fails and its
# output has the harness's "[ wine trouble ]" mark (harness.h: Wine itself failed on the way, not
# the program under test), it is run once more, and that run's result stands; the rerun is said in
# the test's output. Any other failure fails at once.
set -uo pipefail

output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] && grep -q '^\[ wine trouble \] ' "$output"; then
  echo "[ rerun ] Wine itself failed on the way (see above): running the test once more"
  "$@"
  status=$?
fi
exit "$status"
