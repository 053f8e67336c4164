# Thin front door over CMake. `make demo` runs Sealbatch on sample documents; `make test` builds
# and runs every test. Both install missing Debian packages first.
BUILD ?= build
ASAN_BUILD ?= build-asan
RELEASE_BUILD ?= build-release
JOBS ?= $(shell nproc)
# `make install` puts the programs under PREFIX; DESTDIR, when given, is put before it.
PREFIX ?= /usr/local

.PHONY: deps build build-release test test-asan demo gui bench screenshots format clean
.PHONY: install package fuzz fuzz-regression

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DSEALBATCH_WERROR=ON
	cmake --build $(BUILD) -j$(JOBS)

# The programs and the plug-in as a Release build (-O3) with warnings as errors, which shows
# warnings the optimiser finds that the default build does not; tests and benchmarks left out.
build-release: deps
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DSEALBATCH_WERROR=ON \
	      -DSEALBATCH_BUILD_TESTS=OFF -DSEALBATCH_BUILD_BENCH=OFF
	cmake --build $(RELEASE_BUILD) -j$(JOBS)

# Window tests need a display: a virtual one is started when there is none.
test: build
	./scripts/with-display.sh ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSEALBATCH_SANITIZE=ON \
	      -DSEALBATCH_WERROR=ON -DSEALBATCH_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	./scripts/with-display.sh ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)

# Every fuzz target for FUZZ_SECONDS (default 60) each, with clang's libFuzzer, in build-fuzz/.
fuzz: deps
	./scripts/fuzz.sh build-fuzz

# What CI runs: every target on its seed corpus, then 20,000 inputs mutated from it with a fixed
# seed (FUZZ_RUNS), the same every time for the same code.
fuzz-regression: deps
	./scripts/fuzz.sh --regression build-fuzz

demo: build
	./scripts/demo.sh $(BUILD)

# Opens the desktop window of this build.
gui: build
	./$(BUILD)/sealbatch-gui

# Pictures of every dialog and of the window as users see them, in $(BUILD)/screenshots.
screenshots: build
	./scripts/screenshots.sh $(BUILD)

bench: build
	./scripts/run-benchmarks.sh $(BUILD)
	./bench/secure-corpus.sh $(BUILD)
	./bench/verify-records.sh $(BUILD)

format:
	find src host cli tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

# Installs the built programs, plug-ins, manual pages, completion and documents. A configured
# build is only brought up to date, not configured again, so that `sudo make install` after
# `make test` leaves no files of root's in the build tree.
install:
	@if [ -f $(BUILD)/CMakeCache.txt ]; then cmake --build $(BUILD) -j$(JOBS); else $(MAKE) build; fi
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Builds the Debian package $(BUILD)/sealbatch_<version>_<arch>.deb (installs under /usr).
package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD) build-fuzz
