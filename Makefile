# A thin front over CMake + Ninja. Every target first installs what is missing
# (scripts/install-deps: Debian packages, quiet when all is there).
BUILD ?= build
# The Debian package has a build folder of its own (hardening flags, no tests).
PACKAGE_BUILD ?= build-package
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)
REQUIRE_ALL ?=

.PHONY: all deps configure build run run-usb test memcheck bench install package clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS) $(REQUIRE_ALL) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The window on the simulated board: builds only it and its board library.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target dacbench-sim
	$(BUILD)/bin/dacbench-sim

# The window on the real board (see README: permissions).
run-usb: configure
	@cmake --build $(BUILD) -j $(JOBS) --target dacbench
	$(BUILD)/bin/dacbench

# Every part of the tree, and every test: a dependency that is missing stops
# the configuration here rather than leaving tests out.
test: REQUIRE_ALL = -DDACBENCH_REQUIRE_ALL=ON
test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The unit and window tests under valgrind's memcheck: any error fails.
memcheck: build
	@scripts/memcheck $(BUILD)

# Builds the benchmarks and what they run, then runs them.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target bench

install: build
	cmake --install $(BUILD)

# Prints the package's path last.
package: deps
	@JOBS=$(JOBS) packaging/build-deb.sh . $(PACKAGE_BUILD) $(CMAKE_ARGS)

clean:
	rm -rf $(BUILD)
