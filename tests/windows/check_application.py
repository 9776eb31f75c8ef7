#!/usr/bin/python3
"""The application, KelmsfoldDelays.exe, under Wine on a virtual X display, in a fresh Wine
prefix of its own: it opens its window, painted (not a blank window), with the product's icon
(the 32-pixel picture of ICON.ico, the icon the build made from the SVG), and exits 0
within CLOSE_SECONDS when the window is asked to close as a window manager's close button does,
leaving its settings in %APPDATA%\\KelmsfoldDelays\\KelmsfoldDelays.settings with the input still
muted. Under Wine the window is an X window of Wine's own, named as the program names it.

Whatever happens, within OVERALL_SECONDS everything started in the prefix is ended (wineserver
-k), and the virtual display with it.

usage: check_application.py APPLICATION.exe ICON.ico [--work DIR] [--keep]
"""

import argparse
import glob
import os
import shutil
import signal
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True  # nothing written into the source tree
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(os.path.dirname(here), "standalone"))
import x_display  # noqa: E402
from x_display import wait_for, wait_for_painting  # noqa: E402
from check_installer import WINE, Wine, fresh_work_folder  # noqa: E402
from check_module_identity import ico_pictures  # noqa: E402

WINDOW_TITLE = "KelmsfoldDelays"
# The whole check, the prefix's making included, ends within this, whatever waits; the test's
# time limit (cmake/WindowsTests.cmake) lies above it, so that the cleaning up still runs.
OVERALL_SECONDS = 180
WINDOW_SECONDS = 60
PAINT_SECONDS = 15
CLOSE_SECONDS = 20
# A blank or unpainted window has one or two colours; the editor's panels, knobs and text many.
PAINTED_COLOURS = 20


def ico_bitmaps(path):
    """The uncompressed pictures of an .ico file: (width, height) -> pixels row by row from the
    top, as 0xAARRGGBB numbers (32-bit pictures only; the PNG-coded 256-pixel one is skipped)."""
    pictures = {}
    for _, _, picture in ico_pictures(path):
        header_size, width, double_height, _, bits, compression = struct.unpack_from("<IiiHHI", picture, 0)
        if header_size != 40 or bits != 32 or compression != 0:
            continue
        height = double_height // 2
        rows = [struct.unpack_from(f"<{width}I", picture, header_size + 4 * width * row) for row in range(height)]
        pictures[(width, height)] = [pixel for row in reversed(rows) for pixel in row]
    return pictures


def settings_files(wine):
    return glob.glob(os.path.join(wine.drive_c, "users", "*", "AppData", "Roaming", "KelmsfoldDelays",
                                  "KelmsfoldDelays.settings"))


def saved_values(path):
    return {value.get("name"): value.get("val") for value in ElementTree.parse(path).getroot().iter("VALUE")}


def run(application, icon, wine, work, display):
    problems = wine.finish_boot()
    assert not problems, "; ".join(problems)
    print(f"a fresh Wine prefix ({time.monotonic() - wine.boot_began:.0f} s after wineboot began)")

    expected_icons = ico_bitmaps(icon)
    assert (32, 32) in expected_icons, f"{icon} has no 32-pixel bitmap"

    with open(os.path.join(work, "application.log"), "wb") as log:
        began = time.monotonic()
        process = subprocess.Popen([WINE, application], env=wine.env, stdout=log, stderr=subprocess.STDOUT)
        try:
            def shown_window():
                if process.poll() is not None:
                    raise AssertionError(f"the application ended before showing its window (exit {process.returncode})")
                # Wine may make and drop an X window of that title before the one that shows.
                return next((window for window, title in display.window_titles().items()
                             if title == WINDOW_TITLE and display.is_viewable(window)), None)

            window = wait_for(shown_window, WINDOW_SECONDS, "the application's window")
            print(f"window shown {time.monotonic() - began:.1f} s after the start")

            wait_for(lambda: (lambda g: g if g and g[2] > 1 and g[3] > 1 else None)(
                display.geometry(window)), 5, "the window's placing")
            (x, y, width, height), colours = wait_for_painting(display, window, PAINTED_COLOURS, PAINT_SECONDS)
            print(f"window {width}x{height} at {x},{y}: {colours} colours")

            # JUCE gives its windows the program's icons at the system's large size (32 pixels),
            # which Wine hands on as _NET_WM_ICON; Windows scales them down for the title bar.
            shown = {(w, h): pixels for w, h, pixels in display.icons(window)}
            assert (32, 32) in shown, f"the window has no 32-pixel icon (it has {sorted(shown) or 'none'})"
            for size, pixels in shown.items():
                assert pixels == expected_icons.get(size), \
                    f"the window's {size[0]}-pixel icon is not the product's ({icon})"
            print(f"the window's icon: the product's, at {', '.join(f'{w}x{h}' for w, h in sorted(shown))} pixels")

            asked = time.monotonic()
            display.request_close(window)
            try:
                status = process.wait(timeout=CLOSE_SECONDS)
            except subprocess.TimeoutExpired:
                raise AssertionError(f"the application did not exit within {CLOSE_SECONDS} s of the close request")
            assert status == 0, f"the application exited with {status}"
            print(f"closed: exit 0 after {time.monotonic() - asked:.1f} s")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    wine.wait()
    found = settings_files(wine)
    assert len(found) == 1, f"settings files: {found or 'none'}"
    values = saved_values(found[0])
    assert values.get("shouldMuteInput") == "1", f"the input was not left muted: {values}"
    print(f"{os.path.relpath(found[0], wine.drive_c)}: the input left muted")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("application", help="KelmsfoldDelays.exe")
    parser.add_argument("icon", help="the .ico the build made from the product's SVG")
    parser.add_argument("--work", help="a folder for the Wine prefix, emptied first (default: a new temporary one)")
    parser.add_argument("--keep", action="store_true", help="leave the work folder behind (as after a failure)")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1920x1200x24", sys.executable] + sys.argv)

    work = fresh_work_folder(args.work, "kelmsfold-application-")
    def give_up(*_):
        raise AssertionError(f"not done within {OVERALL_SECONDS} s")

    # Ended from outside or taking too long, the prefix's programs are ended all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL: ended from outside"))
    signal.signal(signal.SIGALRM, give_up)
    signal.alarm(OVERALL_SECONDS)

    began = time.monotonic()
    display = x_display.Display()
    wine = Wine(work)
    wine.start_boot()
    failed = True
    try:
        run(os.path.abspath(args.application), os.path.abspath(args.icon), wine, work, display)
        failed = False
    except AssertionError as error:
        print(f"FAIL: {error}")
    finally:
        signal.alarm(0)
        wine.stop()
        display.close()
        if failed:
            log = os.path.join(work, "application.log")
            if os.path.exists(log):
                print("--- application.log\n" + open(log, errors="replace").read()[-3000:])
        if failed or args.keep:
            print(f"the work folder stays: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{'failed' if failed else 'passed'} ({time.monotonic() - began:.0f} s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
