#!/usr/bin/env bash
# Usage: tests/release/check-token-signing.sh DIST_DIR WORK_DIR
# Signs copies of DIST_DIR's release files with scripts/release/sign.sh through a PKCS#11 token, as
# a distributor with a hardware token does: a SoftHSM2 token made in WORK_DIR (its own configuration
# file; no system token is touched), a key generated inside it that it never lets out, and a
# code-signing certificate for that key issued by a throwaway root. Checks, with a time stamp from
# a loopback RFC 3161 server that it starts on 127.0.0.1 and stops, and without (NO_TIMESTAMP=1):
#   the signature and the time stamp verify against the throwaway roots, the two executables stay
#   identical, SHA256SUMS matches the files, BUILDINFO.txt names the osslsigncode that signed;
# and that each failure (module missing or no PKCS#11 library, token or key not found, wrong or no
# PIN, certificate not the key's, time-stamp server down or not answering with a time-stamp reply)
# is one line saying so and leaves the files exactly as they were. In every case the PIN shows up
# in no output, no file and no command line. DIST_DIR is only read; WORK_DIR is made afresh and
# removed. OSSLSIGNCODE chooses the osslsigncode (default: the one on PATH). Registered as a CTest
# test.
set -euo pipefail

dist=${1:?usage: $0 DIST_DIR WORK_DIR}
work=${2:?usage: $0 DIST_DIR WORK_DIR}
project=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=tests/release/signing-harness.sh
source "$project/tests/release/signing-harness.sh"
# shellcheck source=scripts/lib/test-pki.sh
source "$project/scripts/lib/test-pki.sh"
# shellcheck source=scripts/release/osslsigncode-version.sh
source "$project/scripts/release/osslsigncode-version.sh"
osslsigncode=$(command -v "${OSSLSIGNCODE:-osslsigncode}")
module=
for candidate in /usr/lib/softhsm/libsofthsm2.so \
  /usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so; do
  [ -f "$candidate" ] && module=$candidate && break
done
if [ -z "$module" ]; then
  echo "SoftHSM2 is not installed (scripts/dev/install-deps.sh test)" >&2
  exit 1
fi
files=(ZorvanBay.exe ZorvanBaySetup.exe BUILDINFO.txt)
need_release_files "$dist" "${files[@]}"

rm -rf "$work"
mkdir -p "$work/tokens" "$work/pki" "$work/tmp"
work=$(cd "$work" && pwd)
tsa_pid='' good_pid=''
trap 'tsa_stop; [ -z "$good_pid" ] || kill "$good_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

# The token, in WORK_DIR alone.
export SOFTHSM2_CONF=$work/softhsm2.conf
printf '%s\n' "directories.tokendir = $work/tokens" "objectstore.backend = file" \
  "log.level = ERROR" >"$SOFTHSM2_CONF"
# The PIN has blanks, quotes and a "$(...)" that would run if anything let a shell read it, and a
# random part, so finding it anywhere means it leaked from here.
pin="zb \$(touch $work/ran) 'p' \"n\" $RANDOM$RANDOM"
wrong_pin="not the pin $RANDOM$RANDOM"
printf '%s\n' "$pin" >"$work/pin"
printf '%s\n' "$wrong_pin" >"$work/wrong-pin"
label=ZorvanBayTest
p11() { pkcs11-tool --module "$module" --token-label "$label" "$@"; }
softhsm2-util --init-token --free --label "$label" --so-pin "so-$RANDOM$RANDOM" --pin "$pin" \
  >/dev/null
# The key is made inside the token, sensitive and not extractable: no file ever holds it.
p11 --login --pin "$pin" --keypairgen --key-type rsa:2048 --id 5a42 --label signing-key \
  --sensitive >"$work/keypair.txt" 2>&1
grep -q 'never extractable' "$work/keypair.txt" || {
  echo "the token's key is extractable:" >&2
  cat "$work/keypair.txt" >&2
  exit 1
}
p11 --read-object --type pubkey --id 5a42 -o "$work/pubkey.der" >/dev/null 2>&1
openssl pkey -pubin -inform DER -in "$work/pubkey.der" -out "$work/pubkey.pem"
pki_root "$work/pki"
pki_code_signing "$work/pki" "/CN=Zorvan Bay token signer" "$work/pubkey.pem" "$work/cert.pem"
openssl x509 -in "$work/cert.pem" -outform DER -out "$work/cert.der"
p11 --login --pin "$pin" --write-object "$work/cert.der" --type cert --id 5a42 \
  --label signing-cert >/dev/null 2>&1
