#!/usr/bin/python3
"""The application played through a real JACK server, as a player would use it, against the
render tool.

A private JACK server (Debian's jackd2, dummy backend: no sound card, no real-time rights) runs at
48 kHz with 256-frame periods, in synchronous mode: it waits for its clients each period, so a
client slowed down by a busy machine delays the period instead of losing its audio. The application starts under X with a private home whose settings
choose JACK, with kelmsfold-jack-probe (the test's own JACK client) as its input and output
device, so that the application connects itself to the probe. The probe plays a test signal and
records what comes back; the recording, aligned on its first non-zero frame, must equal
kelmsfold-render's output for the same input, settings and block size bit for bit. Cases:

  * input muted by default: settings with no saved mute choice give silence (JUCE's guard
    against feedback, which a delay with a microphone needs);
  * clock-free settings (drift 0, Wispmark, forward, age off) written into the saved state;
  * the same again after the window was closed and the application started again: it exits 0,
    and the settings it saved bring back the same device, mute choice and state;
  * other settings (short time, heavy repeats, full spread, wet mix, lower output).

Prints the round trip through the server: the frames between the probe playing a frame and
recording it back (the plug-in itself adds none). A recording during which the server still
reported an xrun (a period a client did not finish) is taken again, up to twice. Every process it
starts is stopped at the end, also on failure.

usage: check_jack.py APPLICATION RENDER_TOOL PROBE
"""

import array
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_session  # noqa: E402

RATE = 48000
PERIOD = 256
PROBE_NAME = "kelmsfold-probe"
SIGNAL_SECONDS = 0.5
RECORD_FRAMES = RATE * 2

CLOCK_FREE = ["drift=0", "mode=Wispmark", "direction=Forward", "age=Off"]
CASES = {
    "clock-free": CLOCK_FREE + ["time=120ms", "repeats=0.6", "mix=0.5"],
    "other settings": CLOCK_FREE + ["time=41ms", "repeats=0.85", "character=0.1", "spread=1",
                                    "mix=0.8", "output=-4.5dB"],
}


def test_signal():
    """Interleaved stereo: a decaying chord left, a click train and a noise burst right, from the
    first frame on, then silence up to the recording's length."""
    frames = int(RATE * SIGNAL_SECONDS)
    samples = array.array("f", bytes(4 * 2 * RECORD_FRAMES))
    seed = 12345
    for i in range(frames):
        decay = math.exp(-3.0 * i / frames)
        left = 0.3 * decay * (math.sin(2 * math.pi * 220 * i / RATE) + 0.5 * math.sin(2 * math.pi * 331 * i / RATE))
        seed = (1103515245 * seed + 12345) & 0x7FFFFFFF
        noise = (seed / 0x7FFFFFFF - 0.5) * 0.4 if 6000 <= i < 9000 else 0.0
        right = (0.7 if i % 4800 == 0 else 0.0) + noise
        samples[2 * i] = left if i else 0.25  # the first frame is non-zero on both sides
        samples[2 * i + 1] = right
    return samples


def write_float_wav(path, samples, channels=2):
    data = samples.tobytes()
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3, channels, RATE,
                         RATE * channels * 4, channels * 4, 32, b"data", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def read_float_wav(path):
    data = open(path, "rb").read()
    position = 12
    while position < len(data):
        chunk_id, size = struct.unpack_from("<4sI", data, position)
        if chunk_id == b"data":
            return array.array("f", data[position + 8:position + 8 + size])
        position += 8 + size + (size & 1)
    raise AssertionError(f"{path} has no data chunk")


def first_non_zero_frame(samples):
    for i in range(0, len(samples), 2):
        if samples[i] != 0.0 or samples[i + 1] != 0.0:
            return i // 2
    return None


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}")
    return result.stdout


