#!/usr/bin/python3
"""The arm64 build beside the x86-64 one, each through its own command-line host (the arm64 one
under qemu).

Saved states: the same settings saved by both are the same bytes, and a state saved by either
restores in the other to the same parameter values and saves back as the same bytes. Parameter
values are computed, not stored (a default is a range's conversion of 0 to 1): a multiply-add
fused on one side only shows here as a value a last place away, and as other bytes.

Renders: the built-in demo through both, through the VST3 and LV2 bundles and the CLAP module, for a
table of settings; the two files of each case compared: the same rate, channels and length exactly, and
samples that differ by no more than the bound. The engine calls the C library's maths functions,
and glibc's tanhf gives another last place on arm64 for a few inputs in ten thousand; a
difference there is carried round the feedback loop. A delay time, level or length that differs
would give differences of the order of the signal itself, far beyond the bound."""

import argparse
import concurrent.futures
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from render_comparison import Comparison  # noqa: E402

# name, settings (ID=VALUE, or an option and its value), bound on the largest sample difference.
# Measured with glibc 2.36 under qemu 7.2: at most 5.96e-8 (2^-24, one float step at the output's
# level), the bound of every case but bypass, whose output is its input and so the same bytes.
FEEDBACK_BOUND = 6e-8
CASES = [
    ("demo", [], FEEDBACK_BOUND),
    ("wispmark-reverse", ["mode=Wispmark", "direction=1", "repeats=0.8", "mix=0.6"], FEEDBACK_BOUND),
    ("swellrow-alternating", ["mode=Swellrow", "direction=2", "repeats=0.8", "mix=0.6"], FEEDBACK_BOUND),
    ("glimmet-forward", ["mode=Glimmet", "direction=0", "repeats=0.8", "mix=0.6"], FEEDBACK_BOUND),
    ("age", ["age=on", "drift=0.9", "mix=0.6"], FEEDBACK_BOUND),
    ("sync-host-tempo", ["sync=on", "division=1/8 D", "--host-bpm", "97"], FEEDBACK_BOUND),
    ("trimmed", ["output=-7.5", "character=0.2", "spread=0.1"], FEEDBACK_BOUND),
    ("bypass", ["bypass=on"], 0.0),
]

STATES = [
    ("defaults", []),
    ("every-parameter", ["mode=Swellrow", "time=1234", "repeats=0.8", "character=0.2", "drift=0.9", "spread=0.1",
                         "mix=0.75", "sync=on", "division=1/16 T", "direction=Alternating", "age=on", "pattern=3",
                         "rate=4", "output=-7.5", "tempo=87.5"]),
]


def tool(arm64, bundle_kind, *arguments):
    """Runs one side's host with that side's bundle of the kind (VST3, LV2, CLAP); its standard output."""
    build = args.arm64_build if arm64 else args.x86_64_build
    command = ([args.emulator] if arm64 else []) + [os.path.join(build, "kelmsfold-render")]
    command += ["--plugin", os.path.join(build, "KelmsfoldDelays_artefacts", "Release", bundle_kind,
                                         f"KelmsfoldDelays.{bundle_kind.lower()}")]
    command += list(arguments)
    result = subprocess.run(command, capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def option_arguments(settings):
    arguments, index = [], 0
    while index < len(settings):
        if settings[index].startswith("--"):
            arguments += settings[index:index + 2]
            index += 2
        else:
            arguments += ["--set", settings[index]]
            index += 1
    return arguments


def file_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def side(arm64):
    return "arm64" if arm64 else "x86-64"


def check_states():
    """Failures among the saved states: the same bytes from both, and each restored by the other."""
    failures = 0
    for name, settings in STATES:
        saved = {}
        for arm64 in (True, False):
            saved[arm64] = os.path.join(args.work, f"{name}-{side(arm64)}.vstpreset")
            tool(arm64, "VST3", *option_arguments(settings), "--save-preset", saved[arm64])
        problems = []
        if file_bytes(saved[True]) != file_bytes(saved[False]):
            problems.append("the two builds save other bytes")
        for source, target in ((True, False), (False, True)):
            listed_there = tool(target, "VST3", "--preset", saved[source], "--list-parameters")
            listed_here = tool(source, "VST3", "--preset", saved[source], "--list-parameters")
            if listed_there.splitlines() != listed_here.splitlines():
                problems.append(f"{side(source)}'s state restores in {side(target)} to other values:\n"
                                f"{listed_here}\n{listed_there}")
            again = os.path.join(args.work, f"{name}-{side(source)}-through-{side(target)}.vstpreset")
            tool(target, "VST3", "--preset", saved[source], "--save-preset", again)
            if file_bytes(again) != file_bytes(saved[source]):
                problems.append(f"{side(source)}'s state saved back by {side(target)} as other bytes")
        print(f"state {name}: {len(file_bytes(saved[False]))} bytes, "
              f"{'the same values and bytes' if not problems else 'FAIL'}")
        for problem in problems:
            print(f"  FAIL: {problem}")
        failures += bool(problems)
    return failures


def compare(name, arm64_out, x86_64_out, bound):
    result = Comparison(arm64_out, x86_64_out, ("arm64", "x86-64"), bound)
    print(f"{name:<28} {result.frames:>8} {result.differing:>10} {result.largest:>20.3g} {bound:>8.2g}")
    for problem in result.problems:
        print(f"  FAIL: {problem}")
    return not result.problems


def main():
    os.makedirs(args.work, exist_ok=True)
    failures = check_states()
    print(f"{'case':<28} {'frames':>8} {'differing':>10} {'largest difference':>20} {'bound':>8}")
    renders = [(bundle_kind, name, settings, bound) for bundle_kind in ("VST3", "LV2", "CLAP") for name, settings, bound in CASES]

    def output(bundle_kind, name, arm64):
        return os.path.join(args.work, f"{name}-{bundle_kind}-{side(arm64)}.wav")

    # The renders under qemu take most of the time; they run side by side.
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        started = [pool.submit(tool, arm64, bundle_kind, "--demo", *option_arguments(settings), "--output",
                               output(bundle_kind, name, arm64))
                   for bundle_kind, name, settings, _ in renders for arm64 in (True, False)]
        for render in started:
            render.result()
    for bundle_kind, name, _, bound in renders:
        failures += not compare(f"{name} ({bundle_kind})", output(bundle_kind, name, True),
                                output(bundle_kind, name, False), bound)
    print(f"{len(STATES) + len(renders) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--arm64-build", required=True)
    parser.add_argument("--x86-64-build", required=True)
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--jobs", type=int, default=2, help="renders at once")
    args = parser.parse_args()
    sys.exit(main())
