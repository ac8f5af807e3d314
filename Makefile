# The commands, one line each: `make help` prints the lines that begin with "## ". A new command
# adds its line here.
## make                builds dist/: the two executables, notices, BUILDINFO.txt, SBOM, SHA256SUMS
## make run            builds, runs the launcher under Wine in a throwaway prefix, says what it did
## make test           builds everything and runs every test layer once (CTest, in build/native)
## make bench          builds and measures the release executable: size, imports, time under Wine
## make soak           runs the whole suite SOAK_RUNS (5) times under load: each failure, each rerun
## make fuzz           fuzzes the quoting and path code with libFuzzer, FUZZ_SECONDS (60) per target
## make winbundle      builds build/winbundle/, the test bundle to run natively on Windows 10 or 11
## make wintest        builds the Windows test programs alone, into build/wintest/
## make sign CERT=cert.pem KEY=key.pem  Authenticode-signs dist/ as it is (KEY a file or a pkcs11: URI)
## make verify-release SETUP=file BUILDINFO=file  checks a published file's signature, time stamp, sum
## make test-debian    runs make test in a clean Debian DEBIAN (12 or 13; default: the other one)
## make clean          removes build/ and dist/
## make help           lists these commands
# Each installs the Debian packages it needs first, and only those (scripts/install-deps.sh).
# GAME_URL=https://host/ sets the game's address; MANUFACTURER="Name", MANUFACTURER_URL=https://...
# and SECURITY_CONTACT=mailto:... (or https://...) the maker and contact a release names.
# `make sign` also takes KEY_PASS_FILE=file, TIMESTAMP_URL=url and, with KEY='pkcs11:...',
# PKCS11_MODULE=lib.so (docs/signing.md);
# `make verify-release` also takes CAFILE=file, TSA_CAFILE=file and OSSLSIGNCODE=program (2.13 or
# later; by default the system's if it is, else one built from Debian's source: scripts/verifier.sh).
# `make test` and `make soak` run as many tests at once as the machine's cores and memory allow;
# TEST_JOBS=n sets it.

GAME_URL ?= https://zorvanbay.pages.dev/
# The maker who publishes the build and where security reports go, for BUILDINFO.txt and the SBOM
# (docs/distributing.md); all three or none, checked before anything is built (scripts/maker.sh).
# Through the environment, so that no quote in a name can end a shell word.
export MANUFACTURER MANUFACTURER_URL SECURITY_CONTACT
# The CMake builds run make inside make; their "Entering directory" lines only hide what matters.
MAKEFLAGS += --no-print-directory
WIN_BUILD := build/win
NATIVE_BUILD := build/native
WINTEST_BUILD := build/wintest
WINBUNDLE := build/winbundle
# Where scripts/verifier.sh builds the osslsigncode that verifies files nobody vouches for.
VERIFIER_BUILD := build/verifier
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
	@scripts/install-deps.sh $*

# The toolchain file comes through the environment: CMake reads it only when it makes the build
# folder, and -DCMAKE_TOOLCHAIN_FILE on later runs would warn that it went unused.
win: deps-build
	@scripts/maker.sh
	@CMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64.cmake) cmake -S . -B $(WIN_BUILD) \
	  -DCMAKE_BUILD_TYPE=Release -DGAME_URL='$(GAME_URL)' >/dev/null
	@cmake --build $(WIN_BUILD) -j2 --target $(WIN_TARGETS)

# Beside the executables: the notices of the code linked into them, decided from the link's map,
# the record of how they were built, and from both the SBOM (CycloneDX 1.6 JSON).
dist/ZorvanBaySetup.exe: win
	@mkdir -p dist
	@cp $(WIN_BUILD)/ZorvanBay.exe dist/ZorvanBay.exe
	@cp dist/ZorvanBay.exe dist/ZorvanBaySetup.exe
	@scripts/notices.sh LICENSE $(WIN_BUILD)/ZorvanBay.map dist/THIRD-PARTY-NOTICES.txt
	@scripts/buildinfo.sh . $(WIN_BUILD) dist
	@scripts/sbom.sh . $(WIN_BUILD)/ZorvanBay.map dist
	@echo "Built dist/ZorvanBay.exe and dist/ZorvanBaySetup.exe, with notices, BUILDINFO.txt and SBOM"
	@echo "Version $$(sed -n 's/^Version: //p' dist/BUILDINFO.txt)"
	@echo "dist/ZorvanBay.exe is $$(stat -c %s dist/ZorvanBay.exe) bytes"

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

