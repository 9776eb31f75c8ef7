#!/usr/bin/env bash
# A longer soak of the built bundle: SECONDS (default 1800) of processing with the feedback at its
# maximum in every mode and direction, in the release build (build/).
#   scripts/soak.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

build_dir=${KELMSFOLD_BUILD_DIR:-build}
KELMSFOLD_SOAK_SECONDS=${1:-1800} "$build_dir/KelmsfoldHostTests" --gtest_filter='HostedSoak.*'