class Session:
    def __init__(self, application, render_tool, probe, work):
        self.application, self.render_tool, self.probe = application, render_tool, probe
        self.work = work
        self.home = os.path.join(work, "home")
        self.server = f"kelmsfold-test-{os.getpid()}"
        self.environment = app_session.private_environment(os.environ, self.home, {"JACK_DEFAULT_SERVER": self.server})
        self.processes = []
        self.signal = test_signal()
        self.signal_path = os.path.join(work, "signal.f32")
        self.signal.tofile(open(self.signal_path, "wb"))
        self.signal_wav = os.path.join(work, "signal.wav")
        write_float_wav(self.signal_wav, self.signal)
        self.display = app_session.open_display()

    def start_server(self):
        log = open(os.path.join(self.work, "jackd.log"), "wb")
        server = subprocess.Popen(["jackd", "--no-realtime", "--sync", "-n", self.server, "-d", "dummy", "-r", str(RATE),
                                   "-p", str(PERIOD)], env=self.environment, stdout=log, stderr=subprocess.STDOUT)
        self.processes.append(server)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if server.poll() is not None:
                raise AssertionError("jackd ended at start:\n" + open(log.name, errors="replace").read())
            listing = subprocess.run(["jack_lsp"], env=self.environment, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
            if listing.returncode == 0 and "system:playback_1" in listing.stdout:
                return
            time.sleep(0.2)
        raise AssertionError("the JACK server did not come up")

    def state_for(self, name, settings):
        preset = os.path.join(self.work, f"{name}.vstpreset")
        run(app_session.program(self.render_tool) + ["--save-preset", preset]
            + [a for s in settings for a in ("--set", s)])
        return app_session.component_state(preset)

    def render(self, name):
        """The render tool's output for the signal, restoring the preset that state_for saved, as
        the application restores the state it was given before it starts."""
        output = os.path.join(self.work, f"{name}.render.wav")
        run(app_session.program(self.render_tool)
            + ["--input", self.signal_wav, "--output", output, "--preset", os.path.join(self.work, f"{name}.vstpreset"),
               "--sample-rate", str(RATE), "--block-size", str(PERIOD), "--tail", "0", "--bits", "32f"])
        return read_float_wav(output)

    def play_through_application(self, name):
        """Starts the probe and the application, records, closes the window; returns the recording,
        the xruns during it and the application's exit status."""
        recording_path = os.path.join(self.work, f"{name}.recording.f32")
        probe = subprocess.Popen(app_session.program(self.probe)
                                 + [PROBE_NAME, self.signal_path, recording_path, str(RECORD_FRAMES), "40"],
                                 env=self.environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.processes.append(probe)
        ready = probe.stdout.readline()
        if not ready.startswith("ready"):
            raise AssertionError(f"the probe did not start: {ready}{probe.stdout.read()}")
        if ready.split() != ["ready", f"rate={RATE}", f"period={PERIOD}"]:
            raise AssertionError(f"the server runs otherwise than asked: {ready}")

        application = app_session.Application(self.application, self.environment, os.path.join(self.work, "app.log"))
        self.processes.append(application)
        window = application.wait_for_window(self.display)
        try:
            probe_output = probe.communicate(timeout=60)[0]
        except subprocess.TimeoutExpired:
            raise AssertionError("the probe did not finish its recording")
        if probe.returncode != 0:
            raise AssertionError(f"the probe failed: {probe_output}")
        status = application.close_window(self.display, window)
        xruns = int(probe_output.split("xruns=")[1].split()[0]) if "xruns=" in probe_output else 0
        return array.array("f", open(recording_path, "rb").read()), xruns, status

    def stop_all(self):
        for process in reversed(self.processes):
            if isinstance(process, app_session.Application):
                process.stop()
            elif process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.display.close()


def compare(name, recording, rendered):
    """Aligns both on their first non-zero frame and compares bit for bit; returns the offset of
    the recording's first non-zero frame from the render's."""
    recorded_start, rendered_start = first_non_zero_frame(recording), first_non_zero_frame(rendered)
    if recorded_start is None:
        raise AssertionError(f"{name}: the recording is silent")
    length = min(len(recording) // 2 - recorded_start, len(rendered) // 2 - rendered_start)
    if length < RATE:
        raise AssertionError(f"{name}: only {length} frames to compare")
    a = recording[2 * recorded_start:2 * (recorded_start + length)]
    b = rendered[2 * rendered_start:2 * (rendered_start + length)]
    if a.tobytes() != b.tobytes():
        first = next(i for i in range(len(a)) if struct.pack("f", a[i]) != struct.pack("f", b[i]))
        raise AssertionError(f"{name}: the recording differs from the render from frame {first // 2} "
                             f"(channel {first % 2}): {a[first]!r} against {b[first]!r}")
    print(f"{name}: {length} frames equal to the render, bit for bit")
    return recorded_start - rendered_start


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    application, render_tool, probe = sys.argv[1:]
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1920x1200x24", sys.executable] + sys.argv)
    for program in ("jackd", "jack_lsp"):
        if shutil.which(program) is None:
            sys.exit(f"no {program}: scripts/setup.sh installs jackd2")

    work = tempfile.mkdtemp(prefix="kelmsfold-jack-")
    session = Session(application, render_tool, probe, work)
    failed = True
    try:
        session.start_server()
        jack_to_probe = {"deviceType": "JACK", "audioInputDeviceName": PROBE_NAME,
                         "audioOutputDeviceName": PROBE_NAME, "audioDeviceRate": RATE,
                         "audioDeviceBufferSize": PERIOD}

        # No saved mute choice: the input stays muted, the output silent.
        app_session.write_settings(session.home, audio_setup=jack_to_probe)
        recording, _, status = session.play_through_application("muted")
        assert status == 0, f"muted: the application exited with {status}"
        assert first_non_zero_frame(recording) is None, "muted: the input was not muted by default"
        assert app_session.read_settings(session.home).get("shouldMuteInput") == "1", \
            "muted: the mute choice was not saved"
        print("muted by default: silent output, mute saved")

        latencies = []
        for name, settings in CASES.items():
            state = session.state_for(name, settings)
            rendered = session.render(name)
            app_session.write_settings(session.home, audio_setup=jack_to_probe, mute_input=False, plugin_state=state)
            runs = [name, name + " (started again)"] if name == "clock-free" else [name]
            for run_name in runs:
                for attempt in range(3):
                    recording, xruns, status = session.play_through_application(run_name.replace(" ", "-"))
                    try:
                        latencies.append(compare(run_name, recording, rendered))
                        break
                    except AssertionError as difference:
                        if xruns == 0 or attempt == 2:
                            raise AssertionError(f"{difference} ({xruns} xruns while recording)")
                        print(f"{run_name}: {xruns} xruns while recording; taken again")
                assert status == 0, f"{run_name}: the application exited with {status}"
                saved = app_session.read_settings(session.home)
                assert saved.get("shouldMuteInput") == "0", f"{run_name}: the mute choice was not kept"
                device = saved.get("audioSetup") or {}
                assert device.get("deviceType") == "JACK" and device.get("audioOutputDeviceName") == PROBE_NAME, \
                    f"{run_name}: the audio device was not kept: {device}"
                restored = app_session.juce_base64_decode(saved.get("filterState", "0."))
                assert restored == state, f"{run_name}: the saved plug-in state differs from the one it started with"

        if len(set(latencies)) != 1:
            raise AssertionError(f"the round trip changed between runs: {latencies} frames")
        print(f"round trip through the JACK server at {PERIOD} frames: {latencies[0]} frames "
              f"({1000.0 * latencies[0] / RATE:.2f} ms at {RATE} Hz)")
        failed = False
    finally:
        session.stop_all()
        if failed:
            for log in ("app.log", "jackd.log"):
                path = os.path.join(work, log)
                if os.path.exists(path):
                    print(f"--- {log}\n" + open(path, errors="replace").read()[-3000:])
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
