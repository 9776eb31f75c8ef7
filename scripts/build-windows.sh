#!/usr/bin/env bash
# Cross-builds the Windows x64 module, kelmsfold-render.exe and the Windows tests in build-win/
# with Debian's MinGW-w64, after installing what that needs (as root) and building libpng and
# libjpeg for it (scripts/windows-deps.sh). Extra arguments go to the configure step, e.g.
# -DKELMSFOLD_LINUX_BUILD_DIR=build to compare renders with a Linux build, or
# -DKELMSFOLD_JUCE_DIR=/path/to/JUCE-7.x for another JUCE 7 tree.
#
# The module: build-win/KelmsfoldDelays_artefacts/Release/VST3/KelmsfoldDelays.vst3
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 python3-pefile dpkg-dev xvfb xauth cmake ninja-build
          googletest juce-modules-source)
missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2> /dev/null || true)
    [ "$status" = "installed" ] || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "build-windows: missing packages; run as root: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "build-windows: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi

build_dir=${KELMSFOLD_WINDOWS_BUILD_DIR:-build-win}
deps_dir=${KELMSFOLD_WINDOWS_DEPS_DIR:-build-win-deps}
jobs=${KELMSFOLD_JOBS:-$(nproc 2> /dev/null || echo 2)}

bash scripts/windows-deps.sh "$deps_dir"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
      -DKELMSFOLD_WIN_DEPS_PREFIX="$(realpath -m "$deps_dir")/prefix" \
      -DKELMSFOLD_BUILD_TESTS=ON -DKELMSFOLD_BUILD_TOOLS=ON -DKELMSFOLD_BUILD_FUZZERS=OFF \
      -DKELMSFOLD_BUILD_BENCHMARKS=OFF -DKELMSFOLD_BUILD_HOST_TESTS=OFF "$@"
cmake --build "$build_dir" --parallel "$jobs"
cmake --build "$build_dir" --parallel "$jobs" --target kelmsfold-tests
