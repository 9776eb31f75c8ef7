#!/usr/bin/env bash
# Cross-builds the Windows x64 module, kelmsfold-render.exe, the application KelmsfoldDelays.exe
# and the Windows tests in build-win/
# with Debian's MinGW-w64, after installing what that needs (as root) and building libpng and
# libjpeg for it (scripts/windows-deps.sh). Extra arguments go to the configure step, e.g.
# -DKELMSFOLD_LINUX_BUILD_DIR=build to compare renders with a Linux build, or
# -DKELMSFOLD_JUCE_DIR=/path/to/JUCE-7.x for another JUCE 7 tree.
#
# The module: build-win/KelmsfoldDelays_artefacts/Release/VST3/KelmsfoldDelays.vst3
# The application: build-win/KelmsfoldDelays_artefacts/Release/Standalone/KelmsfoldDelays.exe
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --windows

build_dir=${KELMSFOLD_WINDOWS_BUILD_DIR:-build-win}
deps_dir=${KELMSFOLD_WINDOWS_DEPS_DIR:-build-win-deps}
jobs=${KELMSFOLD_JOBS:-$(nproc 2> /dev/null || echo 2)}

bash scripts/windows-deps.sh "$deps_dir"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
      -DKELMSFOLD_WIN_DEPS_PREFIX="$(realpath -m "$deps_dir")/prefix" \
      -DKELMSFOLD_BUILD_TESTS=ON -DKELMSFOLD_BUILD_TOOLS=ON -DKELMSFOLD_BUILD_FUZZERS=OFF \
      -DKELMSFOLD_BUILD_BENCHMARKS=OFF -DKELMSFOLD_BUILD_HOST_TESTS=OFF -DKELMSFOLD_BUILD_STANDALONE=ON "$@"
cmake --build "$build_dir" --parallel "$jobs"
cmake --build "$build_dir" --parallel "$jobs" --target kelmsfold-tests
