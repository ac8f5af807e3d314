#!/usr/bin/env bash
# Usage: tests/release/maker_test.sh MAKER_SH
# scripts/release/maker.sh (MAKER_SH) on each kind of maker and contact setting: the three good ones
# together, none at all, and each way one can be missing or of the wrong form, which must end
# with status 1 and the one line naming the setting and what is wrong. Registered as a CTest test.
set -euo pipefail

maker_sh=${1:?usage: $0 MAKER_SH}
failures=0
name="Example Games Ltd" url=https://example.com/ contact=mailto:security@example.com
# expect WHAT STATUS LINE MANUFACTURER MANUFACTURER_URL SECURITY_CONTACT: maker.sh with those
# three settings ends with STATUS and prints exactly LINE (nothing, for status 0).
expect() {
  local status=0 output
  output=$(env -u MANUFACTURER -u MANUFACTURER_URL -u SECURITY_CONTACT \
    MANUFACTURER="$4" MANUFACTURER_URL="$5" SECURITY_CONTACT="$6" bash "$maker_sh" 2>&1) ||
    status=$?
  if [ "$status" -ne "$2" ] || [ "$output" != "$3" ]; then
    echo "FAIL ($1): wanted status $2 and \"$3\"; got status $status and \"$output\"" >&2
    failures=$((failures + 1))
  fi
}
url_line="make: MANUFACTURER_URL must be an https address (https://example.com/), not"
contact_line="make: SECURITY_CONTACT must be mailto:address or an https address, not"
together="give MANUFACTURER, MANUFACTURER_URL and SECURITY_CONTACT together (docs/distributing.md)"

expect "all three" 0 "" "$name" "$url" "$contact"
expect "none" 0 "" "" "" ""
expect "a name in another script, a port, a path, a query" 0 "" "Société Jeux Ōkami" \
  "https://example.com:8443/games?id=1#top" "https://example.com/.well-known/security.txt"
expect "an apostrophe and an ampersand" 0 "" "O'Brien & Daughters" "$url" "$contact"
expect "no URL" 1 "make: MANUFACTURER_URL is not set: $together" "$name" "" "$contact"
expect "no name" 1 "make: MANUFACTURER is not set: $together" "" "$url" "$contact"
expect "no contact" 1 "make: SECURITY_CONTACT is not set: $together" "$name" "$url" ""
expect "a name on two lines" 1 "make: MANUFACTURER must be one line of printable UTF-8 text" \
  $'Example\nGames' "$url" "$contact"
expect "a tab in the name" 1 "make: MANUFACTURER must be one line of printable UTF-8 text" \
  $'Example\tGames' "$url" "$contact"
expect "a name that is not UTF-8" 1 "make: MANUFACTURER must be one line of printable UTF-8 text" \
  $'Soci\xe9t\xe9' "$url" "$contact"
expect "a blank before the name" 1 "make: MANUFACTURER must not start or end with a blank" \
  " Example" "$url" "$contact"
expect "a name too long" 1 "make: MANUFACTURER is longer than 200 characters" \
  "$(printf 'x%.0s' {1..201})" "$url" "$contact"
expect "http" 1 "$url_line http://example.com/" "$name" http://example.com/ "$contact"
expect "no host" 1 "$url_line https:///path" "$name" https:///path "$contact"
expect "a blank in the address" 1 "$url_line https://example.com/a b" "$name" \
  "https://example.com/a b" "$contact"
expect "a quote in the address" 1 "$url_line https://example.com/\"x" "$name" \
  'https://example.com/"x' "$contact"
expect "a non-ASCII address" 1 "$url_line https://example.com/é" "$name" \
  "https://example.com/é" "$contact"
expect "a bare e-mail address" 1 "$contact_line security@example.com" "$name" "$url" \
  security@example.com
expect "a mailto without a domain" 1 "$contact_line mailto:security@localhost" "$name" "$url" \
  mailto:security@localhost
expect "a mailto with a query" 1 "$contact_line mailto:a@example.com?subject=hi" "$name" "$url" \
  "mailto:a@example.com?subject=hi"
expect "two addresses" 1 "$contact_line mailto:a@example.com,b@example.com" "$name" "$url" \
  "mailto:a@example.com,b@example.com"
expect "an http contact" 1 "$contact_line http://example.com/security" "$name" "$url" \
  http://example.com/security

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed" >&2
  exit 1
fi
echo "maker.sh takes good settings and refuses each bad one in one line"
