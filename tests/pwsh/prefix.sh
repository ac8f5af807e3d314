#!/bin/bash
# The screen and the Wine prefix of the real PowerShell layer, made once per test run.
#   prefix.sh display-start STATE           starts Xvfb on a display number of its own choosing,
#                                           writing the number to STATE/display and its process id
#                                           to STATE/xvfb.pid
#   prefix.sh display-stop STATE            stops that Xvfb
#   prefix.sh setup WINE64 WINESERVER PREFIX WORK STATE FILES RUNTIME_VERSION BOXREADER
#                                           makes a fresh prefix on that display, with the Windows
#                                           files machine.sh laid out in FILES, and leaves its
#                                           server running, and its desktop held open by
#                                           BOXREADER (tests/tools), and ends once it is held;
#                                           empties the tests' folder WORK
#   prefix.sh cleanup WINE64 WINESERVER PREFIX WORK STATE
#                                           stops that server
set -euo pipefail
action=$1
unset WAYLAND_DISPLAY
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/lib/wine-machine.sh
source "$root/scripts/lib/wine-machine.sh"

case $action in
display-start)
  state=$2
  mkdir -p "$state"
  # An Xvfb left by an interrupted run goes first.
  if [ -s "$state/xvfb.pid" ] && [ "$(cat "/proc/$(cat "$state/xvfb.pid")/comm" 2>/dev/null)" = Xvfb ]; then
    kill "$(cat "$state/xvfb.pid")"
  fi
  rm -f "$state/display" "$state/xvfb.pid"
  # -displayfd: Xvfb takes the first display number free on this machine and writes it to the
  # descriptor once it accepts clients. Nothing of CTest's is left open in it.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$state/display" \
    </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 100); do
    if [ -s "$state/display" ]; then
      echo "Xvfb on display :$(cat "$state/display")"
      exit 0
    fi
    kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null || break
    sleep 0.1
  done
  echo "Xvfb did not start:" >&2
  cat "$state/xvfb.log" >&2
  exit 1
  ;;
display-stop)
  state=$2
  if [ -s "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
    rm -f "$state/xvfb.pid"
  fi
  ;;
setup | cleanup)
  wine64=$2 wineserver=$3 prefix=$4 work=$5 state=$6
  export WINEPREFIX=$prefix WINEDEBUG=-all
  # Every Wine process of the prefix sees the same screen: its server's first one decides where
  # the windows of all the others go.
  [ -s "$state/display" ] || { echo "no display: Xvfb is not running" >&2; exit 1; }
  DISPLAY=:$(cat "$state/display")
  export DISPLAY
  if [ "$action" = cleanup ]; then
    "$wineserver" -k 2>/dev/null || true
    exit 0
  fi
  files=$7 runtime_version=$8 boxreader=$9
  fresh_prefix "$wineserver" "$work"
  # make_prefix (in fresh_prefix) keeps mscoree off only while the prefix is made, so that Wine
  # does not offer to install Mono; the .NET programs need it afterwards.

  # The Windows files, linked rather than copied: they are never written to.
  drive_c=$prefix/drive_c
  cp -al "$files/Program Files/dotnet" "$drive_c/Program Files/"
  # PowerShell where Windows keeps Windows PowerShell, in place of Wine's stand-in: Wine's
  # default PATH names this folder.
  rm -rf "$drive_c/windows/system32/WindowsPowerShell/v1.0"
  cp -al "$files/WindowsPowerShell/v1.0" "$drive_c/windows/system32/WindowsPowerShell/"
  # Where .NET's installer records the runtime's folder (in the registry's 32-bit view), for
  # the .NET programs' launchers to find it whatever ProgramFiles says.
  WINEDLLOVERRIDES="mshtml=;winemenubuilder.exe=d" wine_start "$work/wineboot.log" reg add \
    'HKLM\SOFTWARE\dotnet\Setup\InstalledVersions\x64' /v InstallLocation /t REG_SZ \
    /d 'C:\Program Files\dotnet' /reg:32 /f || exit 1
  [ -f "$drive_c/Program Files/dotnet/host/fxr/$runtime_version/hostfxr.dll" ]
  # The desktop held for the tests, and awaited (hold_desktop, in wine-machine.sh).
  WINEDLLOVERRIDES="mshtml=;winemenubuilder.exe=d" hold_desktop "$boxreader" "$work"
  ;;
*)
  echo "usage: $0 display-start|display-stop|setup|cleanup ..." >&2
  exit 2
  ;;
esac
