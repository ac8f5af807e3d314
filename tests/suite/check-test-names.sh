#!/usr/bin/env bash
# Checks that CTest knows each GoogleTest test by its GoogleTest name alone, so that a name is the
# same in every build and run and `ctest -R` on it finds it again.
# usage: check-test-names.sh BUILD_DIR [TEST_PROGRAM CTEST_PREFIX]...   ("-": no prefix)
# Each test program's own listing (--gtest_list_tests, read here without CMake's reader) gives the
# expected names: the suite and test as GoogleTest names them, the prefix before them. Everything
# GoogleTest writes after a "#" (a parameter's print) is left out of the name; that print must be
# the case's own name, so a failure message names the case rather than showing its bytes.
set -euo pipefail

build=$1
shift
expected=$(mktemp)
listed=$(mktemp)
unnamed=$(mktemp)
trap 'rm -f "$expected" "$listed" "$unnamed"' EXIT

# A parameterised case's parameter, as GoogleTest prints it after "# GetParam() = " in its listing
# and in every failure message, must be the case's own name (the part of its name after the last
# "/"): a case type without a PrintTo prints its raw bytes instead. Those that don't go to
# $unnamed.
while [ $# -ge 2 ]; do
  program=$1 prefix=$2
  shift 2
  [ "$prefix" = - ] && prefix=
  "$program" --gtest_list_tests |
    awk -v prefix="$prefix" -v unnamed="$unnamed" '
      /^[^ ]/ { suite = $1; next }        # "Suite."  or  "Suite.  # TypeParam = ..."
      /^  /   {                           # "  Test"  or  "  Test/Case  # GetParam() = ..."
        print prefix suite $1
        if (match($0, /# GetParam\(\) = /)) {
          name = $1; sub(/.*\//, "", name)
          printed = substr($0, RSTART + RLENGTH)
          if (printed != name) print "  " $1 " prints as: " substr(printed, 1, 80) >>unnamed
        }
      }
    '
done | LC_ALL=C sort >"$expected"

(cd "$build" && ctest -N) | sed -n 's/^ *Test *#[0-9]*: //p' | LC_ALL=C sort >"$listed"

if [ ! -s "$expected" ]; then
  echo "no GoogleTest test listed by the programs given" >&2
  exit 1
fi

status=0
missing=$(LC_ALL=C comm -23 "$expected" "$listed")
if [ -n "$missing" ]; then
  echo "GoogleTest tests that CTest does not know by their own name:" >&2
  printf '%s\n' "$missing" | sed 's/^/  /' >&2
  status=1
fi
if [ -s "$unnamed" ]; then
  echo "parameterised cases that GoogleTest prints by something other than their name:" >&2
  cat "$unnamed" >&2
  status=1
fi
odd=$(grep -E 'GetParam|TypeParam|[[:space:]]|[^[:print:]]' "$listed" || true)
if [ -n "$odd" ]; then
  echo "CTest names that carry more than a test's name:" >&2
  printf '%s\n' "$odd" | cut -c1-160 | sed 's/^/  /' >&2
  status=1
fi
[ $status -eq 0 ] && echo "$(wc -l <"$expected") GoogleTest names, each CTest's name for its test"
exit $status
