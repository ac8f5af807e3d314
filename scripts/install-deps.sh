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
need git /usr/bin/git  # the build record's commit, and the reproducibility test's copies
need clang /usr/bin/clang++
need libclang-rt-14-dev /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
need osslsigncode /usr/bin/osslsigncode  # make sign, and its test
need openssl /usr/bin/openssl  # the signing test's throwaway certificate
# The real PowerShell layer (tests/pwsh): a screen for the message box, a screenshot of it, and
# an independent reader of the shortcut files.
need xvfb /usr/bin/Xvfb
need liblnk-utils /usr/bin/lnkinfo
# Shows where two builds differ when the reproducibility test fails. Its recommends are the
# hundreds of tools it can call on for other kinds of file; none is needed here.
lean=()
[ -e /usr/bin/diffoscope ] || lean+=(diffoscope-minimal)
# ImageMagick's `import` takes the screenshot of the real message box; nothing it recommends is
# needed for a PNG.
[ -e /usr/bin/import ] || lean+=(imagemagick)
# Not from Debian: the .NET SDK (dotnet), which the PowerShell engine tests need and restore their
# NuGet package with. Without it those tests show as skipped.

[ ${#packages[@]} -eq 0 ] && [ ${#lean[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${packages[*]} ${lean[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
if [ ${#packages[@]} -gt 0 ]; then
  "${sudo[@]}" apt-get install -y -qq "${packages[@]}" >/dev/null
fi
if [ ${#lean[@]} -gt 0 ]; then
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${lean[@]}" >/dev/null
fi
