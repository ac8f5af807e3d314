#!/usr/bin/env bash
# Usage: tests/docs/check-docs.sh ROOT [TESTS]
# Checks the project's Markdown files in ROOT against the project itself, so the map stays true:
#   - every relative link in every Markdown file (tracked by git where ROOT is a git checkout)
#     leads to a file or folder that exists, and a "#heading" part of a link to a Markdown file
#     to one of its headings;
#   - every path of the project a Markdown file names ("tests/e2e/harness.h", in a code span or
#     not) is a file or folder that exists, and every make target it names ("`make fuzz`") is one
#     the Makefile has (below: what counts as either);
#   - every command `make help` lists is named in README.md, in backticks ("`make fuzz`"), and so
#     is one of the Makefile's targets;
#   - every file of src/ is placed in ARCHITECTURE.md's code map: named as `src/NAME`, in
#     backticks, between the "## Code map" heading and the next "## " heading;
#   - with TESTS (a CTest build folder, whose `ctest -N` lists its tests, or a file of test names,
#     one a line): every test a Markdown file cites, in a code span of its own, is one that exists.
#     A citation is a CTest name ("e2e.Launch.NothingToStartShowsTheMessageBox",
#     "release.executable"), a GoogleTest name without its layer's prefix ("Install/Profiles.X"),
#     either with "*" for any text ("e2e.Lines/RandomStarts.*"), or "..." and the end of a name
#     ("...check_sees_a_throw"). Besides the build's tests, a name that ROOT's CMake files give
#     literally to add_test(NAME ...) or skip_without_dotnet(...) exists (a test some builds
#     have, as one without the .NET SDK).
# Links inside code spans and fenced code blocks are text, not links. Prints one line for each
# problem and fails when there is any. Registered as a CTest test, and shown failing on each kind
# of problem by tests/docs/check_docs_test.sh.
set -euo pipefail

root=${1:?usage: $0 ROOT [TESTS]}
tests=${2:-}
# The test names, read before the folder changes.
names=
if [ -d "$tests" ]; then
  names=$(cd "$tests" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')
  [ -n "$names" ] || { echo "check-docs: ctest -N in $tests lists no test" >&2; exit 1; }
elif [ -n "$tests" ]; then
  names=$(cat "$tests")
fi
cd "$root"
problems=0
problem() {
  echo "check-docs: $*" >&2
  problems=$((problems + 1))
}

# The files to read: in a git checkout, the tracked ones and the new ones git does not ignore
# (so build/ and dist/ never count, and a file not yet added does); else every file under ROOT but
# those two folders.
tracked() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
    [ "$(git rev-parse --show-toplevel)" = "$(pwd -P)" ]; then
    git ls-files --cached --others --exclude-standard -- "$@" | sort -u
  else
    local pattern
    for pattern in "$@"; do
      find . -path ./build -prune -o -path ./dist -prune -o -path ./.git -prune -o \
        -type f -path "./$pattern" -print | sed 's|^\./||'
    done | sort -u
  fi
}

# links FILE: the target of each inline link ("[text](target)", images too) and each reference
# definition ("[name]: target") in FILE, one a line, with code spans and fenced blocks left out.
links() {
  awk '
    /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
    fenced { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      if (match(line, /^[ \t]*\[[^]]+\]:[ \t]*[^ \t]+/)) {
        definition = substr(line, RSTART, RLENGTH)
        sub(/^[ \t]*\[[^]]+\]:[ \t]*/, "", definition)
        print definition
      }
      while (match(line, /\]\([^)]*\)/)) {
        target = substr(line, RSTART + 2, RLENGTH - 3)
        line = substr(line, RSTART + RLENGTH)
        sub(/^[ \t]+/, "", target)
        sub(/[ \t].*$/, "", target)  # a title after the address
        gsub(/^<|>$/, "", target)
        if (target != "") print target
      }
    }' "$1"
}