# The release checks verify with the osslsigncode that make verify-release would use.
native: deps-test wintest
	@verifier=$$(scripts/verifier.sh $(VERIFIER_BUILD)) && \
	  cmake -S . -B $(NATIVE_BUILD) -DGAME_URL='$(GAME_URL)' \
	  -DWIN_BUILD_DIR=$(abspath $(WIN_BUILD)) -DWINTEST_BUILD_DIR=$(abspath $(WINTEST_BUILD)) \
	  -DWINBUNDLE_DIR=$(abspath $(WINBUNDLE)) -DDIST_DIR=$(abspath dist) \
	  -DVERIFY_OSSLSIGNCODE="$$verifier" >/dev/null
	@cmake --build $(NATIVE_BUILD) -j2

# CTest runs as many tests at once as the machine's cores and memory allow, or TEST_JOBS
# (scripts/test-width.sh says which and why). After the run, however it went, how many tests it
# reran on Wine trouble, which and why (e2e.reruns fails the run for more than one; its output
# shows only on failure).
TEST_JOBS ?=
test: all native winbundle
	@jobs=$$(TEST_JOBS='$(TEST_JOBS)' scripts/test-width.sh --explain) && cd $(NATIVE_BUILD) && \
	  { ctest --output-on-failure -j$$jobs; status=$$?; \
	  [ ! -f reruns.log ] || bash $(CURDIR)/tests/e2e/reruns.sh report reruns.log || true; \
	  exit $$status; }

# The whole suite SOAK_RUNS times, as wide as `make test` runs it, beside two busy processes:
# every test that failed in any run, with its output, and every rerun on Wine trouble
# (scripts/soak.sh, docs/reliable-tests.md).
SOAK_RUNS ?= 5
soak: all native winbundle
	@TEST_JOBS='$(TEST_JOBS)' scripts/soak.sh $(NATIVE_BUILD) $(SOAK_RUNS)

# The suite in a clean Debian of the other release, made with debootstrap under build/ (as root):
# the clone of the commit, the certificate store, the package clients' configuration and the .NET
# SDK are all it takes from this machine (scripts/test-debian.sh). TEST_DEBIAN_COMMAND=... runs
# another command there instead.
DEBIAN ?=
TEST_DEBIAN_COMMAND ?= make test
test-debian: deps-chroot
	@scripts/test-debian.sh '$(DEBIAN)' '$(TEST_DEBIAN_COMMAND)'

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
	  PKCS11_MODULE='$(PKCS11_MODULE)' scripts/sign.sh '$(CERT)' '$(KEY)' dist

# Checks a setup file as published: signature (to CAFILE, or the system's roots), time stamp (to
# TSA_CAFILE, or the system's roots) and, without its signature, the sum its build record gives,
# with an osslsigncode that a crafted file can't take over (OSSLSIGNCODE, else scripts/verifier.sh).
verify-release: deps-verify
	@verifier=$${OSSLSIGNCODE:-$$(scripts/verifier.sh $(VERIFIER_BUILD))} && \
	  CAFILE='$(CAFILE)' TSA_CAFILE='$(TSA_CAFILE)' OSSLSIGNCODE="$$verifier" \
	  scripts/verify-release.sh '$(SETUP)' '$(BUILDINFO)'

clean:
	rm -rf build dist

# Lists the commands, one line each: the lines of this file that begin with "## ".
.PHONY: help
help:
	@sed -n 's/^## //p' $(firstword $(MAKEFILE_LIST))
