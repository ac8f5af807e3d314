#!/usr/bin/env bash
# Usage: tests/e2e/wine_start_test.sh   (CTest: e2e.wine_start)
# Checks wine_start (scripts/lib/wine-machine.sh), which the prefixes' setups run `reg add` through,
# with a stand-in for wine64 that fails or succeeds as told: a start that Wine failed itself
# ("ShellExecuteEx failed: Internal error.") is tried again, twice at most, and said in the log;
# any other failure fails at once, with the log shown.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/lib/wine-machine.sh
source "$root/scripts/lib/wine-machine.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stand-in: its Nth start does what the Nth letter of $work/plan says: "i" Wine's failure to
# start, "f" a failure of the program's own, "o" success.
cat >"$work/wine64" <<'STANDIN'
#!/usr/bin/env bash
work=$(dirname "$0")
echo start >>"$work/starts"
plan=$(cat "$work/plan")
case ${plan:$(($(wc -l <"$work/starts") - 1)):1} in
  i) echo "Application could not be started, or no application associated with the specified file."
     echo "ShellExecuteEx failed: Internal error."
     exit 1 ;;
  f) echo "reg: Unable to add the key"; exit 1 ;;
  *) echo "reg: The operation completed successfully" ;;
esac
STANDIN
chmod +x "$work/wine64"
wine64=$work/wine64

failed=0
# plan, expected status ("ok" or "fails"), expected starts, expected "[ wine ]" lines in the log
cases=(
  "o|ok|1|0"
  "io|ok|2|1"
  "iio|ok|3|2"
  "iii|fails|3|2"
  "f|fails|1|0"
  "if|fails|2|1"
)
for case in "${cases[@]}"; do
  IFS='|' read -r plan want starts said <<<"$case"
  echo "$plan" >"$work/plan"
  rm -f "$work/starts"
  echo "wineboot's lines" >"$work/log"
  status=ok
  shown=$(wine_start "$work/log" reg add 'HKCU\x' 2>&1) || status=fails
  problems=()
  [ "$status" = "$want" ] || problems+=("it $status, not $want")
  got=$(wc -l <"$work/starts")
  [ "$got" -eq "$starts" ] || problems+=("$got starts, not $starts")
  got=$(grep -c '^\[ wine \] Wine failed to start reg (Internal error)' "$work/log" || true)
  [ "$got" -eq "$said" ] || problems+=("$got retries said, not $said")
  if [ "$want" = fails ]; then
    grep -qx "wineboot's lines" <<<"$shown" || problems+=("the log not shown")
  else
    [ -z "$shown" ] || problems+=("said '$shown'")
  fi
  if [ ${#problems[@]} -ne 0 ]; then
    echo "plan '$plan': ${problems[*]}"
    failed=1
  fi
done
[ "$failed" -ne 0 ] || echo "wine_start: ${#cases[@]} plans as expected"
exit "$failed"
