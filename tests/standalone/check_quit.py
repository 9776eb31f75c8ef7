#!/usr/bin/python3
"""The application quits cleanly whatever is open over its window: with the audio settings
dialog, the Options menu, a control's menu, a tooltip or the state file chooser showing, closing
the window ends it with exit 0 and the plug-in's state saved; Ctrl+C, which quits with no turn of
the message loop left, does too with a dialog open. Whichever way, the log must hold no report of
the sanitizers the application may be built with: JUCE's own application class deletes the audio
device manager while an open settings dialog still reads it on its way out.

Each case starts the application afresh on ALSA with no sound card and no JACK server, opens the
thing through the mouse as a player would, sees its window on the screen, then quits. The check
runs on a virtual display of its own (xvfb-run), whatever DISPLAY says.

usage: check_quit.py APPLICATION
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

# JUCE's standalone window: its own title bar with the Options button (8 pixels in, 60 wide),
# then the muted input's notice bar (30 pixels high), then the editor, inside a 4-pixel border.
TITLE_BAR_HEIGHT = 26
NOTICE_HEIGHT = 30
BORDER = 4
OPTIONS_BUTTON = (38, TITLE_BAR_HEIGHT // 2)
# The editor's first mode button ("wispmark"), which has a tooltip and a right-click menu.
MODE_BUTTON = (BORDER + 110, TITLE_BAR_HEIGHT + NOTICE_HEIGHT + 107)
# The Options menu's items, as distances from the menu's top: "Audio/MIDI Settings...", then
# after a separator "Save current state...".
SETTINGS_ITEM = 13
SAVE_STATE_ITEM = 45
MENU_SETTLING_SECONDS = 0.6

# Set in the environment once the check runs on its own display.
PRIVATE_DISPLAY = "KELMSFOLD_QUIT_CHECK_DISPLAY"

MENU_TITLE = "menu"
TOOLTIP_TITLE = "tooltip"
SETTINGS_TITLE = "Audio/MIDI Settings"
SAVE_STATE_TITLE = "Save current state"


def shown(display, application, title, seconds=10):
    """The application's window of that title, once it is on the screen."""
    def find():
        window = display.find_window(title, application.process.pid)
        return window if window is not None and display.is_viewable(window) else None

    return wait_for(find, seconds, f"the {title!r} window")


def open_options_menu(display, application, placing):
    x, y = placing[0] + OPTIONS_BUTTON[0], placing[1] + OPTIONS_BUTTON[1]
    display.click(x, y, held_ms=0)
    return shown(display, application, MENU_TITLE)


def choose_from_options(item_offset, title):
    def open_it(display, application, placing):
        menu_x, menu_y, _, _ = display.geometry(open_options_menu(display, application, placing))
        # JUCE's menus take no choice in their first 250 ms, lest the click that opened one
        # choose from it too: the mouse rests on the item a while before it clicks.
        display.move_to(menu_x + 20, menu_y + item_offset)
        time.sleep(MENU_SETTLING_SECONDS)
        display.click(menu_x + 20, menu_y + item_offset)
        return shown(display, application, title)

    return open_it


def open_control_menu(display, application, placing):
    display.click(placing[0] + MODE_BUTTON[0], placing[1] + MODE_BUTTON[1], button=3, held_ms=0)
    return shown(display, application, MENU_TITLE)


def show_tooltip(display, application, placing):
    # A tooltip shows once the mouse rests on a control; a move onto it starts the wait.
    display.move_to(placing[0] + MODE_BUTTON[0] - 10, placing[1] + MODE_BUTTON[1])
    display.move_to(placing[0] + MODE_BUTTON[0], placing[1] + MODE_BUTTON[1])
    return shown(display, application, TOOLTIP_TITLE)


open_settings = choose_from_options(SETTINGS_ITEM, SETTINGS_TITLE)
open_save_chooser = choose_from_options(SAVE_STATE_ITEM, SAVE_STATE_TITLE)

# What is open, how it is opened, and how the application is made to quit.
CASES = [
    ("the audio settings dialog", open_settings, "close"),
    ("the Options menu", open_options_menu, "close"),
    ("a control's menu", open_control_menu, "close"),
    ("a control's tooltip", show_tooltip, "close"),
    ("the state file chooser", open_save_chooser, "close"),
    ("the audio settings dialog", open_settings, "Ctrl+C"),
    ("the state file chooser", open_save_chooser, "Ctrl+C"),
]


def run_case(executable, display, work, what, open_it, how):
    home = os.path.join(work, "home")
    os.makedirs(home)
    # A server name that nothing runs under: the application finds no JACK server.
    environment = app_session.private_environment(os.environ, home, {"JACK_DEFAULT_SERVER": f"absent-{os.getpid()}"})
    log_path = os.path.join(work, "app.log")
    application = app_session.Application(executable, environment, log_path)
    try:
        window = application.wait_for_window(display)
        placing, _ = wait_for_painting(display, window, 20, 15)
        open_it(display, application, placing)

        if how == "close":
            status = application.close_window(display, window)
            assert status == 0, f"the application exited with {status}"
            assert app_session.read_settings(home).get("filterState"), "the plug-in's state was not saved"
        else:
            status = application.interrupt()
            assert status == 0, f"the application exited with {status}"
        print(f"{what}, then {how}: exit 0, no sanitizer's report")
    except AssertionError:
        print(f"--- app.log of {what}, then {how}\n" + open(log_path, errors="replace").read()[-4000:])
        raise
    finally:
        application.stop()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    # A menu closes as soon as its application loses the keyboard focus, which a window of another
    # test on a shared display may take: the check runs on a virtual display of its own.
    if os.environ.get(PRIVATE_DISPLAY) != "1":
        os.execvpe("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1920x1200x24", sys.executable] + sys.argv,
                   dict(os.environ, **{PRIVATE_DISPLAY: "1"}))

    display = app_session.open_display()
    failures = []
    try:
        for what, open_it, how in CASES:
            work = tempfile.mkdtemp(prefix="kelmsfold-quit-")
            try:
                run_case(sys.argv[1], display, work, what, open_it, how)
            except AssertionError as failure:
                failures.append(f"{what}, then {how}: {failure}")
            finally:
                shutil.rmtree(work, ignore_errors=True)
    finally:
        display.close()

    if failures:
        sys.exit("FAILED:\n  " + "\n  ".join(failures))


if __name__ == "__main__":
    main()
