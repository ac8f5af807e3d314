#!/usr/bin/env bash
# Usage: scripts/dev/install-deps.sh WHAT...
# Installs the Debian packages that WHAT needs, when something is missing; quiet when everything is
# already there. WHAT is one or more of:
#   build  the release files (make)
#   run    build, and Wine to run the program (make run, make bench)
#   fuzz   clang and its fuzzer runtime (make fuzz)
#   sign   osslsigncode and what a key in a token needs (make sign)
#   verify sign's, and what building a newer osslsigncode from Debian's source package takes
#          (make verify-release, scripts/release/verifier.sh)
#   test   everything the tests need (make test): all of the above, the native compiler,
#          GoogleTest and the release checks' tools
#   chroot debootstrap, which makes the clean Debian that `make test-debian` runs the tests in
#   icu    the release's ICU, which the .NET SDK loads (CI, before it installs the SDK)
# It knows Debian 12 (bookworm) and 13 (trixie), and says so and stops on any other system (as
# /etc/os-release, or the file ZB_OS_RELEASE names, describes it). Where
# the release decides a package's name (the fuzzer runtime of its clang, the ICU its .NET SDK
# loads), the name comes from what the release has, not from one release's version.
set -euo pipefail

# shellcheck source=/dev/null # the system's os-release (or a test's), not a file of ours
release=$( (. "${ZB_OS_RELEASE:-/etc/os-release}" &&
  echo "${ID:-}:${VERSION_CODENAME:-}:${PRETTY_NAME:-}") 2>/dev/null || true)
case ${release%:*} in
  debian:bookworm | debian:trixie) ;;
  *)
    name=${release#*:*:}
    echo "install-deps: this system is ${name:-one that does not say what it is (no os-release)}," \
      "which this project does not know: it knows Debian 12 (bookworm) and Debian 13 (trixie)" >&2
    exit 2
    ;;
esac

packages=()
lean=()
again=   # set when a package can be named only once another is installed: a second round
icu=     # set when an ICU is wanted but none is here: the release's ICU package, named by apt
locales=()  # Unix locales to generate, as /etc/locale.gen names them
need() {  # need PACKAGE PATH...: the package is needed unless every path exists
  local package=$1
  shift
  for path in "$@"; do
    if [ ! -e "$path" ]; then
      packages+=("$package")
      return
    fi
  done
}

set_build() {
  need make /usr/bin/make
  need cmake /usr/bin/cmake
  need g++-mingw-w64-x86-64-posix /usr/bin/x86_64-w64-mingw32-g++-posix
  need binutils-mingw-w64-x86-64 /usr/bin/x86_64-w64-mingw32-objdump
  need git /usr/bin/git  # the build record's commit
  need jq /usr/bin/jq  # the SBOM's JSON (scripts/release/sbom.sh)
}
set_run() {
  set_build
  need wine64 /usr/lib/wine/wine64 /usr/lib/wine/wineserver
}
set_fuzz() {
  need make /usr/bin/make
  need cmake /usr/bin/cmake
  need clang /usr/bin/clang++
  # The fuzzer runtime of the clang that is installed: libclang-rt-<major>-dev, in the clang's own
  # resource folder (lib/linux/libclang_rt.fuzzer-x86_64.a in clang 14, lib/<target>/
  # libclang_rt.fuzzer.a in clang 19). Before clang is in, it is named in a second round.
  if [ -x /usr/bin/clang++ ]; then
    local major resources
    major=$(/usr/bin/clang++ -dumpversion | cut -d. -f1)
    resources=$(/usr/bin/clang++ -print-resource-dir)
    compgen -G "$resources/lib/*/libclang_rt.fuzzer*.a" >/dev/null ||
      packages+=("libclang-rt-$major-dev")
  else
    again=1
  fi
}
set_sign() {
  need osslsigncode /usr/bin/osslsigncode
  # A key in a token (a USB token, a network or cloud HSM) through its PKCS#11 library: OpenSSL's
  # pkcs11 engine, which osslsigncode loads; pkcs11-tool to list what a token holds, and OpenSC's
  # own PKCS#11 library, which serves a YubiKey's PIV keys among other cards.
  need libengine-pkcs11-openssl /usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so
  need opensc /usr/bin/pkcs11-tool /usr/lib/x86_64-linux-gnu/opensc-pkcs11.so
}
# scripts/release/verifier.sh: apt fetches the source package and checks it with the archive's
# keyring (or curl from the snapshot archive, once the archive has moved on), dpkg-source unpacks
# it, CMake and the C compiler build it against OpenSSL and zlib.
set_verify() {
  set_sign
  need make /usr/bin/make
  need cmake /usr/bin/cmake
  need gcc /usr/bin/gcc
  need libssl-dev /usr/include/openssl/ssl.h
  need zlib1g-dev /usr/include/zlib.h
  need dpkg-dev /usr/bin/dpkg-source /usr/bin/dpkg-buildflags
  need debian-archive-keyring /usr/share/keyrings/debian-archive-keyring.gpg
  need curl /usr/bin/curl
  # scripts/release/setup-file-shape.py reads the setup file's headers and signature before
  # osslsigncode does, with Debian's python3 and its ASN.1 and X.509 libraries.
  need python3 /usr/bin/python3
  need python3-asn1crypto /usr/lib/python3/dist-packages/asn1crypto/cms.py
  need python3-cryptography /usr/lib/python3/dist-packages/cryptography/x509/__init__.py
}
set_test() {
  set_run
  set_fuzz
  set_verify
  need cmake /usr/bin/ctest
  need g++ /usr/bin/g++
  need libgtest-dev /usr/include/gtest/gtest.h
  # GoogleTest's sources, which the Windows test programs build it from (cmake/WindowsGTest.cmake).
  need googletest /usr/src/googletest/googletest/CMakeLists.txt
  need openssl /usr/bin/openssl  # the signing tests' throwaway certificates and time stamps
  # The token signing test's token, and its loopback time-stamp server (scripts/lib/tsa-server.py).
  need softhsm2 /usr/bin/softhsm2-util
  need python3 /usr/bin/python3
  # The shell check (tests/shell/check-shell.sh): shellcheck, and the reader of the workflows
  # whose run: blocks it checks.
  need shellcheck /usr/bin/shellcheck
  need python3-yaml /usr/lib/python3/dist-packages/yaml/__init__.py
  # The SBOM's second validator: the CycloneDX schema through python3-jsonschema
  # (tests/release/sbom-check/schema.py).
  need python3-jsonschema /usr/lib/python3/dist-packages/jsonschema/__init__.py
  # The checkers of .github/ (actionlint, Ajv), npm packages run by Node.js
  # (tests/workflow/check-workflow.sh).
  need nodejs /usr/bin/node
  need npm /usr/bin/npm
  # The real PowerShell layer (tests/pwsh): a screen for the message box (boxreader.exe keeps a
  # picture of it), and an independent reader of the shortcut files.
  need xvfb /usr/bin/Xvfb
  need liblnk-utils /usr/bin/lnkinfo
  # Shows where two builds differ when the reproducibility test fails. Its recommends are the
  # hundreds of tools it can call on for other kinds of file; none is needed here.
  [ -e /usr/bin/diffoscope ] || lean+=(diffoscope-minimal)
  # Wine takes the ANSI code page from the Unix locale: the end-to-end and real PowerShell tests
  # run the program under Polish (1250), Hebrew (1255), Japanese (932) and Georgian Windows
  # (which Wine gives UTF-8, 65001, as its ANSI code page) this way.
  need locales /usr/sbin/locale-gen
  locales+=(pl_PL.UTF-8 he_IL.UTF-8 ja_JP.UTF-8 ka_GE.UTF-8)
  # The registries' clients (npm, NuGet) check their servers against the system's certificates.
  need ca-certificates /etc/ssl/certs/ca-certificates.crt
  # Not from Debian: the .NET SDK (dotnet), which the PowerShell engine tests need and restore their
  # NuGet packages with. Without it those tests show as skipped.
  if command -v dotnet >/dev/null; then
    set_icu
  fi
}
set_chroot() {
  need debootstrap /usr/sbin/debootstrap
}
# The .NET SDK loads whichever libicu<N> the release has (72 in Debian 12, 76 in 13): wanted when
# none is installed, and named below, once apt's lists are fresh.
# (grep reads all of ldconfig's list: with -q it would stop at the first match, and under pipefail
# ldconfig's SIGPIPE would then read as "no ICU".)
set_icu() {
  if ! ldconfig -p | grep 'libicuuc\.so\.[0-9]' >/dev/null; then
    icu=1
  fi
}

[ $# -gt 0 ] || { echo "usage: $0 build|run|fuzz|sign|verify|test|chroot|icu..." >&2; exit 2; }
for what in "$@"; do
  case $what in
    build | run | fuzz | sign | verify | test | chroot | icu) "set_$what" ;;
    *) echo "install-deps: unknown set '$what'" >&2; exit 2 ;;
  esac
