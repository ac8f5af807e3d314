# shellcheck shell=bash
# Sourced by the signing tests and the Windows test bundle: a throwaway certificate authority, the
# certificates it issues, and a loopback RFC 3161 time-stamp server signing with one of them.
#
#   pki_root DIR                    DIR/root.pem (and .cer, DER) and its key DIR/root.key: a test
#                                   root; DIR/tsa.pem and DIR/tsa.key: a time-stamping certificate
#                                   it issued (critical extended key usage timeStamping, as Windows
#                                   requires); DIR/tsa.cnf, the `openssl ts` configuration for it
#   pki_code_signing DIR SUBJECT PUBKEY OUT
#                                   OUT: a code-signing certificate issued by DIR's root to
#                                   SUBJECT (e.g. "/CN=Signer") for the public key in PUBKEY (PEM),
#                                   so the private key may live where no file holds it
#   tsa_start DIR MODE              starts scripts/lib/tsa-server.py on 127.0.0.1 with DIR's
#                                   time-stamping certificate (MODE reply or garbage); sets tsa_url
#                                   and tsa_pid. It stops by itself after 300 s in any case.
#   tsa_stop                        stops it and waits for it
#   change_code_byte FILE           adds one to the first byte of FILE's first section (a PE
#                                   file's code), in place
# Certificates are valid for 30 days from now: long enough for the Windows jobs to judge the
# bundle's signed copy after the build, short enough that nothing lasting is made.

pki_dir_of_this_script=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

pki_root() {
  local dir=$1
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj "/CN=Zorvan Bay test root" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$dir/root.key" -out "$dir/root.pem" 2>/dev/null
  openssl x509 -in "$dir/root.pem" -outform DER -out "$dir/root.cer"
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Zorvan Bay test time-stamper" \
    -keyout "$dir/tsa.key" -out "$dir/tsa.csr" 2>/dev/null
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=critical,timeStamping" "subjectKeyIdentifier=hash" \
    "authorityKeyIdentifier=keyid" >"$dir/tsa.ext"
  openssl x509 -req -in "$dir/tsa.csr" -CA "$dir/root.pem" -CAkey "$dir/root.key" \
    -set_serial "0x$(openssl rand -hex 8)" -days 30 -sha256 -extfile "$dir/tsa.ext" \
    -out "$dir/tsa.pem" 2>/dev/null
  cat >"$dir/tsa.cnf" <<EOF
[ tsa ]
default_tsa = zorvan_test_tsa
[ zorvan_test_tsa ]
serial = $dir/tsa.serial
crypto_device = builtin
signer_cert = $dir/tsa.pem
signer_key = $dir/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
other_policies = 1.3.6.1.4.1.99999.2
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
EOF
  echo 01 >"$dir/tsa.serial"
}

pki_code_signing() {
  local dir=$1 subject=$2 pubkey=$3 out=$4
  # `openssl x509 -req` wants a request; any will do, as -force_pubkey puts PUBKEY in its place.
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=placeholder" -keyout "$out.csr.key" \
    -out "$out.csr" 2>/dev/null
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=codeSigning" "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid" \
    >"$out.ext"
  openssl x509 -req -in "$out.csr" -force_pubkey "$pubkey" -subj "$subject" -CA "$dir/root.pem" \
    -CAkey "$dir/root.key" -set_serial "0x$(openssl rand -hex 8)" -days 30 -sha256 \
    -extfile "$out.ext" -out "$out" 2>/dev/null
  rm -f "$out.csr" "$out.csr.key" "$out.ext"
}

tsa_start() {
  local dir=$1 mode=$2 waited=0
  rm -f "$dir/tsa.port"
  python3 "$pki_dir_of_this_script/tsa-server.py" "$dir/tsa.port" 300 "$mode" "$dir/tsa.cnf" \
    </dev/null >/dev/null 2>"$dir/tsa.log" &
  tsa_pid=$!
  until [ -s "$dir/tsa.port" ]; do
    if ! kill -0 "$tsa_pid" 2>/dev/null || [ "$waited" -ge 100 ]; then
      echo "the loopback time-stamp server did not start: $(cat "$dir/tsa.log")" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  # shellcheck disable=SC2034  # tsa_url is for the script that sources this file
  tsa_url=http://127.0.0.1:$(cat "$dir/tsa.port")/
}

tsa_stop() {
  if [ -n "${tsa_pid:-}" ]; then
    kill "$tsa_pid" 2>/dev/null || true
    wait "$tsa_pid" 2>/dev/null || true
    tsa_pid=
  fi
}

# The first section's raw data starts at the offset its header gives. PE: e_lfanew at 0x3c; the
# section table follows the 24-byte file header and the optional header, whose size is at offset
# 20 of the file header; a section's PointerToRawData is at offset 20 of its 40-byte header.
change_code_byte() {
  local file=$1 pe sections code old
  pe=$(od -An -tu4 -j 60 -N4 "$file" | tr -d ' ')
  sections=$((pe + 24 + $(od -An -tu2 -j $((pe + 20)) -N2 "$file" | tr -d ' ')))
  code=$(od -An -tu4 -j $((sections + 20)) -N4 "$file" | tr -d ' ')
  old=$(od -An -tu1 -j "$code" -N1 "$file" | tr -d ' ')
  # shellcheck disable=SC2059  # the format is the byte, as an octal escape
  printf "\\$(printf '%03o' $(((old + 1) % 256)))" |
    dd of="$file" bs=1 seek="$code" conv=notrunc status=none
}
