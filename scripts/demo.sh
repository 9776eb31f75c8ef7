#!/usr/bin/env bash
# Builds everything, renders the built-in demo phrase through the built plug-in in each of its
# three modes, each with one of its factory presets, into out/ (a WAV and a waveform picture per
# mode), and tells where the bundle is and how to install it and the presets for a DAW.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh "$@"

build_dir=${KELMSFOLD_BUILD_DIR:-build}
render="$build_dir/kelmsfold-render"
mkdir -p out

# Each mode with its first factory preset (presets/factory-presets.txt), which shows what the mode
# does; the built presets are in $build_dir/presets.
for mode in Wispmark Swellrow Glimmet; do
    name=$(echo "$mode" | tr '[:upper:]' '[:lower:]')
    preset=$(awk -F'|' -v mode="mode=$mode," '$0 !~ /^#/ && index($2, mode) { sub(/ +$/, "", $1); print $1; exit }' \
                 presets/factory-presets.txt)
    echo "$mode: factory preset \"$preset\""
    "$render" --demo --preset "$build_dir/presets/$preset.vstpreset" --output "out/demo-$name.wav" \
              --plot "out/demo-$name.png"
done

bundle=$(find "$build_dir" -type d -name 'KelmsfoldDelays.vst3' -path '*VST3*' | head -n 1)

echo
echo "Demo renders: out/demo-{wispmark,swellrow,glimmet}.{wav,png}"
echo "Plug-in bundle: $bundle"
echo "Factory presets: $build_dir/presets"
echo "Install both for your DAW (~/.vst3 and ~/.vst3/presets on Linux):  cmake --install $build_dir"
