#!/bin/bash
# The Wine prefix the end-to-end tests share, made by the recipe run.sh and bench.sh use
# (scripts/wine-machine.sh).
#   wineprefix.sh setup   WINE64 WINESERVER PREFIX WORKDIR  makes a fresh prefix and leaves its
#                         server running, so each test starts quickly; empties the tests' folder
#   wineprefix.sh cleanup WINE64 WINESERVER PREFIX WORKDIR  stops that server
set -eu
action=$1 wine64=$2 wineserver=$3
export WINEPREFIX="$4" WINEDEBUG=-all
work=$5
unset DISPLAY WAYLAND_DISPLAY
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/wine-machine.sh
source "$root/scripts/wine-machine.sh"

case $action in
setup)
  # A server left by an interrupted run must not hold on to the old prefix.
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
  rm -rf "$WINEPREFIX" "$work"
  mkdir -p "$WINEPREFIX" "$work"
  # The server and the services wineboot starts outlive this script: they must not hold on to
  # its output, or CTest would wait for them. Their output goes to a file shown on failure.
  "$wineserver" -p </dev/null >"$work/wineserver.log" 2>&1
  make_prefix "$work" >/dev/null
  # winebrowser, to which url.dll's FileProtocolHandler hands web addresses, is to try xdg-open
  # alone, found through the Linux PATH, where default_handler_test.cpp puts its recording opener;
  # none of its other defaults, such as /usr/bin/open, given by full path.
  "$wine64" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d xdg-open /f \
    </dev/null >>"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
  ;;
cleanup)
  "$wineserver" -k 2>/dev/null || true
  ;;
*)
  echo "usage: $0 setup|cleanup WINE64 WINESERVER PREFIX WORKDIR" >&2
  exit 2
  ;;
esac
