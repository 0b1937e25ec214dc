# Two commands open the README: `make run` and `make test`. Both install what is
# missing (Debian packages, through scripts/setup) before they build.
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
TESTDIR ?= build-test
BENCHDIR ?= build-bench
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

test: setup
	cmake -S . -B $(TESTDIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVANE_SANITIZE=ON -DKELVANE_TESTS=ON
	cmake --build $(TESTDIR) -j $(JOBS)
	cd $(TESTDIR) && ctest -j $(JOBS) --output-on-failure --timeout 600

bench: setup
	cmake -S . -B $(BENCHDIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF -DKELVANE_BENCH=ON
	cmake --build $(BENCHDIR) -j $(JOBS)
	bash bench/run $(BENCHDIR)

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(TESTDIR) $(BENCHDIR)