# anchors FILE: the anchor of each heading in FILE, one a line, as GitHub makes them: the text
# lower-cased, each space a hyphen, every character but letters, digits, "-" and "_" dropped
# (the headings here are ASCII). A repeated heading's "-1", "-2" are not made.
anchors() {
  awk '
    /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
    !fenced && /^#+[ \t]/ {
      text = $0
      sub(/^#+[ \t]+/, "", text)
      sub(/[ \t]+#*[ \t]*$/, "", text)
      text = tolower(text)
      gsub(/[^a-z0-9 _-]/, "", text)
      gsub(/ /, "-", text)
      print text
    }' "$1"
}

mapfile -t markdown < <(tracked '*.md')
[ "${#markdown[@]}" -gt 0 ] || problem "no Markdown files in $root"
for file in "${markdown[@]}"; do
  [ -f "$file" ] || continue  # tracked, but deleted in the working tree
  folder=$(dirname "$file")
  while IFS= read -r target; do
    case $target in
    [a-zA-Z]*:*) continue ;;  # an address with a scheme: https:, mailto:
    esac
    path=${target%%#*}
    path=${path%%\?*}
    case $path in
    '') resolved=$file ;;  # a heading of the same file
    /*) resolved=.$path ;;
    *) resolved=$folder/$path ;;
    esac
    resolved=${resolved#./}
    if [ ! -e "$resolved" ]; then
      problem "$file: broken link $target"
    elif [ "$target" != "${target#*#}" ] && [[ $resolved == *.md ]] &&
      ! grep -qxF -- "${target#*#}" <<<"$(anchors "$resolved")"; then
      problem "$file: broken link $target: no such heading in $resolved"
    fi
  done < <(links "$file")
done

# The commands: each `make help` line that begins with "make", up to the first two spaces in a
# row; its name is "make" and the first word after it that sets no variable.
[ -f README.md ] || problem "no README.md"
if help=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C "$root" help 2>&1); then
  commands=0
  while IFS= read -r line; do
    case $line in make | "make "*) ;; *) continue ;; esac
    commands=$((commands + 1))
    read -r _ word _ <<<"${line%%  *}"
    case $word in
    '' | *=*) name='make' ;;
    *) name="make $word" ;;
    esac
    # "`make`" alone for the bare command, else "`make NAME`" or "`make NAME ...`".
    if [ "$name" = make ]; then found=(-e '`make`'); else found=(-e "\`$name\`" -e "\`$name "); fi
    grep -qF "${found[@]}" README.md 2>/dev/null ||
      problem "README.md does not name \`$name\`, which make help lists"
  done <<<"$help"
  [ "$commands" -gt 0 ] || problem "make help lists no command: $help"
else
  problem "make help failed: $help"
fi

# The code map: the section of ARCHITECTURE.md from "## Code map" to the next "## " heading.
if [ -f ARCHITECTURE.md ]; then
  map=$(awk '/^## / { inside = ($0 ~ /^## Code map[ \t]*$/) } inside' ARCHITECTURE.md)
  [ -n "$map" ] || problem "ARCHITECTURE.md has no \"## Code map\" section"
  mapfile -t sources < <(tracked 'src/*')
  [ "${#sources[@]}" -gt 0 ] || problem "no files in src/"
  for source in "${sources[@]}"; do
    [ -f "$source" ] || continue
    grep -qF -- "\`$source\`" <<<"$map" || problem "$source is not in ARCHITECTURE.md's code map"
  done
else
  problem "no ARCHITECTURE.md"
fi

# The paths and make targets the Markdown files name. A path is a word of the text (prose, code
# span or code block) that begins with a folder at the top of the project, such as
# "tests/e2e/harness.h" or "docs/": it must be a file or folder of the project. The top folders are
# those the project has, and those of the layout below even where one is gone. A "*" in a path is
# any text, which must match some file; an upper-case word ("src/NAME") or one holding "<" stands
# for a name, and only the folder before it must exist. What the build makes (build/, dist/) is no
# folder of the project, and addresses ("https://host/docs/..."), link targets (checked above),
# Windows paths ("%LOCALAPPDATA%\..."), absolute paths ("/src/..."), paths after a variable
# ("$root/src/...") and paths with a folder before them ("build/win/tests/tools") are not paths
# of the project either. A code span that is a file's name alone, with the extension of a source
# file or script ("`harness.h`", "`check-docs.sh`"), is the name of some file of the project (a
# system's header is written "`<windows.h>`"). A make target is each word after "make" in a code
# span or a code block line ("`make all native`", "make test GAME_URL=..."), but for variable
# settings, options and names in upper case: it must be one the Makefile has. CHANGELOG.md is read
# up to its first release: a released entry tells what was so at its release.
layout_folders=(.github bench cmake docs scripts src tests)
# named FILE: "path<TAB>P" for each path, "file<TAB>N" for each file's name alone and
# "make<TAB>C" for each make command, one a line.
named() {
  awk '
    FILENAME ~ /(^|\/)CHANGELOG\.md$/ && /^## \[/ && !/^## \[Unreleased\]/ { exit }
    /^[ \t]*(```|~~~)/ { fenced = !fenced; blank = 0; next }
    {
      line = $0
      indented = !fenced && line ~ /^(    |\t)/ && (blank || indented)
      blank = line ~ /^[ \t]*$/
      # The commands: code spans, and code block lines, split at "&&" and ";".
      commands = ""
      if (fenced || indented) commands = line
      else {
        rest = line
        while (match(rest, /`[^`]+`/)) {
          span = substr(rest, RSTART + 1, RLENGTH - 2)
          rest = substr(rest, RSTART + RLENGTH)
          commands = commands "\n" span
          if (span ~ /^[A-Za-z0-9_.-]+\.(sh|py|cpp|h|cjs|cmake|cmd|cs|csproj)$/) print "file\t" span
        }
      }
      gsub(/&&|;/, "\n", commands)
      n = split(commands, command, "\n")
      for (i = 1; i <= n; i++) {
        c = command[i]
        sub(/^[ \t]*([A-Za-z_][A-Za-z0-9_]*=[^ \t]*[ \t]+)*/, "", c)
        if (c ~ /^make([ \t]|$)/) print "make\t" c
      }
      # The paths: every word with a "/" (from its start: not after a letter, a digit, a ".", a
      # "/", a "\\" or a variable), but in link targets.
      gsub(/\]\([^)]*\)/, "]", line)
      sub(/^[ \t]*\[[^]]+\]:[ \t]*[^ \t]+/, "", line)
      while (match(line, /[.]?[A-Za-z0-9_-]+\/[A-Za-z0-9_.*<>\/+-]*/)) {
        word = substr(line, RSTART, RLENGTH)
        before = RSTART > 1 ? substr(line, RSTART - 1, 1) : ""
        line = substr(line, RSTART + RLENGTH)
        if (before ~ /[A-Za-z0-9_.$\/\\-]/) continue
        sub(/[.,:;]+$/, "", word)
        print "path\t" word
      }
    }' "$1" | LC_ALL=C sort -u
}
# The project's files and every folder that holds one, each by its path; each file by its name.
declare -A in_project=() name_in_project=() top_folder=()
mapfile -t project_files < <(tracked '*')
for path in "${project_files[@]}"; do
  name_in_project[${path##*/}]=1
  [ "$path" = "${path%%/*}" ] || top_folder[${path%%/*}]=1
  while [ -z "${in_project[$path]:-}" ]; do
    in_project[$path]=1
    [ "$path" != "${path%/*}" ] || break
    path=${path%/*}
  done
done
# The Makefile's targets, from its database as make prints it (-q: running nothing, whose status
# says only whether the default goal is up to date); none when there is no Makefile.
targets=$({ env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$root" -pRrq 2>/dev/null || true; } |
  awk '
    /^# Not a target:/ { skip = 1; next }
    /^[^#.\t%$ ][^:=]*:([^=]|$)/ && !skip { sub(/:.*/, ""); print }
    { skip = 0 }' | tr ' ' '\n' | sed '/^$/d' | LC_ALL=C sort -u)
# make_targets COMMAND: the targets "make ..." names, one a line.
make_targets() {
  local word
  for word in $1; do
    case $word in
    make) ;;
    '#'* | '>'* | '|'* | '\') break ;;
    -* | *=* | ... | *[A-Z]* | *'<'*) ;;
    *) echo "$word" ;;
    esac
  done
}
for folder in "${layout_folders[@]}"; do top_folder[$folder]=1; done
for file in "${markdown[@]}"; do
  [ -f "$file" ] || continue
  while IFS=$'\t' read -r kind text; do
    if [ "$kind" = file ]; then
      [ -n "${name_in_project[$text]:-}" ] ||
        problem "$file: names $text, which no file of the project is"
      continue
    elif [ "$kind" = make ]; then
      mapfile -t named_targets < <(set -f && make_targets "$text")
      for target in "${named_targets[@]}"; do
        grep -qxF -- "$target" <<<"$targets" ||
          problem "$file: names \`make $target\`, but the Makefile has no target $target"
      done
      continue
    fi
    [ -n "${top_folder[${text%%/*}]:-}" ] || continue
    path=${text%/}
    exists=
    if [[ $path == *'*'* ]]; then
      for candidate in "${!in_project[@]}"; do
        # shellcheck disable=SC2053  # the path's "*" matches as a pattern
        if [[ $candidate == $path ]]; then exists=1 && break; fi
      done
    else
      # Up to a placeholder: a word in upper case (a letter, then capitals, digits, "_") or one
      # holding "<".
      prefix=
      IFS=/ read -ra parts <<<"$path"
      for part in "${parts[@]}"; do
        [[ $part =~ ^[A-Z][A-Z0-9_]+$ || $part == *'<'* ]] && break
        prefix+=${prefix:+/}$part
      done
      [ -z "${in_project[$prefix]:-}" ] || exists=1
    fi
    [ -n "$exists" ] || problem "$file: names $text, which is not in the project"
  done < <(named "$file")
