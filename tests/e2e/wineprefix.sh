#!/bin/sh
# The Wine prefix the end-to-end tests share.
#   wineprefix.sh setup   WINE64 WINESERVER PREFIX WORKDIR  makes a fresh prefix and leaves its
#                         server running, so each test starts quickly; empties the tests' folder
#   wineprefix.sh cleanup WINE64 WINESERVER PREFIX WORKDIR  stops that server
set -eu
action=$1 wine64=$2 wineserver=$3
export WINEPREFIX="$4" WINEDEBUG=-all
work=$5
unset DISPLAY WAYLAND_DISPLAY

case $action in
setup)
  # A server left by an interrupted run must not hold on to the old prefix.
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
  rm -rf "$WINEPREFIX" "$work"
  mkdir -p "$WINEPREFIX" "$work"
  # The server and the services wineboot starts outlive this script: they must not hold on to
  # its output, or CTest would wait for them. Their output goes to a file shown on failure.
  log="$work/wineboot.log"
  "$wineserver" -p </dev/null >"$log" 2>&1
  # No Mono or Gecko installer prompts, and no menu entries made on the Linux desktop.
  if ! WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
    "$wine64" wineboot -i </dev/null >>"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
  ;;
cleanup)
  "$wineserver" -k 2>/dev/null || true
  ;;
*)
  echo "usage: $0 setup|cleanup WINE64 WINESERVER PREFIX WORKDIR" >&2
  exit 2
  ;;
esac
