#!/usr/bin/env bash
# Checks rerun-on-wine-trouble.sh with a stand-in test program that fails or passes as told, and
# counts its runs: a failure marked as Wine's, with a cause the wrapper names, is run once more and
# that run decides, and the rerun is logged; any other failure, one marked with an unknown cause
# included, and a pass, are run once and logged nothing.
set -euo pipefail

wrapper=$(dirname "$0")/rerun-on-wine-trouble.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stand-in: its Nth run does what the Nth word of $work/plan says: "pass", "fail" (a plain
# failure), "wine" (a failure after the harness's mark, with a cause of Wine's), or "odd" (a
# failure after the mark with a cause the wrapper does not know).
cat >"$work/program" <<'PROGRAM'
#!/usr/bin/env bash
work=$(dirname "$0")
echo run >>"$work/runs"
read -ra plan <"$work/plan"
case ${plan[$(($(wc -l <"$work/runs") - 1))]} in
  pass) echo "[  PASSED  ]"; exit 0 ;;
  fail) echo "expected exit=0, got exit=1"; exit 1 ;;
  wine)
    echo "[ RUN      ] Suite.Case"
    echo "[ wine trouble ] internal-error: a process start failed inside Wine: Internal error."
    exit 1 ;;
  odd) echo "[ wine trouble ] slow-machine: it took long"; exit 1 ;;
esac
PROGRAM
chmod +x "$work/program"

failed=0
# plan, expected status (0 or "fail"), expected runs, whether the rerun is said
cases=(
  "pass|0|1|no"
  "fail|fail|1|no"
  "wine pass|0|2|yes"
  "wine fail|fail|2|yes"
  "wine wine|fail|2|yes"
  "fail pass|fail|1|no"
  "odd pass|fail|1|no"
)
for case in "${cases[@]}"; do
  IFS='|' read -r plan want runs said <<<"$case"
  echo "$plan" >"$work/plan"
  rm -f "$work/runs" "$work/log"
  status=0
  output=$(ZB_RERUN_LOG=$work/log "$wrapper" "$work/program" 2>&1) || status=$?
  got_runs=$(wc -l <"$work/runs")
  got_said=no
  grep -q '^\[ rerun \]' <<<"$output" && got_said=yes
  problems=()
  if [ "$want" = 0 ]; then
    [ "$status" -eq 0 ] || problems+=("status $status, not 0")
  else
    [ "$status" -ne 0 ] || problems+=("status 0, not a failure")
  fi
  [ "$got_runs" -eq "$runs" ] || problems+=("$got_runs runs, not $runs")
  [ "$got_said" = "$said" ] || problems+=("rerun said: $got_said, not $said")
  logged=$(cat "$work/log" 2>/dev/null || true)
  if [ "$said" = yes ]; then
    want_log=$(printf 'Suite.Case\tinternal-error\ta process start failed inside Wine: Internal error.')
    [ "$logged" = "$want_log" ] || problems+=("logged '$logged', not '$want_log'")
  else
    [ -z "$logged" ] || problems+=("logged '$logged' without a rerun")
  fi
  if [ ${#problems[@]} -ne 0 ]; then
    echo "plan '$plan': ${problems[*]}"
    failed=1
  fi
done
[ "$failed" -ne 0 ] || echo "rerun-on-wine-trouble.sh: ${#cases[@]} plans as expected"
exit "$failed"