done

# The tests the Markdown files cite: each code span that is all of a test's name, in one of the
# forms above. A lower-case first part before a "." is a layer's prefix only where some test's
# name begins with it, so a file name such as `records.sample` is no citation; a GoogleTest name
# has an upper-case (or "*") suite and test, so `harness.*` is none either; and a span ending in a
# file's extension (`powershell.exe`) names a file.
# citations FILE: "<span>" for each such code span outside fenced blocks, one a line.
citations() {
  awk -v layers="$1" '
    BEGIN { n = split(layers, list, " "); for (i = 1; i <= n; i++) layer[list[i]] = 1 }
    /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
    fenced { next }
    {
      line = $0
      while (match(line, /`[^`]+`/)) {
        span = substr(line, RSTART + 1, RLENGTH - 2)
        line = substr(line, RSTART + RLENGTH)
        if (span ~ /\.(exe|dll|sample|txt|md|sh|cpp|h|cmake|json|xml|log|map|cer|pem|lnk|ps1|cmd|cs|csproj|so)$/)
          continue
        name = span
        sub(/^\.\.\./, "", name)
        if (name != span && name ~ /^[A-Za-z0-9_*\/.]+$/) { print span; continue }
        first = name
        sub(/\..*/, "", first)
        if (first != name && first in layer && name ~ /^[a-z0-9_]+\.[A-Za-z0-9_*\/.:-]+$/) {
          print span
        } else if (name ~ /^([A-Za-z0-9_*]+\/)?[A-Z*][A-Za-z0-9_*]*\.[A-Z*][A-Za-z0-9_*]*(\/[A-Za-z0-9_*]+)?$/) {
          print span
        }
      }
    }' "$2"
}
if [ -n "$tests" ]; then
  mapfile -t cmake_files < <(tracked '*CMakeLists.txt' '*.cmake')
  literal=$(for file in "${cmake_files[@]}"; do
    [ -f "$file" ] && sed -nE 's/.*(add_test\(NAME|skip_without_dotnet\()[[:space:]]*([^[:space:]$)"]+).*/\2/p' "$file"
  done)
  names=$(printf '%s\n%s\n' "$names" "$literal" | sed '/^$/d' | LC_ALL=C sort -u)
  layers=$(sed -n 's/^\([a-z0-9_]*\)\..*/\1/p' <<<"$names" | sort -u | tr '\n' ' ')
  for file in "${markdown[@]}"; do
    [ -f "$file" ] || continue
    while IFS= read -r cited; do
      # The citation as an extended regular expression: "*" any text, every other character
      # itself; "..." any beginning; else the name whole, with or without a layer's prefix.
      pattern=$(sed 's/[][\.^$+?(){}|\\]/\\&/g; s/\*/.*/g' <<<"${cited#...}")
      if [ "$cited" != "${cited#...}" ]; then
        pattern="^.*$pattern\$"
      else
        pattern="^([a-z0-9_]+\\.)?$pattern\$"
      fi
      grep -qE -- "$pattern" <<<"$names" || problem "$file: cites the test $cited, which no test is"
    done < <(citations "$layers" "$file")
  done
fi

if [ "$problems" -gt 0 ]; then
  echo "check-docs: $problems problem(s) in the Markdown files of $root" >&2
  exit 1
fi
summary="check-docs: ${#markdown[@]} Markdown files: every relative link leads somewhere, every"
summary+=" path and make target named exists, README.md names every command of make help, the code"
summary+=" map places every file of src/"
[ -z "$tests" ] || summary+=", every test cited is one"
echo "$summary"
