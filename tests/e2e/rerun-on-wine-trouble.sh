#!/usr/bin/env bash
# Usage: rerun-on-wine-trouble.sh PROGRAM [ARG...]
# Runs an end-to-end test program (CTest starts each test through this). When it fails and its
# output has the harness's "[ wine trouble ] <cause>: ..." mark (harness.h: Wine itself failed on
# the way, not the program under test) with one of the causes named below, it is run once more,
# and that run's result stands; the rerun is said in the test's output and, when ZB_RERUN_LOG
# names a file, added to it as a line "<test>\t<cause>\t<what happened>" (tests/e2e/reruns.sh
# counts them at the end of the run). Any other failure, one marked with a cause not named here
# included, fails at once.
set -euo pipefail

# Wine's own failures, each by name (harness.cpp, wineTrouble):
#   no-runner-word          Wine ended without a word from the runner: it never started it
#   runner-start-failed     the runner's CreateProcessW failed with ERROR_INTERNAL_ERROR (1359)
#   internal-error          a process start failed inside Wine with ERROR_INTERNAL_ERROR
#   standin-without-record  a stand-in ended without its record: it died as Wine started it
#   unknown-program         a process ended before its program could be read: the same death
wine_causes='no-runner-word|runner-start-failed|internal-error|standin-without-record|unknown-program'

output=$(mktemp)
trap 'rm -f "$output"' EXIT
# The program's status, not tee's (PIPESTATUS still holds the pipeline's statuses there).
status=0
"$@" 2>&1 | tee "$output" || status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
  mark=$(grep -m1 -E "^\[ wine trouble \] ($wine_causes): " "$output" || true)
  if [ -n "$mark" ]; then
    cause=${mark#\[ wine trouble \] }
    cause=${cause%%:*}
    echo "[ rerun ] Wine itself failed on the way ($cause, see above): running the test once more"
    if [ -n "${ZB_RERUN_LOG:-}" ]; then
      # One short line, appended at once: tests running side by side may add theirs meanwhile.
      # The GoogleTest case that was running when Wine failed, else the command.
      test=$(tr -d '\r' <"$output" |
        awk '/^\[ RUN +\]/ { test = $NF } /^\[ wine trouble \] / { print test; exit }')
      [ -n "$test" ] || test="$*"
      detail=$(printf '%s' "${mark#*: }" | tr '\t\r\n' '   ' | cut -c1-300)
      printf '%s\t%s\t%s\n' "$test" "$cause" "$detail" >>"$ZB_RERUN_LOG"
    fi
    status=0
    "$@" || status=$?
  fi
fi
exit "$status"
