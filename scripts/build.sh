#!/usr/bin/env bash
# Configures and builds everything in build/ (Release). Extra arguments go to the configure step,
# e.g. -DKELMSFOLD_JUCE_DIR=/path/to/JUCE. KELMSFOLD_BUILD_TARGETS names targets to build instead
# of everything (scripts/demo.sh builds only what it renders with).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build_dir=${KELMSFOLD_BUILD_DIR:-build}
jobs=${KELMSFOLD_JOBS:-$(nproc 2> /dev/null || echo 2)}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
targets=()
for target in ${KELMSFOLD_BUILD_TARGETS:-}; do
    targets+=(--target "$target")
done
cmake --build "$build_dir" --parallel "$jobs" "${targets[@]}"
