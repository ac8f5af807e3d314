#!/usr/bin/env bash
# Usage: tests/release/check-warnings.sh WIN_BUILD_DIR DIST_DIR
# Fails unless every release program (the launcher, and the programs built as it is: the
# benchmark's baselines and the abort test programs) is compiled with -Wall -Wextra -Werror, and
# unless those flags make a warning stop the build: warns.exe, a release program with an unused
# variable, must fail to build, naming the warning as an error. The launcher's flags are also read
# from the build record in DIST_DIR, which says how the published file was built. Registered as a
# CTest test.
set -euo pipefail

build=${1:?usage: $0 WIN_BUILD_DIR DIST_DIR}
dist=${2:?usage: $0 WIN_BUILD_DIR DIST_DIR}
failed=0
fail() {
  echo "$*" >&2
  failed=1
}
# missing FLAGS: the words of -Wall -Wextra -Werror that FLAGS lacks.
missing() {
  local flag out=""
  for flag in -Wall -Wextra -Werror; do
    grep -qw -- "$flag" <<<" $1 " || out+=" $flag"
  done
  echo "${out# }"
}

# A release program is one compiled for size; each target's compile flags are in its flags.make.
programs=0
while IFS= read -r -d '' flags_file; do
  flags=$(sed -n 's/^CXX_FLAGS = //p' "$flags_file")
  grep -qw -- -Oz <<<"$flags" || continue
  programs=$((programs + 1))
  target=$(basename "$(dirname "$flags_file")" .dir)
  lacks=$(missing "$flags")
  [ -z "$lacks" ] || fail "$target is compiled without $lacks: $flags"
done < <(find "$build" -path '*/CMakeFiles/*.dir/flags.make' -print0)
[ "$programs" -gt 0 ] || fail "no release program's flags found in $build: build with make first"

recorded=$(sed -n 's/^Compile-Flags: //p' "$dist/BUILDINFO.txt" 2>/dev/null || true)
if [ -z "$recorded" ]; then
  fail "$dist/BUILDINFO.txt records no Compile-Flags: build with make first"
else
  lacks=$(missing "$recorded")
  [ -z "$lacks" ] || fail "BUILDINFO.txt: the launcher was compiled without $lacks"
fi

# The flags must also work: a warning stops the build, reported as an error.
if output=$(cmake --build "$build" --target warns 2>&1); then
  fail "warns.exe, which has an unused variable, built: warnings are not errors"
elif ! grep -q -- '-Werror=unused-variable' <<<"$output"; then
  fail "warns.exe failed to build, but not for its warning:"$'\n'"$output"
fi

[ "$failed" -eq 0 ] || exit 1
echo "$programs release programs are compiled with -Wall -Wextra -Werror, and a warning stops the build"
