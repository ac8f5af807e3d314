#!/usr/bin/env bash
# Usage: tests/release/game_url_test.sh PROJECT_DIR
# The game's address as a distributor gives it to make: each recipe that hands GAME_URL to CMake
# (make win, make wintest, make native) refuses an address holding quotes, a "$(...)" and
# backquotes with cmake/GameUrl.cmake's message, the address shown as given (make expanded
# nothing in it), and no shell runs what it holds; and the maker's settings reach
# scripts/release/maker.sh as given, a "$(...)" in them unexpanded. Each configures a build
# folder of its own here, never one of build/. Registered as a CTest test.
set -euo pipefail

project=${1:?usage: $0 PROJECT_DIR}
# shellcheck source=tests/common/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common/expect.sh"
expect_work

# A command that ran would leave the file "ran" in the project folder, where make runs the
# recipes. (No blank in the address: CMake wraps its message at one.)
url="https://zorvanbay.pages.dev/'\$(id>ran)\`id>ran\`'"
# make TARGET... with that address and build folders of its own, as a make of its own (not one
# inside the make that runs the tests).
make_with_url() {
  env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make -s -C "$project" GAME_URL="$url" \
    WIN_BUILD="$work/win" WINTEST_BUILD="$work/wintest" NATIVE_BUILD="$work/native" "$@"
}

# native after wintest as it stands (-o), so that its own recipe is the one that refuses.
for target in win wintest "-o wintest native"; do
  read -ra arguments <<<"$target"
  expect -F "make $target" 2 "got: $url" make_with_url "${arguments[@]}"
  if [ -e "$project/ran" ]; then
    echo "FAIL make $target: a shell ran the command in GAME_URL"
    expect_failures=$((expect_failures + 1))
    rm -f "$project/ran"
  fi
done

# The maker's settings reach scripts/release/maker.sh as given too: a $ in them is the
# distributor's, not a make variable's (make used to expand "$(id>ran)" to nothing).
expect -F "make win, a maker's contact with \$(...)" 2 \
  'SECURITY_CONTACT must be mailto:address or an https address, not mailto:$(id>ran)' \
  make_with_url win 'MANUFACTURER=Ca$h Games' MANUFACTURER_URL=https://example.com/ \
  'SECURITY_CONTACT=mailto:$(id>ran)'

expect_done "make win, wintest and native refuse a GAME_URL with quotes, \$(...) and backquotes as \
CMake's check does, shown as given, and run nothing it holds"
