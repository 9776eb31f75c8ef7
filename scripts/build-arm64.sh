#!/usr/bin/env bash
# Cross-builds the Linux arm64 (aarch64) plug-in bundles, kelmsfold-render, the application and
# the tests in build-arm64/ with Debian's aarch64-linux-gnu GCC, after installing what that needs
# (as root). The programs run here under qemu-aarch64-static: the build's own generators, and
# the tests (ctest --test-dir build-arm64). Extra arguments go to the configure step, e.g.
# -DKELMSFOLD_NATIVE_BUILD_DIR=build to compare renders and saved states with the x86-64 build.
#
# The bundles: build-arm64/KelmsfoldDelays_artefacts/Release/{VST3,LV2}/
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --arm64

build_dir=${KELMSFOLD_ARM64_BUILD_DIR:-build-arm64}
jobs=${KELMSFOLD_JOBS:-$(nproc 2> /dev/null || echo 2)}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/aarch64-linux-gnu.cmake" \
      -DKELMSFOLD_BUILD_FUZZERS=OFF -DKELMSFOLD_BUILD_BENCHMARKS=OFF "$@"
cmake --build "$build_dir" --parallel "$jobs"
