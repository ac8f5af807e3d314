#!/usr/bin/env bash
# Usage: scripts/release/verify-release.sh SETUP BUILDINFO
# Checks a published setup file the way a player, a mirror or a store reviewer would:
#   - its shape, before osslsigncode reads it (scripts/release/setup-file-shape.py): a 64-bit
#     Windows program with one signature, one signer, SHA-256 or stronger, nothing beside the
#     signature but one RFC 3161 time stamp, the PE CheckSum its bytes give;
#   - its signer: the SHA-256 fingerprint of the signer's certificate is one that the signer list
#     names (SIGNERS, by default the repository's release-signers.txt);
#   - with osslsigncode: its Authenticode signature verifies, its time stamp verifies, and the file
#     with its signature removed has exactly the sha256 that the build record BUILDINFO gives for
#     ZorvanBaySetup.exe, so it is the file that build made;
#   - given SUMS, the whole file's sha256 is the one that SHA256SUMS gives for ZorvanBaySetup.exe.
# It prints the verifier, the signer and its certificate's fingerprint, the time stamp's time and
# the build's commit; on any mismatch it exits 1 with one line saying why.
# `make verify-release SETUP=file BUILDINFO=file [SIGNERS=file] [SUMS=file] [ALLOW_NO_TIMESTAMP=1]
# [CAFILE=file] [TSA_CAFILE=file]` runs it.
#
# SETUP is hostile until it verifies, so the verifier must be one without a known flaw that a
# crafted file reaches: osslsigncode 2.13 or later (2.12 fixed a buffer overflow in reading a
# signature's digest that runs the attacker's code, 2.13 memory corruption in the page hashes).
# scripts/release/verifier.sh, which `make verify-release` runs first, gives one: the system's when
# Debian's package is new enough, else its own build of Debian's source, pinned, refused if it is
# not the program that build left. Each run of it on SETUP is bounded (time, memory), and a file
# it cannot read, or that ends it by a signal, is refused with one line too.
#
# Every name is data: each file is read once, a bounded number of bytes, into a private folder,
# and the checks read those copies; a name is printed as it is when every character of it is
# printable, else quoted as bash would read it back, so that no name can print a line of its own.
#
# Environment:
#   SIGNERS            the signer list (default: the repository's release-signers.txt)
#   SUMS               a published SHA256SUMS that must give the whole file's sha256
#   ALLOW_NO_TIMESTAMP 1 accepts a signature without a time stamp (it dies with its certificate)
#   CAFILE             the roots the signature must chain to (PEM); default: the system's roots
#   TSA_CAFILE         the roots the time stamp must chain to (PEM); default: the system's roots
#   OSSLSIGNCODE       for the tests: the osslsigncode to run, 2.13 or later by what it says,
#                      instead of the one scripts/release/verifier.sh chooses; the verdict then
#                      says it was given
set -euo pipefail

setup=${1:-} record=${2:-}
if [ -z "$setup" ] || [ -z "$record" ] || [ $# -ne 2 ]; then
  echo "usage: $0 SETUP BUILDINFO (make verify-release SETUP=file BUILDINFO=file" \
    "[SIGNERS=file] [SUMS=file] [ALLOW_NO_TIMESTAMP=1] [CAFILE=file] [TSA_CAFILE=file])" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
system_roots=/etc/ssl/certs/ca-certificates.crt
cafile=${CAFILE:-$system_roots}
tsa_cafile=${TSA_CAFILE:-$system_roots}
signers=${SIGNERS:-$(dirname "$(dirname "$here")")/release-signers.txt}
sums=${SUMS:-}

# shown TEXT: TEXT as it is when every character of it is printable, else quoted as bash reads
# it back ($'...\n...'): a name with a newline or an escape sequence cannot print a line of its
# own, or change one, in the verdict.
shown() {
  if [[ $1 == *[![:print:]]* ]]; then
    printf '%q' "$1"
  else
    printf '%s' "$1"
  fi
}

fail() {
  echo "verify-release: $*" >&2
  exit 1
}

case ${ALLOW_NO_TIMESTAMP:-} in
  '' | 0) allow_no_timestamp= ;;
  1) allow_no_timestamp=1 ;;
  *) fail "ALLOW_NO_TIMESTAMP is $(shown "$ALLOW_NO_TIMESTAMP"): give 1, or nothing" ;;
