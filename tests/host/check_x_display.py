"""Which X servers the render tool and the test programs talk to.

JUCE's X11 layer opens the display that DISPLAY names, or ":0" when DISPLAY is unset, and so does
the copy inside every JUCE plug-in as it loads; Xlib then ends the program when that server goes
away. Checked here:
- programs that show no window (the render tool, the tests of the hosted plug-in) connect to no X
  server, not even the one DISPLAY names;
- programs that show windows connect to none when DISPLAY is unset (not to ":0");
- a render started with DISPLAY unset while an X server holds :0, which then shuts down
  mid-render, finishes with the bytes of a render with no X server anywhere.
A listener where an X server of a free number would listen refuses every connection and counts
those of the program under test and its children (others on the machine may try :0 as well). The
checks that need :0 run only when :0 is free (and say so when it is not).

usage: check_x_display.py --tool RENDER_TOOL
                          [--no-windows PROGRAM GTEST_FILTER]... [--windows PROGRAM GTEST_FILTER]...
"""

import argparse
import contextlib
import os
import secrets
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

SOCKET_FOLDER = "/tmp/.X11-unix"
# Long enough to shut the X server down while it runs (about 1.5 s here), 24 MB of output.
RENDER = ["--demo", "--tail", "120", "--bits", "16", "--block-size", "1"]


def socket_path(number):
    return f"{SOCKET_FOLDER}/X{number}"


def lock_path(number):
    return f"/tmp/.X{number}-lock"


def abstract_name(number):
    return "\0" + socket_path(number)


def is_free(number):
    """No X server holds the number: no lock, no socket file, and the abstract name is unbound
    (Xlib tries that name first)."""
    if os.path.exists(lock_path(number)) or os.path.exists(socket_path(number)):
        return False
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.bind(abstract_name(number))
        return True
    except OSError:
        return False
    finally:
        probe.close()


def ancestry(pid):
    """pid and the processes it descends from, as far as they can be read."""
    chain = []
    while pid > 1 and pid not in chain:
        chain.append(pid)
        try:
            with open(f"/proc/{pid}/stat") as stat:
                pid = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            break
    return chain


def receive_exactly(connection, count):
    data = b""
    while len(data) < count:
        chunk = connection.recv(count - len(data))
        if not chunk:
            raise OSError("closed")
        data += chunk
    return data


def padded(length):
    return (length + 3) & ~3


