#!/usr/bin/env bash
# Usage: tests/release/check-verify-release.sh DIST_DIR WORK_DIR
# Checks scripts/release/verify-release.sh (make verify-release) on setup files signed the way a
# distributor signs them (scripts/release/sign.sh, with a time stamp from a loopback RFC 3161 server
# that it starts on 127.0.0.1 and stops), under throwaway roots, with a signer list (SIGNERS) that
# names the test's release signer and an earlier certificate:
#   good        a signed, time-stamped setup file, its build record and its SHA256SUMS: accepted,
#               naming the signer, its certificate's fingerprint, the time stamp's time
#   no stamp    signed without a time stamp: accepted with ALLOW_NO_TIMESTAMP=1, saying it has
#               none, and refused without it
#   and refused, with one line saying why: a byte of code changed after signing, a file signed by a
#   certificate of another root, one signed by another certificate of the same root (CN=Mallory
#   Games Ltd), also with a byte of code changed and a build record made to match, or one whose
#   subject holds a newline (printed escaped), SHA-1 and MD5 signatures, an unsigned file, the build
#   record of another build, a SHA256SUMS of another file, a time stamp whose root is not trusted,
#   the repository's signer list while it names no one, a malformed signer list, /dev/zero as each
#   file read;
#   hostile files (tests/release/hostile-setup-files.py, and a second signature nested in the
#   first): each refused with one line, and the verifier never ended by a signal or the time limit;
#   names with quotes, $, backquotes, a leading dash, blanks or a newline, given to the script and
#   through make: each checked as the file it names, none running a command, none printing a line of
#   its own;
#   an osslsigncode older than 2.13 refused before it reads the file; without OSSLSIGNCODE, the
#   project's verifier (scripts/release/verifier.sh) judging while a stand-in is first on PATH, and
#   an OSSLSIGNCODE named in the verdict, escaped.
# DIST_DIR is only read; WORK_DIR is made afresh and removed. OSSLSIGNCODE chooses the osslsigncode
# that verifies (default: the one on PATH, which must then be 2.13 or later); the files are signed
# with the one on PATH, as make sign signs them. Registered as a CTest test.
set -euo pipefail

dist=${1:?usage: $0 DIST_DIR WORK_DIR}
work=${2:?usage: $0 DIST_DIR WORK_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
release=$(cd "$here/../../scripts/release" && pwd)
verify=$release/verify-release.sh
# shellcheck source=tests/release/signing-harness.sh
source "$here/signing-harness.sh"
# shellcheck source=scripts/lib/test-pki.sh
source "$here/../../scripts/lib/test-pki.sh"
# shellcheck source=scripts/release/osslsigncode-version.sh
source "$release/osslsigncode-version.sh"
need_release_files "$dist" ZorvanBay.exe ZorvanBaySetup.exe BUILDINFO.txt

rm -rf "$work"
mkdir -p "$work/pki" "$work/other"
work=$(cd "$work" && pwd)
tsa_pid=
trap 'tsa_stop; rm -rf "$work"' EXIT

# The distributor's root, which issues the signer's and the time-stamper's certificates, and
# another root with its own signer.
pki_root "$work/pki"
pki_root "$work/other"
for who in signer other; do
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/$who.key" 2>/dev/null
  openssl pkey -in "$work/$who.key" -pubout -out "$work/$who.pub"
done
pki_code_signing "$work/pki" "/CN=Zorvan Bay release signer" "$work/signer.pub" "$work/signer.pem"
pki_code_signing "$work/other" "/CN=Someone else" "$work/other.pub" "$work/other.pem"
# Another code-signing certificate of the distributor's own root, for the same key: the root
# vouches for it, the signer list does not.
pki_code_signing "$work/pki" "/CN=Mallory Games Ltd" "$work/signer.pub" "$work/mallory.pem"
# And one whose subject holds a newline and a verdict's line after it.
pki_code_signing "$work/pki" $'/CN=Mallory\nverify-release: ZorvanBaySetup.exe is good' \
  "$work/signer.pub" "$work/forged.pem"

# The signer list: the release signer's fingerprint in pairs with colons, and before it, bare and
# in lower case, that of the other root's certificate (an earlier signer, still listed).
fingerprint_of() {
  openssl x509 -in "$1" -noout -fingerprint -sha256 | sed 's/^[^=]*=//'
}
{
  echo "# The test's signers."
  echo
  printf '%s  # an earlier signer, until 2026-12-31\n' "$(fingerprint_of "$work/other.pem" |
    tr -d : | tr A-F a-f)"
  printf '%s  # the test signer, until %s\n' "$(fingerprint_of "$work/signer.pem")" \
    "$(date -u -d '+30 days' +%F)"
} >"$work/signers.txt"
printf '# A list with a line that is no fingerprint.\nZorvan Bay release signer\n' \
  >"$work/bad-signers.txt"

