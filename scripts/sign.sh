#!/usr/bin/env bash
# Usage: scripts/sign.sh CERT KEY DIR
# Authenticode-signs DIR/ZorvanBay.exe with osslsigncode (SHA-256), puts the signed file in place
# of both DIR/ZorvanBay.exe and DIR/ZorvanBaySetup.exe, which stay byte for byte the same, and
# rewrites DIR/SHA256SUMS. `make sign` runs it on dist/.
#
#   CERT  the code-signing certificate, with any intermediate certificates after it (PEM or DER)
#   KEY   its private key (PEM or DER)
#
# Environment:
#   KEY_PASS_FILE      a file holding the key's password (one line)
#   SIGN_KEY_PASSWORD  the key's password itself, when there is no KEY_PASS_FILE
#   TIMESTAMP_URL      an RFC 3161 time-stamping server; without it the signature carries no
#                      time stamp and stops being valid when the certificate expires
# With neither password setting the key must be unencrypted (or osslsigncode asks on the
# terminal). The password is handed to osslsigncode through a pipe, never as an argument, so no
# process listing shows it; this script never prints it.
set -euo pipefail

cert=${1:-} key=${2:-} dir=${3:-}
if [ -z "$cert" ] || [ -z "$key" ] || [ -z "$dir" ] || [ $# -ne 3 ]; then
  echo "usage: $0 CERT KEY DIR (make sign CERT=cert.pem KEY=key.pem [KEY_PASS_FILE=file])" >&2
  exit 2
fi
for file in "$cert" "$key" ${KEY_PASS_FILE:+"$KEY_PASS_FILE"}; do
  if [ ! -r "$file" ]; then
    echo "sign: cannot read $file" >&2
    exit 2
  fi
done
exe=$dir/ZorvanBay.exe
setup=$dir/ZorvanBaySetup.exe
for file in "$exe" "$setup"; do
  if [ ! -f "$file" ]; then
    echo "sign: $file is missing; build with make first" >&2
    exit 1
  fi
done
if ! cmp -s "$exe" "$setup"; then
  echo "sign: $exe and $setup differ; build afresh with make first" >&2
  exit 1
fi

work=$(mktemp -d)  # only we can enter it
trap 'rm -rf "$work"' EXIT

if osslsigncode extract-signature -in "$exe" -out "$work/signature" >/dev/null 2>&1; then
  echo "sign: $exe is already signed; build afresh with make (and the same GAME_URL) first" >&2
  exit 1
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
timestamp=()
if [ -n "${TIMESTAMP_URL:-}" ]; then
  timestamp=(-ts "$TIMESTAMP_URL")
fi

if ! osslsigncode sign -certs "$cert" -key "$key" "${password[@]}" -h sha256 -n "Zorvan Bay" \
  "${timestamp[@]}" -in "$exe" -out "$work/signed.exe" >"$work/log" 2>&1; then
  echo "sign: osslsigncode could not sign $exe:" >&2
  cat "$work/log" >&2
  exit 1
fi

# Both names get the one signed file, each replaced in a single step.
cp "$work/signed.exe" "$work/setup.exe"
chmod 755 "$work/signed.exe" "$work/setup.exe"
mv "$work/signed.exe" "$exe"
mv "$work/setup.exe" "$setup"
"$(dirname "${BASH_SOURCE[0]}")/checksums.sh" "$dir"
echo "Signed $exe and $setup; $dir/SHA256SUMS rewritten"
