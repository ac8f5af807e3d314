#!/usr/bin/env bash
# Usage: scripts/release/sign.sh CERT KEY DIR
# Authenticode-signs DIR/ZorvanBay.exe with osslsigncode (SHA-256), puts the signed file in place
# of both DIR/ZorvanBay.exe and DIR/ZorvanBaySetup.exe, which stay byte for byte the same, adds
# how it was signed to DIR/BUILDINFO.txt, makes the SBOM DIR/ZorvanBay.cdx.json describe the signed
# file (scripts/release/sbom.sh --rehash) and rewrites DIR/SHA256SUMS. `make sign` runs it on dist/.
#
#   CERT  the code-signing certificate, with any intermediate certificates after it (PEM or DER),
#         or a PKCS#11 URI (pkcs11:token=...;object=...) of the certificate in the key's token
#   KEY   its private key (PEM or DER), or a PKCS#11 URI of the key in a token (a USB token, a
#         network or cloud HSM); then PKCS11_MODULE names the token's PKCS#11 library
#
# Environment:
#   KEY_PASS_FILE      a file holding the key's password, or the token's PIN (one line)
#   SIGN_KEY_PASSWORD  the password or PIN itself, when there is no KEY_PASS_FILE
#   PKCS11_MODULE      the token vendor's PKCS#11 library (.so), for a KEY that is a PKCS#11 URI
#   TIMESTAMP_URL      an RFC 3161 time-stamping server, which vouches for when the file was
#                      signed, so that the signature outlives the certificate; required, unless
#   NO_TIMESTAMP=1     signs without a time stamp, on purpose: the signature then stops being
#                      valid when the certificate expires (a test or a private CA's certificate)
#   OSSLSIGNCODE       the osslsigncode to run (default: the one on PATH)
# With neither password setting the key must be unencrypted (or osslsigncode asks on the
# terminal). The password or PIN is handed to osslsigncode through a pipe, never as an argument,
# so no process listing shows it; this script never prints it.
#
# A token's key is used through OpenSSL's pkcs11 engine (libengine-pkcs11-openssl), which
# osslsigncode 2.5 (Debian 12) and 2.9 (bookworm-backports) both load by its name when given
# -pkcs11module; the options are the same in both.
#
# Every failure is one line on stderr and leaves DIR as it was: nothing in DIR changes until the
# signed files, the record and the sums are all made.
set -euo pipefail

cert=${1:-} key=${2:-} dir=${3:-}
if [ -z "$cert" ] || [ -z "$key" ] || [ -z "$dir" ] || [ $# -ne 3 ]; then
  echo "usage: $0 CERT KEY DIR (make sign CERT=cert.pem KEY=key.pem [KEY_PASS_FILE=file])" >&2
  exit 2
fi
# A signature without a time stamp dies with its certificate, 460 days at most after it was
# issued: only on purpose.
case ${NO_TIMESTAMP:-}:${TIMESTAMP_URL:+url} in
  :url | 1:) ;;
  :)
    echo "sign: no TIMESTAMP_URL: give your CA's RFC 3161 time-stamp server" \
      "(TIMESTAMP_URL=http://...), or NO_TIMESTAMP=1 to sign without a time stamp, a signature" \
      "that stops being valid when the certificate expires" >&2
    exit 2
    ;;
  1:url)
    echo "sign: NO_TIMESTAMP=1 and TIMESTAMP_URL are both given: choose one" >&2
    exit 2
    ;;
  *)
    echo "sign: NO_TIMESTAMP is '${NO_TIMESTAMP}': give NO_TIMESTAMP=1, or leave it out" >&2
    exit 2
    ;;
esac
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/release/linked-packages.sh
source "$here/linked-packages.sh"
# shellcheck source=scripts/release/osslsigncode-version.sh
source "$here/osslsigncode-version.sh"
osslsigncode=${OSSLSIGNCODE:-osslsigncode}

fail() {
  echo "sign: $*" >&2
  exit 1
}

is_uri() { [[ $1 == pkcs11:* ]]; }

