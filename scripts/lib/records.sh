# shellcheck shell=bash
# The "key<TAB>value" files of the Windows test tools (tests/tools/field_escape.h) in bash: the
# plans that the runner and the stopwatch follow, written, and the stand-ins' records, read.
# Sourced by scripts/dev/run.sh and scripts/dev/bench.sh, and checked against
# tests/tools/records.sample by tests/tools/records_test.sh.

# escape TEXT: TEXT as a value: "%", tab and line breaks written as %XX.
escape() {
  local text=${1//%/%25}
  text=${text//$'\t'/%09}
  text=${text//$'\n'/%0A}
  printf '%s' "${text//$'\r'/%0D}"
}

# write_plan FILE [KEY VALUE]...: the plan FILE, one "KEY<TAB>VALUE" line for each pair in order,
# each value escaped.
write_plan() {
  local file=$1
  shift
  while [ $# -ge 2 ]; do
    printf '%s\t%s\n' "$1" "$(escape "$2")"
    shift 2
  done >"$file"
}

# unescape_into VAR TEXT: sets VAR to TEXT with its %XX escapes undone, byte by byte.
unescape_into() {
  local text=${2//\\/\\\\} # a backslash of the text stays one
  printf -v "$1" '%b' "${text//%/\\x}"
}

# read_records FILE COMMAND...: runs COMMAND once for each record in FILE ("begin", "key<TAB>value"
# lines, "end"), with the arrays record_keys and record_values holding its lines in order, values
# unescaped. Lines outside a record are passed over; a record whose "end" is missing still counts.
read_records() {
  local file=$1 line key value inside=0
  shift
  record_keys=() record_values=()
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in
      begin)
        inside=1 record_keys=() record_values=()
        ;;
      end)
        [ "$inside" -eq 1 ] && "$@"
        inside=0
        ;;
      *)
        [ "$inside" -eq 1 ] || continue
        key=${line%%$'\t'*} value=
        [ "$key" != "$line" ] && unescape_into value "${line#*$'\t'}"
        record_keys+=("$key")
        record_values+=("$value")
        ;;
    esac
  done <"$file"
  if [ "$inside" -eq 1 ]; then "$@"; fi
}
