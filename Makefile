# Set-up and everyday commands. `make demo` and `make test` install any
# missing Debian packages first (as root; otherwise they print the command).

# Each build folder is configured from its preset in CMakePresets.json
# (default, web, sanitize, fuzz, afl); CMAKE_FLAGS adds options to all of them.
# CI sets WARNINGS_AS_ERRORS=ON.
BUILD ?= build
JOBS ?= $(shell nproc)
WARNINGS_AS_ERRORS ?= OFF
CMAKE_FLAGS ?=
configure_flags = -DCONVOLVER_WARNINGS_AS_ERRORS=$(WARNINGS_AS_ERRORS) $(CMAKE_FLAGS)
# The Python module is built for Debian's python3, whichever comes first on PATH.
python_flags = -DPython_EXECUTABLE=/usr/bin/python3

# The Debian packages each target needs, in lists by what needs them; each
# target installs those of its lists that are missing.
# The programs and the demo: the compiler and build tools, the display
# modules' libraries (SDL2 for the window, libchafa found through pkgconf for
# the terminal view), awk for the manual pages, and what topcx and frompcx run (netpbm,
# and dwebp for WebP).
PROGRAM_PACKAGES = g++ cmake make pkgconf libsdl2-dev libchafa-dev netpbm webp file mawk
# The tests: GoogleTest, the formatting check, the picture readers and writers
# and numpy they compare with, the manual pages, a window under Xvfb, the
# terminal in tmux, system calls, memcheck, setpriv for the runs as another
# user, the shell's completion, and the web page in Debian's Chromium through
# its WebDriver and in Firefox ESR.
TEST_PACKAGES = libgtest-dev libgmock-dev clang-format imagemagick python3-pil python3-numpy groff-base man-db
TEST_PACKAGES += xvfb xauth xdotool x11-apps x11-utils tmux strace valgrind util-linux bash-completion
TEST_PACKAGES += chromium chromium-driver python3-selenium firefox-esr
# The web page: emscripten, and GoogleTest's sources for the kernel reader's
# tests compiled to WebAssembly.
WEB_PACKAGES = emscripten googletest
# The Debian packages, built by debhelper (dh-python for the Python module's)
# and checked with lintian.
PACKAGING_PACKAGES = dpkg-dev debhelper dh-python lintian
# The fuzzers: clang 14 with its sanitizer and libFuzzer runtimes, and AFL++.
FUZZ_PACKAGES = clang-14 libclang-rt-14-dev afl++
# The benchmark: its library, OpenCV for filter2D (and for Python, to time
# the module against), and the timing tools of bench/compare.
BENCH_PACKAGES = libbenchmark-dev libopencv-dev python3-opencv hyperfine time
# The Python module (pybind11 and Python's headers) and its tests (pytest,
# and dask with its distributed scheduler for the cluster test).
PYTHON_PACKAGES = python3-dev pybind11-dev python3-pytest python3-dask python3-distributed

install = @scripts/install-packages
FUZZ_SECONDS ?= 60
FUZZ_LONG_SECONDS ?= 3600
FUZZ_CORES ?= $(shell nproc)

# `make test-cross`: the architectures it builds for and runs under
# qemu-user, from the list in scripts/test-cross (which knows each one's cross
# compiler and installs it, and qemu-user, through scripts/install-packages):
# empty for every one, `ci` for those CI runs.
CROSS_ARCHES ?=

# make's own lines about the folders of CMake's nested makes say nothing.
MAKEFLAGS += --no-print-directory

# Configures a build folder from a preset and builds it:
# $(call configure_and_build,PRESET,FOLDER,OPTIONS).
define configure_and_build
	cmake --preset $(1) -B $(2) $(configure_flags) $(3)
	cmake --build $(2) -j $(JOBS)
endef

.PHONY: all build python web demo test test-sanitized test-cross fuzz fuzz-long fuzz-afl bench package format clean

all: build

# The programs, the display modules and the tests, and the Python module
# when pybind11 is installed.
build:
	$(install) $(PROGRAM_PACKAGES) $(TEST_PACKAGES)
	$(call configure_and_build,default,$(BUILD),-DBUILD_TESTING=ON $(python_flags))

# The Python module, $(BUILD)/python/ (PYTHONPATH=$(BUILD)/python).
python:
	$(install) $(PROGRAM_PACKAGES) $(PYTHON_PACKAGES)
	cmake --preset default -B $(BUILD) $(configure_flags) $(python_flags) -DCONVOLVER_PYTHON=ON
	cmake --build $(BUILD) -j $(JOBS) --target convolver_python

