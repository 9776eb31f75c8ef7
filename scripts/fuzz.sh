#!/usr/bin/env bash
# Runs each fuzz target for SECONDS (default 600) under AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-asan/ (the build that scripts/test.sh makes). What the
# targets find that is new stays in build-asan/fuzz-corpus/, so a later run goes on from there;
# an input that breaks a target (a crash, a broken check, or one allocation or run past the
# target's limits in cmake/Fuzzers.cmake) is kept in build-asan/fuzz-artifacts/ and fails the run.
#   scripts/fuzz.sh [SECONDS] [state|state-text|clap-state|engine|audio-file]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
only=${2:-}
build_dir=${KELMSFOLD_BUILD_DIR:-build}-asan
jobs=${KELMSFOLD_JOBS:-$(nproc 2> /dev/null || echo 2)}

bash scripts/setup.sh

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELMSFOLD_BUILD_TOOLS=ON \
    -DKELMSFOLD_BUILD_HOST_TESTS=OFF -DKELMSFOLD_BUILD_BENCHMARKS=OFF -DKELMSFOLD_SANITIZE=address,undefined \
    -DKELMSFOLD_LIBFUZZER=ON -DKELMSFOLD_FUZZ_SECONDS="$seconds" > /dev/null
cmake --build "$build_dir" --parallel "$jobs" --target kelmsfold-fuzz-state kelmsfold-fuzz-state-text \
    kelmsfold-fuzz-clap-state kelmsfold-fuzz-engine kelmsfold-fuzz-audio-file

export UBSAN_OPTIONS=print_stacktrace=1
pattern='^fuzz\.'
[ -n "$only" ] && pattern="^fuzz\\.${only}\$"
ctest --test-dir "$build_dir" --output-on-failure --timeout $((seconds + 600)) --tests-regex "$pattern"
