#!/bin/bash
# The Wine prefix the end-to-end tests share, made by the recipe run.sh and bench.sh use
# (scripts/lib/wine-machine.sh).
#   wineprefix.sh setup   WINE64 WINESERVER PREFIX WORKDIR BOXREADER  makes a fresh prefix and
#                         leaves its server running, so each test starts quickly, with its desktop
#                         held open by BOXREADER (boxreader.exe); empties the tests' folder
#   wineprefix.sh cleanup WINE64 WINESERVER PREFIX WORKDIR  stops that server, and the holder
set -euo pipefail
action=$1 wine64=$2 wineserver=$3
export WINEPREFIX="$4" WINEDEBUG=-all
work=$5
unset DISPLAY WAYLAND_DISPLAY
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/lib/wine-machine.sh
source "$root/scripts/lib/wine-machine.sh"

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
  wine_start "$work/wineboot.log" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers \
    /t REG_SZ /d xdg-open /f || exit 1
  # Wine closes the desktop soon after the last program using it ends, and the next program that
  # needs it starts Wine's desktop process (explorer.exe) as its own child: inside that test's
  # job, where the runner waits for it while the other tests running beside keep it open, until
  # its deadline. Held from here on, the desktop stays open and its process outside every job
  # (boxreader.cpp); the server's end in cleanup ends the holder.
  boxreader=${6:?usage: $0 setup WINE64 WINESERVER PREFIX WORKDIR BOXREADER}
  setsid "$wine64" "$boxreader" hold </dev/null >>"$work/wineserver.log" 2>&1 &
  ;;
cleanup)
  "$wineserver" -k 2>/dev/null || true
  ;;
*)
  echo "usage: $0 setup|cleanup WINE64 WINESERVER PREFIX WORKDIR [BOXREADER]" >&2
  exit 2
  ;;
esac
