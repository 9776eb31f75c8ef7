#!/usr/bin/python3
"""Preset bundles, as LV2 users share them, loaded into the LV2 bundle by jalv (lilv's reference
host) on a private JACK server, and the plug-in heard through it.

Each case is a preset bundle (manifest.ttl and state.ttl, made in a temporary folder) whose state
holds one of the plug-in's own properties: a real state that sets the delay time to 700 ms, the
mix to fully wet and no repeats, or a damaged or crafted one. jalv loads it with `jalv -l`, under
a limit of 1.5 GiB of address space (it needs some 400 MiB), and kelmsfold-jack-probe (the
application test's JACK client) plays one click through it and records what comes back:

  * the real state restores: the first sound is the echo, 700 ms after the click;
  * every damaged state is refused: the plug-in keeps its defaults, whose dry sound comes at once;
  * jalv ends normally at the end of its input every time (JUCE's wrapper, unchecked, lets std::bad_alloc out of
    the restore of a negative size, and allocates 2 GiB for a large one: jalv aborts).

The server runs with the dummy backend (no sound card, no real-time rights) in synchronous mode.
Every process started is stopped at the end, also on failure.

usage: check_jalv_hostile_states.py LV2_BUNDLE PLUGIN_URI JACK_PROBE
"""

import array
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time

RATE = 48000
PERIOD = 256
FRAMES = RATE  # one second recorded
ECHO_FRAMES = RATE * 700 // 1000
ADDRESS_SPACE_LIMIT = 3 << 29  # 1.5 GiB
PROBE = "kelmsfold-jalv-probe"

# The framework's base64 alphabet: six bits at a time, from the low bits of each byte.
ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def state_text(xml):
    """A saved block (magic, length, XML, a zero byte) in the LV2 wrapper's text form."""
    block = b"VC2!" + struct.pack("<I", len(xml)) + xml + b"\0"
    value = int.from_bytes(block, "little")
    characters = (len(block) * 8 + 5) // 6
    return f"{len(block)}." + "".join(ALPHABET[(value >> (6 * i)) & 63] for i in range(characters))


ECHO_ONLY = state_text(b'<?xml version="1.0" encoding="UTF-8"?> <MORVELS><PARAM id="time" value="700"/>'
                       b'<PARAM id="mix" value="1"/><PARAM id="repeats" value="0"/>'
                       b'<PARAM id="drift" value="0"/></MORVELS>')


def cases(uri):
    string = f"<{uri}:StateString>"
    program = f"<{uri}:Program>"
    return [
        ("a real state", f'{string} "{ECHO_ONLY}"', True),
        ("a negative size", f'{string} "-7.QUFB"', False),
        ("a size of 2 GiB", f'{string} "2147483647.QUFB"', False),
        ("a size the text does not fill", f'{string} "1000.QUFB"', False),
        ("a state of another type", f'{string} "12"^^xsd:int', False),
        ("a program index past the programs", f'{program} "5"^^xsd:int', False),
    ]


def write_preset(folder, uri, properties):
    os.makedirs(folder)
    prefixes = ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n")
    with open(os.path.join(folder, "manifest.ttl"), "w") as manifest:
        manifest.write(prefixes + f"<state.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <{uri}> ;\n"
                                  "\trdfs:seeAlso <state.ttl> .\n")
    with open(os.path.join(folder, "state.ttl"), "w") as state:
        state.write(prefixes + f"<>\n\ta pset:Preset ;\n\tlv2:appliesTo <{uri}> ;\n"
                               f"\tstate:state [\n\t\t{properties}\n\t] .\n")


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_LIMIT, ADDRESS_SPACE_LIMIT))


