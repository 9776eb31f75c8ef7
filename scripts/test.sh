#!/usr/bin/env bash
# Builds everything from nothing and runs every test through CTest. Tests that open windows get
# a virtual display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh "$@"

build_dir=${KELMSFOLD_BUILD_DIR:-build}
ctest_args=(--test-dir "$build_dir" --output-on-failure --timeout 900)

if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1920x1200x24" ctest "${ctest_args[@]}"
else
    ctest "${ctest_args[@]}"
fi
