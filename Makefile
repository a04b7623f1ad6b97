# Set-up and everyday commands. `make demo` and `make test` install any
# missing Debian packages first (as root; otherwise they print the command).

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The Debian packages the build and the tests need.
PACKAGES = cmake make g++ libgtest-dev libgmock-dev
# And those `make bench` needs besides: the benchmark library, OpenCV for
# filter2D, and the tools bench/compare times.
BENCH_PACKAGES = libbenchmark-dev libopencv-dev hyperfine time imagemagick python3-pil netpbm

.PHONY: all deps build demo test bench clean

all: build

deps:
	@scripts/install-packages $(PACKAGES)

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	scripts/demo $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@scripts/install-packages $(BENCH_PACKAGES)
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	$(BUILD)/bench/convolver_bench
	bench/compare $(BUILD)

clean:
	rm -rf $(BUILD)
