# The commands, one line each: `make help` prints the lines that begin with "## ". A new command
# adds its line here.
## make                builds dist/: the two executables, notices, BUILDINFO.txt, SBOM, SHA256SUMS
## make run            builds, runs it under Wine on a pretend machine made afresh, says what it did
## make test           builds everything and runs every test layer once (CTest, in build/native)
## make native         builds the tests of build/native/ and the Windows test programs; runs nothing
## make bench          builds and measures the release executable: size, imports, time under Wine
## make soak           runs the whole suite SOAK_RUNS (5) times beside SOAK_BUSY (2) busy processes
## make fuzz           fuzzes the quoting and path code with libFuzzer, FUZZ_SECONDS (60) per target
## make winbundle      builds build/winbundle/, the test bundle to run natively on Windows 10 or 11
## make wintest        a step of native and winbundle: builds the Windows test programs alone
## make sign CERT=cert.pem KEY=key.pem  Authenticode-signs dist/ as it is (KEY a file or a pkcs11: URI)
## make verify-release SETUP=file BUILDINFO=file [SIGNERS=file] [SUMS=file]  checks a published file's shape, signer, time stamp, sums
## make test-debian    runs make test in a clean Debian DEBIAN (12 or 13; default: the other one)
## make clean          removes build/ and dist/
## make help           lists these commands
# Each installs the Debian packages it needs first, and only those (scripts/dev/install-deps.sh).
# GAME_URL=https://host/ sets the game's address; MANUFACTURER="Name", MANUFACTURER_URL=https://...
# and SECURITY_CONTACT=mailto:... (or https://...) the maker and contact a release names.
# `make sign` also takes KEY_PASS_FILE=file, TIMESTAMP_URL=url (or NO_TIMESTAMP=1 to sign without
# a time stamp, on purpose) and, with KEY='pkcs11:...', PKCS11_MODULE=lib.so (docs/signing.md);
# `make verify-release` also takes ALLOW_NO_TIMESTAMP=1, CAFILE=file, TSA_CAFILE=file and, for
# tests, OSSLSIGNCODE=program (named in the verdict; by default Debian's package if it is 2.13 or
# later, else one built from Debian's pinned source and checked against its recorded sum before
# each use: scripts/release/verifier.sh); SIGNERS defaults to release-signers.txt.
# `make test` and `make soak` run as many tests at once as the machine's cores and memory allow;
# TEST_JOBS=n sets it.

# as_given TARGETS,NAMES: for TARGETS (and what they make first), the settings NAMES reach the
# recipe through the environment, as given: make expands nothing in them ($(value ...)) and no
# shell reads them as code, whatever quotes, $, ` or newlines they hold. The recipe says "$$NAME".
as_given = $(foreach name,$(2),$(eval $(1): override export $(name) := $$(value $(name))))

GAME_URL ?= https://zorvanbay.pages.dev/
# cmake/GameUrl.cmake refuses a bad address; the shell that runs cmake must not read it first.
$(call as_given,win wintest native,GAME_URL)
# The maker who publishes the build and where security reports go, for BUILDINFO.txt and the SBOM
# (docs/distributing.md); all three or none, checked before anything is built
# (scripts/release/maker.sh). As given, as GAME_URL: no quote in them can end a shell word, and
# make expands no $ in them.
$(call as_given,win dist/ZorvanBaySetup.exe,MANUFACTURER MANUFACTURER_URL SECURITY_CONTACT)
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

.PHONY: all deps-build deps-run deps-fuzz deps-sign deps-verify deps-test deps-chroot \
  test-debian win wintest winbundle native test run fuzz bench sign verify-release clean soak

all: dist/SHA256SUMS

deps-build deps-run deps-fuzz deps-sign deps-verify deps-test deps-chroot: deps-%:
	@scripts/dev/install-deps.sh $*

# The toolchain file comes through the environment: CMake reads it only when it makes the build
# folder, and -DCMAKE_TOOLCHAIN_FILE on later runs would warn that it went unused.
win: deps-build
	@scripts/release/maker.sh
	@CMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64.cmake) cmake -S . -B $(WIN_BUILD) \
	  -DCMAKE_BUILD_TYPE=Release -DGAME_URL="$$GAME_URL" >/dev/null
	@cmake --build $(WIN_BUILD) -j2 --target $(WIN_TARGETS)

# Beside the executables: the notices of the code linked into them, decided from the link's map,
# the record of how they were built, and from both the SBOM (CycloneDX 1.6 JSON).
dist/ZorvanBaySetup.exe: win
	@mkdir -p dist
	@cp $(WIN_BUILD)/ZorvanBay.exe dist/ZorvanBay.exe
	@cp dist/ZorvanBay.exe dist/ZorvanBaySetup.exe
	@scripts/release/notices.sh LICENSE $(WIN_BUILD)/ZorvanBay.map dist/THIRD-PARTY-NOTICES.txt
	@scripts/release/buildinfo.sh . $(WIN_BUILD) dist
	@scripts/release/sbom.sh . $(WIN_BUILD)/ZorvanBay.map dist
	@echo "Built dist/ZorvanBay.exe and dist/ZorvanBaySetup.exe, with notices, BUILDINFO.txt and SBOM"
	@echo "Version $$(sed -n 's/^Version: //p' dist/BUILDINFO.txt)"
	@echo "dist/ZorvanBay.exe is $$(stat -c %s dist/ZorvanBay.exe) bytes"

dist/SHA256SUMS: dist/ZorvanBaySetup.exe
	@scripts/release/checksums.sh dist

