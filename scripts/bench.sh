#!/usr/bin/env bash
# Builds the benchmarks, the plug-in and the command-line host (Release, in build/ unless
# KELMSFOLD_BUILD_DIR says otherwise) and prints short tables of medians:
#   1. the engine per configuration against its floor, the standard maths calls alone;
#   2. processBlock at 32, 512 and 4096 frames, and the editor's painting at two sizes;
#   3. restores of damaged or crafted saved states at 1 KB, 64 KB, 256 KB and 1 MB, against a bound;
#   4. the whole plug-in through the VST3 host against the bare engine, runs interleaved;
#   5. where the build has CLAP (Linux), the CLAP module through the CLAP host against the VST3
#      bundle through the VST3 host, without and with a parameter change every 64 frames.
# Extra arguments go to the configure step. KELMSFOLD_BENCH_REPETITIONS sets the repetitions (5).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KELMSFOLD_BUILD_DIR:-build}
jobs=${KELMSFOLD_JOBS:-$(nproc 2> /dev/null || echo 2)}
repetitions=${KELMSFOLD_BENCH_REPETITIONS:-5}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" > /dev/null
targets=(kelmsfold-engine-bench kelmsfold-plugin-bench kelmsfold-state-bench kelmsfold-render)
format_bench=
if cmake --build "$build_dir" --target help | grep '^kelmsfold-format-bench:' > /dev/null; then
    format_bench=$build_dir/kelmsfold-format-bench
    targets+=(kelmsfold-format-bench)
fi
cmake --build "$build_dir" --parallel "$jobs" --target "${targets[@]}"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The editor benchmarks need JUCE's GUI layer; give them a virtual display when there is none.
with_display=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null 2>&1; then
    with_display=(xvfb-run -a -s "-screen 0 1920x1200x24")
fi

# Repetitions of all benchmarks in random order, so that a burst of load on a shared machine
# spreads over all of them instead of spoiling one.
repeated=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.3)

echo
echo "machine: $(nproc) cpus;$(uptime | sed 's/.*,  *load/ load/')"

"$build_dir/kelmsfold-engine-bench" "${repeated[@]}"
"${with_display[@]}" "$build_dir/kelmsfold-plugin-bench" "${repeated[@]}"
"$build_dir/kelmsfold-state-bench"
if [ -n "$format_bench" ]; then
    "$format_bench" "${repeated[@]}"
fi

# The VST3 path and the bare engine at the same settings and block size, in alternation: each
# plug-in run is compared with the mean of the engine runs just before and after it, so that both
# sides of a ratio see the same load; the ratio printed is the median of those.
engine_ns() {
    "$build_dir/kelmsfold-engine-bench" --benchmark_filter='^bare/WispmarkForwardAgeOff$' --benchmark_min_time=0.5 \
        2> /dev/null | awk '/^bare engine alone/ { print $(NF - 1) }'
}
plugin_ns() {
    "$build_dir/kelmsfold-render" --bench 10 --block-size 512 | awk -F': ' '/^ns per frame/ { print $2 }'
}

pairs=$((repetitions + 2))
engine_runs=("$(engine_ns)")
plugin_runs=()
ratios=()

for ((run = 0; run < pairs; ++run)); do
    plugin_runs+=("$(plugin_ns)")
    engine_runs+=("$(engine_ns)")
    ratios+=("$(awk -v p="${plugin_runs[run]}" -v a="${engine_runs[run]}" -v b="${engine_runs[run + 1]}" \
        'BEGIN { print 2 * p / (a + b) }')")
done

engine=$(printf '%s\n' "${engine_runs[@]}" | median)
plugin=$(printf '%s\n' "${plugin_runs[@]}" | median)
ratio=$(printf '%s\n' "${ratios[@]}" | median)

echo
echo "Whole plug-in through the VST3 host against the bare engine, defaults, 512-frame blocks ($pairs pairs)"
printf '%-26s %9s\n' "path" "ns/frame"
printf '%-26s %9.1f\n' "bare engine" "$engine" "VST3 plug-in" "$plugin"
printf 'VST3 / engine (median of the pairs): %.3f\n' "$ratio"
echo "machine after:$(uptime | sed 's/.*,  *load/ load/')"
