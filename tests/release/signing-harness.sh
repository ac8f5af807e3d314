# shellcheck shell=bash
# Sourced by the signing tests, tests/release/check-signing.sh (a key file) and
# check-token-signing.sh (a key in a token), and by check-verify-release.sh (need_release_files,
# fail, signing_env): signing copies of the release files with scripts/release/sign.sh and judging
# what it did.
#
#   need_release_files DIST FILE...   ends the test when DIST lacks one of the FILEs (make first)
#   fail MESSAGE...                   prints "FAIL (SCENARIO): MESSAGE" and counts it in failures
#   "${signing_env[@]}" [NAME=VALUE]... COMMAND...
#                                     COMMAND with none of the signing settings of the caller's
#                                     environment (those sign.sh reads, and an outer make's), only
#                                     the NAME=VALUEs given
#   fresh_dist FILE...                $work/dist: a copy of $dist's FILEs, unsigned, with their
#                                     SHA256SUMS; and $work/tmp, empty
#   dist_state                        the copy's files, their sizes, modes and times, and their sums
#   run_signing [NAME=VALUE]... COMMAND...
#                                     COMMAND with just the signing settings in sign_defaults (set
#                                     by the test, if it likes) and these, in a session of its own
#                                     (no terminal to ask on) and with TMPDIR $work/tmp; sets status
#                                     and output (its standard output and error)
#   run_sign CERT KEY [NAME=VALUE]... run_signing of sign.sh on the copy with CERT and KEY
#   refused PATTERN BEFORE            the run failed in one line, which grep -E finds PATTERN in,
#                                     and left the copy as it was (BEFORE, the dist_state before it)
#   no_leak                           no secret is in the output, in any file of the copy or, when
#                                     the test keeps them in $work/command-lines, on a command line
#                                     osslsigncode was given; sign.sh left nothing in its TMPDIR;
#                                     nothing ran a "$(...)" that leaves $work/ran
# The test sets: scenario (the case that fail names), dist (the release files, only read), work
# (its own folder), secrets (the password or PIN and the wrong one) and secret_name (what to call
# them: "password", "PIN"). It sets no shell options: it runs under those of the test.
# shellcheck disable=SC2154,SC2034  # the test sets those, and reads status and output

signing_harness_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sign=$(cd "$signing_harness_dir/../../scripts/release" && pwd)/sign.sh
failures=0

need_release_files() {
  local dir=$1 file
  shift
  for file in "$@"; do
    if [ ! -f "$dir/$file" ]; then
      echo "$dir/$file is missing: build with make first" >&2
      exit 1
    fi
  done
}

fail() {
  echo "FAIL ($scenario): $*" >&2
  failures=$((failures + 1))
}

signing_env=(env -u KEY_PASS_FILE -u SIGN_KEY_PASSWORD -u TIMESTAMP_URL -u NO_TIMESTAMP
  -u PKCS11_MODULE -u OSSLSIGNCODE -u MAKEFLAGS -u MAKELEVEL -u MFLAGS)

fresh_dist() {
  rm -rf "$work/dist" "$work/tmp"
  mkdir -p "$work/dist" "$work/tmp"
  cp "${@/#/$dist/}" "$work/dist/"
  (cd "$work/dist" && sha256sum -- "$@" >SHA256SUMS)
}

dist_state() { (cd "$work/dist" && ls -l --time-style=+%s.%N . && sha256sum ./*); }

run_signing() {
  status=0
  output=$(setsid -w "${signing_env[@]}" TMPDIR="$work/tmp" \
    ${sign_defaults[@]+"${sign_defaults[@]}"} "$@" </dev/null 2>&1) || status=$?
}

run_sign() {
  local cert=$1 key=$2
  shift 2
  run_signing "$@" "$sign" "$cert" "$key" "$work/dist"
}

refused() {
  [ "$status" -ne 0 ] || fail "signing succeeded"
  [ "$(wc -l <<<"$output")" -eq 1 ] || fail "not one line: $output"
  grep -qE -- "$1" <<<"$output" || fail "expected /$1/, got: $output"
  [ "$(dist_state)" = "$2" ] || fail "the files changed"
}

no_leak() {
  local secret
  for secret in "${secrets[@]}"; do
    grep -qF -- "$secret" <<<"$output" && fail "the $secret_name appears in the output"
    grep -rqF -- "$secret" "$work/dist" && fail "the $secret_name appears in a file in dist"
    if [ -f "$work/command-lines" ] && grep -qF -- "$secret" "$work/command-lines"; then
      fail "the $secret_name appears on a command line"
    fi
  done
  [ -z "$(ls -A "$work/tmp")" ] || fail "left behind in TMPDIR: $(ls -A "$work/tmp")"
  [ ! -e "$work/ran" ] || fail "the shell ran part of the $secret_name"
}
