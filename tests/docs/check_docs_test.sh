#!/usr/bin/env bash
# Usage: tests/docs/check_docs_test.sh CHECK_DOCS
# tests/docs/check-docs.sh (CHECK_DOCS) on a small project made here: it passes as made, where links
# sit in a subfolder, carry a heading or a title, and broken ones sit only in code, where the paths
# and make targets it names exist and what only looks like a path is passed over, and with build
# output beside it, in a git checkout or not, with its list of tests; and each break below makes it
# fail, naming the problem in one line. Registered as a CTest test.
set -euo pipefail

check=${1:?usage: $0 CHECK_DOCS}
# shellcheck source=tests/common/expect.sh
source "$(dirname "$0")/../common/expect.sh"
expect_work

# make_project DIR: the small project, every link leading somewhere, every command and source
# file placed, every path and make target it names there.
make_project() {
  mkdir -p "$1/src" "$1/docs" "$1/scripts/dev"
  cat >"$1/Makefile" <<'EOF'
## make                builds it
## make run            runs it
## make sign CERT=c.pem KEY=k.pem  signs it
## make fuzz           fuzzes it
## A note that names no command.
all run sign fuzz native:
help:
	@sed -n 's/^## //p' Makefile
EOF
  cat >"$1/README.md" <<'EOF'
# Project

`make` builds, `make run` runs, `make sign CERT=c.pem KEY=k.pem` signs, `make fuzz` fuzzes.
See [the guide](docs/guide.md#start), [its short path](docs/guide.md#the-distributors-short-path),
[the map](ARCHITECTURE.md "the map") and
[the sources](src/). Not links: `[x](missing.md)`, https://example.com,
[the site](https://example.com/).
Tests: `e2e.Lines/RandomStarts.*`, `Install/Profiles.*/Polish`, `Launch.OpensTheGame` (an e2e
test, named without its layer), `release.executable`, `...sees_a_throw`, `unit.needs_dotnet` (a
test only a build without .NET has). Not tests: `harness.*`, `records.sample`, `unit.exe`,
`System.IO.File`.

Paths: `scripts/dev/run.sh` runs it, from scripts/dev/ (its notes in docs/notes.txt, the scripts
`scripts/*/*.sh`, a new one in `scripts/dev/NAME` or `scripts/<role>/`); `main.cpp` by name;
`tests/unit/a_test.cpp`. Not the project's: `build/win/src/gone.cpp` and `dist/gone.exe` (build
output), `%LOCALAPPDATA%\Zorvan Bay\src\gone.cpp`, https://example.com/src/gone.cpp,
`/src/gone`, `$root/src/gone`, `Install/Profiles.*`, `owner/name@v1`, and/or, `gone.exe`.
Commands: `make all native`, `TEST_JOBS=4 make run`, `cd build && make fuzz`, `make NAME`,
`make ...`.

    make sign CERT=c.pem \
      KEY=k.pem  # make gone, in a comment

```
[in a fenced block](missing-too.md) `Suite.NotATestHere`
make run >log
```
EOF
  cat >"$1/CHANGELOG.md" <<'EOF'
# Changelog

## [Unreleased]

- `make fuzz` fuzzes.

## [1.0.0] - 2027-01-02

- `make old` ran `scripts/old.sh`, which is gone since.
EOF
  cat >"$1/ARCHITECTURE.md" <<'EOF'
# Architecture

## Code map

- `src/main.cpp`: the entry point.
- `src/core.h`: the core. Back to the [README](README.md); on to the [invariants](#invariants).

## Invariants
EOF
  cat >"$1/docs/guide.md" <<'EOF'
# Guide

## Start

## The distributor's `short` path

Up: [README](../README.md), [code map][map].

[map]: ../ARCHITECTURE.md#code-map
EOF
  printf '%s\n' 'skip_without_dotnet(unit.needs_dotnet "the tests")' >"$1/CMakeLists.txt"
  touch "$1/src/main.cpp" "$1/src/core.h" "$1/scripts/dev/run.sh" "$1/docs/notes.txt"
  mkdir -p "$1/tests/unit" && touch "$1/tests/unit/a_test.cpp"
}

# The project's tests, as `ctest -N` in its build folder would list them.
tests=$work/tests.txt
cat >"$tests" <<'EOF'
e2e.Lines/RandomStarts.EndWell/0
e2e.Install/Profiles.InstallSavesAShortcut/Polish
e2e.Launch.OpensTheGame
release.executable
release.no_exceptions.check_sees_a_throw
records.reader
unit.core
EOF

# Each case: its name, the break (run in the project's folder), and the line the check must print.
cases=(
  "intact" ":" ""
  "broken link" "sed -i 's|docs/guide.md#start|docs/gide.md#start|' README.md"
  "check-docs: README.md: broken link docs/gide.md#start"
  "broken link in a subfolder" "sed -i 's|\.\./README.md|README.md|' docs/guide.md"
  "check-docs: docs/guide.md: broken link README.md"
  "broken reference definition" "sed -i 's|^\[map\]: \.\./|[map]: |' docs/guide.md"
  "check-docs: docs/guide.md: broken link ARCHITECTURE.md#code-map"
  "heading renamed" "sed -i 's|^## Start|## Begin|' docs/guide.md"
  "check-docs: README.md: broken link docs/guide.md#start: no such heading in docs/guide.md"
  "heading of the same file" "sed -i 's|(#invariants)|(#invariant)|' ARCHITECTURE.md"
  "check-docs: ARCHITECTURE.md: broken link #invariant: no such heading in ARCHITECTURE.md"
  "command missing from README" "sed -i 's|, \`make fuzz\` fuzzes||' README.md"
  "check-docs: README.md does not name \`make fuzz\`, which make help lists"
  "command with arguments missing"
  "sed -i 's|\`make sign CERT=c.pem KEY=k.pem\` signs, ||' README.md"
  "check-docs: README.md does not name \`make sign\`, which make help lists"
  "plain make missing" "sed -i 's|^\`make\` builds, ||' README.md"
  "check-docs: README.md does not name \`make\`, which make help lists"
  "unmapped source file" "touch src/new.cpp"
  "check-docs: src/new.cpp is not in ARCHITECTURE.md's code map"
  "source named outside the code map only"
  "touch src/other.cpp && echo 'Named here: \`src/other.cpp\`.' >>ARCHITECTURE.md"
  "check-docs: src/other.cpp is not in ARCHITECTURE.md's code map"
  "a git checkout: a new source file not yet added"
  "printf '/build/\\n' >.gitignore && git init -q && git add -A && touch src/new.cpp"
  "check-docs: src/new.cpp is not in ARCHITECTURE.md's code map"
  "a git checkout: build output is passed over"
  "printf '/build/\\n' >.gitignore && git init -q && git add -A && mkdir build &&
   echo '[x](nowhere.md)' >build/notes.md" ""
  "no git: build output is passed over" "mkdir -p build/src && echo '[x](nowhere.md)' >build/a.md" ""
  "cited test renamed" "sed -i 's|RandomStarts|RandomStart|' README.md"
  "check-docs: README.md: cites the test e2e.Lines/RandomStart.*, which no test is"
  "cited case with no test" "sed -i 's|\*/Polish\`|*/Czech\`|' README.md"
  "check-docs: README.md: cites the test Install/Profiles.*/Czech, which no test is"
  "cited test in a subfolder's file" "echo 'See \`e2e.Launch.OpensTheGames\`.' >>docs/guide.md"
  "check-docs: docs/guide.md: cites the test e2e.Launch.OpensTheGames, which no test is"
  "cited test of a layer" "sed -i 's|release.executable|release.executables|' README.md"
  "check-docs: README.md: cites the test release.executables, which no test is"
  "cited end of a name" "sed -i 's|sees_a_throw|sees_a_throws|' README.md"
  "check-docs: README.md: cites the test ...sees_a_throws, which no test is"
  "a test some builds have, gone from CMake" "rm CMakeLists.txt"
  "check-docs: README.md: cites the test unit.needs_dotnet, which no test is"
  "path in a code span moved" "mv scripts/dev/run.sh scripts/dev/start.sh"
  "check-docs: README.md: names scripts/dev/run.sh, which is not in the project"
  "path in prose gone" "rm docs/notes.txt"
  "check-docs: README.md: names docs/notes.txt, which is not in the project"
  "folder named with a \"/\" gone" "sed -i 's|from scripts/dev/|from scripts/tools/|' README.md"
  "check-docs: README.md: names scripts/tools/, which is not in the project"
  "a top folder of the layout gone" "rm -r tests"
  "check-docs: README.md: names tests/unit/a_test.cpp, which is not in the project"
  "path in a subfolder's file" "echo 'See src/gone.cpp.' >>docs/guide.md"
  "check-docs: docs/guide.md: names src/gone.cpp, which is not in the project"
  "path in a code block" "printf '\n    cat src/gone.h\n' >>ARCHITECTURE.md"
  "check-docs: ARCHITECTURE.md: names src/gone.h, which is not in the project"
  "pattern that matches nothing" "sed -i 's|scripts/\*/\*.sh|scripts/*/*.py|' README.md"
  "check-docs: README.md: names scripts/*/*.py, which is not in the project"
  "folder before a placeholder gone" "sed -i 's|scripts/dev/NAME|scripts/tools/NAME|' README.md"
  "check-docs: README.md: names scripts/tools/NAME, which is not in the project"
  "file named alone, renamed"
  "mv src/main.cpp src/start.cpp && sed -i 's|src/main|src/start|' ARCHITECTURE.md"
  "check-docs: README.md: names main.cpp, which no file of the project is"
  "path in the changelog's unreleased entry"
  "sed -i 's|^- \`make fuzz\` fuzzes.|- \`scripts/old.sh\`|' CHANGELOG.md"
  "check-docs: CHANGELOG.md: names scripts/old.sh, which is not in the project"
  "make target in a code span" "sed -i 's|make all native|make all natives|' README.md"
  "check-docs: README.md: names \`make natives\`, but the Makefile has no target natives"
  "make target after a variable" "sed -i 's|=4 make run|=4 make runs|' README.md"
  "check-docs: README.md: names \`make runs\`, but the Makefile has no target runs"
  "make target after &&" "sed -i 's|&& make fuzz|\\&\\& make fuzzing|' README.md"
  "check-docs: README.md: names \`make fuzzing\`, but the Makefile has no target fuzzing"
  "make target in a code block" "sed -i 's|^    make sign CERT|    make sig CERT|' README.md"
  "check-docs: README.md: names \`make sig\`, but the Makefile has no target sig"
  "make target in a fenced block" "sed -i 's|^make run >log|make rn >log|' README.md"
  "check-docs: README.md: names \`make rn\`, but the Makefile has no target rn"
)

# The intact project passes; a break fails the check with that line and the summary alone among
# check-docs' lines.
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  name=${cases[i]} change=${cases[i + 1]} expected=${cases[i + 2]}
  project="$work/$i"
  make_project "$project"
  (cd "$project" && eval "$change")
  status=1
  [ -n "$expected" ] || status=0
  expect -x -F --lines '^check-docs: ' 2 "$name" "$status" "$expected" \
    bash "$check" "$project" "$tests"
done
expect_done "check-docs.sh passes the intact project and fails on each break"
