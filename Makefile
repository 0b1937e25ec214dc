# Two commands open the README: `make run` and `make test`. Both install what is
# missing (Debian packages, through scripts/setup) before they build.
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
TESTDIR ?= build-test
BENCHDIR ?= build-bench
FUZZDIR ?= build-fuzz
PREFIX  ?= $(CURDIR)/install

.PHONY: setup build run test bench install clean

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-main $(BUILD)

# `test` also builds the fuzz targets with clang in a folder of their own (the
# library and the fuzzers only) and runs them over the seed corpus for a bounded
# number of runs (under a minute), before the main suite.
test: setup
	cmake -S . -B $(TESTDIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
	  -DKELVANE_SANITIZE=ON -DKELVANE_TESTS=ON
	cmake --build $(TESTDIR) -j $(JOBS)
	CC=clang CXX=clang++ cmake -S . -B $(FUZZDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF
	cmake --build $(FUZZDIR) -j $(JOBS) --target fuzz_read_mp4
	cd $(FUZZDIR)/fuzz && ctest --output-on-failure --timeout 120
	cd $(TESTDIR) && ctest -j $(JOBS) --output-on-failure --timeout 600

bench: setup
	cmake -S . -B $(BENCHDIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF -DKELVANE_BENCH=ON
	cmake --build $(BENCHDIR) -j $(JOBS)
	bash bench/run $(BENCHDIR)

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(TESTDIR) $(BENCHDIR) $(FUZZDIR)
