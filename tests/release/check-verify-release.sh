#!/usr/bin/env bash
# Usage: tests/release/check-verify-release.sh DIST_DIR WORK_DIR
# Checks scripts/release/verify-release.sh (make verify-release) on setup files signed the way a
# distributor signs them (scripts/release/sign.sh, with a time stamp from a loopback RFC 3161 server
# that it starts on 127.0.0.1 and stops), under throwaway roots:
#   good        a signed, time-stamped setup file and its build record: accepted, naming the
#               signer and the time stamp's time
#   no stamp    signed without a time stamp: accepted, saying it has none
#   and refused, with one line saying why: a byte of code changed after signing, a file signed by
#   a certificate of another root, an unsigned file, the build record of another build, a time
#   stamp whose root is not trusted;
# hostile files (tests/release/hostile-setup-files.py, and a second signature nested in the first):
# 
#   each refused with one line, and the verifier never ended by a signal or the time limit;
#   an osslsigncode older than 2.13 refused before it reads the file.
# DIST_DIR is only read; WORK_DIR is made afresh and removed. OSSLSIGNCODE chooses the osslsigncode
# that verifies (default: the one on PATH, which must then be 2.13 or later); the files are signed
# with the one on PATH, as make sign signs them. Registered as a CTest test.
set -euo pipefail