# The Windows test programs, with GoogleTest built for Windows, in a build of their own: the
# release build neither includes nor needs them. The native build's CTest runs them under Wine.
wintest: deps-test
	@CMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64.cmake) cmake -S . -B $(WINTEST_BUILD) \
	  -DZB_WINDOWS_TESTS=ON -DGAME_URL="$$GAME_URL" >/dev/null
	@cmake --build $(WINTEST_BUILD) -j2

# The Windows test bundle: the Windows test programs, the tools they run, a copy of dist/ and
# run-tests.cmd, in one folder to copy to a Windows machine (scripts/windows/winbundle.sh).
winbundle: all wintest
	@scripts/windows/winbundle.sh $(WIN_BUILD) $(WINTEST_BUILD) dist $(WINBUNDLE)

# The release checks verify with the osslsigncode that make verify-release would use.
native: deps-test wintest
	@verifier=$$(scripts/release/verifier.sh) && \
	  cmake -S . -B $(NATIVE_BUILD) -DGAME_URL="$$GAME_URL" \
	  -DWIN_BUILD_DIR=$(abspath $(WIN_BUILD)) -DWINTEST_BUILD_DIR=$(abspath $(WINTEST_BUILD)) \
	  -DWINBUNDLE_DIR=$(abspath $(WINBUNDLE)) -DDIST_DIR=$(abspath dist) \
	  -DVERIFY_OSSLSIGNCODE="$$verifier" >/dev/null
	@cmake --build $(NATIVE_BUILD) -j2

# CTest runs as many tests at once as the machine's cores and memory allow, or TEST_JOBS
# (scripts/dev/test-width.sh says which and why). After the run, however it went, how many tests it
# reran on Wine trouble, which and why (e2e.reruns fails the run for more than one; its output
# shows only on failure).
TEST_JOBS ?=
test: all native winbundle
	@jobs=$$(TEST_JOBS='$(TEST_JOBS)' scripts/dev/test-width.sh --explain) && cd $(NATIVE_BUILD) && \
	  { ctest --output-on-failure -j$$jobs; status=$$?; \
	  [ ! -f reruns.log ] || bash $(CURDIR)/tests/e2e/reruns.sh report reruns.log || true; \
	  exit $$status; }

# The whole suite SOAK_RUNS times, as wide as `make test` runs it, beside SOAK_BUSY busy processes
# (SOAK_BUSY=$$(nproc): one per core): every test that failed in any run, with its output, and
# every rerun on Wine trouble (scripts/dev/soak.sh, docs/reliable-tests.md).
SOAK_RUNS ?= 5
SOAK_BUSY ?= 2
soak: all native winbundle
	@TEST_JOBS='$(TEST_JOBS)' scripts/dev/soak.sh $(NATIVE_BUILD) $(SOAK_RUNS) $(SOAK_BUSY)

# The suite in a clean Debian of the other release, made with debootstrap under build/ (as root):
# the clone of the commit, the certificate store, the package clients' configuration and the .NET
# SDK are all it takes from this machine (scripts/dev/test-debian.sh). TEST_DEBIAN_COMMAND=... runs
# another command there instead.
DEBIAN ?=
TEST_DEBIAN_COMMAND ?= make test
test-debian: deps-chroot
	@scripts/dev/test-debian.sh '$(DEBIAN)' '$(TEST_DEBIAN_COMMAND)'

run: deps-run all
	@scripts/dev/run.sh

# Fuzzes the quoting and path code natively with libFuzzer, FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz: deps-fuzz
	@scripts/dev/fuzz.sh $(FUZZ_SECONDS)

# BENCH_RUNS=n sets the number of rounds of paired runs (default 100).
bench: deps-run all
	@scripts/dev/bench.sh

# Signs what is in dist/ now; it builds nothing, so an earlier `make GAME_URL=...` stays as built.
# The key's password comes from KEY_PASS_FILE or the environment variable SIGN_KEY_PASSWORD. It
# refuses to sign without TIMESTAMP_URL unless NO_TIMESTAMP=1 says so. The names and settings
# reach the script as given (as_given).
SIGN_SETTINGS := CERT KEY KEY_PASS_FILE TIMESTAMP_URL NO_TIMESTAMP PKCS11_MODULE
$(call as_given,sign,$(SIGN_SETTINGS))
sign: deps-sign
	@scripts/release/sign.sh "$$CERT" "$$KEY" dist

# Checks a setup file as published: its shape (one signature, nothing beside it), its signer
# (listed in SIGNERS, else release-signers.txt), signature (to CAFILE, or the system's roots), time
# stamp (to TSA_CAFILE, or the system's roots; ALLOW_NO_TIMESTAMP=1 lets a file have none), SUMS's
# line for it and, without its signature, the sum its build record gives, with an osslsigncode
# that a crafted file can't take over (OSSLSIGNCODE, else scripts/release/verifier.sh).
# The names reach the script as given (as_given).
VERIFY_RELEASE_SETTINGS := SETUP BUILDINFO SIGNERS SUMS ALLOW_NO_TIMESTAMP CAFILE TSA_CAFILE
$(call as_given,verify-release,$(VERIFY_RELEASE_SETTINGS))
verify-release: deps-verify
	@{ [ -n "$${OSSLSIGNCODE:-}" ] || scripts/release/verifier.sh >/dev/null; } && \
	  scripts/release/verify-release.sh "$$SETUP" "$$BUILDINFO"

clean:
	rm -rf build dist

# Lists the commands, one line each: the lines of this file that begin with "## ".
.PHONY: help
help:
	@sed -n 's/^## //p' $(firstword $(MAKEFILE_LIST))
