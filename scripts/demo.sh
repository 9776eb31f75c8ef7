#!/usr/bin/env bash
# Builds everything, renders the built-in demo phrase through the built plug-in in each of its
# three modes into out/ (a WAV and a waveform picture per mode), and tells where the bundle is
# and how to install it for a DAW.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh "$@"

build_dir=${KELMSFOLD_BUILD_DIR:-build}
render="$build_dir/kelmsfold-render"
mkdir -p out

for mode in Wispmark Swellrow Glimmet; do
    name=$(echo "$mode" | tr '[:upper:]' '[:lower:]')
    "$render" --demo --set "mode=$mode" --output "out/demo-$name.wav" --plot "out/demo-$name.png"
done

bundle=$(find "$build_dir" -type d -name 'KelmsfoldDelays.vst3' -path '*VST3*' | head -n 1)

echo
echo "Demo renders: out/demo-{wispmark,swellrow,glimmet}.{wav,png}"
echo "Plug-in bundle: $bundle"
echo "Install it for your DAW (copies it into ~/.vst3 on Linux):  cmake --install $build_dir"
