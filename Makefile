# make        builds dist/: ZorvanBay.exe, ZorvanBaySetup.exe, THIRD-PARTY-NOTICES.txt, BUILDINFO.txt
#             and SHA256SUMS
# make run    builds and runs the launcher under Wine, saying what it did
# make test   builds everything and runs the unit and end-to-end tests
# make bench  builds and measures the release executable: size, imports, time under Wine
# make soak   builds as `make test` does, then runs the whole suite SOAK_RUNS times (default 5)
#             under load, reporting each test that failed and each rerun on Wine trouble
# make winbundle  builds the Windows test bundle, build/winbundle/: the Windows test programs, their
#             tools, a copy of dist/ and run-tests.cmd, to run natively on Windows
# make sign CERT=cert.pem KEY=key.pem [KEY_PASS_FILE=file] [TIMESTAMP_URL=url]
#             Authenticode-signs the files in dist/ as they are and rewrites dist/SHA256SUMS
# Each installs the Debian packages it needs first, and only those (scripts/install-deps.sh).
# GAME_URL=https://host/ sets the game's address.

GAME_URL ?= https://zorvanbay.pages.dev/
# The CMake builds run make inside make; their "Entering directory" lines only hide what matters.
MAKEFLAGS += --no-print-directory
WIN_BUILD := build/win
NATIVE_BUILD := build/native
WINTEST_BUILD := build/wintest
WINBUNDLE := build/winbundle
# What `win` builds: everything, or (WIN_TARGETS=ZorvanBay) the launcher alone.
WIN_TARGETS ?= all

# The release files' modification time, in seconds since 1970: by default the last commit's (in
# a git clone), so a rebuild of a commit gives the same files, dates included. The compiler and
# linker honour it too, though nothing in the executable depends on the time.
SOURCE_DATE_EPOCH ?= $(shell [ -e .git ] && git log -1 --format=%ct 2>/dev/null)
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
else
unexport SOURCE_DATE_EPOCH
# An empty value given on the command line would still reach the CMake builds' makes through
# MAKEFLAGS, and from them the compiler, which refuses an empty SOURCE_DATE_EPOCH.
MAKEOVERRIDES := $(filter-out SOURCE_DATE_EPOCH=%,$(MAKEOVERRIDES))
endif

.PHONY: all deps-build deps-run deps-fuzz deps-sign deps-test win wintest winbundle native test run \
  fuzz bench sign clean soak

all: dist/SHA256SUMS

deps-build deps-run deps-fuzz deps-sign deps-test: deps-%:
	@scripts/install-deps.sh $*

# The toolchain file comes through the environment: CMake reads it only when it makes the build
# folder, and -DCMAKE_TOOLCHAIN_FILE on later runs would warn that it went unused.
win: deps-build
	@CMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64.cmake) cmake -S . -B $(WIN_BUILD) \
	  -DCMAKE_BUILD_TYPE=Release -DGAME_URL='$(GAME_URL)' >/dev/null
	@cmake --build $(WIN_BUILD) -j2 --target $(WIN_TARGETS)

# Beside the executables: the notices of the code linked into them, decided from the link's map,
# and the record of how they were built.
dist/ZorvanBaySetup.exe: win
	@mkdir -p dist
	@cp $(WIN_BUILD)/ZorvanBay.exe dist/ZorvanBay.exe
	@cp dist/ZorvanBay.exe dist/ZorvanBaySetup.exe
	@scripts/notices.sh $(WIN_BUILD)/ZorvanBay.map dist/THIRD-PARTY-NOTICES.txt
	@scripts/buildinfo.sh . $(WIN_BUILD) dist
	@echo "Built dist/ZorvanBay.exe and dist/ZorvanBaySetup.exe, with THIRD-PARTY-NOTICES.txt and BUILDINFO.txt"

dist/SHA256SUMS: dist/ZorvanBaySetup.exe
	@scripts/checksums.sh dist

# The Windows test programs, with GoogleTest built for Windows, in a build of their own: the
# release build neither includes nor needs them. The native build's CTest runs them under Wine.
wintest: deps-test
	@CMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64.cmake) cmake -S . -B $(WINTEST_BUILD) \
	  -DZB_WINDOWS_TESTS=ON -DGAME_URL='$(GAME_URL)' >/dev/null
	@cmake --build $(WINTEST_BUILD) -j2

# The Windows test bundle: the Windows test programs, the tools they run, a copy of dist/ and
# run-tests.cmd, in one folder to copy to a Windows machine (scripts/winbundle.sh).
winbundle: all wintest
	@scripts/winbundle.sh $(WIN_BUILD) $(WINTEST_BUILD) dist $(WINBUNDLE)

native: deps-test wintest
	@cmake -S . -B $(NATIVE_BUILD) -DGAME_URL='$(GAME_URL)' \
	  -DWIN_BUILD_DIR=$(abspath $(WIN_BUILD)) -DWINTEST_BUILD_DIR=$(abspath $(WINTEST_BUILD)) \
	  -DWINBUNDLE_DIR=$(abspath $(WINBUNDLE)) -DDIST_DIR=$(abspath dist) >/dev/null
	@cmake --build $(NATIVE_BUILD) -j2

test: all native winbundle
	@cd $(NATIVE_BUILD) && ctest --output-on-failure -j2

# The whole suite SOAK_RUNS times beside two busy processes: every test that failed in any run,
# with its output, and every rerun on Wine trouble (scripts/soak.sh, docs/reliable-tests.md).
SOAK_RUNS ?= 5
soak: all native winbundle
	@scripts/soak.sh $(NATIVE_BUILD) $(SOAK_RUNS)

run: deps-run all
	@scripts/run.sh

# Fuzzes the quoting and path code natively with libFuzzer, FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz: deps-fuzz
	@scripts/fuzz.sh $(FUZZ_SECONDS)

# BENCH_RUNS=n sets the number of rounds of paired runs (default 100).
bench: deps-run all
	@scripts/bench.sh

# Signs what is in dist/ now; it builds nothing, so an earlier `make GAME_URL=...` stays as built.
# The key's password comes from KEY_PASS_FILE or the environment variable SIGN_KEY_PASSWORD.
sign: deps-sign
	@KEY_PASS_FILE='$(KEY_PASS_FILE)' TIMESTAMP_URL='$(TIMESTAMP_URL)' \
	  scripts/sign.sh '$(CERT)' '$(KEY)' dist

clean:
	rm -rf build dist