# A certificate from the same root for another key.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/other.key" 2>/dev/null
openssl pkey -in "$work/other.key" -pubout -out "$work/other.pub"
pki_code_signing "$work/pki" "/CN=Zorvan Bay other signer" "$work/other.pub" "$work/other.pem"

key_uri="pkcs11:token=$label;object=signing-key;type=private"
cert_uri="pkcs11:token=$label;object=signing-cert;type=cert"

# osslsigncode as sign.sh runs it, each command line kept, to look for the PIN on it.
cat >"$work/osslsigncode" <<EOF
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$work/command-lines"
exec "$osslsigncode" "\$@"
EOF
chmod +x "$work/osslsigncode"
touch "$work/command-lines"

secrets=("$pin" "$wrong_pin") secret_name=PIN
# Every run_sign: osslsigncode through the stand-in that keeps its command lines, and the token's
# library (a case may give another).
sign_defaults=(OSSLSIGNCODE="$work/osslsigncode" PKCS11_MODULE="$module")

# Signing through the token: the certificate from a file or from the token, the PIN either way,
# with and without a time stamp.
tsa_start "$work/pki" reply
version=$(osslsigncode_version "$osslsigncode")
while IFS='|' read -r scenario cert pin_setting stamp; do
  fresh_dist "${files[@]}"
  settings=()
  if [ "$pin_setting" = file ]; then
    settings+=(KEY_PASS_FILE="$work/pin")
  else
    settings+=(SIGN_KEY_PASSWORD="$pin")
  fi
  if [ "$stamp" = stamped ]; then
    settings+=(TIMESTAMP_URL="$tsa_url")
  else
    settings+=(NO_TIMESTAMP=1)
  fi
  [ "$cert" = file ] && cert=$work/cert.pem || cert=$cert_uri
  run_sign "$cert" "$key_uri" "${settings[@]}"
  no_leak
  if [ "$status" -ne 0 ]; then
    fail "sign.sh ended with status $status: $output"
    continue
  fi
  for file in ZorvanBay.exe ZorvanBaySetup.exe; do
    verified=$("$osslsigncode" verify -in "$work/dist/$file" -CAfile "$work/pki/root.pem" \
      -TSA-CAfile "$work/pki/root.pem" 2>&1) || fail "$file does not verify: $verified"
    grep -q 'Subject: /CN=Zorvan Bay token signer' <<<"$verified" ||
      fail "$file is not signed by the token's certificate: $verified"
    if [ "$stamp" = stamped ]; then
      grep -q '^Timestamp Server Signature verification: ok' <<<"$verified" ||
        fail "$file's time stamp does not verify: $verified"
    else
      grep -q 'Timestamp is not available' <<<"$verified" || fail "$file has a time stamp"
    fi
  done
  cmp -s "$work/dist/ZorvanBay.exe" "$work/dist/ZorvanBaySetup.exe" ||
    fail "the two signed files differ"
  (cd "$work/dist" && sha256sum --quiet -c SHA256SUMS) >/dev/null 2>&1 ||
    fail "SHA256SUMS does not match the signed files: $(cat "$work/dist/SHA256SUMS")"
  record=$work/dist/BUILDINFO.txt
  grep -q "^Signed-With: osslsigncode $version (" "$record" ||
    fail "BUILDINFO.txt does not name osslsigncode $version: $(tail -n 3 "$record")"
  grep -q "^Signing-Key: PKCS#11 token, module $(basename "$module")," "$record" ||
    fail "BUILDINFO.txt does not say the key was in a token: $(tail -n 3 "$record")"
  if [ "$stamp" = stamped ]; then
    grep -qxF "Time-Stamp-Server: $tsa_url" "$record" || fail "BUILDINFO.txt names no TSA"
  else
    grep -qx "Time-Stamp-Server: none" "$record" || fail "BUILDINFO.txt names a TSA"
  fi
  # What the build recorded stays as it was; signing only adds to the record.
  built=$(stat -c %s "$dist/BUILDINFO.txt")
  [ "$(head -c "$built" "$record")" = "$(cat "$dist/BUILDINFO.txt")" ] ||
    fail "signing changed what BUILDINFO.txt recorded of the build"