done

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

if [ ${#packages[@]} -gt 0 ] || [ ${#lean[@]} -gt 0 ] || [ -n "$icu" ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  if [ -n "$icu" ]; then
    # The release's ICU: its one libicu<N> package.
    icu=$(apt-cache pkgnames libicu | grep -xE 'libicu[0-9]+' | sort -V | tail -n 1)
    [ -n "$icu" ] || { echo "install-deps: this Debian has no libicu<N> for dotnet" >&2; exit 1; }
    packages+=("$icu")
  fi
  # A package named by two sets is installed once.
  mapfile -t packages < <(printf '%s\n' ${packages[@]+"${packages[@]}"} | sort -u | sed '/^$/d')
  echo "Installing: ${packages[*]} ${lean[*]}"
  if [ ${#packages[@]} -gt 0 ]; then
    "${sudo[@]}" apt-get install -y -qq "${packages[@]}" >/dev/null
  fi
  if [ ${#lean[@]} -gt 0 ]; then
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${lean[@]}" >/dev/null
  fi
fi
# The packages that could be named only now (the fuzzer runtime of the clang just installed).
if [ -n "$again" ] && [ -z "${ZB_INSTALL_DEPS_AGAIN:-}" ]; then
  ZB_INSTALL_DEPS_AGAIN=1 exec "$0" "$@"
fi

# The locales that are not there yet ("locale -a" names pl_PL.UTF-8 "pl_PL.utf8") are turned on in
# /etc/locale.gen, and locale-gen then builds all that file names; nothing is done when every one
# is there already.
missing=()
available=$(locale -a 2>/dev/null || true)
for locale in ${locales[@]+"${locales[@]}"}; do
  grep -qx "${locale%.UTF-8}.utf8" <<<"$available" || missing+=("$locale")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Generating locales: ${missing[*]}"
  for locale in "${missing[@]}"; do
    line="$locale UTF-8"
    if grep -qx "# *$line" /etc/locale.gen; then
      "${sudo[@]}" sed -i "s/^# *$line\$/$line/" /etc/locale.gen
    elif ! grep -qx "$line" /etc/locale.gen; then
      echo "$line" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    fi
  done
  "${sudo[@]}" locale-gen >/dev/null
fi
