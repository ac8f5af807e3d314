# Sourced by run.sh, bench.sh and tests/e2e/wineprefix.sh: what they need to run programs under
# Wine on a pretend machine.
# Expects `wine64` and an exported WINEPREFIX; `root` is the project folder.

# make_prefix LOGDIR: makes the Wine prefix once (it takes a few seconds), its log in LOGDIR.
make_prefix() {
  if [ ! -d "$WINEPREFIX/drive_c" ]; then
    echo "Making a Wine prefix in ${WINEPREFIX#"$root"/} (once; it takes a few seconds)..."
    mkdir -p "$WINEPREFIX"
    # No Mono or Gecko installer prompts, and no menu entries made on the Linux desktop.
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" "$wine64" wineboot -i \
      </dev/null >"$1/wineboot.log" 2>&1 || { cat "$1/wineboot.log" >&2; exit 1; }
  fi
}

# The Windows path by which Wine's programs see a Linux path.
winpath() {
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s' "${path//\//\\}"
}

# A value for a plan: "%", tab and line breaks written as %XX.
escape() {
  local text=${1//%/%25}
  text=${text//$'\t'/%09}
  text=${text//$'\n'/%0A}
  printf '%s' "${text//$'\r'/%0D}"
}
