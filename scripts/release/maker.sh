#!/usr/bin/env bash
# Usage: scripts/release/maker.sh
# Checks the maker and contact settings in the environment for form, as `make` takes them
# (`make MANUFACTURER="Example Games Ltd" MANUFACTURER_URL=https://example.com/
# SECURITY_CONTACT=mailto:security@example.com`): the three together or none of them; a
# MANUFACTURER of one line of printable characters, without blanks at either end; a
# MANUFACTURER_URL that is an https address; a SECURITY_CONTACT that is a mailto: address or an
# https address. A bad one ends it with status 1 and one line saying which and why. The Makefile
# runs it before it builds anything, and scripts/release/buildinfo.sh, which writes them into the
# build record, before it writes.
set -euo pipefail

fail() {
  echo "make: $*" >&2
  exit 1
}

# is_https VALUE: an https address of a host, with no blank, quote, backslash, angle bracket,
# control or non-ASCII character in it.
is_https() {
  local LC_ALL=C
  [[ $1 =~ ^https://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?(/[^[:space:]\"\'\<\>\\\`]*)?$ ]] &&
    [[ $1 != *[^\ -~]* ]]
}

# is_mailto VALUE: mailto: and one plain address, user@host.domain (no name, no second address,
# no query).
is_mailto() {
  local LC_ALL=C
  [[ $1 =~ ^mailto:[A-Za-z0-9.!#$%\&*+/=^_\{\|\}~-]+@[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+$ ]]
}

name=${MANUFACTURER:-} url=${MANUFACTURER_URL:-} contact=${SECURITY_CONTACT:-}
[ -n "$name$url$contact" ] || exit 0
for setting in MANUFACTURER MANUFACTURER_URL SECURITY_CONTACT; do
  [ -n "${!setting:-}" ] || fail "$setting is not set: give MANUFACTURER, MANUFACTURER_URL and" \
    "SECURITY_CONTACT together (docs/distributing.md)"
done
# One line of printable characters (letters of any script; no control character, no tab).
if [[ $name == *[[:cntrl:]]* ]] || ! iconv -f UTF-8 -t UTF-8 <<<"$name" >/dev/null 2>&1; then
  fail "MANUFACTURER must be one line of printable UTF-8 text"
fi
[[ $name != [[:space:]]* && $name != *[[:space:]] ]] ||
  fail "MANUFACTURER must not start or end with a blank"
[ "${#name}" -le 200 ] || fail "MANUFACTURER is longer than 200 characters"
is_https "$url" || fail "MANUFACTURER_URL must be an https address (https://example.com/), not $url"
is_mailto "$contact" || is_https "$contact" ||
  fail "SECURITY_CONTACT must be mailto:address or an https address, not $contact"
