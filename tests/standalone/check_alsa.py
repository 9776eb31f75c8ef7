#!/usr/bin/python3
"""The application on a machine with no sound card and no JACK server: it opens its window (the
editor painted: not a blank screen), shows the notice that the input is muted, opens its audio
settings dialog from the notice's "Settings..." button without crashing, and exits 0 when its
window is closed, with no audio device saved and the input still muted.

usage: check_alsa.py APPLICATION
"""

import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_session  # noqa: E402
from x_display import wait_for, wait_for_painting  # noqa: E402

SETTINGS_DIALOG_TITLE = "Audio/MIDI Settings"
# JUCE's standalone window: its own title bar, then the notice bar of the muted input (30 pixels
# high) with its 70-pixel "Settings..." button at the right, 5 pixels in from the edges.
TITLE_BAR_HEIGHT = 26
NOTICE_HEIGHT = 30


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1920x1200x24", sys.executable] + sys.argv)

    work = tempfile.mkdtemp(prefix="kelmsfold-alsa-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    # A server name that nothing runs under: the application finds no JACK server.
    environment = app_session.private_environment(os.environ, home, {"JACK_DEFAULT_SERVER": f"absent-{os.getpid()}"})
    display = app_session.open_display()
    application = app_session.Application(sys.argv[1], environment, os.path.join(work, "app.log"))
    failed = True
    try:
        window = application.wait_for_window(display)
        wait_for(lambda: display.geometry(window), 5, "the window's placing")

        # The editor paints its panels and controls: many colours, where a blank window has one.
        (x, y, width, height), colours = wait_for_painting(display, window, 20, 10)
        print(f"window {width}x{height} at {x},{y}: {colours} colours")

        display.click(x + width - 5 - 35, y + TITLE_BAR_HEIGHT + NOTICE_HEIGHT // 2)
        dialog = wait_for(lambda: display.find_window(SETTINGS_DIALOG_TITLE, application.process.pid), 10, "the settings dialog")
        dx, dy, dwidth, dheight = display.geometry(dialog)
        time.sleep(0.5)
        dialog_colours = display.distinct_colours(dx, dy, dwidth, dheight)
        assert dialog_colours > 3, f"the settings dialog is blank ({dialog_colours} colours)"
        assert application.process.poll() is None, "the application ended with its settings dialog open"
        print(f"settings dialog {dwidth}x{dheight}: {dialog_colours} colours")

        status = application.close_window(display, window)
        assert status == 0, f"the application exited with {status}"
        saved = app_session.read_settings(home)
        # JUCE saves an audio setup once a device was opened or chosen; with none there is none.
        device = saved.get("audioSetup") or {}
        assert not device.get("audioOutputDeviceName") and not device.get("audioInputDeviceName"), \
            f"a device was opened with no sound card: {device}"
        print("closed: exit 0, no audio device saved, the input left muted")
        assert saved.get("shouldMuteInput") == "1", "the input was not left muted"
        failed = False
    finally:
        application.stop()
        display.close()
        if failed:
            path = os.path.join(work, "app.log")
            if os.path.exists(path):
                print("--- app.log\n" + open(path, errors="replace").read()[-3000:])
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
