# Two entry points for a fresh Debian 12 machine: `make demo` and `make test`. Each installs
# what it needs first (idempotently), then builds and runs.
JOBS ?= 2
CMAKE ?= cmake
BUILD := build
BUILD_ASAN := build-asan
BUILD_WIN := build-win
BUILD_DIST := build-dist
BUILD_WEB := build-web
WEB_DIST := dist/web
CTEST_FLAGS := --output-on-failure --timeout 900

.PHONY: all deps deps-demo deps-web web build build-asan build-win demo test test-linux test-asan test-windows soak bench format clean dist

all: build

deps:
	./scripts/setup-deps.sh

# The demo needs neither the test frameworks nor the Windows toolchain.
deps-demo:
	./scripts/setup-deps.sh demo

# The web build needs only emscripten (and CMake).
deps-web:
	./scripts/setup-deps.sh web

# The effect in a web page: the framework, the effect and the page's host compiled with
# emscripten into tessera.js and tessera.wasm, with the page (web/), as static files in dist/web.
# Debian's emscripten finds its own acorn module only through NODE_PATH.
web: deps-web
	NODE_PATH=/usr/share/nodejs emcmake $(CMAKE) -S . -B $(BUILD_WEB) -DCMAKE_BUILD_TYPE=Release
	NODE_PATH=/usr/share/nodejs $(CMAKE) --build $(BUILD_WEB) -j$(JOBS)
	./scripts/make-web.sh $(BUILD_WEB) $(WEB_DIST)

build: deps
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSERA_TESTS=ON -DTESSERA_BENCH=ON
	$(CMAKE) --build $(BUILD) -j$(JOBS)

build-asan: deps
	$(CMAKE) -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DTESSERA_SANITIZE=ON -DTESSERA_BENCH=OFF
	$(CMAKE) --build $(BUILD_ASAN) -j$(JOBS)

build-win: deps
	$(CMAKE) -S . -B $(BUILD_WIN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build $(BUILD_WIN) -j$(JOBS)

# The release archive: the Windows DLL in release mode, alone in its own build folder, packed
# with README.txt, LICENSE, THIRD_PARTY.md and SHA256SUMS into dist/ (scripts/make-dist.sh).
dist: deps
	$(CMAKE) -S . -B $(BUILD_DIST) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DTESSERA_TESTS=OFF -DTESSERA_BENCH=OFF
	$(CMAKE) --build $(BUILD_DIST) -j$(JOBS) --target Zel_TesseraMosaic
	./scripts/make-dist.sh $(BUILD_DIST) dist

# The plugin and tessera-render only, in the same build folder (`make build` turns the tests
# and benchmarks back on).
demo: deps-demo
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSERA_TESTS=OFF -DTESSERA_BENCH=OFF
	$(CMAKE) --build $(BUILD) -j$(JOBS)
	./scripts/demo.sh $(BUILD) out

# The page's test (tests/web_page_test.py) serves dist/web, so the web build comes first.
test-linux: build web
	cd $(BUILD) && ctest $(CTEST_FLAGS) -j$(JOBS)

# LeakSanitizer needs ptrace-free operation; llvmpipe's own allocations are not ours.
# Mesa's threads winding down at exit can crash LeakSanitizer's thread suspension ("Tracer
# caught signal"), so these tests run with none: llvmpipe renders on the test's own thread
# (LP_NUM_THREADS=0) and the shader disk cache, whose writer is a thread, is off.
test-asan: build-asan
	cd $(BUILD_ASAN) && LP_NUM_THREADS=0 MESA_SHADER_CACHE_DISABLE=true ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest $(CTEST_FLAGS) -j$(JOBS)

test-windows: build-win
	cd $(BUILD_WIN) && ctest $(CTEST_FLAGS)

test: test-linux test-asan test-windows

# A long seeded random soak of the built plugin through plugMain (tools/soak/). SOAK_FRAMES
# sets the length, SOAK_SEED the run (empty: the program's default seed); the first fault stops
# it and prints the seed and frame that replay it.
SOAK_FRAMES ?= 3000
SOAK_SEED ?=
soak: build
	SOAK_FRAMES=$(SOAK_FRAMES) SOAK_SEED=$(SOAK_SEED) force_gl_names_reuse=true ./$(BUILD)/tessera-soak

# Frame cost against a host that only copies its input, with the pass timing per slot
# (bench/cost_bench.cpp); BENCH_FRAMES timed frames per case.
BENCH_FRAMES ?= 30
bench: build
	./$(BUILD)/cost_bench $(BENCH_FRAMES)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_WIN) $(BUILD_DIST) $(BUILD_WEB) out dist
