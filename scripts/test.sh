#!/usr/bin/env bash
# Builds from nothing and runs every test, in four builds, after checking the format of the
# project's C++ files and, once the release build is there, linting them with clang-tidy
# (scripts/lint.sh):
#   build/       the release build: unit tests, the built bundle in the project's VST3 host
#                (real-time watch, stress and soak included), the fuzz seeds replayed;
#   build-win/   the Windows x64 module (scripts/build-windows.sh), checked from here and run under
#                Wine, with its installer and zip;
#   build-arm64/ the Linux arm64 build (scripts/build-arm64.sh), its tests that matter on another
#                architecture run under qemu, its states and renders against the release build's;
# then the release files of all three (scripts/package.sh), checked, the x64 .deb installed and removed
# (tests/packaging/check_packages.py), and the user guide in headless Chromium; then
#   build-asan/  Clang with AddressSanitizer and UndefinedBehaviorSanitizer: the test suite (the
#                application's tests included), and each fuzz target run by libFuzzer for
#                KELMSFOLD_FUZZ_SECONDS (45) seconds;
#   build-tsan/  Clang with ThreadSanitizer: the concurrency test.
# Extra arguments go to every configure step. Tests that open windows get a virtual display when
# there is none.
#
# scripts/test.sh --quick: the release build and its "unit" and "host" tests only (no soak,
# concurrency or sanitizer builds), for the loop of everyday work.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=false
if [ "${1:-}" = "--quick" ]; then
    quick=true
    shift
fi

bash scripts/setup.sh
bash scripts/format-check.sh
# The release build treats the project's own warnings as errors.
bash scripts/build.sh -DKELMSFOLD_WARNINGS_AS_ERRORS=ON "$@"

build_dir=${KELMSFOLD_BUILD_DIR:-build}
jobs=${KELMSFOLD_JOBS:-$(nproc 2> /dev/null || echo 2)}
fuzz_seconds=${KELMSFOLD_FUZZ_SECONDS:-45}

with_display=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null 2>&1; then
    with_display=(xvfb-run -a -s "-screen 0 1920x1200x24")
fi

run_tests() {
    local dir=$1
    shift
    "${with_display[@]}" ctest --test-dir "$dir" --output-on-failure --timeout 900 "$@"
}

# The figures that the long-running tests print; CTest shows a test's output only on failure.
show_figures() {
    awk '/^[0-9]+\/[0-9]+ Testing: / { test = $3 }
         /^(concurrency|stress|soak|real-time watch):/ { print "  " $0 }
         /^(replayed [0-9]+ inputs|Done [0-9]+ runs|stat::new_units_added)/ { print "  " test ": " $0 }' \
        "$1/Testing/Temporary/LastTest.log"
}

if $quick; then
    echo "== Release build: unit and host tests"
    run_tests "$build_dir" --label-regex '^(unit|host)$' --parallel "$jobs"
    exit 0
fi

echo "== clang-tidy over the project's own sources"
bash scripts/lint.sh "$build_dir"

echo "== Release build: every test"
run_tests "$build_dir"
show_figures "$build_dir"

# The Windows x64 module from the same sources, its identity read from the file, the module and
# the command-line host run under Wine, and its renders against this release build's.
echo "== Windows module: cross-built with MinGW-w64, checked and run under Wine"
bash scripts/build-windows.sh -DKELMSFOLD_LINUX_BUILD_DIR="$PWD/$build_dir"
ctest --test-dir "${KELMSFOLD_WINDOWS_BUILD_DIR:-build-win}" --output-on-failure --timeout 900

