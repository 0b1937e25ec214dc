# Two commands open the README: `make run` and `make test`. Both install what is
# missing (Debian packages, through scripts/setup) before they build.
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
TESTDIR ?= build-test
BENCHDIR ?= build-bench
FUZZDIR ?= build-fuzz
RELDIR  ?= build-release
FUZZ_TIME ?= 600
PREFIX  ?= $(CURDIR)/install

.PHONY: setup build run run-muxer test test-release fuzz bench install clean

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)

# `run`: installs into the prefix and starts the application Kelvane (on a machine
# without a display: on a virtual one, saving $(BUILD)/kelvane.png, then it quits).
run: install
	@bash scripts/run-main $(PREFIX) $(BUILD)

# The muxing tool end to end on sources made with ffmpeg, as the application runs it.
run-muxer: build
	@bash scripts/run-muxer $(BUILD)

# `test`: the whole suite under ASan/UBSan; the fuzz targets built with clang
# in a folder of their own (the library and the fuzzers only), each replaying
# its whole corpus and then mutating it for a fixed count of runs from a fixed
# seed (same verdict on any machine); then `test-release`.
test: setup
	cmake -S . -B $(TESTDIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
	  -DKELVANE_SANITIZE=ON -DKELVANE_TESTS=ON
	cmake --build $(TESTDIR) -j $(JOBS)
	CC=clang CXX=clang++ cmake -S . -B $(FUZZDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF
	cmake --build $(FUZZDIR) -j $(JOBS) --target fuzzers
	cd $(FUZZDIR)/fuzz && ctest -j $(JOBS) --output-on-failure
	cd $(TESTDIR) && ctest -j $(JOBS) --output-on-failure --timeout 600
	$(MAKE) test-release

# The library's, the muxing tool's and the metadata library's suites and the
# pipeline's runner, readers and drivers again in a plain optimised build (no
# sanitizers): faults that the sanitizers hide (a freed address handed out
# again, an uninitialised byte, another thread interleaving) show only here. The
# windows run under the sanitizers only. Everything: `ctest` in $(RELDIR) after
# `cmake --build $(RELDIR)`.
test-release: setup
	cmake -S . -B $(RELDIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=ON
	cmake --build $(RELDIR) -j $(JOBS) --target release_tests
	cd $(RELDIR) && ctest -j $(JOBS) -L release --output-on-failure --timeout 600

# Longer fuzzing, by hand: every fuzz target for FUZZ_TIME seconds in turn.
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF -DKELVANE_FUZZ_TIME=$(FUZZ_TIME)
	cmake --build $(FUZZDIR) -j $(JOBS) --target fuzz_long

bench: setup
	cmake -S . -B $(BENCHDIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF -DKELVANE_BENCH=ON
	cmake --build $(BENCHDIR) -j $(JOBS)
	bash bench/run $(BENCHDIR)

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(TESTDIR) $(RELDIR) $(BENCHDIR) $(FUZZDIR)
