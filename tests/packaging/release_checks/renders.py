"""Renders through a packaged or installed kelmsfold-render, byte for byte against the build's."""

import os
import re
import subprocess

from .listings import same_bytes

TAKE = "@TAKE@"
# The renders compared: a name, a factory preset to restore (or none) and the other options, where
# TAKE is a 48 kHz recording of the demo phrase. The presets prove the packaged preset files; the
# take resampled to 44.1 kHz and dithered to 16 bits goes through libsoxr and the dither.
RENDER_CASES = [
    ("the demo", None, ["--demo"]),
    ("the demo with Swellrow Slow Tide", "Swellrow Slow Tide", ["--demo"]),
    ("a take resampled to 44.1 kHz with Glimmet Three Lights in 16 bits", "Glimmet Three Lights",
     ["--input", TAKE, "--sample-rate", "44100", "--bits", "16"]),
]
# What the tool says when it resamples the take, which the third case is there for.
RESAMPLING_NOTE = "resampling the input from 48000 Hz to 44100 Hz"
RENDER_SECONDS = 300


def run_logged(command, log_path, cwd=None):
    """Runs the command with its output into the log; whether it succeeded."""
    with open(log_path, "wb") as log:
        try:
            return subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, cwd=cwd,
                                  timeout=RENDER_SECONDS).returncode == 0
        except (OSError, subprocess.TimeoutExpired) as error:
            log.write(f"{error}\n".encode())
            return False


def read_log(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read().splitlines()


class Renders:
    def __init__(self, release, work):
        self.release = release
        self.work = work
        self.take = os.path.join(work, "take.wav")
        self.reference = os.path.join(work, "reference")

    def render_all(self, tool, bundle, presets, out):
        """Every case into out/<n>.wav; None, or what went wrong."""
        os.makedirs(out, exist_ok=True)
        for number, (name, preset, extra) in enumerate(RENDER_CASES):
            command = [tool, "--plugin", bundle, "--output", os.path.join(out, f"{number}.wav")]
            if preset:
                command += ["--preset", os.path.join(presets, f"{preset}.vstpreset")]
            command += [self.take if word == TAKE else word for word in extra]
            log = os.path.join(out, f"{number}.log")
            if not run_logged(command, log):
                return [f"{tool} failed to render {name}:"] + [f"  {line}" for line in read_log(log)]
        return None

    def make_reference(self):
        """The build's take and renders; None, or what went wrong."""
        release = self.release
        log = os.path.join(self.work, "take.log")
        if not run_logged([release.build_tool, "--plugin", release.build_bundle, "--demo", "--set", "mix=0",
                           "--output", self.take], log):
            return [f"{release.build_tool} failed to record the take:"] + [f"  {line}" for line in read_log(log)]
        return self.render_all(release.build_tool, release.build_bundle, release.build_presets, self.reference)

    def check_reference(self, report):
        """Renders that came out alike would not show whether the presets were read."""
        same_demo = same_bytes(self.reference_file(0), self.reference_file(1))
        resampled = RESAMPLING_NOTE in "\n".join(read_log(os.path.join(self.reference, "2.log")))
        if same_demo:
            report.fail("the build renders the demo alike with and without a preset")
        elif not resampled:
            report.fail(f"the build does not resample in the case meant to (no '{RESAMPLING_NOTE}' in its output)")
        else:
            report.ok(f"the build renders the {len(RENDER_CASES)} cases: the preset changes the demo, "
                      "the take is resampled")

    def reference_file(self, number):
        return os.path.join(self.reference, f"{number}.wav")

    def render_and_compare(self, report, what, tool, bundle, presets):
        out = os.path.join(self.work, "renders", re.sub(r"[^A-Za-z0-9]", "_", what))
        problems = self.render_all(tool, bundle, presets, out)
        if problems:
            report.fail(f"{what} does not render", problems)
            return
        differing = [name for number, (name, _, _) in enumerate(RENDER_CASES)
                     if not same_bytes(self.reference_file(number), os.path.join(out, f"{number}.wav"))]
        report.check(not differing, f"{what} renders the same bytes as the build ({len(RENDER_CASES)} cases)",
                     f"{what} renders other bytes than the build: {'; '.join(differing)}")

    def check_finds_own_bundle(self, report, what, tool, bundle, form=None):
        """Without --plugin the tool loads the bundle installed with it (with --format FORM, that
        format's)."""
        try:
            output = subprocess.run([tool, "--version"] + (["--format", form] if form else []), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    text=True, errors="replace", timeout=RENDER_SECONDS).stdout
        except (OSError, subprocess.TimeoutExpired) as error:
            output = f"\n{error}"
        lines = output.splitlines()
        line = lines[1] if len(lines) > 1 else ""
        expected = f"plug-in: KelmsfoldDelays {self.release.version} by Quillmere Audio ({bundle})"
        report.check(line == expected, f"{what}: without --plugin, kelmsfold-render loads {bundle}",
                     f"{what}: without --plugin, kelmsfold-render reports '{line}', not {bundle}")