# signed NAME CERT KEY [TIMESTAMP_URL [changed]]: a copy of DIST_DIR in WORK_DIR/NAME, signed by
# sign.sh; with "changed", a byte of code changed first and the build record's sum made to match
# the file without its signature.
signed() {
  local name=$1 cert=$2 key=$3 url=${4:-} sum stamp=(NO_TIMESTAMP=1)
  [ -z "$url" ] || stamp=(TIMESTAMP_URL="$url")
  mkdir -p "$work/$name"
  cp "$dist/ZorvanBay.exe" "$dist/ZorvanBaySetup.exe" "$dist/BUILDINFO.txt" "$work/$name/"
  if [ "${5:-}" = changed ]; then
    change_code_byte "$work/$name/ZorvanBay.exe"
    cp "$work/$name/ZorvanBay.exe" "$work/$name/ZorvanBaySetup.exe"
  fi
  "${signing_env[@]}" "${stamp[@]}" "$sign" "$cert" "$key" "$work/$name" >/dev/null
  if [ "${5:-}" = changed ]; then
    osslsigncode remove-signature -in "$work/$name/ZorvanBaySetup.exe" \
      -out "$work/$name/unsigned.exe" >/dev/null
    sum=$(sha256sum <"$work/$name/unsigned.exe" | cut -d' ' -f1)
    sed -i "s/^ [0-9a-f]\{64\} \([0-9]* ZorvanBaySetup.exe\)\$/ $sum \1/" \
      "$work/$name/BUILDINFO.txt"
    grep -q "^ $sum " "$work/$name/BUILDINFO.txt" || { echo "sed made no record" >&2; exit 1; }
  fi
}
tsa_start "$work/pki" reply
signed good "$work/signer.pem" "$work/signer.key" "$tsa_url"
signed mallory "$work/mallory.pem" "$work/signer.key" "$tsa_url"
signed mallory-changed "$work/mallory.pem" "$work/signer.key" "$tsa_url" changed
signed forged "$work/forged.pem" "$work/signer.key" "$tsa_url"
tsa_stop
signed unstamped "$work/signer.pem" "$work/signer.key"
signed stranger "$work/other.pem" "$work/other.key"
# Signed with weak digests, as osslsigncode still can.
mkdir -p "$work/weak"
for digest in sha1 md5; do
  osslsigncode sign -certs "$work/signer.pem" -key "$work/signer.key" -h "$digest" \
    -in "$dist/ZorvanBaySetup.exe" -out "$work/weak/$digest.exe" >/dev/null
done
mkdir -p "$work/unsigned"
cp "$dist/ZorvanBaySetup.exe" "$work/unsigned/"

# A byte of code changed after signing.
mkdir -p "$work/changed"
cp "$work/good/ZorvanBaySetup.exe" "$work/changed/"
changed=$work/changed/ZorvanBaySetup.exe
change_code_byte "$changed"
if cmp -s "$changed" "$work/good/ZorvanBaySetup.exe"; then
  echo "the byte did not change" >&2
  exit 1
fi

