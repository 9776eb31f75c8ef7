"""What the application's tests share: a private home for the application, its settings file
(JUCE's PropertiesFile in ~/.config/KelmsfoldDelays.settings, as XML), the plug-in state as the
standalone wrapper stores it, starting the application and closing its window, and reading its
log for the reports of the sanitizers it may be built with."""

import os
import re
import signal
import struct
import subprocess
import time
import xml.etree.ElementTree as ElementTree

import x_display

WINDOW_TITLE = "KelmsfoldDelays"
# Built with AddressSanitizer and UndefinedBehaviorSanitizer, the application stops at the first
# report with this status; the report goes to its log. Without them these options do nothing.
SANITIZER_EXIT_STATUS = 86
SANITIZER_OPTIONS = {
    "ASAN_OPTIONS": f"halt_on_error=1:exitcode={SANITIZER_EXIT_STATUS}",
    "UBSAN_OPTIONS": f"halt_on_error=1:print_stacktrace=1:exitcode={SANITIZER_EXIT_STATUS}",
}
# The first line of any sanitizer's report (LeakSanitizer's included).
_SANITIZER_REPORT = re.compile(r"^.*(ERROR: \w+Sanitizer|WARNING: ThreadSanitizer|runtime error: ).*$", re.MULTILINE)
# JUCE's MemoryBlock::toBase64Encoding: its own alphabet, six bits at a time from the lowest, after
# the byte count and a dot.
_JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64(data):
    bits = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(_JUCE_BASE64[(bits >> (6 * i)) & 63] for i in range(count))


def juce_base64_decode(text):
    size, _, chars = text.partition(".")
    bits = 0
    for i, char in enumerate(chars):
        bits |= _JUCE_BASE64.index(char) << (6 * i)
    return (bits & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")


def component_state(vstpreset_path):
    """The processor's own state in a .vstpreset: the block that AudioProcessor::copyXmlToBinary
    writes ("VC2!", a 32-bit length, the XML and its terminating zero) at the start of the
    component chunk, without what JUCE's VST3 wrapper appends after it."""
    data = open(vstpreset_path, "rb").read()
    if data[:4] != b"VST3":
        raise ValueError(f"{vstpreset_path} is no VST3 preset")
    (list_offset,) = struct.unpack_from("<q", data, 40)
    if data[list_offset:list_offset + 4] != b"List":
        raise ValueError(f"{vstpreset_path} has no chunk list")
    (count,) = struct.unpack_from("<i", data, list_offset + 4)
    for i in range(count):
        chunk_id, offset, size = struct.unpack_from("<4sqq", data, list_offset + 8 + 20 * i)
        if chunk_id == b"Comp":
            chunk = data[offset:offset + size]
            if chunk[:4] != b"VC2!":
                raise ValueError("the component state is not the plug-in's XML block")
            (length,) = struct.unpack_from("<I", chunk, 4)
            return chunk[:8 + length + 1]
    raise ValueError(f"{vstpreset_path} has no component state")


def settings_path(home):
    return os.path.join(home, ".config", "KelmsfoldDelays.settings")


def write_settings(home, audio_setup=None, mute_input=None, plugin_state=None):
    """Writes the settings file as the application would have saved it; what is None is left out."""
    root = ElementTree.Element("PROPERTIES")
    if audio_setup is not None:
        value = ElementTree.SubElement(root, "VALUE", name="audioSetup")
        ElementTree.SubElement(value, "DEVICESETUP", {k: str(v) for k, v in audio_setup.items()})
    if mute_input is not None:
        ElementTree.SubElement(root, "VALUE", name="shouldMuteInput", val="1" if mute_input else "0")
    if plugin_state is not None:
        ElementTree.SubElement(root, "VALUE", name="filterState", val=juce_base64(plugin_state))
    os.makedirs(os.path.dirname(settings_path(home)), exist_ok=True)
    ElementTree.ElementTree(root).write(settings_path(home), encoding="UTF-8", xml_declaration=True)


def read_settings(home):
    """The saved values: plain ones as text, the audio setup as the DEVICESETUP's attributes."""
    values = {}
    for value in ElementTree.parse(settings_path(home)).getroot().iter("VALUE"):
        child = next(iter(value), None)
        values[value.get("name")] = dict(child.attrib) if child is not None else value.get("val")
    return values


def private_environment(base, home, extra=None):
    environment = dict(base)
    environment.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                        "XDG_CACHE_HOME": os.path.join(home, ".cache")})
    # After whatever options the caller's environment gives, so that these hold.
    for name, options in SANITIZER_OPTIONS.items():
        environment[name] = ":".join(filter(None, [base.get(name), options]))
    environment.update(extra or {})
    return environment


# What runs the build's programs: a cross build's emulator (KELMSFOLD_EMULATOR, set by CTest), or
# nothing.
EMULATOR = os.environ.get("KELMSFOLD_EMULATOR", "").split()


def program(executable):
    """The command that starts one of the build's programs."""
    return EMULATOR + [executable]


class Application:
    """The application started with a given environment; stopped, whatever happens, by stop()."""

    def __init__(self, executable, environment, log_path):
        self._log_path = log_path
        self._log = open(log_path, "ab")
        self.process = subprocess.Popen(program(executable), env=environment, stdout=self._log, stderr=subprocess.STDOUT)

    def wait_for_window(self, display, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError(f"the application ended before showing its window (exit {self.process.returncode})")
            window = display.find_window(WINDOW_TITLE, self.process.pid)
            if window is not None:
                return window
            time.sleep(0.1)
        raise AssertionError("the application's window did not appear")

    def close_window(self, display, window, seconds=15):
        """Closes the window as its close button does; returns the exit status, once the log
        shows no sanitizer's report."""
        display.request_close(window)
        return self._exit_status(seconds, "its window was closed")

    def interrupt(self, seconds=15):
        """Ctrl+C, as a terminal gives it to the program it started; returns the exit status, once
        the log shows no sanitizer's report."""
        self.process.send_signal(signal.SIGINT)
        return self._exit_status(seconds, "Ctrl+C")

    def _exit_status(self, seconds, after_what):
        try:
            status = self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the application did not exit after {after_what}")
        self._log.flush()
        with open(self._log_path, errors="replace") as log:
            report = _SANITIZER_REPORT.search(log.read())
        if report:
            raise AssertionError(f"the application (exit {status}) reported after {after_what}: "
                                 f"{report.group(0).strip()}")
        return status

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log.close()


def open_display():
    return x_display.Display()
