"""The Linux archive: its contents, guide, menu entry and licence, and the commands its INSTALL
text gives, run for a throw-away home and root, with renders from where they put the files."""

import os
import re
import subprocess

from .listings import (actual_listing, check_licence, compare_listing, compare_tree, expected_listing, same_bytes,
                       with_folders)
from .menu_entry import check_menu_entry
from .release import app_files, installed_files
from .renders import read_log, run_logged

# A place INSTALL names, as "  The plug-in:      ~/.vst3/KelmsfoldDelays.vst3".
PLACE_LINE = re.compile(r"^  The [A-Za-z0-9 -]*: *(.*)$")


def check_listing(report, release, tarball, guide):
    top = release.tarball_top
    paths = installed_files(release, f"{top}/KelmsfoldDelays.vst3", f"{top}/presets", f"{top}/KelmsfoldDelays.lv2",
                            top, f"{top}/kelmsfold-render")
    paths += [f"{top}/kelmsfold-delays", f"{top}/kelmsfold-delays.desktop"]
    paths += [path for path in app_files(release, top, top) if "/icons/" in path]
    paths += [f"{top}/INSTALL", f"{top}/COPYING", f"{top}/THIRD-PARTY-NOTICES"] + [f"{top}/guide/{path}" for path in guide.files]
    expected = expected_listing(with_folders(paths), "0/0", release.commit_time,
                                {f"{top}/kelmsfold-render", f"{top}/kelmsfold-delays"})
    listing = subprocess.run(["tar", "-tvzf", tarball], stdout=subprocess.PIPE, text=True, errors="replace").stdout
    compare_listing(report, "tar -tv", expected, actual_listing(listing))


def install_section(lines, start, stop):
    """The lines of INSTALL after one that starts with `start`, up to one that starts with `stop`."""
    section, on = [], False
    for line in lines:
        if line.startswith(stop):
            on = False
        if on:
            section.append(line)
        if line.startswith(start):
            on = True
    return section


def commands_in(section):
    """The commands: the lines indented by four spaces."""
    return [line[4:] for line in section if line.startswith("    ")]


def places_in(section):
    """The places named: "  The <what>:  <place>" lines."""
    return [match.group(1) for match in map(PLACE_LINE.match, section) if match]


def check_install_commands(report, what, top, commands, places, expected_places, root, files, work, home=None):
    """The commands, run in the unpacked folder, leave exactly these files in root (the home or
    the / they install into)."""
    log = os.path.join(work, "install-commands.log")
    environment = dict(os.environ, HOME=home) if home else None
    if not commands:
        report.fail(f"INSTALL gives no commands {what}")
        return False
    with open(log, "wb") as output:
        ran = subprocess.run(["bash", "-e", "-c", "\n".join(commands)], cwd=top, stdout=output,
                             stderr=subprocess.STDOUT, env=environment).returncode == 0
    if not ran:
        report.fail(f"INSTALL's commands {what} do not run:", read_log(log))
        return False
    if places != expected_places:
        report.fail(f"INSTALL names for {what}: {';'.join(places)} instead of: {';'.join(expected_places)}")
        return False
    compare_tree(report, f"INSTALL's commands {what}, into {';'.join(places)}", root, files)
    return True


def check_per_user(report, release, renders, top, sections, work):
    home = os.path.join(work, "tar-home")
    os.makedirs(home)
    subdir = release.preset_subdir
    check_install_commands(
        report, "for one user", top, commands_in(sections["per user"]), places_in(sections["per user"]),
        ["~/.vst3/KelmsfoldDelays.vst3", f"~/.vst3/presets/{subdir}/", "~/.lv2/KelmsfoldDelays.lv2",
         "~/.clap/KelmsfoldDelays.clap", "~/.local/bin/kelmsfold-delays", "~/.local/share/applications/", "~/.local/share/icons/hicolor/"],
        home, installed_files(release, ".vst3/KelmsfoldDelays.vst3", f".vst3/presets/{subdir}", ".lv2/KelmsfoldDelays.lv2",
                              ".clap")
        + app_files(release, ".local/bin", ".local/share"), work, home=home)
    renders.render_and_compare(report, "kelmsfold-render from the tar.gz with the plug-in copied to ~/.vst3",
                               os.path.join(top, "kelmsfold-render"), os.path.join(home, ".vst3/KelmsfoldDelays.vst3"),
                               os.path.join(home, f".vst3/presets/{subdir}"))
    renders.render_and_compare(report, "kelmsfold-render from the tar.gz with the CLAP module copied to ~/.clap",
                               os.path.join(top, "kelmsfold-render"), os.path.join(home, ".clap/KelmsfoldDelays.clap"),
                               os.path.join(home, f".vst3/presets/{subdir}"))