esac
shown_setup=$(shown "$setup")

# The verifier: the system's Debian package or the project's own build, checked against the
# sha256 its build recorded (scripts/release/verifier.sh, which builds it); or, for the tests, the
# one OSSLSIGNCODE names, which the verdict then says.
# shellcheck source=scripts/release/verifier.sh
source "$(dirname "${BASH_SOURCE[0]}")/verifier.sh"
if [ -n "${OSSLSIGNCODE:-}" ]; then
  given=$(shown "$OSSLSIGNCODE")
  verifier=$(command -v -- "$OSSLSIGNCODE") || fail "cannot find OSSLSIGNCODE's $given"
  minimum=$osslsigncode_minimum
  version=$(osslsigncode_version "$verifier")
  [ -n "$version" ] || fail "$(shown "$verifier") does not say which osslsigncode version it is"
  osslsigncode_new_enough "$version" ||
    fail "refusing osslsigncode $version ($(shown "$verifier")): before $minimum a crafted" \
      "signature can run code in whoever verifies it; make verify-release builds a newer one" \
      "(scripts/release/verifier.sh)"
  verifier_about="osslsigncode $version ($(shown "$verifier"))"
else
  given=
  choose_verifier "$verifier_dir"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# copy_bounded FILE LIMIT COPY: FILE's bytes into COPY, or one line saying why not: it cannot be
# read, it is larger than LIMIT bytes (a device such as /dev/zero, or a file that is not what it
# should be), or reading it takes longer than seconds (a pipe nobody writes). The checks read the
# copy only, so the file cannot change between them, and no name reaches a program's options.
copy_bounded() {
  local file=$1 limit=$2 copy=$3 status=0
  timeout 10 head -c $((limit + 1)) -- "$file" >"$copy" 2>/dev/null || status=$?
  if [ "$status" -eq 124 ]; then
    fail "reading $(shown "$file") takes longer than 10 seconds: it is not a file"
  elif [ "$status" -ne 0 ]; then
    fail "cannot read $(shown "$file")"
  elif [ "$(stat -c %s "$copy")" -gt "$limit" ]; then
    fail "$(shown "$file") is larger than $((limit / 1024)) KiB, which no $4 is"
  fi
}
copy_bounded "$setup" $((16 << 20)) "$work/setup.exe" "release's setup file"
copy_bounded "$record" $((64 << 10)) "$work/record" "build record"
copy_bounded "$signers" $((64 << 10)) "$work/signers" "signer list"
[ -z "$sums" ] || copy_bounded "$sums" $((64 << 10)) "$work/sums" "SHA256SUMS"
copy_bounded "$cafile" $((4 << 20)) "$work/roots.pem" "list of roots"
copy_bounded "$tsa_cafile" $((4 << 20)) "$work/tsa-roots.pem" "list of roots"
[ -s "$work/setup.exe" ] || fail "$shown_setup is empty"

