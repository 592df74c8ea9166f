#!/bin/sh
# Builds the Debian package in a build folder of its own: installed under
# /usr, with Debian's hardening flags, without tests or benchmarks, so that
# neither the package nor the test build alters the other. Prints the
# package's path last.
# Usage: build-deb.sh SOURCE_DIR BUILD_DIR [CMAKE_ARGS...]   (JOBS: parallel jobs)
set -eu
source=$1 build=$2
shift 2

cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_INSTALL_PREFIX=/usr -DDACBENCH_HARDEN=ON \
      -DDACBENCH_BUILD_TESTS=OFF -DDACBENCH_BUILD_BENCH=OFF -DDACBENCH_REQUIRE_ALL=ON "$@" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
rm -f "$build"/dacbench_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/dacbench_*.deb
