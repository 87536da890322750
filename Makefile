# Thin wrapper over CMake. `make demo` and `make test` are the two set-up commands.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
# Installs (as root with apt-get) or names the Debian packages a target needs.
DEPS = sh scripts/install-deps.sh

.PHONY: all build test test-release test-sanitize demo bench fuzz fuzz-long race format format-check clean
.PHONY: windows test-windows package-windows deps-windows
.PHONY: install uninstall package deps deps-build deps-test deps-package deps-bench deps-fuzz

all: build

deps: deps-build
deps-build:
	$(DEPS) build
deps-test:
	$(DEPS) build test
deps-package:
	$(DEPS) build package
deps-bench:
	$(DEPS) build bench
deps-fuzz:
	$(DEPS) build fuzz

build: deps-build
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS)

test: test-release test-sanitize

test-release: deps-test
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS)
	cd $(BUILD)/release && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps-test
	cmake -S . -B $(BUILD)/sanitize -DCMAKE_BUILD_TYPE=Debug -DTOLVAN_SANITIZE=ON
	cmake --build $(BUILD)/sanitize -j $(JOBS)
	cd $(BUILD)/sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

demo: deps-build
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS) --target tolvan tolvan_sample
	sh examples/demo.sh $(BUILD)/release

bench: deps-bench
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DTOLVAN_BENCH=ON -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/bench -j $(JOBS)
	$(BUILD)/bench/bench/tolvan_anchor_bench

fuzz: deps-fuzz
	CXX=clang++ cmake -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVAN_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/fuzz -j $(JOBS)

# A long hunt (fuzz/README.md): every target side by side, one core each, until each has
# run FUZZ_RUNS inputs; FUZZ_PARALLEL targets at a time (default all), FUZZ_SECONDS a time
# limit per target (default none), FUZZ_TARGETS the targets in the order they start
# (default all), FUZZ_FLAGS more libFuzzer flags for each.
FUZZ_RUNS ?= 10000000
FUZZ_PARALLEL ?=
FUZZ_SECONDS ?=
FUZZ_TARGETS ?=
FUZZ_FLAGS ?=
fuzz-long: deps-fuzz
	FUZZ_RUNS=$(FUZZ_RUNS) FUZZ_PARALLEL="$(FUZZ_PARALLEL)" FUZZ_SECONDS="$(FUZZ_SECONDS)" \
		FUZZ_TARGETS="$(FUZZ_TARGETS)" FUZZ_FLAGS="$(FUZZ_FLAGS)" JOBS=$(JOBS) \
		sh fuzz/run_long.sh $(BUILD)/fuzz-long

# A long run of the name-swap race test (tests/cli/name_swap_race_test.cpp): RACE_ROUNDS
# rounds per case instead of the suite's few hundred.
RACE_ROUNDS ?= 5000
race: deps-test
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS) --target tolvan tolvan_cli_tests
	TOLVAN_RACE_ROUNDS=$(RACE_ROUNDS) $(BUILD)/release/tests/tolvan_cli_tests \
		--gtest_filter='NameSwapRace.*'

# Install into $(DESTDIR)$(PREFIX). CMake's install_manifest.txt lists the files without
# DESTDIR, and `make package` rewrites it, so the install also keeps its own list of the
# full paths for `make uninstall`, and of the folders it made (install_folders.txt, which
# the install writes with DESTDIR), which the uninstall removes once they are empty.
install: deps-build
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS) --target tolvan_installed
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)/release --prefix "$(PREFIX)"
	awk -v destdir="$(DESTDIR)" '{ print destdir $$0 }' $(BUILD)/release/install_manifest.txt \
		> $(BUILD)/release/installed_files.txt
	cp $(BUILD)/release/install_folders.txt $(BUILD)/release/installed_folders.txt

# Removes what the last `make install` put in place, wherever its DESTDIR was, and the
# folders it made that are empty then.
uninstall:
	DESTDIR= cmake -DMANIFEST=$(BUILD)/release/installed_files.txt \
		-DFOLDERS=$(BUILD)/release/installed_folders.txt -P cmake/uninstall.cmake

# Debian package in $(BUILD)/release (name_version_arch.deb); with mingw-w64 at hand also
# the Windows zip.
package: deps-package build
	cd $(BUILD)/release && cpack -G DEB
	sh scripts/package_python.sh $(BUILD)/release
	if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then $(MAKE) package-windows; fi

# Windows: a static tolvan.exe cross-built with mingw-w64 in $(BUILD)/windows, the CLI suite
# run against it through wine (a target of its own: every wine start costs time), and the
# zip with tolvan.exe, README and licence.
deps-windows:
	$(DEPS) build windows

windows: deps-windows
	cmake -S . -B $(BUILD)/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
		-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/windows -j $(JOBS) --target tolvan run_as
	sh scripts/windows.sh dlls $(BUILD)/windows/tolvan.exe

test-windows: windows deps-test
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS) --target tolvan tolvan_cli_tests tolvan_sample
	sh scripts/windows.sh test $(BUILD) $(JOBS)

package-windows: windows build
	sh scripts/windows.sh zip $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fails when a file is not as clang-format leaves it (CI runs it before the suite).
format-check:
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
