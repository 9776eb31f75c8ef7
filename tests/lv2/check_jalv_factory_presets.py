#!/usr/bin/python3
"""The LV2 bundle's factory presets loaded by an LV2 host other than the project's: Debian's jalv,
on a private JACK server (jackd2's dummy backend: no sound card, no real-time rights).

For each line of the preset table, jalv (its GTK front end, which reads what the plug-in says of
its parameters, under X: xvfb-run when there is no display) loads the preset by its URI from the
build's bundle, the only one on LV2_PATH. The plug-in reports each parameter the preset moved from
its default as a patch:Set message, which jalv prints (-d); every value reported, and every one
not reported (left at its default), must be the value the same preset's .vstpreset gives through
the VST3 host (kelmsfold-render --preset FILE --list-parameters). Every process started here is
stopped at the end, also on failure, and each jalv run is bounded in time.

usage: check_jalv_factory_presets.py LV2_BUNDLE PLUGIN_URI RENDER_TOOL PRESET_TABLE VST3_PRESET_FOLDER
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time

RATE, PERIOD = 48000, 256
# How long jalv runs with a preset: the plug-in reports the preset's values with its first blocks
# (5 ms each); jalv starts in well under a second.
RUN_SECONDS = 3
COLUMNS = ["ID", "NAME", "VALUE", "DEFAULT", "UNIT", "RANGE"]


def preset_names(table):
    with open(table, encoding="utf-8") as lines:
        return [line.split("|", 1)[0].strip() for line in lines
                if line.strip() and not line.startswith("#") and "|" in line]


def preset_uri(plugin_uri, name):
    return f"{plugin_uri}/presets/" + re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")


def listing(tool, preset):
    """The VST3 host's parameters with the preset restored: ID -> the listing's columns."""
    result = subprocess.run([tool, "--preset", preset, "--list-parameters"], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"--list-parameters with {preset} failed:\n{result.stdout}")
    lines = result.stdout.rstrip("\n").split("\n")
    starts = [lines[0].index(name) for name in COLUMNS]
    rows = {}
    for line in lines[1:]:
        cells = [line[start:end].strip() for start, end in zip(starts, starts[1:] + [len(line)])]
        rows[cells[0]] = dict(zip(COLUMNS, cells))
    # "Bypass" is the host's bypass switch, listed besides the parameter "bypass".
    rows.pop("Bypass", None)
    return rows


def plain_value(row, text):
    """A value as LV2 carries it: a choice's or switch's index, else the number shown."""
    if " | " in row["RANGE"]:
        return float(row["RANGE"].split(" | ").index(text))
    return float(re.match(r"-?[0-9.]+", text).group(0))


def tolerance(row):
    """Half a unit of the last digit the listing shows."""
    if " | " in row["RANGE"]:
        return 0.0
    digits = len(row["RANGE"].split(" \u2026 ")[0].split(" ")[0].partition(".")[2])
    return 0.5 * 10 ** -max(digits, 2)


def reported_values(output, plugin_uri):
    """The last value the plug-in reported for each parameter, from jalv's dump."""
    found = {}
    for prop, value in re.findall(r"patch:property <" + re.escape(plugin_uri) + r":(\w+)> ;\s*patch:value \"([^\"]+)\"",
                                  output):
        found[prop] = float(value)
    return found


class Session:
    def __init__(self, work, bundle):
        self.work = work
        self.server = f"kelmsfold-presets-{os.getpid()}"
        home = os.path.join(work, "home")
        os.makedirs(home)
        self.environment = dict(os.environ, HOME=home, JACK_DEFAULT_SERVER=self.server,
                                LV2_PATH=os.path.dirname(bundle), XDG_CONFIG_HOME=os.path.join(home, ".config"))
        self.processes = []

    def start(self, command, log_name):
        """The process, and the file of its output; its errors go to one beside it, so that they
        cannot cut into a message it prints."""
        log = open(os.path.join(self.work, log_name), "wb")
        errors = open(os.path.join(self.work, log_name + ".errors"), "wb")
        process = subprocess.Popen(command, env=self.environment, stdout=log, stderr=errors,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(process)
        return process, log.name

    def start_server(self):
        server, log = self.start(["jackd", "--no-realtime", "-n", self.server, "-d", "dummy", "-r", str(RATE),
                                  "-p", str(PERIOD)], "jackd.log")
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if server.poll() is not None:
                raise AssertionError("jackd ended at start:\n" + open(log, errors="replace").read())
            ports = subprocess.run(["jack_lsp"], env=self.environment, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, timeout=10)
            if ports.returncode == 0 and "system:playback_1" in ports.stdout:
                return
            time.sleep(0.2)
        raise AssertionError("the JACK server did not come up")

    def jalv_output(self, plugin_uri, preset, log_name):
        """What jalv printed while it ran RUN_SECONDS with the preset loaded."""
        jalv, log = self.start(["jalv.gtk3", "-d", "-g", "-p", preset, plugin_uri], log_name)
        time.sleep(RUN_SECONDS)
        ended = jalv.poll()
        self.stop(jalv)
        output = open(log, errors="replace").read()
        if ended is not None:
            errors = open(log + ".errors", errors="replace").read()
            raise AssertionError(f"jalv ended by itself ({ended}):\n{output[-2000:]}{errors[-2000:]}")
        return output

    @staticmethod
    def stop(process):
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()

    def stop_all(self):
        for process in reversed(self.processes):
            self.stop(process)


def check_preset(session, plugin_uri, tool, name, vst3_preset, failures):
    expected = listing(tool, vst3_preset)
    uri = preset_uri(plugin_uri, name)
    output = session.jalv_output(plugin_uri, uri, re.sub(r"\W+", "-", name) + ".log")
    if "## Plugin => UI" not in output:
        failures.append(f"{name}: jalv printed nothing of the plug-in's messages:\n{output[-3000:]}")
        return
    reported = reported_values(output, plugin_uri)
    for pid, row in expected.items():
        wanted = plain_value(row, row["VALUE"])
        if pid in reported:
            if abs(reported[pid] - wanted) > tolerance(row):
                failures.append(f"{name}: jalv has {pid} = {reported[pid]}, the .vstpreset {row['VALUE']} ({wanted})")
        elif abs(plain_value(row, row["DEFAULT"]) - wanted) > tolerance(row):
            failures.append(f"{name}: jalv has {pid} at its default {row['DEFAULT']}, the .vstpreset {row['VALUE']}")
    unknown = sorted(set(reported) - set(expected))
    if unknown:
        failures.append(f"{name}: jalv reports parameters the VST3 host does not list: {unknown}")


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__.strip().splitlines()[-1])
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", sys.executable] + sys.argv)
    bundle, plugin_uri, tool, table, vst3_folder = (os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3],
                                                    sys.argv[4], sys.argv[5])
    for program in ("jackd", "jack_lsp", "jalv.gtk3"):
        if subprocess.run(["which", program], stdout=subprocess.DEVNULL).returncode != 0:
            sys.exit(f"no {program}: scripts/setup.sh installs jackd2 and jalv")

    names = preset_names(table)
    failures = []
    with tempfile.TemporaryDirectory(prefix="check-jalv.") as work:
        session = Session(work, bundle)
        try:
            session.start_server()
            for name in names:
                check_preset(session, plugin_uri, tool, name, os.path.join(vst3_folder, f"{name}.vstpreset"), failures)
        finally:
            session.stop_all()

    for failure in failures:
        print("FAIL:", failure)
    if failures or len(names) != 9:
        sys.exit(1)
    print(f"jalv loads the {len(names)} presets with the values of their .vstpresets")


main()
