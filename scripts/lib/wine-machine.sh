# shellcheck shell=bash
# Sourced by run.sh, bench.sh, winbundle.sh (its prefix for listing the cases),
# tests/e2e/wineprefix.sh and tests/pwsh/prefix.sh (and wine_start's test,
# tests/e2e/wine_start_test.sh): what they need to run programs under Wine on a pretend machine,
# and the test layers' prefix bring-up.
# Expects `wine64` and an exported WINEPREFIX; `root` is the project folder.

# make_prefix LOGDIR: makes the Wine prefix once (it takes a few seconds), its log in LOGDIR.
# shellcheck disable=SC2154  # wine64 is the sourcing script's, as said above
make_prefix() {
  if [ ! -d "$WINEPREFIX/drive_c" ]; then
    echo "Making a Wine prefix in ${WINEPREFIX#"$root"/} (once; it takes a few seconds)..."
    mkdir -p "$WINEPREFIX"
    # No Mono or Gecko installer prompts, and no menu entries made on the Linux desktop.
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" "$wine64" wineboot -i \
      </dev/null >"$1/wineboot.log" 2>&1 || { cat "$1/wineboot.log" >&2; exit 1; }
  fi
}

# fresh_prefix WINESERVER WORK: the test layers' prefix made afresh: a server left by an
# interrupted run is ended first (it must not hold on to the old prefix), the prefix and the
# tests' folder WORK are emptied, and the prefix is made with a server that stays running, so each
# test starts quickly. The server and the services wineboot starts outlive the caller: they must
# not hold on to its output, or CTest would wait for them; theirs goes to WORK/wineserver.log.
fresh_prefix() {
  local wineserver=$1 work=$2
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
  # The old server's programs may still be ending, and writing, for a moment.
  for _ in 1 2 3 4 5; do
    rm -rf "$WINEPREFIX" "$work" 2>/dev/null && break
    sleep 1
  done
  mkdir -p "$WINEPREFIX" "$work"
  "$wineserver" -p </dev/null >"$work/wineserver.log" 2>&1
  make_prefix "$work" >/dev/null
}

# hold_desktop BOXREADER WORK: starts `boxreader.exe hold` (tests/tools), which keeps the prefix's
# desktop open for the whole test run (the server's end ends it), and waits until it says it holds
# it. Wine closes a desktop soon after the last program using it ends, and the next program that
# needs one starts Wine's desktop process (explorer.exe) as its own child: were that a test's
# program, the desktop's process would be in that test's job, outliving the test's own processes
# while the tests beside keep the desktop in use. Started in the background and not awaited, the
# holder lost that race under load to the first tests' programs (docs/reliable-tests.md).
# shellcheck disable=SC2154  # wine64 is the sourcing script's, as said above
hold_desktop() {
  local boxreader=$1 work=$2 holder _
  : >"$work/holder.out"
  setsid "$wine64" "$boxreader" hold </dev/null >"$work/holder.out" 2>>"$work/wineserver.log" &
  holder=$!
  # Under load a Wine process can take many seconds to start.
  for _ in $(seq 1200); do
    if [ "$(tr -d '\r' <"$work/holder.out")" = held ]; then
      return 0
    fi
    kill -0 "$holder" 2>/dev/null || break
    sleep 0.1
  done
  echo "the desktop's holder did not hold the desktop:" >&2
  cat "$work/holder.out" "$work/wineserver.log" >&2
  return 1
}

# wine_start LOG ARG...: runs "$wine64" ARG..., its output added to LOG. Wine now and then fails
# to start a program at all ("ShellExecuteEx failed: Internal error.": the new process died in its
# start-up, before any of it ran; docs/reliable-tests.md), so such a start is tried twice more, and
# that is said in LOG. Any other failure, or a third, shows LOG and fails.
wine_start() {
  local log=$1 try lines
  shift
  for try in 1 2 3; do
    lines=$(wc -l 2>/dev/null <"$log" || echo 0)
    if "$wine64" "$@" </dev/null >>"$log" 2>&1; then
      return 0
    fi
    # (grep reads all that tail gives: with -q its early stop could end tail by SIGPIPE, which
    # pipefail would count against the match.)
    if [ "$try" -lt 3 ] && tail -n "+$((lines + 1))" "$log" |
      grep -F 'ShellExecuteEx failed: Internal error.' >/dev/null; then
      echo "[ wine ] Wine failed to start $1 (Internal error): starting it again" >>"$log"
      continue
    fi
    cat "$log" >&2
    return 1
  done
}

# The Windows path by which Wine's programs see a Linux path.
winpath() {
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s' "${path//\//\\}"
}
