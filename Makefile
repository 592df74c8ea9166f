# A thin front over CMake + Ninja. Every target first installs what is missing
# (scripts/install-deps: Debian packages, quiet when all is there).
BUILD ?= build
# The Debian package has a build folder of its own (hardening flags, no tests).
PACKAGE_BUILD ?= build-package
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)
REQUIRE_ALL ?=

# The Windows cross-build (mingw-w64) and its tests under wine.
WINDOWS_BUILD ?= build-windows

.PHONY: all deps configure build run run-usb test memcheck bench install package clean \
	windows test-windows qt-windows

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

# The window on the real board (see docs/real-board.md: permissions).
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

# dacbench.exe, dacbench-sim.exe, dacctl.exe, dacctl-sim.exe and both board
# libraries for 64-bit Windows, over libusb and a static Qt built from
# Debian's own sources (scripts/build-libusb-windows, scripts/build-qt-windows:
# the Qt once a machine, seconds when it is already in the cache), the zip of
# them, $(WINDOWS_BUILD)/dacbench-<version>-windows-x64.zip, and the installer,
# $(WINDOWS_BUILD)/dacbench-<version>-setup.exe (NSIS).
windows: deps
	@scripts/build-libusb-windows $(WINDOWS_BUILD)/libusb
	@scripts/build-qt-windows
	@cmake -S . -B $(WINDOWS_BUILD) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DDACBENCH_LIBUSB_WINDOWS=$(CURDIR)/$(WINDOWS_BUILD)/libusb/prefix \
	  -DDACBENCH_QT_WINDOWS=$$(scripts/build-qt-windows --print-prefix) \
	  -DCMAKE_BUILD_TYPE=Release -DDACBENCH_BUILD_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target windows-package

# Qt for 64-bit Windows, static, from Debian's own qt6-base source, built once
# per machine into ~/.cache/dacbench (scripts/build-qt-windows: most of an
# hour the first time, a few minutes from ccache); prints its prefix.
qt-windows: deps
	@scripts/build-qt-windows
	@scripts/build-qt-windows --print-prefix

# The Qt-free tests, cross-built, run under wine.
test-windows: windows
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@ctest --test-dir $(WINDOWS_BUILD) --output-on-failure --no-tests=error -j $(JOBS)

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD)