# The signer list: a SHA-256 fingerprint (64 hex digits, or 32 pairs with colons) of each
# certificate that signs releases, each followed by "#" and whose it is and until when; blank
# lines and lines of "#" comments besides.
fingerprint='[0-9A-Fa-f]{64}|[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){31}'
listed_line="^[[:space:]]*($fingerprint)[[:space:]]+#[[:space:]]*([^[:space:]].*)\$"
comment_line='^[[:space:]]*(#.*)?$'
listed=() notes=() number=0
while IFS= read -r line || [ -n "$line" ]; do
  number=$((number + 1))
  line=${line%$'\r'}
  if [[ $line =~ $listed_line ]]; then
    hex=${BASH_REMATCH[1]//:/}
    listed+=("${hex,,}") notes+=("${BASH_REMATCH[3]}")
  elif ! [[ $line =~ $comment_line ]]; then
    fail "line $number of $(shown "$signers") is neither a comment nor a certificate's SHA-256" \
      "fingerprint followed by # and whose it is and until when"
  fi
done <"$work/signers"
[ ${#listed[@]} -gt 0 ] ||
  fail "$(shown "$signers") lists no release-signing certificate yet: the distributor adds" \
    "theirs (docs/signing.md), or SIGNERS=file names another list"

# The build record's line for the setup file: " <sha256> <size> ZorvanBaySetup.exe".
expected=$(awk '/^Checksums-Sha256:/ { in_sums = 1; next }
  in_sums && /^ / && $3 == "ZorvanBaySetup.exe" { print $1; exit }
  in_sums && !/^ / { in_sums = 0 }' "$work/record")
[[ $expected =~ ^[0-9a-f]{64}$ ]] ||
  fail "$(shown "$record") gives no sha256 for ZorvanBaySetup.exe"

# The published sums: the whole file's, as `sha256sum -c` reads "<sha256>  ZorvanBaySetup.exe".
whole=$(sha256sum <"$work/setup.exe" | cut -d' ' -f1)
if [ -n "$sums" ]; then
  published=$(awk '$2 == "ZorvanBaySetup.exe" || $2 == "*ZorvanBaySetup.exe" { print $1; exit }' \
    "$work/sums")
  [[ $published =~ ^[0-9a-f]{64}$ ]] ||
    fail "$(shown "$sums") gives no sha256 for ZorvanBaySetup.exe"
  [ "$whole" = "$published" ] ||
    fail "$shown_setup has sha256 $whole; $(shown "$sums") gives $published: not the file published"
fi

# The shape, read by Debian's python3 and its ASN.1 library before osslsigncode sees the file.
# Its answer is one line that follows the file's name (status 3), or the signer's subject
# (escaped), fingerprint and whether it is time-stamped.
shape_status=0
(
  ulimit -v $((1024 * 1024))
  exec timeout -k 5 30 /usr/bin/python3 -I "$here/setup-file-shape.py" "$work/setup.exe" \
    ${allow_no_timestamp:+--allow-no-timestamp}
) </dev/null >"$work/shape" 2>"$work/shape-errors" || shape_status=$?
if [ "$shape_status" -eq 3 ]; then
  fail "$shown_setup$(head -n 1 "$work/shape")"
elif [ "$shape_status" -ne 0 ]; then
  fail "cannot check the shape of $shown_setup (status $shape_status):" \
    "$(shown "$(tail -n 1 "$work/shape-errors")")" \
    "(scripts/dev/install-deps.sh verify installs python3-asn1crypto and python3-cryptography)"
fi
subject=$(sed -n 's/^subject=//p' "$work/shape")
signed_by=$(sed -n 's/^fingerprint=//p' "$work/shape")
stamped_shape=$(sed -n 's/^time-stamp=//p' "$work/shape")
signed_hex=${signed_by//:/}
note=
for i in "${!listed[@]}"; do
  [ "${listed[i]}" != "${signed_hex,,}" ] || note=${notes[i]}
done
[ -n "$note" ] ||
  fail "$shown_setup is signed by $subject (certificate SHA-256 $signed_by), which" \
    "$(shown "$signers") does not list"

# run_verifier REPORT ARGS...: runs osslsigncode ARGS on the file, its output in REPORT, and gives
# its status; ends the check when it did not end by itself. It gets a minute and 2 GiB of memory
# (a table that claims gigabytes must not take them), and the C library's own reports of a fault
# it caught go to REPORT, not to the terminal.
run_verifier() {
  local report=$1 status=0
  shift
  # The outer subshell waits for it, so that bash's own note of a signal ("Aborted") goes nowhere.
  (
    (
      ulimit -v $((2 * 1024 * 1024))
      LIBC_FATAL_STDERR_=1 exec timeout -k 5 60 "$verifier" "$@"
    ) </dev/null >"$report" 2>&1
    # Not dead: without a command after it, bash runs the inner subshell in place of the outer
    # one, and the note of the signal reaches the terminal after all.
    exit $?
  ) 2>/dev/null || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    fail "osslsigncode did not finish with $shown_setup within a minute"
  elif [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; then  # bash's 128 + the signal's number
    fail "osslsigncode was ended by signal $(kill -l "$status") on $shown_setup, a malformed or" \
      "crafted file: $(shown "$(grep -m1 . "$report" || true)")"
  fi
  return "$status"
}

# The signature. osslsigncode's verdict covers the file's digest and the signer's chain; a time
# stamp that fails to verify it reports but does not count, so that is read from its report.
# First what makes the file unreadable as a signed program, each in osslsigncode's words.
status=0
run_verifier "$work/report" verify -in "$work/setup.exe" -CAfile "$work/roots.pem" \
  -TSA-CAfile "$work/tsa-roots.pem" || status=$?
report=$work/report
signatures=$(grep -c '^Signature Index: ' "$report" || true)
if grep -q 'Unrecognized file type\|unsupported input file type' "$report"; then
  fail "$shown_setup is not a Windows program that osslsigncode can read"
elif grep -q 'Ignoring PE signature not at the end of the file' "$report"; then
  fail "$shown_setup's certificate table does not end where the file ends: it claims bytes the" \
    "file does not have, or more follows it"
elif length=$(sed -n 's/^Invalid digest length in signature: \([0-9-]*\).*/\1/p' "$report") &&
  [ -n "$length" ]; then
  fail "$shown_setup's signature gives a digest of $length bytes, which no hash has: a malformed" \
    "or crafted signature"
elif grep -q 'No signature found' "$report"; then
  fail "$shown_setup is not signed"
elif grep -q 'Unable to extract existing signature' "$report"; then
  fail "$shown_setup's signature cannot be read: it is cut short or malformed"
elif [ "$signatures" -gt 1 ]; then
  fail "$shown_setup carries $signatures signatures, one nested in another; a release is signed" \
    "once"
elif grep -q 'Calculated message digest.*MISMATCH' "$report"; then
  fail "$shown_setup was changed after it was signed: its contents do not match its signature"
elif [ "$status" -ne 0 ] || ! grep -q '^Signature verification: ok' "$report"; then
  if grep -q 'Signer #0' "$report"; then
    fail "$shown_setup's signature does not chain to a root in $(shown "$cafile")"
  fi
  reason=$(grep -m1 -i 'error\|fail\|invalid' "$report" || true)
  fail "$shown_setup's signature does not verify:" \
    "$(shown "${reason:-osslsigncode gives no reason (status $status)}")"
fi
# The time: "Timestamp time: ...".
stamped=$(shown "$(sed -n 's/^[[:space:]]*Timestamp time: *//p' "$report" | head -n 1)")
if [ -n "$stamped" ] && [ "$stamped_shape" = yes ]; then
  grep -q '^Timestamp Server Signature verification: ok' "$report" ||
    fail "$shown_setup's time stamp ($stamped) does not verify against $(shown "$tsa_cafile")"
  time_stamp="$stamped, verified"
elif [ -z "$stamped" ] && [ "$stamped_shape" = no ] &&
  grep -q 'Timestamp is not available' "$report"; then
  time_stamp="none: the signature stops being valid when the signer's certificate expires"
else
  fail "cannot tell whether $shown_setup has a time stamp: osslsigncode's report and its shape" \
    "disagree"
fi

# The file as built: the signed file without its signature.
run_verifier "$work/removed" remove-signature -in "$work/setup.exe" -out "$work/unsigned.exe" ||
  fail "cannot remove $shown_setup's signature: $(shown "$(head -n 1 "$work/removed")")"
actual=$(sha256sum <"$work/unsigned.exe" | cut -d' ' -f1)
[ "$actual" = "$expected" ] ||
  fail "$shown_setup without its signature has sha256 $actual; $(shown "$record") gives" \
    "$expected: another build"

commit=$(sed -n 's/^Source-Commit: //p' "$work/record" | head -n 1)
echo "Verifier:   $verifier_about"
echo "Signer:     $subject"
echo "Listed:     certificate SHA-256 $signed_by, in $(shown "$signers"): $(shown "$note")"
echo "Time stamp: $time_stamp"
echo "Build:      commit $(shown "${commit:-unknown}"); without its signature the file is the one" \
  "built ($actual)"
[ -z "$sums" ] || echo "Sums:       the file's sha256 is the one $(shown "$sums") gives ($whole)"
[ -z "$given" ] || echo "verify-release: verifier given by OSSLSIGNCODE: $given"
echo "verify-release: $shown_setup is good"