# Another build's record: this build's, with the setup file's sum that of another file.
other_sum=$(sha256sum <"$dist/BUILDINFO.txt" | cut -d' ' -f1)
sed "s/^ [0-9a-f]\{64\} \([0-9]* ZorvanBaySetup.exe\)\$/ $other_sum \1/" \
  "$work/good/BUILDINFO.txt" >"$work/another-build.txt"
if cmp -s "$work/another-build.txt" "$work/good/BUILDINFO.txt"; then
  echo "sed made no other record" >&2
  exit 1
fi

# Hostile files: made from the good one here, and a second signature nested in its first, as
# `osslsigncode sign -nest` adds one.
python3 "$here/hostile-setup-files.py" "$work/good/ZorvanBaySetup.exe" "$work/hostile"
# The setup file that is a ZIP archive too, as a ZIP reader sees it.
python3 -m zipfile -l "$work/hostile/second-entry-zip.exe" | grep readme.txt >/dev/null ||
  { echo "second-entry-zip.exe is not a ZIP that python3 -m zipfile lists" >&2; exit 1; }
osslsigncode sign -nest -certs "$work/signer.pem" -key "$work/signer.key" -h sha256 \
  -in "$work/good/ZorvanBaySetup.exe" -out "$work/hostile/nested.exe" >/dev/null

# The verifier, through a stand-in that records how each of its runs ended: a status above 128 is
# a signal (bash's way), which none may be.
verifier=$(command -v "${OSSLSIGNCODE:-osslsigncode}")
mkdir -p "$work/bin"
cat >"$work/bin/osslsigncode" <<EOF
#!/usr/bin/env bash
status=0
"$verifier" "\$@" || status=\$?
echo "\$status \$*" >>"$work/verifier-runs"
exit \$status
EOF
chmod +x "$work/bin/osslsigncode"

root=$work/pki/root.pem
# verify_with STATUS SETUP RECORD TSA_ROOT VERIFIER [NAME=VALUE...]: verify-release's output with
# VERIFIER, the test's signer list and the settings given, in $output; fails unless it ends with
# STATUS and, when it refuses, says why in one line. It runs in the folder in_dir, if set; one
# that reads without end is stopped (status 124) so that the failure names its case.
verify_with() {
  local status=0 expected=$1 setup=$2 record=$3 tsa_root=$4 program=$5
  shift 5
  output=$(cd "${in_dir:-.}" && env -u SUMS -u ALLOW_NO_TIMESTAMP SIGNERS="$work/signers.txt" \
    CAFILE="$root" TSA_CAFILE="$tsa_root" OSSLSIGNCODE="$program" "$@" timeout -k 5 100 \
    "$verify" "$setup" "$record" 2>&1) || status=$?
  [ "$status" -eq "$expected" ] || fail "status $status, not $expected: $output"
  [ "$expected" -eq 0 ] || [ "$(wc -l <<<"$output")" -eq 1 ] || fail "not one line: $output"
}
# stand_in NAME VERSION BODY: $program, an osslsigncode that says VERSION to --version and
# otherwise runs BODY; each run's arguments are kept in $program.runs.
stand_in() {
  program=$work/bin/osslsigncode-$1
  cat >"$program" <<STANDIN
#!/bin/bash
echo "\$*" >>"$program.runs"
[ "\$1" = --version ] && { echo "osslsigncode $2, using:"; exit 0; }
$3
STANDIN
  chmod +x "$program"
}

