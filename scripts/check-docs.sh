#!/usr/bin/env bash
# Usage: scripts/check-docs.sh ROOT
# Checks the project's Markdown files in ROOT against the project itself, so the map stays true:
#   - every relative link in every Markdown file (tracked by git where ROOT is a git checkout)
#     leads to a file or folder that exists, and a "#heading" part of a link to a Markdown file
#     to one of its headings;
#   - every command `make help` lists is named in README.md, in backticks ("`make fuzz`");
#   - every file of src/ is placed in ARCHITECTURE.md's code map: named as `src/NAME`, in
#     backticks, between the "## Code map" heading and the next "## " heading.
# Links inside code spans and fenced code blocks are text, not links. Prints one line for each
# problem and fails when there is any. Registered as a CTest test, and shown failing on each kind
# of problem by tests/docs/check_docs_test.sh.
set -euo pipefail

root=${1:?usage: $0 ROOT}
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
      ! anchors "$resolved" | grep -qxF -- "${target#*#}"; then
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
    '' | *=*) name=make ;;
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

if [ "$problems" -gt 0 ]; then
  echo "check-docs: $problems problem(s) in the Markdown files of $root" >&2
  exit 1
fi
echo "check-docs: ${#markdown[@]} Markdown files: every relative link leads somewhere," \
  "README.md names every command of make help, the code map places every file of src/"
