# make        builds dist/ZorvanBay.exe and dist/ZorvanBaySetup.exe
# make run    builds and runs the launcher under Wine, saying what it did
# make test   builds everything and runs the unit and end-to-end tests
# Each installs the Debian packages it needs first. GAME_URL=https://host/ sets the game's address.

GAME_URL ?= https://zorvanbay.pages.dev/
WIN_BUILD := build/win
NATIVE_BUILD := build/native

.PHONY: all deps win native test run clean

all: dist/ZorvanBaySetup.exe

deps:
	@scripts/install-deps.sh

win: deps
	@cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DGAME_URL='$(GAME_URL)' >/dev/null
	@cmake --build $(WIN_BUILD) -j2

dist/ZorvanBaySetup.exe: win
	@mkdir -p dist
	@cp $(WIN_BUILD)/ZorvanBay.exe dist/ZorvanBay.exe
	@cp dist/ZorvanBay.exe dist/ZorvanBaySetup.exe
	@echo "Built dist/ZorvanBay.exe and dist/ZorvanBaySetup.exe"

native: deps
	@cmake -S . -B $(NATIVE_BUILD) -DGAME_URL='$(GAME_URL)' \
	  -DWIN_BUILD_DIR=$(abspath $(WIN_BUILD)) -DDIST_DIR=$(abspath dist) >/dev/null
	@cmake --build $(NATIVE_BUILD) -j2

test: dist/ZorvanBaySetup.exe native
	@cd $(NATIVE_BUILD) && ctest --output-on-failure -j2

run: dist/ZorvanBaySetup.exe
	@scripts/run.sh

clean:
	rm -rf build dist
