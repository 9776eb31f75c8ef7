#!/usr/bin/env bash
# Peak memory (resident set) of kelmsfold-render for a 10-second render and an hour-long one
# (the 6-second demo with --tail 3600), each as 32-bit float and as dithered 16-bit with a
# waveform picture. The render streams, so the two must stay within 20 MB of each other; the
# script fails otherwise. Needs GNU time (Debian package "time") and about 1.4 GB of free disk
# for the hour of float audio, written into a temporary folder and removed afterwards.
# Builds kelmsfold-render in build/ unless KELMSFOLD_BUILD_DIR names another build.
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
    /usr/bin/time -f "%M" -o "$work/rss" "$tool" --demo --output "$work/out.wav" "$@" > /dev/null 2> "$work/log"
    rm -f "$work/out.wav" "$work/out.png"
    cat "$work/rss"
}

status=0
printf "%-28s %12s %12s %12s\n" "render" "10 s (MB)" "1 h (MB)" "difference"

for format in "32f" "16 --plot"; do
    read -r bits plot <<< "$format"
    extra=(--bits "$bits")
    [ -n "${plot:-}" ] && extra+=(--plot "$work/out.png")

    short=$(peak_kb --tail 4 "${extra[@]}")
    long=$(peak_kb --tail 3600 "${extra[@]}")
    difference=$((long - short))
    awk -v name="--bits $format" -v short="$short" -v long="$long" \
        'BEGIN { printf "%-28s %12.1f %12.1f %12.1f\n", name, short / 1024, long / 1024, (long - short) / 1024 }'

    if [ "$difference" -ge "$limit_kb" ]; then
        echo "the hour-long render takes 20 MB or more beyond the short one" >&2
        status=1
    fi
done

exit "$status"
