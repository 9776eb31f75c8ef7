#!/usr/bin/env bash
# Builds the plug-in (VST3 and, on Linux, LV2), kelmsfold-render and the factory presets (the
# kelmsfold-demo target; not the tests, which scripts/test.sh builds), renders the built-in demo
# phrase through the built plug-in in each of its three modes, each with one of its factory
# presets, into out/ (a WAV and a waveform picture per mode), and tells where the bundle is and
# how to install it and the presets for a DAW.
set -euo pipefail
cd "$(dirname "$0")/.."

KELMSFOLD_BUILD_TARGETS=kelmsfold-demo bash scripts/build.sh "$@"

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
lv2_bundle=$(find "$build_dir" -type d -name 'KelmsfoldDelays.lv2' -path '*LV2*' | head -n 1)

echo
echo "Demo renders: out/demo-{wispmark,swellrow,glimmet}.{wav,png}"
echo "Plug-in bundle: $bundle"
[ -z "$lv2_bundle" ] || echo "LV2 bundle: $lv2_bundle"
echo "Factory presets: $build_dir/presets"
echo "Install for you alone (~/.vst3, its presets folder and ~/.lv2 on Linux):  cmake --install $build_dir --component per-user"
# The install for every user takes the application too, which the demo does not build.
echo "Install for every user (/usr/local):  cmake --build $build_dir && sudo cmake --install $build_dir"
