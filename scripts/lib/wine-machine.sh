# shellcheck shell=bash
# Sourced by run.sh, bench.sh, tests/e2e/wineprefix.sh and tests/pwsh/prefix.sh: what they need
# to run programs under Wine on a pretend machine.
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