def check_system(report, release, renders, top, sections, work):
    """The commands for all users, run into a throw-away root instead of /usr/local."""
    root = os.path.join(work, "tar-root")
    os.makedirs(root)
    subdir = release.preset_subdir
    commands = [(command[len("sudo "):] if command.startswith("sudo ") else command)
                .replace("/usr/local", f"{root}/usr/local") for command in commands_in(sections["system"])]
    check_install_commands(
        report, "for all users", top, commands, places_in(sections["system"]),
        ["/usr/local/lib/vst3/KelmsfoldDelays.vst3", f"/usr/local/share/vst3/presets/{subdir}/",
         "/usr/local/bin/kelmsfold-render", "/usr/local/lib/lv2/KelmsfoldDelays.lv2",
         "/usr/local/lib/clap/KelmsfoldDelays.clap", "/usr/local/bin/kelmsfold-delays",
         "/usr/local/share/applications/", "/usr/local/share/icons/hicolor/"],
        root, installed_files(release, "usr/local/lib/vst3/KelmsfoldDelays.vst3", f"usr/local/share/vst3/presets/{subdir}",
                              "usr/local/lib/lv2/KelmsfoldDelays.lv2", "usr/local/lib/clap", "usr/local/bin/kelmsfold-render")
        + app_files(release, "usr/local/bin", "usr/local/share"), work)
    tool = os.path.join(root, "usr/local/bin/kelmsfold-render")
    bundle = os.path.join(root, "usr/local/lib/vst3/KelmsfoldDelays.vst3")
    renders.render_and_compare(report, "the tar.gz copied to /usr/local", tool, bundle,
                               os.path.join(root, f"usr/local/share/vst3/presets/{subdir}"))
    renders.check_finds_own_bundle(report, "the tar.gz copied to /usr/local", tool, bundle)


def check_example(report, renders, top, sections, work):
    command = "\n".join(commands_in(sections["example"]))
    if not command:
        report.fail("INSTALL gives no example command")
        return
    log = os.path.join(work, "example.log")
    if not run_logged(["bash", "-e", "-c", command], log, cwd=top):
        report.fail(f"INSTALL's example ({command}) fails:", read_log(log))
        return
    report.check(same_bytes(os.path.join(top, "demo.wav"), renders.reference_file(0)),
                 f"INSTALL's example ({command}) renders the build's demo",
                 f"INSTALL's example ({command}) does not render the build's demo")


def check_tarball(report, release, renders, guide, work):
    """Every check of the archive; the folder it is unpacked in."""
    tarball = release.dist(release.tarball_file)
    check_listing(report, release, tarball, guide)
    unpacked = os.path.join(work, "tar")
    os.makedirs(unpacked)
    top = os.path.join(unpacked, release.tarball_top)
    result = subprocess.run(["tar", "-xzf", tarball, "-C", unpacked], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace")
    if result.returncode != 0:
        report.fail(f"tar -xzf cannot unpack {tarball}; the checks of its contents are left out:",
                    result.stdout.splitlines())
        return top
    guide.check_same(report, "the archive", os.path.join(top, "guide"))
    check_menu_entry(report, release, "the archive", os.path.join(top, "kelmsfold-delays.desktop"),
                     os.path.join(top, "icons/hicolor"))
    check_licence(report, release, "the archive's COPYING", os.path.join(top, "COPYING"))

    try:
        with open(os.path.join(top, "INSTALL"), encoding="utf-8", errors="replace") as file:
            lines = file.read().split("\n")
    except OSError:
        lines = []
    sections = {
        "per user": install_section(lines, "For you alone", "For every user"),
        "system": install_section(lines, "For every user", "Then let"),
        "example": install_section(lines, "kelmsfold-render loads", 'and "./kelmsfold-render --help"'),
    }
    check_per_user(report, release, renders, top, sections, work)
    check_system(report, release, renders, top, sections, work)
    renders.check_finds_own_bundle(report, "the unpacked tar.gz", os.path.join(top, "kelmsfold-render"),
                                   os.path.join(top, "KelmsfoldDelays.vst3"))
    check_example(report, renders, top, sections, work)
    return top
