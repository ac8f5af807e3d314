# The stand-ins' records (tests/tools/field_escape.h) read in bash: sourced by scripts/dev/run.sh,
# and checked against tests/tools/records.sample by tests/tools/records_test.sh.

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