module=
if is_uri "$key"; then
  module=${PKCS11_MODULE:-}
  [ -n "$module" ] || fail "KEY is a PKCS#11 URI: set PKCS11_MODULE to the token's PKCS#11 library"
  [ -f "$module" ] || fail "PKCS11_MODULE $module does not exist"
  engines=$(openssl version -e | sed -n 's/^ENGINESDIR: "\(.*\)"$/\1/p')
  [ -f "$engines/pkcs11.so" ] ||
    fail "OpenSSL's pkcs11 engine is missing ($engines/pkcs11.so): install libengine-pkcs11-openssl"
elif is_uri "$cert"; then
  fail "CERT is a PKCS#11 URI but KEY is not: the certificate is read from the key's token"
elif [ -n "${PKCS11_MODULE:-}" ]; then
  fail "PKCS11_MODULE is set but KEY is not a PKCS#11 URI (pkcs11:token=...;object=...)"
fi
for file in "$cert" "$key" ${KEY_PASS_FILE:+"$KEY_PASS_FILE"}; do
  is_uri "$file" && continue
  [ -r "$file" ] || fail "cannot read $file"
done
exe=$dir/ZorvanBay.exe
setup=$dir/ZorvanBaySetup.exe
buildinfo=$dir/BUILDINFO.txt
for file in "$exe" "$setup"; do
  [ -f "$file" ] || fail "$file is missing; build with make first"
done
cmp -s "$exe" "$setup" || fail "$exe and $setup differ; build afresh with make first"
version=$(osslsigncode_version "$osslsigncode")
[ -n "$version" ] || fail "$osslsigncode does not run or does not say its version"

work=$(mktemp -d)  # only we can enter it
trap 'rm -rf "$work"' EXIT

if "$osslsigncode" extract-signature -in "$exe" -out "$work/signature" >/dev/null 2>&1; then
  fail "$exe is already signed; build afresh with make (and the same GAME_URL) first"
fi

# The password reaches osslsigncode on a pipe opened as a file (/dev/fd/N). printf is a shell
# builtin, so the password is never on any command line.
password=()
if [ -n "${KEY_PASS_FILE:-}" ]; then
  password=(-readpass "$KEY_PASS_FILE")
elif [ -n "${SIGN_KEY_PASSWORD+set}" ]; then
  exec {passwordFd}< <(printf '%s' "$SIGN_KEY_PASSWORD")
  password=(-readpass "/dev/fd/$passwordFd")
fi
signer=()
if [ -n "$module" ]; then
  signer=(-pkcs11module "$module" -key "$key")
  if is_uri "$cert"; then
    signer+=(-pkcs11cert "$cert")
  else
    signer+=(-certs "$cert")
  fi
else
  signer=(-certs "$cert" -key "$key")
fi
timestamp=()
if [ -n "${TIMESTAMP_URL:-}" ]; then
  timestamp=(-ts "$TIMESTAMP_URL")
fi

# why LOG: osslsigncode's reasons, many lines long and worded a little differently by each
# version, as one line.
why() {
  local log=$1 what=KEY
  is_uri "$cert" && what="CERT or KEY"
  if grep -q 'C_GetFunctionList' "$log"; then
    echo "PKCS11_MODULE $module is not a PKCS#11 library"
  elif grep -q 'Unable to load module' "$log"; then
    echo "PKCS11_MODULE $module cannot be loaded: $(grep -m1 'cannot open\|error' "$log")"
  elif grep -q 'No matching initialized token' "$log"; then
    echo "no token matching $what is present (is it plugged in, and is the token= label right?)"
  elif grep -q 'PIN incorrect\|Login failed' "$log"; then
    echo "the token refused the PIN (KEY_PASS_FILE or SIGN_KEY_PASSWORD)"
  elif grep -q 'No PIN code was entered' "$log"; then
    echo "the token wants its PIN: give it in KEY_PASS_FILE or SIGN_KEY_PASSWORD"
  elif grep -q 'The certificate was not found' "$log"; then
    echo "the token holds no certificate matching CERT $cert"
  elif [ -n "$module" ] && grep -q 'The private key was not found\|Failed to load private key' "$log"
  then
    echo "the token holds no private key matching KEY $key"
  elif grep -q 'key values mismatch' "$log"; then
    echo "CERT $cert is not the certificate of KEY $key"
  elif grep -q 'timestamping failed' "$log"; then
    if grep -qi "connection refused\|connect error\|couldn't connect\|resolve\|timed out" "$log"
    then
      echo "the time-stamp server $TIMESTAMP_URL did not answer"
    else
      echo "the time-stamp server $TIMESTAMP_URL did not answer with a time-stamp reply"
    fi
  elif grep -q 'bad decrypt\|Failed to decode\|wrong password\|Failed to \(read\|load\) private key' \
    "$log"; then
    echo "cannot read the private key $key" \
      "(a wrong password in KEY_PASS_FILE or SIGN_KEY_PASSWORD?)"
  else
    echo "osslsigncode could not sign $exe:" \
      "$(grep -v '^Engine\|^Connecting\|^$' "$log" | head -n 1)"
  fi
}

