#!/usr/bin/env bash
# Usage: tests/release/check-links-without-libstdcxx.sh WIN_BUILD_DIR
# Fails unless a release program that calls code compiled only into libstdc++ fails to link, naming
# that code: fromlibrary.exe, built as the launcher is, uses std::random_device. The release
# programs are linked without libstdc++ (release_program in CMakeLists.txt), whose compiled code is
# built with exceptions and would bring the exception machinery with it; what they use of the C++
# library is compiled in their own objects and src/no_exceptions.cpp. Registered as a CTest test.
set -euo pipefail

build=${1:?usage: $0 WIN_BUILD_DIR}
[ -d "$build" ] || {
  echo "$build is missing: build with make first" >&2
  exit 1
}
if output=$(cmake --build "$build" --target fromlibrary 2>&1); then
  echo "fromlibrary.exe, which calls std::random_device, linked: libstdc++ is linked in" >&2
  exit 1
fi
missing=$(grep -o "undefined reference to \`std::random_device::[^']*'" <<<"$output" | sort -u || true)
if [ -z "$missing" ]; then
  echo "fromlibrary.exe failed to build, but not for want of libstdc++:"$'\n'"$output" >&2
  exit 1
fi
echo "fromlibrary.exe does not link; it would take from libstdc++:"$'\n'"$missing"