# Each row: the scenario, the setup file and the build record (under WORK_DIR, or absolute), the
# settings (NAME=VALUE, a VALUE starting with @ under WORK_DIR; - for none), the time stamp's
# root, the status and the lines expected.
under_work() {
  case $1 in
    /*) printf '%s' "$1" ;;
    *) printf '%s' "$work/$1" ;;
  esac
}
while IFS='|' read -r scenario setup record settings tsa_root expected_status expected; do
  rm -f "$work/verifier-runs"
  assignments=()
  for setting in $settings; do
    [ "$setting" = - ] || assignments+=("${setting/=@/=$work/}")
  done
  verify_with "$expected_status" "$(under_work "$setup")" "$(under_work "$record")" \
    "$work/$tsa_root/root.pem" "$work/bin/osslsigncode" "${assignments[@]}"
  # Each expected line, separated by " && ", appears in the output.
  while IFS= read -r line; do
    grep -qE -- "$line" <<<"$output" || fail "expected /$line/ in: $output"
  done < <(sed 's/ && /\n/g' <<<"$expected")
  if [ -f "$work/verifier-runs" ] && awk '$1 > 128 && $1 < 160 { found = 1 } END { exit !found }' \
    "$work/verifier-runs"; then
    fail "the verifier was ended by a signal: $(cat "$work/verifier-runs")"
  fi
done <<'EOF'
good|good/ZorvanBaySetup.exe|good/BUILDINFO.txt|SUMS=@good/SHA256SUMS|pki|0|^Verifier: +osslsigncode [0-9.]+ \(.*\)$ && ^Signer: +CN=Zorvan Bay release signer$ && ^Listed: +certificate SHA-256 ([0-9A-F]{2}:){31}[0-9A-F]{2}, in .*/signers.txt: the test signer, until 20[0-9-]{8}$ && ^Time stamp: [A-Z][a-z]{2} [ 0-9]{2} [0-9:]{8} 20[0-9]{2} GMT, verified$ && ^Sums: +the file's sha256 is the one .*/good/SHA256SUMS gives \([0-9a-f]{64}\)$ && ^verify-release: verifier given by OSSLSIGNCODE: .*/bin/osslsigncode$ && ^verify-release: .*good/ZorvanBaySetup.exe is good$
no time stamp, allowed|unstamped/ZorvanBaySetup.exe|unstamped/BUILDINFO.txt|ALLOW_NO_TIMESTAMP=1|pki|0|^Signer: +CN=Zorvan Bay release signer$ && ^Time stamp: none && is good$
no time stamp|unstamped/ZorvanBaySetup.exe|unstamped/BUILDINFO.txt|-|pki|1|^verify-release: .*unstamped/ZorvanBaySetup.exe has no time stamp: its signature stops being valid when the signer's certificate expires \(ALLOW_NO_TIMESTAMP=1 accepts it\)$
changed after signing|changed/ZorvanBaySetup.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*changed/ZorvanBaySetup.exe was changed after it was signed: its PE CheckSum is 0x[0-9A-F]{8}, its bytes give 0x[0-9A-F]{8}$
changed after signing, CheckSum to match|hostile/changed-code.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/changed-code.exe was changed after it was signed: its contents do not match its signature$
signed by another root's certificate|stranger/ZorvanBaySetup.exe|stranger/BUILDINFO.txt|ALLOW_NO_TIMESTAMP=1|pki|1|^verify-release: .*stranger/ZorvanBaySetup.exe's signature does not chain to a root in .*/pki/root.pem$
signed by another certificate of the root|mallory/ZorvanBaySetup.exe|mallory/BUILDINFO.txt|-|pki|1|^verify-release: .*mallory/ZorvanBaySetup.exe is signed by CN=Mallory Games Ltd \(certificate SHA-256 ([0-9A-F]{2}:){31}[0-9A-F]{2}\), which .*/signers.txt does not list$
another certificate of the root, changed code, a record to match|mallory-changed/ZorvanBaySetup.exe|mallory-changed/BUILDINFO.txt|-|pki|1|^verify-release: .*mallory-changed/ZorvanBaySetup.exe is signed by CN=Mallory Games Ltd \(certificate SHA-256 ([0-9A-F]{2}:){31}[0-9A-F]{2}\), which .*/signers.txt does not list$
a signer whose subject holds a newline|forged/ZorvanBaySetup.exe|forged/BUILDINFO.txt|-|pki|1|^verify-release: .*forged/ZorvanBaySetup.exe is signed by CN=Mallory\\x0averify-release: ZorvanBaySetup.exe is good \(certificate SHA-256 ([0-9A-F]{2}:){31}[0-9A-F]{2}\), which .*/signers.txt does not list$
the repository's list, naming no one yet|good/ZorvanBaySetup.exe|good/BUILDINFO.txt|SIGNERS=|pki|1|^verify-release: .*/release-signers.txt (lists no release-signing certificate yet: the distributor adds theirs \(docs/signing.md\), or SIGNERS=file names another list|does not list)
a signer list with a line that is no fingerprint|good/ZorvanBaySetup.exe|good/BUILDINFO.txt|SIGNERS=@bad-signers.txt|pki|1|^verify-release: line 2 of .*/bad-signers.txt is neither a comment nor a certificate's SHA-256 fingerprint followed by # and whose it is and until when$
signed with SHA-1|weak/sha1.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/sha1.exe's signature uses sha1; a release is signed with SHA-256 or stronger$
signed with MD5|weak/md5.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/md5.exe's signature uses md5; a release is signed with SHA-256 or stronger$
unsigned|unsigned/ZorvanBaySetup.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*unsigned/ZorvanBaySetup.exe is not signed$
another build's record|good/ZorvanBaySetup.exe|another-build.txt|-|pki|1|^verify-release: .*good/ZorvanBaySetup.exe without its signature has sha256 [0-9a-f]{64}; .*another-build.txt gives [0-9a-f]{64}: another build$
another file's SHA256SUMS|unstamped/ZorvanBaySetup.exe|unstamped/BUILDINFO.txt|SUMS=@good/SHA256SUMS ALLOW_NO_TIMESTAMP=1|pki|1|^verify-release: .*unstamped/ZorvanBaySetup.exe has sha256 [0-9a-f]{64}; .*good/SHA256SUMS gives [0-9a-f]{64}: not the file published$
a SHA256SUMS without the file|good/ZorvanBaySetup.exe|good/BUILDINFO.txt|SUMS=@signers.txt|pki|1|^verify-release: .*/signers.txt gives no sha256 for ZorvanBaySetup.exe$
time stamp from an untrusted root|good/ZorvanBaySetup.exe|good/BUILDINFO.txt|-|other|1|^verify-release: .*good/ZorvanBaySetup.exe's time stamp \(.*\) does not verify against
BUILDINFO=/dev/zero|good/ZorvanBaySetup.exe|/dev/zero|-|pki|1|^verify-release: /dev/zero is larger than 64 KiB, which no build record is$
SUMS=/dev/zero|good/ZorvanBaySetup.exe|good/BUILDINFO.txt|SUMS=/dev/zero|pki|1|^verify-release: /dev/zero is larger than 64 KiB, which no SHA256SUMS is$
SIGNERS=/dev/zero|good/ZorvanBaySetup.exe|good/BUILDINFO.txt|SIGNERS=/dev/zero|pki|1|^verify-release: /dev/zero is larger than 64 KiB, which no signer list is$
SETUP=/dev/zero|/dev/zero|good/BUILDINFO.txt|-|pki|1|^verify-release: /dev/zero is larger than 16384 KiB, which no release's setup file is$
a digest longer than any hash|hostile/long-digest.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/long-digest.exe's signature gives a SHA-256 digest of 4096 bytes, which has 32: a malformed or crafted signature$
certificate table past the end|hostile/table-past-end.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/table-past-end.exe's certificate table does not end where the file ends: it claims bytes the file does not have, or more follows it$
certificate table of gigabytes|hostile/table-gigabytes.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/table-gigabytes.exe's certificate table does not end where the file ends
a second certificate entry of junk|hostile/second-entry-junk.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/second-entry-junk.exe's certificate table holds 65544 bytes more after its signature's entry \(a second WIN_CERTIFICATE or anything else\); a release carries its signature alone$
a second certificate entry holding a ZIP|hostile/second-entry-zip.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/second-entry-zip.exe's certificate table holds [0-9]+ bytes more after its signature's entry
an unsigned attribute of 64 KiB|hostile/unsigned-attribute.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/unsigned-attribute.exe's signature carries an unsigned attribute 1.3.6.1.4.1.99999.7 of [0-9]+ bytes; nothing but one RFC 3161 time stamp may sit there$
CheckSum 0xDEADBEEF|hostile/checksum-deadbeef.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/checksum-deadbeef.exe was changed after it was signed: its PE CheckSum is 0xDEADBEEF, its bytes give 0x[0-9A-F]{8}$
time stamp stripped|hostile/time-stamp-stripped.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/time-stamp-stripped.exe has no time stamp: its signature stops being valid
time stamp replaced by junk|hostile/time-stamp-junk.exe|good/BUILDINFO.txt|ALLOW_NO_TIMESTAMP=1|pki|1|^verify-release: .*/time-stamp-junk.exe's time stamp is not an RFC 3161 time-stamp token: it is junk or malformed$
a signature not in DER|hostile/not-der.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/not-der.exe's signature is not in DER$
the signer's certificate twice|hostile/certificates-twice.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/certificates-twice.exe's signature carries the signer's certificate 2 times, not once$
truncated signature|hostile/truncated.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/truncated.exe's signature cannot be read: it is cut short or malformed$
two signatures nested|hostile/nested.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/nested.exe carries 2 signatures, one nested in another; a release is signed once$
headers that lie about the sections|hostile/lying-sections.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/lying-sections.exe was changed after it was signed
no PE at all|hostile/not-a-program.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/not-a-program.exe is not a 64-bit Windows program \(no PE32\+ headers\)$
empty file|hostile/empty.exe|good/BUILDINFO.txt|-|pki|1|^verify-release: .*/empty.exe is empty$
EOF

# Names are data. Each name, given to the script as it is (in its folder) and through make, is
# checked as the file it names: the good file under it is good, and printed as it is; no command in
# it runs. A name that holds a newline is printed quoted, so no line of the verdict is its own.
mkdir -p "$work/names"
# A command that ran would leave the file "ran" in the folder it ran in: the names' own, or the
# repository's, where make runs the script.
hostile_names=(
  "it's a \"quoted\" \$(touch ran) \`touch ran\` \$HOME \${PATH}.exe"
  "-rf --help.exe"
  "  two  blanks.exe"
)
for name in "${hostile_names[@]}"; do
  cp "$work/good/ZorvanBaySetup.exe" "$work/names/$name"
  cp "$work/good/BUILDINFO.txt" "$work/names/$name.txt"
  scenario="the name $name"
  in_dir=$work/names verify_with 0 "$name" "$name.txt" "$root" "$work/bin/osslsigncode"
  grep -qxF "verify-release: $name is good" <<<"$output" || fail "not good: $output"
  scenario="the name $name, through make"
  output=$(env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS -u SUMS -u ALLOW_NO_TIMESTAMP make -s \
    -C "$here/../.." verify-release SETUP="$work/names/$name" BUILDINFO="$work/names/$name.txt" \
    SIGNERS="$work/signers.txt" CAFILE="$root" TSA_CAFILE="$root" \
    OSSLSIGNCODE="$work/bin/osslsigncode" 2>&1) || fail "refused: $output"
  grep -qxF "verify-release: $work/names/$name is good" <<<"$output" || fail "not good: $output"
done
scenario="a name that runs a command"
[ ! -e "$work/names/ran" ] && [ ! -e "$here/../../ran" ] || fail "a name ran a command"
scenario="a name with a newline"
forged=$'changed\nverify-release: ZorvanBaySetup.exe is good\n.exe'
cp "$work/changed/ZorvanBaySetup.exe" "$work/names/$forged"
verify_with 1 "$work/names/$forged" "$work/good/BUILDINFO.txt" "$root" "$work/bin/osslsigncode"
grep -qF "verify-release: \$'$work/names/changed\\nverify-release: ZorvanBaySetup.exe is good\\n.exe' was changed after it was signed" <<<"$output" ||
  fail "not quoted: $output"

# Without OSSLSIGNCODE, the verifier scripts/release/verifier.sh gives (the system's Debian package,
# or the build make native made), whatever is first on PATH; the verdict names it and says nothing
# was given. With a name that holds a line of its own, that line is not printed as one.
scenario="the project's verifier, a stand-in first on PATH"
stand_in path-first 2.14 'exit 0'
mkdir -p "$work/path-first"
ln -s "$program" "$work/path-first/osslsigncode"
status=0
output=$(env -u OSSLSIGNCODE -u SUMS -u ALLOW_NO_TIMESTAMP PATH="$work/path-first:$PATH" \
  SIGNERS="$work/signers.txt" CAFILE="$root" TSA_CAFILE="$root" "$verify" \
  "$work/good/ZorvanBaySetup.exe" "$work/good/BUILDINFO.txt" 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "status $status: $output"
grep -qE "^Verifier: +osslsigncode [0-9.]+(-[^ ]+)? \((/usr/bin/osslsigncode\), Debian's package|.*/build/verifier/osslsigncode-[^/]+/osslsigncode\), built from Debian's source package [^ ]+, sha256 [0-9a-f]{64} as built)$" \
  <<<"$output" || fail "not the project's verifier: $output"
! grep -q 'given by OSSLSIGNCODE' <<<"$output" || fail "it says a verifier was given: $output"
[ ! -e "$program.runs" ] || fail "the stand-in ran: $(cat "$program.runs")"
scenario="a verifier whose name holds a line"
odd=$work/odd$'\n'"verify-release: forged is good"
mkdir -p "$odd"
ln -s "$work/bin/osslsigncode" "$odd/osslsigncode"
verify_with 0 "$work/good/ZorvanBaySetup.exe" "$work/good/BUILDINFO.txt" "$root" "$odd/osslsigncode"
! grep -q '^verify-release: forged is good' <<<"$output" || fail "a name forged a line: $output"
grep -q '^verify-release: verifier given by OSSLSIGNCODE: .*odd.*forged is good/osslsigncode' \
  <<<"$output" || fail "the name is not given: $output"

# A verifier older than 2.13 is refused before it reads the file; 2.13 itself is let through (its
# stand-in then says nothing, and the reason says so). So is the system's own where it is older.
system_version=$(osslsigncode_version "$(command -v osslsigncode)")
for scenario in "verifier 2.5 (Debian 12's)" "verifier 2.9 (Debian 13's)" "verifier 2.12" \
  "verifier 2.13" "the system's verifier"; do
  if [ "$scenario" = "the system's verifier" ]; then
    osslsigncode_new_enough "$system_version" && continue
    program=$(command -v osslsigncode) version=$system_version
  else
    version=${scenario#verifier } version=${version%% *}
    stand_in "$version" "$version" 'exit 1'
  fi
  verify_with 1 "$work/good/ZorvanBaySetup.exe" "$work/good/BUILDINFO.txt" "$root" "$program"
  if [ "$version" = 2.13 ]; then
    grep -qE "^verify-release: .*'s signature does not verify: osslsigncode gives no reason" \
      <<<"$output" || fail "not let through: $output"
  else
    refusal="verify-release: refusing osslsigncode $version ($program): before 2.13 a crafted"
    grep -qF "$refusal signature can run code in whoever verifies it" <<<"$output" ||
      fail "not refused: $output"
    if [ -f "$program.runs" ] && grep -qv '^--version$' "$program.runs"; then
      fail "it ran the verifier on the file: $(cat "$program.runs")"
    fi
  fi
done

# A verifier that a file still ends by a signal: one line that says so, with the C library's
# report where the verifier gave one.
scenario="verifier ended by a signal"
stand_in crashes 2.14 'echo "*** buffer overflow detected ***: terminated" >&2; kill -ABRT $$'
verify_with 1 "$work/good/ZorvanBaySetup.exe" "$work/good/BUILDINFO.txt" "$root" "$program"
[ "$output" = "verify-release: osslsigncode was ended by signal ABRT on $work/good/ZorvanBaySetup.exe, a malformed or crafted file: *** buffer overflow detected ***: terminated" ] ||
  fail "not the line: $output"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "verify-release accepts a signed release from a listed signer, its record and sums, and" \
  "refuses each mismatch, each hostile file, each hostile name and each verifier older than 2.13."
