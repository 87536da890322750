# Thin wrapper over CMake. `make demo` and `make test` are the two set-up commands.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build

.PHONY: all build test test-release test-sanitize demo bench fuzz fuzz-long format clean

all: build

build:
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS)

test: test-release test-sanitize

test-release:
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS)
	cd $(BUILD)/release && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(BUILD)/sanitize -DCMAKE_BUILD_TYPE=Debug -DTOLVAN_SANITIZE=ON
	cmake --build $(BUILD)/sanitize -j $(JOBS)
	cd $(BUILD)/sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

demo:
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS) --target tolvan tolvan_sample
	sh examples/demo.sh $(BUILD)/release

bench:
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DTOLVAN_BENCH=ON -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/bench -j $(JOBS)

fuzz:
	CXX=clang++ cmake -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVAN_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(BUILD)/fuzz -j $(JOBS)

# A long hunt (fuzz/README.md): FUZZ_SECONDS per target, FUZZ_JOBS workers each.
FUZZ_SECONDS ?= 2400
FUZZ_JOBS ?= 1
FUZZ_TARGETS ?=
fuzz-long:
	FUZZ_JOBS=$(FUZZ_JOBS) FUZZ_TARGETS="$(FUZZ_TARGETS)" JOBS=$(JOBS) \
		sh fuzz/run_short.sh $(BUILD)/fuzz-long $(FUZZ_SECONDS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