class Session:
    def __init__(self, bundle, probe, work):
        self.probe, self.work = probe, work
        plugins = os.path.join(work, "lv2")
        os.makedirs(plugins)
        os.symlink(os.path.abspath(bundle), os.path.join(plugins, os.path.basename(os.path.normpath(bundle))))
        home = os.path.join(work, "home")
        os.makedirs(home)
        self.server = f"kelmsfold-jalv-{os.getpid()}"
        # Only this bundle on the hosts' path, and no copy in a home folder of LV2 plug-ins.
        self.environment = dict(os.environ, HOME=home, LV2_PATH=plugins, JACK_DEFAULT_SERVER=self.server,
                                JACK_NO_START_SERVER="1")
        self.processes = []
        self.signal = os.path.join(work, "click.f32")
        click = array.array("f", bytes(4 * 2 * FRAMES))
        click[0] = click[1] = 0.5
        click.tofile(open(self.signal, "wb"))

    def start(self, command, **kwargs):
        process = subprocess.Popen(command, env=self.environment, **kwargs)
        self.processes.append(process)
        return process

    def ports(self):
        listing = subprocess.run(["jack_lsp", "-p"], env=self.environment, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
        ports, name = {}, None
        for line in listing.stdout.splitlines():
            if line.startswith("\t"):
                ports[name] = line
            else:
                name = line
        return ports if listing.returncode == 0 else {}

    def wait_for(self, what, condition, process=None, seconds=20):
        """What condition gives once it gives something; fails if the process ends first."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if process is not None and process.poll() is not None:
                raise AssertionError(f"{what}: the process ended with {process.returncode}")
            found = condition()
            if found:
                return found
            time.sleep(0.1)
        raise AssertionError(f"{what}: not within {seconds} s")

    def start_server(self):
        server = self.start(["jackd", "--no-realtime", "--sync", "-n", self.server, "-d", "dummy", "-r", str(RATE),
                             "-p", str(PERIOD)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_for("the JACK server", lambda: "system:playback_1" in self.ports(), server)

    def play(self, name, preset, uri):
        """Loads the preset in jalv, plays the click through it; the recording (None if jalv ended
        while loading the preset) and jalv's exit status."""
        client = f"kelmsfold-jalv-{len(self.processes)}"
        log = open(os.path.join(self.work, f"{name}.jalv.log"), "w")
        jalv = self.start(["jalv", "-x", "-n", client, "-l", preset, uri], stdin=subprocess.PIPE,
                          stdout=log, stderr=subprocess.STDOUT, text=True, preexec_fn=limit_address_space)
        jalv_ports = self.wait_for(f"{name}: jalv's ports", lambda: jalv.poll() is not None or sorted(
            port for port in self.ports() if port.startswith(client + ":audio_")))
        if jalv.poll() is not None:
            return None, jalv.returncode  # it ended while loading the preset
        # Time for the plug-in's controls to glide onto the restored values before the click.
        time.sleep(0.5)
        recording = os.path.join(self.work, f"{name}.recording.f32")
        probe = self.start([self.probe, PROBE, self.signal, recording, str(FRAMES), "20"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        ready = probe.stdout.readline()
        if ready.split() != ["ready", f"rate={RATE}", f"period={PERIOD}"]:
            raise AssertionError(f"{name}: the probe did not start as asked: {ready}{probe.stdout.read()}")
        inputs = [port for port in jalv_ports if "_in_" in port]
        outputs = [port for port in jalv_ports if "_out_" in port]
        for source, destination in zip([f"{PROBE}:out_1", f"{PROBE}:out_2"] + outputs,
                                       inputs + [f"{PROBE}:in_1", f"{PROBE}:in_2"]):
            subprocess.run(["jack_connect", source, destination], env=self.environment, check=True)
        probe_output = probe.communicate(timeout=40)[0]
        if probe.returncode != 0:
            raise AssertionError(f"{name}: the probe failed: {probe_output}")
        # jalv 1.6 ends its console at the end of its input (it knows no "quit" command).
        jalv.stdin.close()
        try:
            status = jalv.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{name}: jalv did not end at the end of its input")
        return array.array("f", open(recording, "rb").read()), status

    def stop_all(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def first_sound(recording):
    """The first frame with anything in it, or None."""
    return next((i // 2 for i, sample in enumerate(recording) if abs(sample) > 1e-6), None)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    bundle, uri, probe = sys.argv[1:]
    for program in ("jalv", "jackd", "jack_lsp", "jack_connect"):
        if shutil.which(program) is None:
            sys.exit(f"no {program}: scripts/setup.sh installs jalv and jackd2")

    work = tempfile.mkdtemp(prefix="kelmsfold-jalv-")
    session = Session(bundle, probe, work)
    failures = []
    finished = False
    try:
        session.start_server()
        for index, (name, properties, restores) in enumerate(cases(uri)):
            preset = os.path.join(work, f"preset{index}.lv2")
            write_preset(preset, uri, properties)
            recording, status = session.play(f"case{index}", preset, uri)
            onset = first_sound(recording) if recording is not None else None
            if status != 0:
                log = open(os.path.join(work, f"case{index}.jalv.log"), errors="replace").read()
                failures.append(f"{name}: jalv ended with {status}:\n{log}")
            elif onset is None:
                failures.append(f"{name}: nothing came back")
            elif restores and not 0 <= onset - ECHO_FRAMES < 8 * PERIOD:
                failures.append(f"{name}: the first sound at frame {onset}, not the echo at {ECHO_FRAMES}")
            elif not restores and onset >= 8 * PERIOD:
                failures.append(f"{name}: the first sound at frame {onset}: the state was not refused")
            else:
                print(f"{name}: {'restored' if restores else 'refused'}, first sound at frame {onset}, jalv ended 0")
        finished = True
    finally:
        session.stop_all()
        if finished and not failures:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print(f"files in {work}")

    if failures:
        sys.exit("check_jalv_hostile_states.py:\n" + "\n".join(failures))


main()