# The web page, $(BUILD)/web/convolver.html: one file that works opened from
# disk. Debian's emscripten finds its Node modules there whichever Node is
# first on PATH (the preset sets it for the configure step).
web:
	$(install) $(PROGRAM_PACKAGES) $(WEB_PACKAGES)
	cmake --preset web -B $(BUILD)/web $(configure_flags)
	NODE_PATH=/usr/share/nodejs cmake --build $(BUILD)/web -j $(JOBS)

# The programs and the display modules only: no test is built, so none of the
# tests' packages is needed. A build folder configured with its tests before
# keeps them.
demo:
	$(install) $(PROGRAM_PACKAGES)
	$(call configure_and_build,default,$(BUILD),$(if $(wildcard $(BUILD)/CMakeCache.txt),,-DBUILD_TESTING=OFF))
	scripts/demo $(BUILD)

# Every package the suite's tests use is installed first, in one go.
test:
	$(install) $(PROGRAM_PACKAGES) $(TEST_PACKAGES) $(WEB_PACKAGES) $(PACKAGING_PACKAGES) $(PYTHON_PACKAGES)
	@$(MAKE) build web
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench:
	$(install) $(PROGRAM_PACKAGES) $(TEST_PACKAGES) $(BENCH_PACKAGES) $(PYTHON_PACKAGES)
	$(call configure_and_build,default,$(BUILD),-DBUILD_TESTING=ON $(python_flags))
	$(BUILD)/bench/convolver_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
	  --benchmark_display_aggregates_only=true --benchmark_out=$(BUILD)/bench/steps.json
	bench/compare $(BUILD)
	bench/python_compare $(BUILD)

# The programs and unit tests built for each of CROSS_ARCHES into
# build-cross/ARCH/, the unit tests run under qemu-user, and the programs'
# results compared with this build's.
test-cross: build
	CMAKE_FLAGS="$(configure_flags)" scripts/test-cross $(BUILD) $(JOBS) $(CROSS_ARCHES)

# The Debian packages, built by dpkg-buildpackage from a copy of the source
# and written to $(BUILD)/ (convolver_VERSION_ARCH.deb and the two display
# packages). The build runs the test suite unless DEB_BUILD_OPTIONS=nocheck.
package:
	$(install) $(PROGRAM_PACKAGES) $(TEST_PACKAGES) $(PACKAGING_PACKAGES) $(PYTHON_PACKAGES)
	scripts/build-packages . $(BUILD)

# The whole test suite again, built with ASan, LSan and UBSan, the fuzz
# harnesses' replays of their corpus included.
test-sanitized:
	$(install) $(PROGRAM_PACKAGES) $(TEST_PACKAGES)
	CMAKE_FLAGS="$(configure_flags)" scripts/test-sanitized $(BUILD)-sanitize $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS, one after the other.
fuzz:
	$(install) $(PROGRAM_PACKAGES) $(TEST_PACKAGES) $(FUZZ_PACKAGES)
	CMAKE_FLAGS="$(configure_flags)" FUZZ_BUILD=$(BUILD)-fuzz BUILD_JOBS=$(JOBS) tests/fuzz/run-fuzzers $(FUZZ_SECONDS)

# A campaign: all targets at once on FUZZ_CORES cores (default all) for
# FUZZ_SECONDS (default an hour); prints each one's executions and coverage
# and keeps what adds coverage in tests/corpus/<harness>/found/.
fuzz-long:
	$(install) $(PROGRAM_PACKAGES) $(TEST_PACKAGES) $(FUZZ_PACKAGES)
	CMAKE_FLAGS="$(configure_flags)" FUZZ_BUILD=$(BUILD)-fuzz BUILD_JOBS=$(JOBS) FUZZ_CORES=$(FUZZ_CORES) \
	  tests/fuzz/run-campaign $(FUZZ_LONG_SECONDS)

# The same targets under AFL++ for FUZZ_SECONDS each.
fuzz-afl:
	$(install) $(PROGRAM_PACKAGES) $(TEST_PACKAGES) $(FUZZ_PACKAGES)
	CMAKE_FLAGS="$(configure_flags)" AFL_BUILD=$(BUILD)-afl BUILD_JOBS=$(JOBS) tests/fuzz/run-afl $(FUZZ_SECONDS)

# Formats every C and C++ source with the pinned style (.clang-format), with
# the clang-format that lint.format checks with.
CLANG_FORMAT ?= $(shell command -v clang-format-14 || command -v clang-format)
format:
	find src tests bench tools \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) -print0 | xargs -0 $(CLANG_FORMAT) -i

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(BUILD)-afl build-cross
