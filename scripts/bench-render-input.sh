#!/usr/bin/env bash
# Time kelmsfold-render takes to read a header of many chunks: ten seconds of 16-bit stereo audio
# at 48 kHz after no chunks, after a million and after ten million empty chunks of a kind no reader
# knows (8 and 80 MB of header), each rendered dry (mix 0, no tail) to 16-bit. Prints the median of
# KELMSFOLD_BENCH_REPETITIONS (5) runs of each and the time the chunks add: the header is walked
# once, so that time grows with the chunks, a fraction of a second for ten million (a reader that
# walked them again for each block read would take hours); the script fails if ten million chunks
# add more than 20 s. Builds kelmsfold-render in
# build/ unless KELMSFOLD_BUILD_DIR names another build; the files go to a temporary folder
# removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KELMSFOLD_BUILD_DIR:-build}
repetitions=${KELMSFOLD_BENCH_REPETITIONS:-5}
cmake --build "$build_dir" --target kelmsfold-render > /dev/null
tool="$build_dir/kelmsfold-render"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A WAV of ten seconds of quiet noise after CHUNKS empty 'junq' chunks between its format and its
# samples.
make_input() {
    /usr/bin/python3 - "$1" "$2" << 'EOF'
import random, struct, sys
path, chunks = sys.argv[1], int(sys.argv[2])
frames = 10 * 48000
random.seed(1)
samples = struct.pack(f"<{2 * frames}h", *(random.randint(-3000, 3000) for _ in range(2 * frames)))
fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, 48000, 48000 * 4, 4, 16)
body = b"WAVE" + fmt + b"junq\0\0\0\0" * chunks + b"data" + struct.pack("<I", len(samples)) + samples
with open(path, "wb") as file:
    file.write(b"RIFF" + struct.pack("<I", len(body)) + body)
EOF
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

seconds_to_render() {
    local input=$1 run start end
    for ((run = 0; run < repetitions; ++run)); do
        start=$(date +%s.%N)
        "$tool" --input "$input" --output "$work/out.wav" --set mix=0 --tail 0 --bits 16 > /dev/null 2> "$work/log" ||
            { cat "$work/log" >&2; exit 1; }
        end=$(date +%s.%N)
        awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
    done | median
}

echo "machine: $(nproc) cpus;$(uptime | sed 's/.*,  *load/ load/')"
declare -A seconds
for chunks in 0 1000000 10000000; do
    make_input "$work/in-$chunks.wav" "$chunks"
    seconds[$chunks]=$(seconds_to_render "$work/in-$chunks.wav")
done

printf '%-24s %12s %16s\n' "chunks before the data" "seconds" "added by chunks"
for chunks in 0 1000000 10000000; do
    printf '%-24s %12.3f %16.3f\n' "$chunks" "${seconds[$chunks]}" \
        "$(awk -v a="${seconds[$chunks]}" -v b="${seconds[0]}" 'BEGIN { print a - b }')"
done
awk -v none="${seconds[0]}" -v most="${seconds[10000000]}" 'BEGIN {
    if (most - none > 20) { print "FAIL: ten million chunks add more than 20 s"; exit 1 }
}'
