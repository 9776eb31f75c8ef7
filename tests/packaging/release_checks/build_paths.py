"""No packaged binary holds a path of the machine that built it: the tool once kept its build's
bundle path, which on a user's machine (on Windows read on the current drive) could name a folder
anybody may create."""

import os

from .deb import PACKAGED_BINARIES
from .windows_zip import ZIP_BINARIES, extract_binaries

TARBALL_BINARIES = ["kelmsfold-render", "kelmsfold-delays", "KelmsfoldDelays.vst3/Contents/x86_64-linux/KelmsfoldDelays.so",
                    "KelmsfoldDelays.lv2/libKelmsfoldDelays.so", "KelmsfoldDelays.clap"]


def source_folder(build_dir):
    """The sources a build was configured from (CMAKE_HOME_DIRECTORY in its cache), or None."""
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8", errors="replace") as cache:
            for line in cache:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def build_paths(release):
    """The paths that must not be in a binary: this checkout, which holds build/ and build-win/,
    and, for builds kept elsewhere, those builds and the sources they were made from. A path that
    holds another is left out: finding it finds the other."""
    paths = {os.getcwd(), release.build_dir, release.win_build_dir}
    paths.update(filter(None, (source_folder(release.build_dir), source_folder(release.win_build_dir))))
    return sorted(path for path in paths if not any(other != path and other in path for other in paths))


def check_no_build_path(report, what, path, paths):
    try:
        with open(path, "rb") as file:
            data = file.read()
    except OSError as error:
        report.fail(f"{what} cannot be read ({error})")
        return
    found = [f"{build_path} ({data.count(os.fsencode(build_path))} times)" for build_path in paths
             if os.fsencode(build_path) in data]
    report.check(not found, f"{what} holds no path of the build ({', '.join(paths)})",
                 f"{what} holds the build's path {', '.join(found)}")


def check_build_paths(report, release, unpacked_deb, tarball_top, work):
    paths = build_paths(release)
    for binary in PACKAGED_BINARIES:
        check_no_build_path(report, f"the .deb's {binary}", os.path.join(unpacked_deb, binary), paths)
    for binary in TARBALL_BINARIES:
        check_no_build_path(report, f"the archive's {binary}", os.path.join(tarball_top, binary), paths)
    out = os.path.join(work, "zip-binaries")
    unreadable = extract_binaries(release, out)
    for binary in ZIP_BINARIES:
        path = os.path.join(out, binary)
        if os.path.isfile(path):
            check_no_build_path(report, f"the zip's {binary}", path, paths)
        else:
            report.fail(f"{release.windows_zip_file} holds no {binary}" + (f" ({unreadable})" if unreadable else ""))