dist=${1:?usage: $0 DIST_DIR WORK_DIR}
work=${2:?usage: $0 DIST_DIR WORK_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
release=$(cd "$here/../../scripts/release" && pwd)
verify=$release/verify-release.sh
# shellcheck source=scripts/lib/test-pki.sh
source "$here/../../scripts/lib/test-pki.sh"
# shellcheck source=scripts/release/osslsigncode-version.sh
source "$release/osslsigncode-version.sh"
need_release_files "$dist"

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

# signed NAME CERT KEY [TIMESTAMP_URL]: a copy of DIST_DIR in WORK_DIR/NAME, signed by sign.sh.
signed() {
  local name=$1 cert=$2 key=$3 url=${4:-}
  mkdir -p "$work/$name"
  cp "$dist/ZorvanBay.exe" "$dist/ZorvanBaySetup.exe" "$dist/BUILDINFO.txt" "$work/$name/"
  env -u KEY_PASS_FILE -u SIGN_KEY_PASSWORD -u PKCS11_MODULE -u OSSLSIGNCODE TIMESTAMP_URL="$url" \
    "$release/sign.sh" "$cert" "$key" "$work/$name" >/dev/null
}
tsa_start "$work/pki" reply
signed good "$work/signer.pem" "$work/signer.key" "$tsa_url"
tsa_stop
signed unstamped "$work/signer.pem" "$work/signer.key"
signed stranger "$work/other.pem" "$work/other.key"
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

failures=0
fail() {
  echo "FAIL ($scenario): $*" >&2
  failures=$((failures + 1))
}

root=$work/pki/root.pem
# verify_with STATUS SETUP RECORD TSA_ROOT VERIFIER: verify-release's output with VERIFIER in
# $output; fails unless it ends with STATUS and, when it refuses, says why in one line.
verify_with() {
  local status=0
  output=$(env CAFILE="$root" TSA_CAFILE="$4" OSSLSIGNCODE="$5" "$verify" "$2" "$3" 2>&1) ||
    status=$?
  [ "$status" -eq "$1" ] || fail "status $status, not $1: $output"
  [ "$1" -eq 0 ] || [ "$(wc -l <<<"$output")" -eq 1 ] || fail "not one line: $output"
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

while IFS='|' read -r scenario setup record tsa_root expected_status expected; do
  rm -f "$work/verifier-runs"
  verify_with "$expected_status" "$work/$setup" "$work/$record" "$work/$tsa_root/root.pem" \
    "$work/bin/osslsigncode"
  # Each expected line, separated by " && ", appears in the output.
  while IFS= read -r line; do
    grep -qE -- "$line" <<<"$output" || fail "expected /$line/ in: $output"
  done < <(sed 's/ && /\n/g' <<<"$expected")
  if [ -f "$work/verifier-runs" ] && awk '$1 > 128 && $1 < 160 { found = 1 } END { exit !found }' \
    "$work/verifier-runs"; then
    fail "the verifier was ended by a signal: $(cat "$work/verifier-runs")"
  fi
done <<'EOF'
good|good/ZorvanBaySetup.exe|good/BUILDINFO.txt|pki|0|^Verifier: +osslsigncode [0-9.]+ \(.*\)$ && ^Signer: +CN=Zorvan Bay release signer$ && ^Time stamp: [A-Z][a-z]{2} [ 0-9]{2} [0-9:]{8} 20[0-9]{2} GMT, verified$ && ^verify-release: .*good/ZorvanBaySetup.exe is good$
no time stamp|unstamped/ZorvanBaySetup.exe|unstamped/BUILDINFO.txt|pki|0|^Signer: +CN=Zorvan Bay release signer$ && ^Time stamp: none && is good$
changed after signing|changed/ZorvanBaySetup.exe|good/BUILDINFO.txt|pki|1|^verify-release: .*changed/ZorvanBaySetup.exe was changed after it was signed
signed by another root's certificate|stranger/ZorvanBaySetup.exe|stranger/BUILDINFO.txt|pki|1|^verify-release: .*stranger/ZorvanBaySetup.exe's signature does not chain to a root in .*/pki/root.pem$
unsigned|unsigned/ZorvanBaySetup.exe|good/BUILDINFO.txt|pki|1|^verify-release: .*unsigned/ZorvanBaySetup.exe is not signed$
another build's record|good/ZorvanBaySetup.exe|another-build.txt|pki|1|^verify-release: .*good/ZorvanBaySetup.exe without its signature has sha256 [0-9a-f]{64}; .*another-build.txt gives [0-9a-f]{64}: another build$
time stamp from an untrusted root|good/ZorvanBaySetup.exe|good/BUILDINFO.txt|other|1|^verify-release: .*good/ZorvanBaySetup.exe's time stamp \(.*\) does not verify against
a digest longer than any hash|hostile/long-digest.exe|good/BUILDINFO.txt|pki|1|^verify-release: .*/long-digest.exe's signature gives a digest of 4096 bytes, which no hash has: a malformed or crafted signature$
certificate table past the end|hostile/table-past-end.exe|good/BUILDINFO.txt|pki|1|^verify-release: .*/table-past-end.exe's certificate table does not end where the file ends: it claims bytes the file does not have, or more follows it$
certificate table of gigabytes|hostile/table-gigabytes.exe|good/BUILDINFO.txt|pki|1|^verify-release: .*/table-gigabytes.exe's certificate table does not end where the file ends
truncated signature|hostile/truncated.exe|good/BUILDINFO.txt|pki|1|^verify-release: .*/truncated.exe's signature cannot be read: it is cut short or malformed$
two signatures nested|hostile/nested.exe|good/BUILDINFO.txt|pki|1|^verify-release: .*/nested.exe carries 2 signatures, one nested in another; a release is signed once$
headers that lie about the sections|hostile/lying-sections.exe|good/BUILDINFO.txt|pki|1|^verify-release: .*/lying-sections.exe was changed after it was signed
no PE at all|hostile/not-a-program.exe|good/BUILDINFO.txt|pki|1|^verify-release: .*/not-a-program.exe is not a Windows program that osslsigncode can read$
empty file|hostile/empty.exe|good/BUILDINFO.txt|pki|1|^verify-release: .*/empty.exe is empty$
EOF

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
verify_with 1 "$work/hostile/long-digest.exe" "$work/good/BUILDINFO.txt" "$root" "$program"
[ "$output" = "verify-release: osslsigncode was ended by signal ABRT on $work/hostile/long-digest.exe, a malformed or crafted file: *** buffer overflow detected ***: terminated" ] ||
  fail "not the line: $output"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "verify-release accepts a signed release and its record, and refuses each mismatch, each" \
  "hostile file and each verifier older than 2.13."
