# Two commands open the README: `make run` and `make test`. Both install what is
# missing (Debian packages, through scripts/setup) before they build.
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
TESTDIR ?= build-test
BENCHDIR ?= build-bench
FUZZDIR ?= build-fuzz
TSANDIR ?= build-tsan
RELDIR  ?= build-release
FUZZ_TIME ?= 600
PREFIX  ?= $(CURDIR)/install

.PHONY: setup build run run-muxer test test-release tsan fuzz bench install clean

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

# `test`: first the house style (scripts/check-format: every C/C++ source git
# tracks agrees with .clang-format, a few seconds; a slip fails here, the file
# named), then the whole suite under ASan/UBSan, the fuzz targets' corpora among it
# (each target replays every file of its corpus once, linked with fuzz/replay.cpp
# instead of libFuzzer), then `test-release`. The sanitizer build keeps line
# tables only (-g1): its reports name file and line, and it compiles faster than
# with full debug information. Mutation needs a second build with clang and
# libFuzzer (the library and the muxing tool's libraries again, instrumented):
# that and the fixed-count mutation runs cost more than the rest of the sanitizer
# pass that `test` has room for on two cores, so they are `make fuzz`'s.
test: setup
	bash scripts/check-format $(JOBS)
	cmake -S . -B $(TESTDIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" \
	  -DKELVANE_SANITIZE=ON -DKELVANE_TESTS=ON -DKELVANE_WERROR=ON
	cmake --build $(TESTDIR) -j $(JOBS)
	cd $(TESTDIR) && ctest -j $(JOBS) --output-on-failure --timeout 600
	$(MAKE) test-release

# The plain optimised build (no sanitizers), for the faults that the sanitizers
# hide: a freed address handed out again, an uninitialised byte, another thread
# interleaving. It runs the suites where those live (label "release", chosen by
# RELEASE_SUITES where each program's suites are registered) and builds only the
# programs that hold them (target release_tests): the MP4 library's writing,
# copying, remuxing and optimising and its file layer; the muxing tool's
# importers (reader threads), converters, muxer, file writes and the tool end to
# end; the pipeline's runner, output readers and drivers; the metadata model and
# its file side; the platform layer's thread hand-overs and file moves; and a
# few reading and parsing suites of those programs as a smoke test. The rest
# (the windows, the look-ups, the tables and dictionaries, the shared contract,
# the Matroska parser's own suites) runs under the sanitizers only. -O3 as
# Release has it: -O2 compiles only about 7 % faster (13 of the heaviest
# sources), not worth a build that optimises less. Warnings fail the sanitizer
# build of `test`; here GCC 12's optimiser adds false alarms inside libstdc++
# (array-bounds, restrict, stringop-overflow at -O3), so they are shown, not
# fatal. Everything: `ctest` in $(RELDIR) after `cmake --build $(RELDIR)`.
test-release: setup
	cmake -S . -B $(RELDIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=ON -DKELVANE_WERROR=OFF
	cmake --build $(RELDIR) -j $(JOBS) --target release_tests
	cd $(RELDIR) && ctest -j $(JOBS) -L release --output-on-failure --timeout 600

# The tool's, the MP4 library's and the application's threaded suites (the
# hand-over markers, the platform layer, the metadata library with its web
# look-ups, the pipeline, the windows) under ThreadSanitizer, by hand (not part
# of `test`); tests/tsan.supp names races inside third-party libraries only. The
# system's Qt is not built with ThreadSanitizer: our hand-overs through it go
# through Common/ThreadHandOver.h, which marks them, and the Qt programs run
# with ignore_noninstrumented_modules, so that what Qt's own code does through
# the intercepted calls (allocating and freeing its objects on its threads, its
# wake-ups) is as unseen as the rest of its code; every access of our code is
# still checked. ToolNames installs the whole build folder, which this build
# does not make. Each test folder runs on its own so that a stale program of
# another folder is not picked up.
TSAN_RUN = TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp$(1)" \
	ctest -j $(JOBS) --output-on-failure --timeout 1800 -E '_NOT_BUILT$$$(2)'
tsan: setup
	cmake -S . -B $(TSANDIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
	  -DKELVANE_TSAN=ON -DKELVANE_TESTS=ON
	cmake --build $(TSANDIR) -j $(JOBS) --target muxer_tests matroska_tests mp4lib_tests \
	  common_tests platform_tests metadata_tests media_tests ui_tests
	for dir in tests/MP4Lib tests/muxer; do \
	  (cd $(TSANDIR)/$$dir && $(call TSAN_RUN,,)) || exit 1; \
	done
	for dir in tests/Common tests/app/platform tests/app/metadata tests/app/media tests/app/ui; do \
	  (cd $(TSANDIR)/$$dir && $(call TSAN_RUN, ignore_noninstrumented_modules=1,|^ToolNames$$)) || exit 1; \
	done

# Fuzzing, by hand: the fuzz targets built with clang and libFuzzer in a folder
# of their own (the library and the muxing tool's libraries, instrumented); each
# replays its corpus and mutates it for a fixed count of runs from a fixed seed
# (the same verdict on any machine), then every target fuzzes for FUZZ_TIME
# seconds in turn.
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF -DKELVANE_FUZZ_TIME=$(FUZZ_TIME)
	cmake --build $(FUZZDIR) -j $(JOBS) --target fuzzers
	cd $(FUZZDIR)/fuzz && ctest -j $(JOBS) --output-on-failure
	cmake --build $(FUZZDIR) -j $(JOBS) --target fuzz_long

bench: setup
	cmake -S . -B $(BENCHDIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF -DKELVANE_BENCH=ON
	cmake --build $(BENCHDIR) -j $(JOBS)
	bash bench/run $(BENCHDIR)

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(TESTDIR) $(RELDIR) $(BENCHDIR) $(FUZZDIR) $(TSANDIR)
