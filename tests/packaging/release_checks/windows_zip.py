"""What this check reads of the Windows zip (tests/windows/check_installer.py checks the rest under
Wine): its binaries, for the build's path, and its licence."""

import os
import zipfile

from .listings import check_licence

ZIP_BINARIES = ["kelmsfold-render.exe", "KelmsfoldDelays.exe", "KelmsfoldDelays.vst3", "KelmsfoldDelays.clap"]


def is_binary(name):
    """The tool, the application, the CLAP module, or a file of the bundle's Windows module folder."""
    return (name.endswith(("/kelmsfold-render.exe", "/KelmsfoldDelays.exe", "/KelmsfoldDelays.clap"))
            or ("/x86_64-win/" in name and not name.endswith("/")))


def extract_binaries(release, out):
    """The zip's binaries, each written into out under its own name; the names missing, or what
    keeps the zip from being read."""
    os.makedirs(out, exist_ok=True)
    try:
        with zipfile.ZipFile(release.dist(release.windows_zip_file)) as archive:
            for name in filter(is_binary, archive.namelist()):
                with open(os.path.join(out, name.rsplit("/", 1)[1]), "wb") as file:
                    file.write(archive.read(name))
    except (OSError, zipfile.BadZipFile) as error:
        return f"cannot be read: {error}"
    return None


def check_licence_text(report, release, work):
    """COPYING.txt, written out when every line of it ends in CR LF, is Debian's GPL-3 text."""
    name = release.windows_zip_file
    member = f"{name[:-len('.zip')]}/COPYING.txt"
    try:
        with zipfile.ZipFile(release.dist(name)) as archive:
            data = archive.read(member)
    except (OSError, KeyError, zipfile.BadZipFile) as error:
        report.fail(f"{name} holds no {member} ({error})")
        return
    bare = data.count(b"\n") - data.count(b"\r\n")
    if bare:
        report.fail(f"{name}'s COPYING.txt has {bare} lines that end in LF alone, not in Windows' CR LF")
        return
    path = os.path.join(work, "COPYING.txt")
    with open(path, "wb") as file:
        file.write(data)
    check_licence(report, release, "the zip's COPYING.txt, with Windows line ends,", path)
