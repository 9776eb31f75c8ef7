#!/usr/bin/env bash
# Peak memory (resident set) of kelmsfold-render, short against long, for each path that audio
# takes through it:
#   - the built-in phrase with a 4-second tail against an hour-long one (--tail 3600), as 32-bit
#     float and as dithered 16-bit with a waveform picture;
#   - an input file of 10 seconds against one of 20 minutes, at the render's rate and at 44.1 kHz
#     resampled to 48 kHz (16-bit inputs and outputs, made by the tool itself from the phrase).
# The render streams, so each long render must stay within 20 MB of its short one; the script
# fails otherwise. Needs GNU time (Debian package "time") and about 2 GB of free disk, in a
# temporary folder removed afterwards. Builds kelmsfold-render in build/ unless
# KELMSFOLD_BUILD_DIR names another build.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KELMSFOLD_BUILD_DIR:-build}
cmake --build "$build_dir" --target kelmsfold-render > /dev/null
tool="$build_dir/kelmsfold-render"
limit_kb=$((20 * 1024))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Peak resident set in kB of one render; the output is removed at once to save disk space.
peak_kb() {
    /usr/bin/time -f "%M" -o "$work/rss" "$tool" --output "$work/out.wav" "$@" > /dev/null 2> "$work/log"
    rm -f "$work/out.wav" "$work/out.png"
    cat "$work/rss"
}

# An input file of the phrase and a silent tail, this many seconds long in all, at this rate.
make_input() {
    "$tool" --demo --output "$work/$1" --tail "$(($2 - 6))" --sample-rate "$3" --bits 16 > /dev/null 2>&1
}

status=0
printf "%-36s %12s %12s %12s\n" "render" "short (MB)" "long (MB)" "difference"

# One row: the name, then the short render's arguments and the long one's, split by "--vs".
compare() {
    local name=$1
    shift
    local short_args=() long_args=()
    while [ "$1" != "--vs" ]; do
        short_args+=("$1")
        shift
    done
    shift
    long_args=("$@")

    local short long
    short=$(peak_kb "${short_args[@]}")
    long=$(peak_kb "${long_args[@]}")
    awk -v name="$name" -v short="$short" -v long="$long" \
        'BEGIN { printf "%-36s %12.1f %12.1f %12.1f\n", name, short / 1024, long / 1024, (long - short) / 1024 }'

    if [ $((long - short)) -ge "$limit_kb" ]; then
        echo "$name: the long render takes 20 MB or more beyond the short one" >&2
        status=1
    fi
}

compare "phrase, 10 s / 1 h, --bits 32f" --demo --tail 4 --bits 32f --vs --demo --tail 3600 --bits 32f
compare "phrase, 10 s / 1 h, --bits 16 --plot" --demo --tail 4 --bits 16 --plot "$work/out.png" \
    --vs --demo --tail 3600 --bits 16 --plot "$work/out.png"

for rate in 48000 44100; do
    make_input short.wav 10 "$rate"
    make_input long.wav 1200 "$rate"
    compare "input at $rate Hz, 10 s / 20 min" --input "$work/short.wav" --sample-rate 48000 --bits 16 --tail 0 \
        --vs --input "$work/long.wav" --sample-rate 48000 --bits 16 --tail 0
    rm -f "$work/short.wav" "$work/long.wav"
done

exit "$status"