done <<'EOF'
certificate file, PIN file, no time stamp|file|file|unstamped
certificate in the token, PIN in the environment, time stamp|token|environment|stamped
EOF

# A server that answers, but not with a time-stamp reply; and the address of one that is gone:
# the first server's, stopped once the second listens, so the second cannot be given its port.
good_pid=$tsa_pid down_tsa=$tsa_url
tsa_start "$work/pki" garbage
garbage_tsa=$tsa_url
kill "$good_pid"
wait "$good_pid" 2>/dev/null || true
good_pid=

# Each failure: one line saying what went wrong, the copy exactly as it was. (The engine, a
# library that exists but is an OpenSSL engine, not a PKCS#11 library.)
engine=$(openssl version -e | sed -n 's/^ENGINESDIR: "\(.*\)"$/\1/p')/pkcs11.so
while IFS='|' read -r scenario cert key setting expected; do
  fresh_dist "${files[@]}"
  before=$(dist_state)
  # Without a time-stamp server of the case's own, signed on purpose without a time stamp.
  settings=(KEY_PASS_FILE="$work/pin" NO_TIMESTAMP=1)
  case $setting in
    module=*) settings+=(PKCS11_MODULE="${setting#module=}") ;;
    wrong-pin) settings=(KEY_PASS_FILE="$work/wrong-pin" NO_TIMESTAMP=1) ;;
    no-pin) settings=(NO_TIMESTAMP=1) ;;
    tsa=down) settings=(KEY_PASS_FILE="$work/pin" TIMESTAMP_URL="$down_tsa") ;;
    tsa=garbage) settings=(KEY_PASS_FILE="$work/pin" TIMESTAMP_URL="$garbage_tsa") ;;
  esac
  settings=("${settings[@]/@ENGINE@/$engine}")
  settings=("${settings[@]/@WORK@/$work}")
  cert=${cert/@WORK@/$work}
  run_sign "$cert" "$key" ${settings[@]+"${settings[@]}"}
  no_leak
  refused "$expected" "$before"
done <<EOF
module missing|$cert_uri|$key_uri|module=@WORK@/no-such-module.so|^sign: PKCS11_MODULE .*/no-such-module.so does not exist$
module no PKCS#11 library|$cert_uri|$key_uri|module=@ENGINE@|^sign: PKCS11_MODULE .*/pkcs11.so is not a PKCS#11 library$
token not found|pkcs11:token=NoSuchToken;object=signing-cert;type=cert|pkcs11:token=NoSuchToken;object=signing-key;type=private||^sign: no token matching CERT or KEY is present
key not found|@WORK@/cert.pem|pkcs11:token=$label;object=no-such-key;type=private||^sign: the token holds no private key matching KEY pkcs11:token=$label;object=no-such-key;type=private$
certificate not found in the token|pkcs11:token=$label;object=no-such-cert;type=cert|$key_uri||^sign: the token holds no certificate matching CERT
wrong PIN|$cert_uri|$key_uri|wrong-pin|^sign: the token refused the PIN
no PIN|$cert_uri|$key_uri|no-pin|^sign: the token wants its PIN
certificate of another key|@WORK@/other.pem|$key_uri||^sign: CERT .*/other.pem is not the certificate of KEY
time-stamp server down|$cert_uri|$key_uri|tsa=down|^sign: the time-stamp server http://127.0.0.1:[0-9]+/ did not answer$
time-stamp server answering something else|$cert_uri|$key_uri|tsa=garbage|^sign: the time-stamp server http://127.0.0.1:[0-9]+/ did not answer with a time-stamp reply$
EOF
tsa_stop

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "Copies of $dist signed through a SoftHSM2 token with osslsigncode $version verify, with and" \
  "without a time stamp; every failure was one line and changed nothing; the PIN never showed."