if ! "$osslsigncode" sign "${signer[@]}" "${password[@]}" -h sha256 -n "Zorvan Bay" \
  "${timestamp[@]}" -in "$exe" -out "$work/signed.exe" >"$work/log" 2>&1; then
  fail "$(why "$work/log")"
fi
# An answer that is not a time-stamp reply must not leave a signature quietly without one.
# (Against no roots at all the verdict fails; only the report's word of a time stamp counts here.)
if [ ${#timestamp[@]} -gt 0 ]; then
  "$osslsigncode" verify -in "$work/signed.exe" -CAfile /dev/null -TSA-CAfile /dev/null \
    </dev/null >"$work/report" 2>&1 || true
  grep -q 'Timestamp time:\|The signature is timestamped:' "$work/report" ||
    fail "the time-stamp server $TIMESTAMP_URL did not answer with a time-stamp reply"
fi

# The build record says how the files were signed; its checksums stay those of the files as built,
# which are the signed files with their signature removed.
if [ -f "$buildinfo" ]; then
  package=$(package_of "$(command -v "$osslsigncode")")
  {
    cat "$buildinfo"
    if [ -n "$package" ]; then
      echo "Signed-With: osslsigncode $version ($package (= $(package_version "$package")))"
    else
      echo "Signed-With: osslsigncode $version (not from a Debian package)"
    fi
    if [ -n "$module" ]; then
      engine=libengine-pkcs11-openssl
      echo "Signing-Key: PKCS#11 token, module $(basename "$module"), through $engine (= $(
        package_version $engine 2>/dev/null || echo unknown))"
    else
      echo "Signing-Key: file"
    fi
    echo "Time-Stamp-Server: ${TIMESTAMP_URL:-none}"
  } >"$work/BUILDINFO.txt"
fi

# The SBOM describes the file players get: the signed one, by its sums.
sbom=$dir/ZorvanBay.cdx.json
if [ -f "$sbom" ]; then
  "$here/sbom.sh" --rehash "$work/signed.exe" "$sbom" "$work/sbom.json" ||
    fail "cannot make $sbom describe the signed file"
fi

# Both names get the one signed file, each replaced in a single step.
cp "$work/signed.exe" "$work/setup.exe"
chmod 755 "$work/signed.exe" "$work/setup.exe"
if [ -f "$buildinfo" ]; then
  chmod --reference="$buildinfo" "$work/BUILDINFO.txt"
  mv "$work/BUILDINFO.txt" "$buildinfo"
fi
if [ -f "$sbom" ]; then
  chmod --reference="$sbom" "$work/sbom.json"
  mv "$work/sbom.json" "$sbom"
fi
mv "$work/signed.exe" "$exe"
mv "$work/setup.exe" "$setup"
"$here/checksums.sh" "$dir"
echo "Signed $exe and $setup with osslsigncode $version; $dir/SHA256SUMS rewritten"
if [ ${#timestamp[@]} -eq 0 ]; then
  # When the certificate is a file, its end date; a token's is not read here.
  expires=
  if ! is_uri "$cert"; then
    expires=$(openssl x509 -in "$cert" -noout -enddate 2>/dev/null ||
      openssl x509 -inform DER -in "$cert" -noout -enddate 2>/dev/null) || true
    expires=${expires#notAfter=}
  fi
  echo "sign: no time stamp (NO_TIMESTAMP=1): the signature lapses with the certificate," \
    "${expires:+on $expires, }after which Windows no longer accepts it" >&2
fi
