#!/usr/bin/env bash
# Usage: scripts/check-no-exceptions.sh MAP
# Fails when the linker's map MAP shows the C++ exception machinery linked into the program: the
# throw and catch helpers of libstdc++ (__cxa_throw, __cxa_begin_catch, ...), its personality
# routine, or libgcc's unwinder (_Unwind_*). The launcher is built without exceptions and ends the
# process where the library would throw (src/no_exceptions.cpp); this guards that on its own, not
# only through the size it saves. Registered as a CTest test.
set -euo pipefail

map=${1:?usage: $0 MAP}
[ -f "$map" ] || {
  echo "$map is missing: build with make first" >&2
  exit 1
}
found=$(grep -owE '__cxa_(throw|rethrow|begin_catch|end_catch|allocate_exception)|__gxx_personality_[a-z0-9]+|_Unwind_(RaiseException|Resume|Resume_or_Rethrow|ForcedUnwind)|_GCC_specific_handler' \
  "$map" | sort -u | tr '\n' ' ' || true)
if [ -n "$found" ]; then
  echo "$(basename "$map"): the C++ exception machinery is linked in: $found" >&2
  exit 1
fi
echo "$(basename "$map"): no C++ exception machinery"
