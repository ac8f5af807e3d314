#!/usr/bin/env bash
# `make bench`: what the release executable costs. Prints its size and imports, then how long it
# takes under Wine against programs built the same way:
#   - launch mode (a stand-in browser placed as Edge) against noop.exe, a GUI program that does
#     nothing;
#   - install mode (ZorvanBaySetup.exe into a fresh LOCALAPPDATA and APPDATA each run, stand-ins
#     for PowerShell and the browser) against copyfile.exe copying the same file.
# bench/stopwatch.exe runs both pairs round by round, BENCH_RUNS rounds (default 100) after a few
# warm-ups, timing inside Wine from CreateProcess until every process the run started has ended.
# The stand-ins are copies of noop.exe: they cost one program start and nothing more, so what
# remains is the launcher's own. Everything lives in build/bench/, its Wine prefix kept between
# runs.
# shellcheck disable=SC2154  # launch_* and install_* are the stopwatch's figures, set by printf -v
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

runs=${BENCH_RUNS:-100}
warmups=3
wine64=/usr/lib/wine/wine64
exe=dist/ZorvanBay.exe
setup=dist/ZorvanBaySetup.exe
benchBuild=$root/build/win/bench
for needed in "$wine64" "$exe" "$setup" "$benchBuild/noop.exe" "$benchBuild/copyfile.exe" \
  "$benchBuild/stopwatch.exe"; do
  if [ ! -e "$needed" ]; then
    echo "bench: missing $needed; 'make bench' builds it" >&2
    exit 1
  fi
done
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "bench: BENCH_RUNS must be a whole number from 1" >&2
  exit 2
fi

out=$root/build/bench
machine=$out/machine
export WINEPREFIX=$out/prefix WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
# shellcheck source=scripts/lib/wine-machine.sh
source scripts/lib/wine-machine.sh
# shellcheck source=scripts/lib/records.sh
source scripts/lib/records.sh

# --- Size and imports ----------------------------------------------------------------------------

# imports FILE: "DLL count" per imported DLL, then "- name" per function.
imports() {
  x86_64-w64-mingw32-objdump -p "$1" | awk '
    /^\tDLL Name: / { dll = $3; order[++n] = dll; next }
    dll != "" && /^\t[0-9a-f]+\t +[0-9]+  / { count[dll]++; names[dll] = names[dll] " " $3; next }
    dll != "" && /^$/ { dll = "" }
    END { for (i = 1; i <= n; i++) print order[i], count[order[i]] + 0, names[order[i]] }'
}

subsystem() {
  x86_64-w64-mingw32-objdump -p "$1" |
    awk '$1 == "Subsystem" { $1 = $2 = ""; sub(/^ +/, ""); print }'
}

# --- The pretend machine -------------------------------------------------------------------------

downloads=$machine/Downloads
bin=$machine/bin
programFiles="$machine/Program Files"
programFilesX86="$machine/Program Files (x86)"
edge="$programFilesX86/Microsoft/Edge/Application/msedge.exe"
runsDir=$machine/runs

make_machine() {
  rm -rf "$machine"
  mkdir -p "$downloads" "$bin" "$programFiles" "$(dirname "$edge")" "$runsDir"
  cp "$exe" "$downloads/ZorvanBay.exe"
  cp "$setup" "$downloads/ZorvanBaySetup.exe"
  cp "$benchBuild/noop.exe" "$downloads/noop.exe"
  cp "$benchBuild/copyfile.exe" "$downloads/copyfile.exe"
  cp "$benchBuild/noop.exe" "$edge"
  cp "$benchBuild/noop.exe" "$bin/powershell.exe"
}

# plan FILE APP COMMANDLINE [KEY VALUE]...: a stopwatch plan, with the machine's environment.
# Each run gets its own LOCALAPPDATA and APPDATA under runs/, made fresh before it starts.
plan() {
  local file=$1 app=$2 commandLine=$3 runs
  shift 3
  runs=$(winpath "$runsDir")
  write_plan "$file" app "$(winpath "$app")" cmdline "$commandLine" cwd "$(winpath "$downloads")" \
    env "ProgramFiles=$(winpath "$programFiles")" \
    env "ProgramFiles(x86)=$(winpath "$programFilesX86")" \
    env "LOCALAPPDATA=$runs\\{run}\\Local" env "APPDATA=$runs\\{run}\\Roaming" \
    env "PATH=$(winpath "$bin")" fresh "$runs\\{run}\\Local" fresh "$runs\\{run}\\Roaming" "$@"
}

