#!/usr/bin/env bash
# Usage: soak.sh BUILD_DIR [RUNS [BUSY]]  (`make soak`, SOAK_RUNS=n: RUNS, default 5; SOAK_BUSY=n:
#                                         BUSY, default 2)
# Runs the whole CTest suite of BUILD_DIR (the native build) RUNS times, one run after another,
# as wide as `make test` runs it (scripts/dev/test-width.sh: the machine's cores and memory, or
# TEST_JOBS), beside a steady load of BUSY busy processes that it starts and always stops, so that
# a test whose outcome depends on timing or load shows (SOAK_BUSY=$(nproc): one per core). Then
# reports:
#   - every test that failed in any run: in how many runs, and its output from each (the last
#     lines; the whole output is in BUILD_DIR/soak/);
#   - every rerun on Wine trouble (tests/e2e/rerun-on-wine-trouble.sh): which test, which of
#     Wine's named causes, and what happened; and the reruns of each run.
# It ends non-zero when any test failed in any run, or a run reran more than one test (a rerun is
# for a rare failure of Wine's: e2e.reruns fails such a run too). docs/reliable-tests.md.
set -euo pipefail

build=$(cd "$1" && pwd)
runs=${2:-5}
busy=${3:-2}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "soak: SOAK_RUNS must be a whole number above 0, not '$runs'" >&2
  exit 2
fi
if ! [[ $busy =~ ^(0|[1-9][0-9]*)$ ]]; then
  echo "soak: SOAK_BUSY must be a whole number, not '$busy'" >&2
  exit 2
fi
jobs=$(bash "$(dirname "$0")/test-width.sh" --explain)
results=$build/soak
rm -rf "$results"
mkdir -p "$results"

# The load: processes that only keep a core busy each, stopped however the soak ends.
load=()
stop_load() {
  local pid
  for pid in "${load[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${load[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  load=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$busy"); do
  bash -c 'while :; do :; done' &
  load+=("$!")
done
echo "soak: $runs runs of the whole suite in $build, ctest -j$jobs, beside $busy busy processes" \
  "(${load[*]:-none})"

# The tests that failed in a run, and a test's whole output, from the run's JUnit report
# (ctest --output-junit). CTest's own log, Testing/Temporary/LastTest.log, won't do: a test that
# runs `ctest -N` in the build folder (test_names) overwrites it.
failed_in() {
  sed -n 's/^[[:space:]]*<testcase name="\([^"]*\)".* status="fail".*/\1/p' "$1" |
    sed 's/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&apos;/'"'"'/g; s/&amp;/\&/g'
}
output_of() {
  local test=$1 report=$2
  awk -v test="$test" '
    /^[[:space:]]*<testcase name="/ {
      name = $0
      sub(/^[[:space:]]*<testcase name="/, "", name)
      sub(/".*/, "", name)
      gsub(/&lt;/, "<", name); gsub(/&gt;/, ">", name); gsub(/&quot;/, "\"", name)
      gsub(/&apos;/, "'"'"'", name); gsub(/&amp;/, "\\&", name)
      current = name
      next
    }
    current == test && /<system-out>/ { inside = 1; sub(/.*<system-out>/, "") }
    inside {
      done = sub(/<\/system-out>.*/, "")
      gsub(/&lt;/, "<"); gsub(/&gt;/, ">"); gsub(/&quot;/, "\""); gsub(/&apos;/, "'"'"'")
      gsub(/&amp;/, "\\&")
      if (!done || $0 != "") print
      if (done) { inside = 0; current = "" }
    }
  ' "$report"
}

declare -A failures=()  # test -> the runs it failed in
reran_runs=0
total_reruns=0
for run in $(seq 1 "$runs"); do
  started=$(date +%s)
  status=0
  report=$results/run$run.xml
  (cd "$build" && ctest -j"$jobs" --output-junit "$report" >"$results/run$run.txt" 2>&1) || status=$?
  reruns_file=$results/run$run.reruns
  if [ -f "$build/reruns.log" ]; then
    cp "$build/reruns.log" "$reruns_file"
  else
    : >"$reruns_file"
  fi
  reruns=$(wc -l <"$reruns_file")
  total_reruns=$((total_reruns + reruns))
  [ "$reruns" -gt 1 ] && reran_runs=$((reran_runs + 1))
  failed=()
  [ -f "$report" ] && mapfile -t failed < <(failed_in "$report")
  if [ "$status" -ne 0 ] && [ ${#failed[@]} -eq 0 ]; then
    failed=("(ctest itself, status $status: see $results/run$run.txt)")
  fi
  for test in "${failed[@]}"; do
    failures[$test]="${failures[$test]:-} $run"
    output_of "$test" "$report" >"$results/run$run.${test//\//_}.out" || true
  done
  summary=$(grep -E '^[0-9]+% tests passed' "$results/run$run.txt" || echo "ctest status $status")
  echo "run $run/$runs: $summary, reruns=$reruns, $(($(date +%s) - started)) s"
done
stop_load

echo
echo "==== soak: $runs runs"
if [ ${#failures[@]} -eq 0 ]; then
  echo "no test failed"
else
  for test in $(printf '%s\n' "${!failures[@]}" | LC_ALL=C sort); do
    read -ra in_runs <<<"${failures[$test]}"
    echo
    echo "---- $test failed in ${#in_runs[@]} of $runs runs (runs ${in_runs[*]})"
    for run in "${in_runs[@]}"; do
      out=$results/run$run.${test//\//_}.out
      echo "-- run $run (the last 60 lines; all of it: $out)"
      tail -n 60 "$out" 2>/dev/null || true
    done
  done
fi
echo
echo "reruns on Wine trouble: $total_reruns in $runs runs"
for run in $(seq 1 "$runs"); do
  while IFS=$'\t' read -r test cause detail; do
    echo "  run $run: $test ($cause): $detail"
  done <"$results/run$run.reruns"
done
echo "results: $results"
if [ ${#failures[@]} -ne 0 ] || [ "$reran_runs" -ne 0 ]; then
  [ "$reran_runs" -ne 0 ] && echo "soak: $reran_runs runs reran more than one test"
  echo "soak: FAILED"
  exit 1
fi
echo "soak: passed"
