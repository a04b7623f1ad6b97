# Set-up and everyday commands. `make demo` and `make test` install any
# missing Debian packages first (as root; otherwise they print the command).

# Each build folder is configured from its preset in CMakePresets.json
# (default, sanitize, fuzz, afl); CMAKE_FLAGS adds options to all of them.
# CI sets WARNINGS_AS_ERRORS=ON.
BUILD ?= build
JOBS ?= $(shell nproc)
WARNINGS_AS_ERRORS ?= OFF
CMAKE_FLAGS ?=
configure_flags = -DCONVOLVER_WARNINGS_AS_ERRORS=$(WARNINGS_AS_ERRORS) $(CMAKE_FLAGS)

# The Debian packages the build and the tests need.
PACKAGES = cmake make g++ libgtest-dev libgmock-dev clang-format
# Interoperability peers, picture commands, manual pages and the Debian package.
PACKAGES += netpbm imagemagick python3-pil python3-numpy groff-base man-db dpkg-dev file
# topcx reads WebP pictures through dwebp.
PACKAGES += webp
# The Debian packages are built with debhelper and checked with lintian.
PACKAGES += debhelper lintian
# The display modules, and their tests: a window under Xvfb, the terminal in tmux.
PACKAGES += libsdl2-dev libchafa-dev pkg-config xvfb xauth xdotool x11-apps x11-utils tmux strace
# Fuzzing and the sanitized build (clang 14 with its sanitizer and libFuzzer
# runtimes, AFL++), memcheck, and setpriv for the fault tests run as another user.
PACKAGES += clang-14 libclang-rt-14-dev afl++ valgrind util-linux
# The web page (emscripten) and its tests in Debian's Chromium through its
# WebDriver, and in Firefox ESR.
PACKAGES += emscripten chromium chromium-driver python3-selenium firefox-esr
FUZZ_SECONDS ?= 60
FUZZ_LONG_SECONDS ?= 3600
FUZZ_CORES ?= $(shell nproc)

# And those `make bench` needs besides: the benchmark library, OpenCV for
# filter2D, and the timing tools of bench/compare.
BENCH_PACKAGES = libbenchmark-dev libopencv-dev hyperfine time

# `make test-cross`: the architectures it builds for and runs under qemu-user.
# scripts/test-cross knows each one's cross compiler and installs it, and
# qemu-user, through scripts/install-packages.
CROSS_ARCHES ?= arm64 armhf armel i386 ppc64el s390x mips64el mipsel

.PHONY: all deps build web demo test test-sanitized test-cross fuzz fuzz-long fuzz-afl bench package format clean

all: build

deps:
	@scripts/install-packages $(PACKAGES)

build: deps
	cmake --preset default -B $(BUILD) $(configure_flags)
	cmake --build $(BUILD) -j $(JOBS)

# The web page, $(BUILD)/web/convolver.html: one file that works opened from
# disk. Debian's emscripten finds its Node modules there whichever Node is
# first on PATH.
web: deps
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(BUILD)/web -DCMAKE_BUILD_TYPE=Release $(configure_flags)
	NODE_PATH=/usr/share/nodejs cmake --build $(BUILD)/web -j $(JOBS)

demo: build
	scripts/demo $(BUILD)

test: build web
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@scripts/install-packages $(BENCH_PACKAGES)
	cmake --preset default -B $(BUILD) $(configure_flags)
	cmake --build $(BUILD) -j $(JOBS)
	$(BUILD)/bench/convolver_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
	  --benchmark_display_aggregates_only=true --benchmark_out=$(BUILD)/bench/steps.json
	bench/compare $(BUILD)

# The programs and unit tests built for each of CROSS_ARCHES into
# build-cross/ARCH/, the unit tests run under qemu-user, and the programs'
# results compared with this build's.
test-cross: build
	CMAKE_FLAGS="$(configure_flags)" scripts/test-cross $(BUILD) $(JOBS) $(CROSS_ARCHES)

# The Debian packages, built by dpkg-buildpackage from a copy of the source
# and written to $(BUILD)/ (convolver_VERSION_ARCH.deb and the two display
# packages).
package: deps
	scripts/build-packages . $(BUILD)

# The whole test suite again, built with ASan, LSan and UBSan.
test-sanitized: deps
	CMAKE_FLAGS="$(configure_flags)" scripts/test-sanitized $(BUILD)-sanitize $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS, one after the other.
fuzz: deps
	CMAKE_FLAGS="$(configure_flags)" FUZZ_BUILD=$(BUILD)-fuzz BUILD_JOBS=$(JOBS) tests/fuzz/run-fuzzers $(FUZZ_SECONDS)

# A campaign: all targets at once on FUZZ_CORES cores (default all) for
# FUZZ_SECONDS (default an hour); prints each one's executions and coverage
# and keeps what adds coverage in tests/corpus/<harness>/found/.
fuzz-long: deps
	CMAKE_FLAGS="$(configure_flags)" FUZZ_BUILD=$(BUILD)-fuzz BUILD_JOBS=$(JOBS) FUZZ_CORES=$(FUZZ_CORES) \
	  tests/fuzz/run-campaign $(FUZZ_LONG_SECONDS)

# The same targets under AFL++ for FUZZ_SECONDS each.
fuzz-afl: deps
	CMAKE_FLAGS="$(configure_flags)" AFL_BUILD=$(BUILD)-afl BUILD_JOBS=$(JOBS) tests/fuzz/run-afl $(FUZZ_SECONDS)

# Formats every C and C++ source with the pinned style (.clang-format), with
# the clang-format that lint.format checks with.
CLANG_FORMAT ?= $(shell command -v clang-format-14 || command -v clang-format)
format:
	find src tests bench tools \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) -print0 | xargs -0 $(CLANG_FORMAT) -i

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(BUILD)-afl build-cross
