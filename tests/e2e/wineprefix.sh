#!/bin/bash
# The Wine prefix the end-to-end tests share, made by the recipe run.sh and bench.sh use
# (scripts/lib/wine-machine.sh).
#   wineprefix.sh setup   WINE64 WINESERVER PREFIX WORKDIR BOXREADER  makes a fresh prefix and
#                         leaves its server running, so each test starts quickly, with its desktop
#                         held open by BOXREADER (boxreader.exe), and ends once it is held;
#                         empties the tests' folder (fresh_prefix, hold_desktop: wine-machine.sh)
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
  boxreader=${6:?usage: $0 setup WINE64 WINESERVER PREFIX WORKDIR BOXREADER}
  fresh_prefix "$wineserver" "$work"
  # winebrowser, to which url.dll's FileProtocolHandler hands web addresses, is to try xdg-open
  # alone, found through the Linux PATH, where default_handler_test.cpp puts its recording opener;
  # none of its other defaults, such as /usr/bin/open, given by full path.
  wine_start "$work/wineboot.log" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers \
    /t REG_SZ /d xdg-open /f || exit 1
  # The desktop held from here on, its process outside every test's job.
  hold_desktop "$boxreader" "$work"
  ;;
cleanup)
  "$wineserver" -k 2>/dev/null || true
  ;;
*)
  echo "usage: $0 setup|cleanup WINE64 WINESERVER PREFIX WORKDIR [BOXREADER]" >&2
  exit 2
  ;;
esac
