# shellcheck shell=bash
# Sourced by the tests that show a check failing on bad input of its own (tests/release/
# check_changelog_test.sh, check_sbom_test.sh, check_executable_test.sh, check_reproducible_test.sh,
# game_url_test.sh, tests/docs/check_docs_test.sh, tests/workflow/check_workflow_test.sh,
# tests/suite/*_test.sh, tests/shell/check_shell_test.sh, tests/tools/casecheck_test.sh): one case
# of a check's run, judged by its exit status and what it prints.
#
#   expect [OPTION]... NAME STATUS PATTERN COMMAND...
#       Runs COMMAND, its standard output and error together, and prints "ok   NAME" when it ended
#       with exit status STATUS and printed a line that grep finds PATTERN in (none is asked for
#       when PATTERN is empty); otherwise "FAIL NAME: ..." with what it printed, and counts the
#       case in expect_failures. The OPTIONs: grep's -E (the default), -F or -x, for how PATTERN
#       is found; --lines REGEX COUNT, a run that fails must print exactly COUNT lines that grep
#       -E finds REGEX in (the one problem, and no other).
#   expect_work
#       Sets work to a new folder for the test's files, removed when the test ends.
#   expect_done SUMMARY
#       Exits with status 1 when a case failed, and otherwise prints SUMMARY.

expect_failures=0

expect() {
  local grep_options=() lines_regex='' lines_count='' name want pattern output status=0 problem=''
  while [[ ${1:-} == -* ]]; do
    case $1 in
      --lines) lines_regex=$2 lines_count=$3 && shift 3 ;;
      -E | -F | -x) grep_options+=("$1") && shift ;;
      *) echo "expect: unknown option $1" >&2 && return 2 ;;
    esac
  done
  [ ${#grep_options[@]} -gt 0 ] || grep_options=(-E)
  name=$1 want=$2 pattern=$3
  shift 3
  output=$("$@" 2>&1) || status=$?
  if [ "$status" -ne "$want" ]; then
    problem="it ended with status $status"
  elif [ -n "$pattern" ] && ! grep -q "${grep_options[@]}" -- "$pattern" <<<"$output"; then
    problem="no line matches"
  elif [ -n "$lines_regex" ] && [ "$want" -ne 0 ] &&
    [ "$(grep -cE -- "$lines_regex" <<<"$output")" -ne "$lines_count" ]; then
    problem="not $lines_count line(s) matching /$lines_regex/, the problem alone"
  fi
  if [ -z "$problem" ]; then
    echo "ok   $name"
    return 0
  fi
  echo "FAIL $name: wanted status $want${pattern:+ and a line matching /$pattern/}; $problem:"
  sed 's/^/  /' <<<"$output"
  expect_failures=$((expect_failures + 1))
}

expect_work() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

expect_done() {
  if [ "$expect_failures" -ne 0 ]; then
    echo "$expect_failures case(s) failed" >&2
    exit 1
  fi
  echo "$1"
}
