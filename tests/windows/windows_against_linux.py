#!/usr/bin/python3
"""The Windows module beside the Linux one, each in its own build of the command-line host (the
Windows one under Wine).

Renders: the built-in demo through both for a table of settings, and an input file in each
format the tool reads; the two files of each case compared: the same rate, channels and length
exactly, and samples that differ by no more than the case's bound.

CLAP: the table's settings through the Windows CLAP module too, which must give the Windows VST3
render bit for bit (the same engine on the same C library; a change lands on a block start, where
both formats take it) and the Linux CLAP render within the case's bound; changes inside blocks,
which only CLAP takes at their own frame, against the Linux CLAP render alone. The Windows tool
finds a module by its name alone in the folders of CLAP_PATH, separated by ';', and takes a
Windows path as a path.

Presets: a project moves between machines. A preset saved by one restores in the other to the
same parameter values and saves back as the same bytes, both ways, through either format.

Bits differ where the C library's maths functions differ (Windows' sin, cos, fmod, tanh and pow
are not glibc's, and Wine's are its own): a last-place difference in one call reaches the lines
and is carried round the feedback loop, so each case has a bound measured for it, with headroom,
rather than one loose bound for all. A delay time, level or length that differs would give
differences of the order of the signal itself, far beyond every bound."""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from render_comparison import Comparison  # noqa: E402

WINE = "/usr/lib/wine/wine64"

# name, settings, bound on the largest sample difference. Measured under Wine 8.0: 3.0e-8 for the
# demo and the synced case, 4.5e-8 to 6.7e-8 with feedback (one to two float steps at the output's
# level of 0.2 to 0.4), 3.3e-20 for bypass, whose output is the input: the built-in phrase is
# itself made with the maths functions, and differs only in its quietest samples. Each bound is
# about three times its measurement.
CASES = [
    ("demo", [], 1e-7),
    ("wispmark-forward", ["mode=Wispmark", "direction=0", "repeats=0.8", "mix=0.6"], 2e-7),
    ("wispmark-reverse", ["mode=Wispmark", "direction=1", "repeats=0.8", "mix=0.6"], 2e-7),
    ("wispmark-alternating", ["mode=Wispmark", "direction=2", "repeats=0.8", "mix=0.6"], 2e-7),
    ("swellrow-forward", ["mode=Swellrow", "direction=0", "repeats=0.8", "mix=0.6"], 2e-7),
    ("swellrow-reverse", ["mode=Swellrow", "direction=1", "repeats=0.8", "mix=0.6"], 2e-7),
    ("swellrow-alternating", ["mode=Swellrow", "direction=2", "repeats=0.8", "mix=0.6"], 2e-7),
    ("glimmet-forward", ["mode=Glimmet", "direction=0", "repeats=0.8", "mix=0.6"], 2e-7),
    ("glimmet-reverse", ["mode=Glimmet", "direction=1", "repeats=0.8", "mix=0.6"], 2e-7),
    ("glimmet-alternating", ["mode=Glimmet", "direction=2", "repeats=0.8", "mix=0.6"], 2e-7),
    ("age", ["age=on", "drift=0.9", "mix=0.6"], 2e-7),
    ("sync-host-tempo", ["sync=on", "division=1/8 D", "--host-bpm", "97"], 1e-7),
    ("bypass", ["bypass=on"], 1e-19),
    # Changes while it plays, each at a block start (1536 frames, three blocks, are 0.032 s
    # exactly). Measured: 3.0e-8.
    ("at-block-starts", ["--at", "0.992:mode=Swellrow", "--at", "1.984:direction=Reverse",
                         "--at", "2.496:bypass=on", "--at", "3.008:bypass=off"], 1e-7),
]

# Changes inside blocks, which the CLAP plug-in takes at their own frames and a VST3 one at the
# next block's start: Windows' CLAP render against Linux's only. Measured: 6.0e-8.
CLAP_CASES = [
    ("inside-blocks", ["--at", "0.3:mode=Glimmet", "--at", "1.01:time=250", "--at", "1.7:mix=0.9",
                       "--at", "2.2:bypass=on", "--at", "2.7:bypass=off"], 2e-7),
]


# Input files of every format the tool reads, made from one WAV by sox and ffmpeg, each rendered
# by both sides with the same settings: the Windows build's own libsndfile and codecs must decode
# what Debian's do. name, encoder (the program, then its options between input and output), bound.
# Measured under Wine 8.0: 6.0e-8 to 7.5e-8 for every format, the lossy ones included (their
# decoders compute in floating point, and agree here to the last bits that reach the output).
INPUT_SETTINGS = ["--set", "repeats=0.8", "--set", "mix=0.6"]
INPUTS = [
    ("take.wav", [], 2e-7),
    ("take.flac", ["sox"], 2e-7),
    ("take.w64", ["sox"], 2e-7),
    ("take.caf", ["ffmpeg"], 2e-7),
    ("take.ogg", ["ffmpeg", "-c:a", "libvorbis", "-q:a", "6"], 2e-7),
    ("take.opus", ["ffmpeg", "-c:a", "libopus", "-b:a", "160k"], 2e-7),
    ("take.mp3", ["ffmpeg", "-c:a", "libmp3lame", "-b:a", "256k"], 2e-7),
]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def path_for(path, on_windows):
    """A file's path as the host of that side takes it."""
    return windows_path(path) if on_windows else path


