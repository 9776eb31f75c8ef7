"""The application's menu entry and icons, as the .deb and the archive carry them."""

import os
import struct
import subprocess

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ENTRY_LINES = {
    "Categories=AudioVideo;Audio;": "not in Categories=AudioVideo;Audio;",
    "Exec=kelmsfold-delays": "does not run kelmsfold-delays",
    "Icon=kelmsfold-delays": "does not name the icon kelmsfold-delays",
}


def png_size(path):
    """"WxH" from a PNG's header, or "none" for a missing file or another format."""
    try:
        with open(path, "rb") as file:
            header = file.read(24)
    except OSError:
        return "none"
    if len(header) < 24 or header[:8] != PNG_SIGNATURE:
        return "none"
    return "%dx%d" % struct.unpack(">II", header[16:24])


def check_menu_entry(report, release, what, entry, icons):
    """The entry is valid, in the audio menus, runs the application by name and names the icon
    installed at every size."""
    if not os.path.isfile(entry):
        report.fail(f"{what}: no menu entry {entry}")
        return
    problems = []
    validation = subprocess.run(["desktop-file-validate", entry], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace")
    if validation.returncode != 0:
        problems.append(f"desktop-file-validate: {' '.join(validation.stdout.splitlines())}")
    with open(entry, encoding="utf-8", errors="replace") as file:
        lines = file.read().split("\n")
    problems += [problem for line, problem in ENTRY_LINES.items() if line not in lines]
    if not os.path.isfile(os.path.join(icons, "scalable/apps/kelmsfold-delays.svg")):
        problems.append("no scalable icon")
    for size in release.app_icon_sizes:
        found = png_size(os.path.join(icons, f"{size}x{size}/apps/kelmsfold-delays.png"))
        if found != f"{size}x{size}":
            problems.append(f"the {size}x{size} icon is {found}")
    report.check(not problems,
                 f"{what}: the menu entry is valid (AudioVideo;Audio;), its icon scalable and at "
                 f"{' '.join(release.app_icon_sizes)} pixels",
                 f"{what}: the menu entry or the icon:", problems)
