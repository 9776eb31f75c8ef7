#!/usr/bin/env bash
# clang-tidy over the project's own translation units with the checks in .clang-tidy, in
# parallel; JUCE's module sources are not linted, and neither are JUCE's headers. Uses the
# compile_commands.json of a configured and built tree (the release build by default, so that
# JUCE's generated headers exist). Fails on any finding.
#
#   scripts/lint.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-${KELMSFOLD_BUILD_DIR:-build}}
jobs=${KELMSFOLD_JOBS:-$(nproc 2> /dev/null || echo 2)}
database="$build_dir/compile_commands.json"

if [ ! -f "$database" ]; then
    echo "lint: $database not found; build first (scripts/build.sh)" >&2
    exit 2
fi

# The project's sources. The engine's .cpp files are compiled through one unity file, which is
# not the project's own text: its sources are linted instead, with the command clang-tidy infers
# from their neighbours.
mapfile -t files < <(python3 - "$PWD" "$database" << 'PY'
import json, os, sys
root, database = sys.argv[1], sys.argv[2]
seen = set()
for entry in json.load(open(database)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if "/KelmsfoldEngine.dir/Unity/" in path:
        sources = [line.split('"')[1] for line in open(path) if line.startswith("#include")]
    elif path.startswith(root + "/") and "/build" not in path[len(root):]:
        sources = [path]
    else:
        continue
    for source in sources:
        if source not in seen:
            seen.add(source)
            print(source)
PY
)

echo "lint: clang-tidy on ${#files[@]} translation units, $jobs at a time"
header_filter="^$PWD/(application|common|editor|engine|formats|processor|tools|tests|bench|fuzz)/"

# -w: the compilers' own warnings are the build's business (GCC flags, -Werror); only the checks
# count here.
printf '%s\0' "${files[@]}" \
    | xargs -0 -n 1 -P "$jobs" clang-tidy -p "$build_dir" --quiet --header-filter="$header_filter" \
            --extra-arg=-w 2> "$build_dir/lint-stderr.log" \
    || { echo "lint: clang-tidy found the problems above" >&2; exit 1; }

echo "lint: no findings"
