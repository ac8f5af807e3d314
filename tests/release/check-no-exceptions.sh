#!/usr/bin/env bash
# Usage: tests/release/check-no-exceptions.sh MAP
# Fails when the linker's map MAP shows the C++ exception machinery linked into the program: the
# throw and catch helpers of libstdc++ (__cxa_throw, __cxa_begin_catch, ...), its personality
# routine, or libgcc's unwinder (_Unwind_*); or any file of the libraries that bring it: libstdc++
# and libsupc++ (built with exceptions, their terminate handler with its demangler), libgcc_eh (the
# unwinder), winpthread (their locks) and mingw-w64's printf engine (their messages). The launcher
# is built without exceptions, linked without libstdc++, and ends the process where the library
# would throw (src/no_exceptions.cpp); this guards that on its own, not only through the size it
# saves. Registered as a CTest test.
set -euo pipefail

map=${1:?usage: $0 MAP}
[ -f "$map" ] || {
  echo "$map is missing: build with make first" >&2
  exit 1
}
found=$(grep -owE '__cxa_(throw|rethrow|begin_catch|end_catch|allocate_exception)|__gxx_personality_[a-z0-9]+|_Unwind_(RaiseException|Resume|Resume_or_Rethrow|ForcedUnwind)|_GCC_specific_handler' \
  "$map" | sort -u | tr '\n' ' ' || true)
# An archive's file in the map is "archive.a(file.o)".
files=$(grep -oE '(libstdc\+\+|libsupc\+\+|libgcc_eh|libwinpthread|libpthread)\.a\([^)]+\)|libmingwex\.a\([^)]*mingw_pformat\.o\)' \
  "$map" | sort -u | tr '\n' ' ' || true)
name=$(basename "$map")
[ -z "$found" ] || echo "$name: the C++ exception machinery is linked in: $found" >&2
[ -z "$files" ] || echo "$name: files of the libraries that bring it are linked in: $files" >&2
[ -z "$found$files" ] || exit 1
echo "$name: no C++ exception machinery, nor any file of the libraries that bring it"
