#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when something is missing. Quiet when
# everything is already there.
set -euo pipefail

packages=()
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

need make /usr/bin/make
need cmake /usr/bin/cmake /usr/bin/ctest
need g++ /usr/bin/g++
need libgtest-dev /usr/include/gtest/gtest.h
need g++-mingw-w64-x86-64-posix /usr/bin/x86_64-w64-mingw32-g++-posix
need binutils-mingw-w64-x86-64 /usr/bin/x86_64-w64-mingw32-objdump
need wine64 /usr/lib/wine/wine64 /usr/lib/wine/wineserver
need e2fsprogs /usr/bin/chattr
need clang /usr/bin/clang++
need libclang-rt-14-dev /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
need osslsigncode /usr/bin/osslsigncode  # make sign, and its test
need openssl /usr/bin/openssl  # the signing test's throwaway certificate
# Not from Debian: the .NET SDK (dotnet), which the PowerShell engine tests need and restore their
# NuGet package with. Without it those tests show as skipped.

[ ${#packages[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${packages[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${packages[@]}" >/dev/null