def refuse(connection):
    """Reads a client's connection setup and refuses it as an X server refuses one, so that its
    XOpenDisplay fails at once, and cleanly (a closed socket would end some clients by SIGPIPE)."""
    connection.settimeout(5)
    try:
        head = receive_exactly(connection, 12)
        order = "<" if head[:1] == b"l" else ">"
        name_length, data_length = struct.unpack(order + "HH", head[6:10])
        receive_exactly(connection, padded(name_length) + padded(data_length))
        reason = b"a test's listener, no X server"
        connection.sendall(struct.pack(order + "BBHHH", 0, len(reason), 11, 0, padded(len(reason)) // 4)
                           + reason.ljust(padded(len(reason)), b"\0"))
        while connection.recv(4096):
            pass
    except (OSError, struct.error):
        pass
    finally:
        connection.close()


class ListeningDisplay:
    """Listens where an X server numbered `number` would, on both names Xlib tries, refuses every
    connection, and notes which process made it (other programs on the machine may try :0 too).
    Holds the number's lock file so that no X server starts on it meanwhile. Raises OSError when
    an X server (or anything else) holds the number already."""

    def __init__(self, number):
        self.number = number
        self._callers = []  # per connection, the caller's process and its ancestors
        self._stop = threading.Event()
        with open(lock_path(number), "x") as lock:
            lock.write(f"{os.getpid():>10}\n")
        self._sockets = []
        try:
            os.makedirs(SOCKET_FOLDER, mode=0o1777, exist_ok=True)
            for name in (abstract_name(number), socket_path(number)):
                listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self._sockets.append(listener)
                listener.bind(name)
                listener.listen(16)
        except OSError:
            self._release()
            raise
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while not self._stop.is_set():
            readable, _, _ = select.select(self._sockets, [], [], 0.05)
            for listener in readable:
                connection, _ = listener.accept()
                credentials = connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
                self._callers.append(ancestry(struct.unpack("3i", credentials)[0]))
                threading.Thread(target=refuse, args=(connection,), daemon=True).start()

    def run(self, command, env):
        """Runs command to its end: its exit code, what it printed, and how many connections it
        (or a process it started) made."""
        process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        printed, _ = process.communicate(timeout=600)
        # A connection made just before the program ended may still wait to be accepted.
        time.sleep(0.2)
        connections = sum(1 for chain in list(self._callers) if process.pid in chain)
        return process.returncode, printed.strip()[-2000:], connections

    def _release(self):
        for listener in self._sockets:
            listener.close()
        for path in (socket_path(self.number), lock_path(self.number)):
            with contextlib.suppress(FileNotFoundError):
                os.remove(path)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self._stop.set()
        self._thread.join()
        self._release()


def free_number():
    for number in range(150, 400):
        if is_free(number):
            return number
    raise RuntimeError("no free X display number in 150-399")


def environment(display):
    """This process's environment with DISPLAY set to display, or unset for None."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    if display is not None:
        env["DISPLAY"] = display
    return env


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, what, detail=""):
        """Reports a check; detail (a program's output) is shown only when it fails."""
        print(("ok:   " if condition else "FAIL: ") + what)
        if not condition:
            if detail:
                print(detail)
            self.failures.append(what)


def render(tool, output, env):
    result = subprocess.run([tool, *RENDER, "--output", output], env=env, capture_output=True, text=True,
                            timeout=300)
    return result.returncode, result.stderr.strip()


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def remove(path):
    with contextlib.suppress(FileNotFoundError):
        os.remove(path)


def check_given_display(checks, args, folder, reference):
    """Programs without windows use no display even when DISPLAY names one."""
    number = free_number()
    given = environment(f":{number}")
    output = os.path.join(folder, "given.wav")
    with ListeningDisplay(number) as display:
        check_programs(checks, args.tool, args.no_windows, output, reference, display, given, f"with DISPLAY=:{number}")


def check_no_fallback_to_zero(checks, args, folder, reference):
    """With DISPLAY unset nothing connects to :0, which is JUCE's own fallback; false if :0 was
    taken meanwhile."""
    output = os.path.join(folder, "unset.wav")
    try:
        display = ListeningDisplay(0)
    except OSError:
        return False
    with display:
        check_programs(checks, args.tool, args.no_windows + args.windows, output, reference, display,
                       environment(None), "with DISPLAY unset")
    return True


def check_programs(checks, tool, programs, output, reference, display, env, how):
    """The tool and the test programs, run with env, make no connection to display."""
    code, printed, connections = display.run([tool, *RENDER, "--output", output], env)
    checks.expect(code == 0 and read_bytes(output) == reference,
                  f"{how} the tool renders the same bytes (exit {code}: {printed})")
    checks.expect(connections == 0, f"{how} the tool opens no connection to :{display.number} ({connections} made)")
    remove(output)

    for program, gtest_filter in programs:
        name = f"{os.path.basename(program)} {gtest_filter}"
        code, printed, connections = display.run([program, f"--gtest_filter={gtest_filter}"], env)
        checks.expect(code == 0, f"{how} {name} passes (exit {code})", printed)
        checks.expect(connections == 0, f"{how} {name} opens no connection to :{display.number} ({connections} made)")


def partial_output_size(folder, name):
    """The size of the tool's hidden file for output `name` while it renders, or 0."""
    for entry in os.listdir(folder):
        if entry.startswith("." + name + ".partial"):
            with contextlib.suppress(FileNotFoundError):
                return os.path.getsize(os.path.join(folder, entry))
    return 0


def check_render_outlives_x_server(checks, args, folder, reference):
    """An X server on :0 that shuts down while the tool renders with DISPLAY unset. The server
    takes only clients with its cookie (the tool is given it), so that the other programs of the
    machine that try :0 meanwhile are refused, rather than ended when it goes."""
    authority = os.path.join(folder, "Xauthority")
    subprocess.run(["xauth", "-f", authority, "add", ":0", "MIT-MAGIC-COOKIE-1", secrets.token_hex(16)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ready_read, ready_write = os.pipe()
    server = subprocess.Popen(["Xvfb", ":0", "-nolisten", "tcp", "-auth", authority, "-displayfd", str(ready_write)],
                              pass_fds=[ready_write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(ready_write)
    with os.fdopen(ready_read) as ready:
        started = ready.readline().strip() == "0"
    if not started:
        server.kill()
        server.wait()
        print("skipped: Xvfb did not start on :0 (taken meanwhile?)")
        return

    output = os.path.join(folder, "outlived.wav")
    tool = subprocess.Popen([args.tool, *RENDER, "--output", output], env={**environment(None), "XAUTHORITY": authority},
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        # Well into the render (the plug-in loaded, a megabyte written), the tool is held while the
        # server shuts down, so that it goes on only once the server is gone.
        deadline = time.monotonic() + 120
        while tool.poll() is None and partial_output_size(folder, "outlived.wav") < 1 << 20:
            if time.monotonic() > deadline:
                raise RuntimeError("the render wrote nothing in two minutes")
            time.sleep(0.002)
        stopped_mid_render = tool.poll() is None
        if stopped_mid_render:
            tool.send_signal(signal.SIGSTOP)
    finally:
        server.terminate()
        server.wait(timeout=30)
    if stopped_mid_render:
        tool.send_signal(signal.SIGCONT)
    _, printed = tool.communicate(timeout=300)
    checks.expect(stopped_mid_render, "the X server on :0 shut down while the tool rendered")
    checks.expect(tool.returncode == 0, f"the render outlives the X server on :0 (exit {tool.returncode}: "
                                        f"{printed.strip()})")
    checks.expect(tool.returncode == 0 and read_bytes(output) == reference,
                  "the render that outlived the X server has the bytes of one with no X server")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--no-windows", nargs=2, action="append", default=[], metavar=("PROGRAM", "FILTER"))
    parser.add_argument("--windows", nargs=2, action="append", default=[], metavar=("PROGRAM", "FILTER"))
    args = parser.parse_args()
    checks = Checks()

    with tempfile.TemporaryDirectory(prefix="x-display-") as folder:
        # The reference: DISPLAY names a display that cannot be opened, so no X server takes part.
        reference_path = os.path.join(folder, "reference.wav")
        code, printed = render(args.tool, reference_path, environment(":unopenable"))
        if code != 0:
            print(f"FAIL: the reference render failed (exit {code}: {printed})")
            return 1
        reference = read_bytes(reference_path)

        check_given_display(checks, args, folder, reference)

        if is_free(0) and check_no_fallback_to_zero(checks, args, folder, reference):
            check_render_outlives_x_server(checks, args, folder, reference)
        else:
            print("skipped: display :0 is in use by another X server, and JUCE falls back to \":0.0\" only; "
                  "the checks with DISPLAY unset need it free")

    if checks.failures:
        print(f"{len(checks.failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
