#!/usr/bin/env bash
# Builds the plug-in and tells where the bundle is and how to install it for a DAW.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh "$@"

build_dir=${KELMSFOLD_BUILD_DIR:-build}
bundle=$(find "$build_dir" -type d -name 'KelmsfoldDelays.vst3' -path '*VST3*' | head -n 1)

echo
echo "Built: $bundle"
echo "Install it for your DAW (into ~/.vst3 on Linux):  cmake --install $build_dir"
