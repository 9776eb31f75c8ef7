"""Comparisons of what a release file or an install holds with what it should: archive listings
(with owners, modes and dates), folder trees, the guide and the licence's text."""

import filecmp
import os
import re

from .release import c_sorted, files_below

# A line of `dpkg-deb --contents` or `tar -tv`: mode, owner, size, date and time, path.
LISTING_LINE = re.compile(r"^(\S+) (\S+) +[0-9]+ (\S+ \S+) (.*)$")


def with_folders(paths):
    """The paths with every folder above them as "folder/", sorted (a tarball's top folder has
    no "./" before it, a .deb's entries have)."""
    entries = set()
    for path in paths:
        entries.add(path)
        folder = path
        while "/" in folder:
            folder = folder.rsplit("/", 1)[0]
            if folder == ".":
                entries.add("./")
                break
            entries.add(folder + "/")
    return c_sorted(entries)


def expected_listing(paths, owner, commit_time, executables):
    """The listing lines the paths should have, as "path | mode owner date"."""
    lines = []
    for path in paths:
        if path in executables:
            mode = "-rwxr-xr-x"
        elif path.endswith("/"):
            mode = "drwxr-xr-x"
        else:
            mode = "-rw-r--r--"
        lines.append(f"{path} | {mode} {owner} {commit_time}")
    return c_sorted(lines)


def actual_listing(output):
    """`dpkg-deb --contents` or `tar -tv` output in the same form; lines that do not parse kept as
    they are, so that they show in the difference."""
    lines = []
    for line in output.splitlines():
        match = LISTING_LINE.match(line)
        lines.append(f"{match.group(4)} | {match.group(1)} {match.group(2)} {match.group(3)}" if match else line)
    return c_sorted(lines)


def difference(expected, found, limit=None):
    """Lines only expected ("< ") and only found ("> "), in the order of their paths (a listing
    line's path comes before " | "), the expected one first where both have the path."""
    expected_set, found_set = set(expected), set(found)
    lines = [f"< {line}" for line in expected_set - found_set] + [f"> {line}" for line in found_set - expected_set]
    lines = sorted(lines, key=lambda line: (os.fsencode(line[2:].split(" | ", 1)[0]), line[0] == ">", line))
    if limit is not None and len(lines) > limit:
        lines = lines[:limit] + [f"... and {len(lines) - limit} more"]
    return lines


def same_bytes(first, second):
    """Both files exist and hold the same bytes."""
    try:
        return filecmp.cmp(first, second, shallow=False)
    except OSError:
        return False


def compare_listing(report, what, expected, found):
    report.check(expected == found,
                 f"{what}: the {len(expected)} expected entries, with their owners, modes and the commit's date",
                 f"{what} differs from what is expected (< expected, > found):", difference(expected, found))


def compare_tree(report, what, folder, files):
    """The folder holds exactly these files (paths relative to it)."""
    expected, found = c_sorted(files), files_below(folder)
    report.check(expected == found, f"{what}: the {len(expected)} expected files",
                 f"{what} differs from what is expected (< expected, > found):", difference(expected, found))


def tree_differences(reference, folder):
    """How folder differs from reference, recursively (as diff -r finds): entries on one side only,
    and files with other bytes."""
    if not os.path.isdir(folder):
        return [f"no folder {folder}"]
    problems = []
    comparison = filecmp.dircmp(reference, folder, ignore=[])
    pending = [("", comparison)]
    while pending:
        prefix, level = pending.pop()
        problems += [f"only in the build's: {prefix}{name}" for name in level.left_only]
        problems += [f"only in the packaged: {prefix}{name}" for name in level.right_only]
        problems += [f"not a file on both sides: {prefix}{name}" for name in level.common_funny + level.funny_files]
        for name in level.common_files:
            if not filecmp.cmp(os.path.join(level.left, name), os.path.join(level.right, name), shallow=False):
                problems.append(f"other bytes: {prefix}{name}")
        pending += [(f"{prefix}{name}/", sub) for name, sub in level.subdirs.items()]
    return sorted(problems)


class Guide:
    """The guide as scripts/package.sh makes it from the build, which every package must hold."""

    def __init__(self, folder):
        self.folder = folder
        self.files = files_below(folder) if folder else []

    def check_same(self, report, what, folder):
        if not self.folder:
            report.fail(f"{what}: the guide in {folder} cannot be compared: the build made none")
            return
        problems = tree_differences(self.folder, folder)
        report.check(not problems, f"{what}: the build's guide ({len(self.files)} files)",
                     f"{what}: the guide in {folder} is not the one the build makes:", problems[:20])


def check_licence(report, release, what, path):
    """The file is Debian's GPL-3 text, whatever its line ends."""
    with open(release.gpl_text, "rb") as file:
        licence = file.read()
    if not os.path.isfile(path):
        report.fail(f"{what} is missing ({path})")
        return
    with open(path, "rb") as file:
        text = file.read().replace(b"\r", b"")
    lines = licence.count(b"\n")
    report.check(text == licence, f"{what} is {release.gpl_text} ({lines} lines)",
                 f"{what} is not {release.gpl_text}")