# The Linux arm64 build from the same sources, its tests under qemu: every engine test (the output
# hashes included), the processor's parameters and states, the factory presets, the LV2
# description and search path, the binaries' hardening, and its tool through its own VST3 and LV2
# bundles against this release build's (tests/arm64/arm64_against_x86_64.py). The rest of its
# suite runs there too, but slowly.
echo "== Linux arm64: cross-built, its tests under qemu, against the x86-64 build"
arm64_dir=${KELMSFOLD_ARM64_BUILD_DIR:-build-arm64}
bash scripts/build-arm64.sh -DKELMSFOLD_WARNINGS_AS_ERRORS=ON -DKELMSFOLD_NATIVE_BUILD_DIR="$PWD/$build_dir" "$@"
engine_suites=$(for program in KelmsfoldEngineTests KelmsfoldEngineAllocationTests; do
                    qemu-aarch64-static "$arm64_dir/$program" --gtest_list_tests | sed -n 's/^\([^ ].*\)\.$/\1/p'
                done | paste -sd '|')
arm64_tests="^(${engine_suites}|ParameterSet|EveryParameter/ParameterTest|HostContract|SavedState|BlockProcessing"
arm64_tests+="|RenderMatch|FactoryPresets|Lv2SearchPath)\.|^lv2\.description$|^release\.hardening$|^arm64\."
ctest --test-dir "$arm64_dir" --output-on-failure --timeout 900 --parallel "$jobs" --tests-regex "$arm64_tests"

# The release files made from the three builds, and what a user meets in them (the Windows
# installer and zip are checked under Wine by the Windows build's tests above). The arm64 .deb
# and archive are checked here, from build-arm64/, but not installed: this machine is x86-64.
echo "== Release files: the .deb, the tar.gz (x64 and arm64), the Windows installer and zip, the source archive, checked"
bash scripts/package.sh
/usr/bin/python3 tests/packaging/check_packages.py --install

# The user guide made from this build, read back in a real browser.
echo "== User guide: made from the release build, checked in headless Chromium"
bash scripts/make-guide.sh "$build_dir"
/usr/bin/python3 tests/guide/check_guide.py "$build_dir/guide"

# The sanitizer builds test the processor and the engine in-process, without the VST3 host tests.
# The address sanitizer's build has the tools too, for the fuzz target of their input files and
# for the LV2 bundle in JUCE's LV2 hosting (the LV2 host tests and the render tool they run), for
# the CLAP module in the tool's CLAP hosting (the CLAP host tests, which need no VST3 host tests:
# they compare against the VST3 bundle through the render tool and the host library), and
# the application with its tests (cmake/StandaloneTests.cmake), which find any report in its log.
sanitized=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DKELMSFOLD_BUILD_TOOLS=OFF -DKELMSFOLD_BUILD_HOST_TESTS=OFF
           -DKELMSFOLD_BUILD_BENCHMARKS=OFF)
export UBSAN_OPTIONS=print_stacktrace=1
export CC=clang CXX=clang++

echo "== AddressSanitizer and UndefinedBehaviorSanitizer: the test suite, ${fuzz_seconds} s of fuzzing per target"
cmake -S . -B "$build_dir-asan" "${sanitized[@]}" -DKELMSFOLD_BUILD_TOOLS=ON -DKELMSFOLD_SANITIZE=address,undefined \
      -DKELMSFOLD_LIBFUZZER=ON \
      -DKELMSFOLD_FUZZ_SECONDS="$fuzz_seconds" "$@" > /dev/null
cmake --build "$build_dir-asan" --parallel "$jobs" --target kelmsfold-tests
run_tests "$build_dir-asan"
show_figures "$build_dir-asan"

echo "== ThreadSanitizer: the concurrency test"
cmake -S . -B "$build_dir-tsan" "${sanitized[@]}" -DKELMSFOLD_SANITIZE=thread -DKELMSFOLD_BUILD_FUZZERS=OFF "$@" \
      > /dev/null
cmake --build "$build_dir-tsan" --parallel "$jobs" --target KelmsfoldConcurrencyTests
run_tests "$build_dir-tsan" --tests-regex '^Concurrency\.'
show_figures "$build_dir-tsan"