# stopwatch: runs both pairs, launch against noop.exe and install against copyfile.exe, round by
# round, and loads the figures as launch_<key> and install_<key> variables (a_median, ...).
stopwatch() {
  local output key value
  rm -rf "$runsDir" && mkdir -p "$runsDir"
  output=$("$wine64" "$(winpath "$benchBuild/stopwatch.exe")" "$runs" "$warmups" \
    "$(winpath "$out/launch.plan")" "$(winpath "$out/noop.plan")" \
    "$(winpath "$out/install.plan")" "$(winpath "$out/copy.plan")" </dev/null) || true
  if ! grep -q '^p2.ratio.max=' <<<"$output"; then
    echo "bench: the runs failed: ${output:-no output from the stopwatch}" >&2
    exit 1
  fi
  while IFS='=' read -r key value; do
    key=${key/#p1./launch.}
    key=${key/#p2./install.}
    printf -v "${key//./_}" '%s' "$value"
  done <<<"$output"
}

# expect NAME SIDE PROCESSES WHAT: every run must have started what it should, or the figures
# measure something else (such as an error path). A process more, now and then, is Wine's own
# doing: it is only named.
expect() {
  local fewest most programs=${1}_${2}_programs processes=${1}_${2}_processes
  fewest=${!processes%-*} most=${!processes#*-}
  if [ "$fewest" != "$3" ]; then
    echo "bench: each $4 run should have $3 processes, but had ${!processes}" >&2
    echo "bench: programs that ran (name:runs): ${!programs}" >&2
    exit 1
  fi
  if [ "$most" != "$3" ]; then
    notes+=("Some $4 runs had $most processes; programs that ran (name:runs): ${!programs}")
  fi
}
notes=()

mkdir -p "$out"
make_prefix "$out"
make_machine
# Wine starts its services with the first program of a session; they are left to settle before
# anything is timed. The session then lasts as long as programs keep coming.
"$wine64" "$(winpath "$downloads/noop.exe")" </dev/null
sleep 2

plan "$out/launch.plan" "$downloads/ZorvanBay.exe" "\"$(winpath "$downloads/ZorvanBay.exe")\""
plan "$out/noop.plan" "$downloads/noop.exe" "\"$(winpath "$downloads/noop.exe")\""
plan "$out/install.plan" "$downloads/ZorvanBaySetup.exe" \
  "\"$(winpath "$downloads/ZorvanBaySetup.exe")\""
copyTo="$(winpath "$runsDir")\{run}\Local\ZorvanBay.exe"
plan "$out/copy.plan" "$downloads/copyfile.exe" \
  "copyfile.exe \"$(winpath "$downloads/ZorvanBaySetup.exe")\" \"$copyTo\""

stopwatch
expect launch a 2 "launch (the launcher, the browser)"
if [[ " $launch_a_programs" == *" powershell.exe:"* ]]; then
  echo "bench: the launcher ran PowerShell, so it showed an error: $launch_a_programs" >&2
  exit 1
fi
expect launch b 1 "noop.exe"
expect install a 4 "install (the setup file, PowerShell, the installed copy, the browser)"
expect install b 1 "copyfile.exe"
installed="$runsDir/2-1/Local/Tarnwick Works/Zorvan Bay/ZorvanBay.exe"
if ! cmp -s "$installed" "$setup"; then
  echo "bench: the install runs left no copy of the setup file at $installed" >&2
  exit 1
fi

# The DLLs each program loads, from Wine's loader trace of one more launch run: what the launcher
# loads beyond noop.exe is start-up time of its own.
# loaded NAME: the system DLLs the process whose program file is NAME loaded, in order.
loaded() {
  local thread
  thread=$(grep -m1 -F "\\\\Downloads\\\\$1\" at" "$out/loaddll.log" | cut -d: -f1)
  [ -n "$thread" ] || return 0
  grep "^$thread:trace:loaddll:.* Loaded " "$out/loaddll.log" |
    sed -n 's/.*system32\\\\\([^"]*\)".*/\1/p' | awk '!seen[tolower($0)]++'
}
WINEDEBUG=+loaddll "$wine64" "$(winpath "$benchBuild/stopwatch.exe")" 1 0 \
  "$(winpath "$out/launch.plan")" "$(winpath "$out/noop.plan")" </dev/null >/dev/null \
  2>"$out/loaddll.log" || true
extraDlls=$(loaded ZorvanBay.exe | grep -vxFf <(loaded noop.exe) | tr '\n' ' ' || true)

# --- Report --------------------------------------------------------------------------------------

bytes() { stat -c %s "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }
line() { printf '  %-34s %11s %11s %11s   %s\n' "$@" | sed 's/ *$//'; }
# times NAME SIDE LABEL NOTE / ratio NAME: one row of the table.
times() {
  local median=${1}_${2}_median min=${1}_${2}_min max=${1}_${2}_max
  line "$3" "${!median} ms" "${!min} ms" "${!max} ms" "$4"
}
ratio() {
  local median=${1}_ratio_median min=${1}_ratio_min max=${1}_ratio_max
  line "  ratio per pair" "${!median}x" "${!min}x" "${!max}x"
}

echo "Zorvan Bay benchmark: $exe, $("$wine64" --version), $runs rounds of paired runs"
echo
echo "Size"
printf '  %-34s %11s bytes   %s\n' "ZorvanBay.exe" "$(bytes "$exe")" "$(subsystem "$exe")"
printf '  %-34s %11s bytes   %s\n' "noop.exe (the runtime alone)" \
  "$(bytes "$benchBuild/noop.exe")" "$(subsystem "$benchBuild/noop.exe")"
echo
echo "Imports of ZorvanBay.exe"
while read -r dll count names; do
  printf '  %s, %d functions:\n' "$dll" "$count"
  fold -s -w 96 <<<"$names" | sed 's/^ */    /; s/ *$//'
done < <(imports "$exe")
echo
echo "Time under Wine, from CreateProcess until every process of the run has ended"
line "" median min max processes
times launch a "ZorvanBay.exe, launch mode" "$launch_a_processes: it, the browser"
times launch b "noop.exe" "$launch_b_processes"
ratio launch
times install a "ZorvanBaySetup.exe, install mode" \
  "$install_a_processes: it, PowerShell, the copy, the browser"
times install b "copyfile.exe, copying the file" "$install_b_processes"
ratio install
echo
# Where the time goes: each process a run starts costs about one noop.exe start; what is left over
# is the program's own work.
awk -v start="$launch_b_median" -v launch="$launch_a_median" -v launchOwn="$launch_a_own" \
  -v install="$install_a_median" -v installOwn="$install_a_own" -v copy="$install_b_median" '
  BEGIN {
    print "Where the time goes (medians)"
    printf "  Starting a do-nothing program takes %.1f ms. ", start
    print "Beyond that much for each program started:"
    printf "  - launch, 2 programs: %.1f ms in all, %.1f ms more; ", launch, launch - 2 * start
    printf "ZorvanBay.exe ends after %.1f ms.\n", launchOwn
    printf "  - install, 4 programs: %.1f ms in all, %.1f ms more; ", install, install - 4 * start
    printf "ZorvanBaySetup.exe ends after\n    %.1f ms, PowerShell included. ", installOwn
    printf "Copying the file alone (copyfile.exe) takes %.1f ms.\n", copy
  }'
for note in "${notes[@]}"; do
  echo "  Note: $note" | fold -s -w 98 | sed '2,$s/^/    /'
done
if [ -n "$extraDlls" ]; then
  echo "  DLLs ZorvanBay.exe loads that noop.exe does not, each adding to its start-up:"
  fold -s -w 96 <<<"$extraDlls" | sed 's/^ */    /; s/ *$//'
fi