def tool(on_windows, *arguments, clap=False):
    """Runs one of the two hosts with its own module (its VST3 bundle, or its CLAP module); its
    standard output."""
    command = [WINE, args.windows_render] if on_windows else [args.linux_render]
    if on_windows:
        module = path_for(args.windows_clap if clap else args.windows_module, True)
    else:
        module = args.linux_clap if clap else args.linux_bundle
    command += ["--plugin", module]
    command += list(arguments)
    result = subprocess.run(command, capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def render(output, settings, on_windows, clap=False):
    """The demo through one side's host: each setting is ID=VALUE, or an option and its value."""
    arguments = ["--demo", "--output", path_for(output, on_windows)]
    index = 0
    while index < len(settings):
        if settings[index].startswith("--"):
            arguments += settings[index:index + 2]
            index += 2
        else:
            arguments += ["--set", settings[index]]
            index += 1
    tool(on_windows, *arguments, clap=clap)


PRESET_SETTINGS = ["mode=Swellrow", "time=1234", "repeats=0.8", "character=0.2", "drift=0.9", "spread=0.1",
                   "mix=0.75", "sync=on", "division=1/16 T", "direction=Alternating", "age=on", "pattern=3",
                   "rate=4", "output=-7.5", "tempo=87.5"]


def file_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def exchange_presets():
    """Failures of the preset exchange, both ways, between the VST3 bundles and between the CLAP
    modules (whose clap.state carries the same component state)."""
    failures = 0
    for clap in (False, True):
        form = "clap" if clap else "vst3"
        for source, target in ((False, True), (True, False)):
            names = ("Linux", "Windows") if not source else ("Windows", "Linux")
            saved = os.path.join(args.work, f"from-{names[0].lower()}-{form}.vstpreset")
            again = os.path.join(args.work, f"from-{names[0].lower()}-{form}-through-{names[1].lower()}.vstpreset")
            setting_args = [argument for value in PRESET_SETTINGS for argument in ("--set", value)]
            tool(source, *setting_args, "--save-preset", path_for(saved, source), clap=clap)
            listed_there = tool(target, "--preset", path_for(saved, target), "--list-parameters", clap=clap)
            listed_here = tool(source, "--preset", path_for(saved, source), "--list-parameters", clap=clap)
            tool(target, "--preset", path_for(saved, target), "--save-preset", path_for(again, target), clap=clap)
            problems = []
            if listed_there.splitlines() != listed_here.splitlines():
                problems.append(f"restored values differ:\n{listed_here}\n{listed_there}")
            if file_bytes(again) != file_bytes(saved):
                problems.append("saved back as other bytes")
            print(f"preset {names[0]} to {names[1]} ({form.upper()}): {len(file_bytes(saved))} bytes, "
                  f"{'the same values and bytes' if not problems else 'FAIL'}")
            for problem in problems:
                print(f"  FAIL: {problem}")
            failures += bool(problems)
    return failures


def compare(name, windows_out, linux_out, bound):
    """Whether the two renders agree: the same format and length, samples within the bound."""
    result = Comparison(windows_out, linux_out, ("Windows", "Linux"), bound)
    print(f"{name:<22} {result.frames:>8} {result.largest:>20.3g} {bound:>8.0g} {result.peak:>8.3f}")
    for problem in result.problems:
        print(f"  FAIL: {problem}")
    return not result.problems


def same_bytes(name, first, second, names):
    """Whether two renders are the same file, bit for bit."""
    same = file_bytes(first) == file_bytes(second)
    print(f"{name:<22} {names[0]} and {names[1]}: {'the same bytes' if same else 'FAIL: other bytes'}")
    return same


def compare_clap():
    """Failures of the Windows CLAP module against the Windows VST3 bundle and the Linux CLAP module."""
    failures = 0
    print(f"{'CLAP case':<22} {'frames':>8} {'largest difference':>20} {'bound':>8} {'peak':>8}")
    for name, settings, bound in CASES + CLAP_CASES:
        windows_out = os.path.join(args.work, f"{name}-windows-clap.wav")
        linux_out = os.path.join(args.work, f"{name}-linux-clap.wav")
        render(windows_out, settings, True, clap=True)
        render(linux_out, settings, False, clap=True)
        failures += not compare(name, windows_out, linux_out, bound)
        if (name, settings, bound) in CASES:
            windows_vst3 = os.path.join(args.work, f"{name}-windows.wav")
            failures += not same_bytes(name, windows_out, windows_vst3, ("Windows CLAP", "Windows VST3"))
    return failures


def clap_search():
    """Failures of the Windows tool's CLAP search: --plugin NAME.clap is the first module of that
    name below the folders of CLAP_PATH (';' between them, each with a drive's ':'), and renders
    as the module does by its path; a Windows path to no module is not looked for there."""
    failures = 0
    folders = [os.path.join(args.work, "clap-path", name) for name in ("empty", "plugins")]
    below = os.path.join(folders[1], "Quillmere Audio")
    os.makedirs(folders[0], exist_ok=True)
    os.makedirs(below, exist_ok=True)
    shutil.copyfile(args.windows_clap, os.path.join(below, "Found.clap"))
    environment = dict(os.environ, CLAP_PATH=";".join(windows_path(folder) for folder in folders))
    output = os.path.join(args.work, "found-by-name.wav")
    command = [WINE, args.windows_render, "--plugin", "Found.clap", "--demo", "--output", windows_path(output)]
    result = subprocess.run(command, capture_output=True, text=True, timeout=600, env=environment, cwd=args.work)
    reference = os.path.join(args.work, "demo-windows-clap.wav")
    found = result.returncode == 0 and file_bytes(output) == file_bytes(reference)
    print(f"--plugin Found.clap, found through CLAP_PATH: {'the module by path, byte for byte' if found else 'FAIL'}")
    if not found:
        print(f"  FAIL: exit {result.returncode}: {result.stderr.strip()}")
    failures += not found

    missing = windows_path(os.path.join(args.work, "no-such-folder", "Found.clap"))
    result = subprocess.run([WINE, args.windows_render, "--plugin", missing, "--list-parameters"],
                            capture_output=True, text=True, timeout=600, env=environment)
    refused = result.returncode != 0 and missing in result.stderr and "CLAP folders" not in result.stderr
    print(f"--plugin {missing}: {'no plug-in at that path' if refused else 'FAIL'}")
    if not refused:
        print(f"  FAIL: exit {result.returncode}: {result.stderr.strip()}")
    return failures + (not refused)


def make_inputs():
    """The demo phrase as a 24-bit WAV, and that WAV encoded in each of INPUTS' formats."""
    source = os.path.join(args.work, "take.wav")
    tool(False, "--demo", "--set", "bypass=on", "--bits", "24", "--output", source)
    for name, encoder, _ in INPUTS:
        if name != "take.wav":
            command = encoder[:1] + (["-loglevel", "error", "-y", "-i", source] if encoder[0] == "ffmpeg" else [source])
            subprocess.run(command + encoder[1:] + [os.path.join(args.work, name)], check=True, timeout=120)


def main():
    os.makedirs(args.work, exist_ok=True)
    failures = exchange_presets()
    print(f"{'case':<22} {'frames':>8} {'largest difference':>20} {'bound':>8} {'peak':>8}")
    for name, settings, bound in CASES:
        windows_out = os.path.join(args.work, f"{name}-windows.wav")
        linux_out = os.path.join(args.work, f"{name}-linux.wav")
        render(windows_out, settings, True)
        render(linux_out, settings, False)
        failures += not compare(name, windows_out, linux_out, bound)
    failures += compare_clap()
    failures += clap_search()
    make_inputs()
    for name, _, bound in INPUTS:
        outputs = {}
        for on_windows in (True, False):
            outputs[on_windows] = os.path.join(args.work, f"{name}-{'windows' if on_windows else 'linux'}.wav")
            tool(on_windows, "--input", path_for(os.path.join(args.work, name), on_windows), "--bits", "32f",
                 *INPUT_SETTINGS, "--output", path_for(outputs[on_windows], on_windows))
        failures += not compare(name, outputs[True], outputs[False], bound)
    checks = 3 * len(CASES) + len(CLAP_CASES) + len(INPUTS) + 6
    print(f"{checks - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--windows-render", required=True)
    parser.add_argument("--windows-module", required=True, help="the Windows bundle")
    parser.add_argument("--linux-render", required=True)
    parser.add_argument("--windows-clap", required=True, help="the Windows CLAP module")
    parser.add_argument("--linux-bundle", default=None)
    parser.add_argument("--linux-clap", default=None)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    artefacts = os.path.join(os.path.dirname(os.path.abspath(args.linux_render)), "KelmsfoldDelays_artefacts", "Release")
    if args.linux_bundle is None:
        args.linux_bundle = os.path.join(artefacts, "VST3", "KelmsfoldDelays.vst3")
    if args.linux_clap is None:
        args.linux_clap = os.path.join(artefacts, "CLAP", "KelmsfoldDelays.clap")
    sys.exit(main())
