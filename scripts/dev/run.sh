#!/usr/bin/env bash
# `make run`: shows the launcher at work under Wine, on a pretend Windows machine made afresh under
# build/run/ each time, and says in plain words what it did. Browsers and PowerShell there are
# stand-ins (tests/tools) that only record how they were started. The Wine prefix, build/run/prefix,
# is made once and kept from run to run (`make clean` removes it).
#
# The story, one step per function below: the launcher opens the game; the downloaded setup file
# installs itself and the installed copy opens the game; the installed copy is uninstalled.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

wine64=/usr/lib/wine/wine64
tools=$root/build/win/tests/tools
for needed in "$wine64" "$tools/runner.exe" "$tools/standin.exe" dist/ZorvanBay.exe \
  dist/ZorvanBaySetup.exe; do
  if [ ! -e "$needed" ]; then
    echo "Missing $needed: run 'make run' (or 'make' first), which builds and installs it." >&2
    exit 1
  fi
done

run=$root/build/run
machine=$run/machine
export WINEPREFIX=$run/prefix WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY  # nothing here needs a screen
# shellcheck source=scripts/lib/wine-machine.sh
source scripts/lib/wine-machine.sh

# --- The pretend machine -------------------------------------------------------------------------

programFilesX86="$machine/Program Files (x86)"
programFiles="$machine/Program Files"
localAppData="$machine/Users/player/AppData/Local"
appData="$machine/Users/player/AppData/Roaming"
downloads="$machine/Users/player/Downloads"
system32="$machine/Windows/System32"  # the only folder on PATH
edge="$programFilesX86/Microsoft/Edge/Application/msedge.exe"
installedCopy="$localAppData/Tarnwick Works/Zorvan Bay/ZorvanBay.exe"
shortcut="$appData/Microsoft/Windows/Start Menu/Programs/Zorvan Bay.lnk"
log=$run/standin.log

make_machine() {
  rm -rf "$machine"
  mkdir -p "$programFiles" "$localAppData" "$appData" "$downloads" "$system32" "$(dirname "$edge")"
  cp "$tools/standin.exe" "$edge"
  cp "$tools/standin.exe" "$system32/powershell.exe"
  cp dist/ZorvanBaySetup.exe "$downloads/ZorvanBaySetup.exe"
}

# --- Running a program and reading what the stand-ins recorded -----------------------------------

# shellcheck source=scripts/lib/records.sh
source scripts/lib/records.sh

# run_program EXE COMMANDLINE: runs EXE with that command line in the machine's environment, from
# the Downloads folder, and waits for it and everything it started. Sets $ended.
run_program() {
  local plan=$run/plan.txt
  write_plan "$plan" app "$(winpath "$1")" cmdline "$2" cwd "$(winpath "$downloads")" \
    stderr "$(winpath "$run/stderr.txt")" \
    env "ProgramFiles=$(winpath "$programFiles")" \
    env "ProgramFiles(x86)=$(winpath "$programFilesX86")" \
    env "LOCALAPPDATA=$(winpath "$localAppData")" env "APPDATA=$(winpath "$appData")" \
    env "PATH=$(winpath "$system32")" env "STANDIN_LOG=$(winpath "$log")"
  rm -f "$log"
  ended=$("$wine64" "$(winpath "$tools/runner.exe")" "$(winpath "$plan")" | head -n 1)
}

# An argument list as a reader would type it: quoted where it holds a space.
show_args() {
  local out="" arg
  for arg in "$@"; do
    case $arg in
      *' '* | '') out+=" \"$arg\"" ;;
      *) out+=" $arg" ;;
    esac
  done
  printf '%s' "${out# }"
}

# Says what one stand-in was started with (a record read by read_records). $whos names who started
# the first, second... start; the last of them all further starts.
tell_start() {
  local module="" args=() n who
  for n in "${!record_keys[@]}"; do
    case ${record_keys[n]} in
      module) module=${record_values[n]} ;;
      arg) args+=("${record_values[n]}") ;;
    esac
  done
  who=${whos[started]:-${whos[-1]}}
  started=$((started + 1))
  local script=${args[4]:-}
  if [[ ${module,,} == *powershell.exe && $script == Add-Type*MessageBox* ]]; then
    local message=${script#*Show(\'}
    message=${message%\',\'Zorvan Bay\')}
    echo "   $who would have shown this message (through PowerShell):"
    echo "     ${message//\'\'/\'}"
  elif [ ${#args[@]} -gt 1 ]; then
    echo "   $who started $module with arguments: $(show_args "${args[@]:1}")"
  else
    echo "   $who started $module with no arguments."
  fi
}

# Says what each stand-in was started with, in the order they ran. The arguments name who started
# them: the first for the first start, and so on; the last one names all further starts.
tell_starts() {
  local whos=("$@") started=0
  [ -e "$log" ] && read_records "$log" tell_start
  [ "$started" -gt 0 ] || echo "   ${whos[0]} started nothing."
  if [ -s "$run/stderr.txt" ]; then
    echo "   It wrote to standard error: $(cat "$run/stderr.txt")"
  fi
}

tell_end() {
  case $ended in
    exit=*) echo "   It ended with exit status ${ended#exit=}." ;;
    *) echo "   It did not end properly: ${ended:-no word from the runner}." ;;
  esac
}

# --- The story -----------------------------------------------------------------------------------

launch() {
  echo
  echo "1. A player starts ZorvanBay.exe (launch mode)."
  run_program dist/ZorvanBay.exe '"ZorvanBay.exe"'
  tell_starts "The launcher"
  tell_end
}

install() {
  echo
  echo "2. A player starts the downloaded $(winpath "$downloads/ZorvanBaySetup.exe") (install mode)."
  run_program "$downloads/ZorvanBaySetup.exe" "\"$(winpath "$downloads/ZorvanBaySetup.exe")\""
  if cmp -s "$installedCopy" dist/ZorvanBaySetup.exe; then
    echo "   It copied itself to $(winpath "$installedCopy")"
    echo "   ($(stat -c %s "$installedCopy") bytes, the same as the setup file)."
  else
    echo "   It did not install a copy at $(winpath "$installedCopy")."
  fi
  tell_starts "To save the shortcut $(winpath "$shortcut"), it" \
    "Then the installed copy, started by the setup file,"
  tell_end
}

uninstall() {
  echo
  echo "3. A player runs ZorvanBay.exe --uninstall."
  echo "   (The stand-in PowerShell saved no shortcut, so a plain file stands in for it.)"
  mkdir -p "$(dirname "$shortcut")"
  echo "a shortcut" >"$shortcut"
  run_program dist/ZorvanBay.exe 'ZorvanBay.exe --uninstall'
  local path
  for path in "$installedCopy" "$shortcut"; do
    if [ -e "$path" ]; then
      echo "   $(winpath "$path") is still there."
    else
      echo "   It removed $(winpath "$path")."
    fi
  done
  [ -d "$(dirname "$installedCopy")" ] && echo "   The install folder stays, as it should."
  tell_starts "The uninstaller"
  tell_end
}

mkdir -p "$run"
make_prefix "$run"
make_machine
echo "Zorvan Bay under Wine, on a pretend machine in build/run/machine ($(winpath "$machine"))."
echo "Edge there is a stand-in at $(winpath "$edge");"
echo "PowerShell is a stand-in on PATH at $(winpath "$system32/powershell.exe")."
launch
install
uninstall
