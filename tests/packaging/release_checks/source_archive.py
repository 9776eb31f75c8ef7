"""The source archive: the files git tracks in the commit it names (git archive writes that commit
into the tar's header), as committed, in one folder named for the version, and that commit the
last one."""

import gzip
import os
import subprocess

from .listings import difference
from .release import c_sorted


def git(*arguments, **options):
    return subprocess.run(["git", *arguments], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **options)


def archive_commit(path):
    """The commit named in the archive's tar header, or ""."""
    try:
        with gzip.open(path) as archive:
            header = archive.read(1024 * 1024)
    except (OSError, EOFError):
        return ""
    result = git("get-tar-commit-id", input=header)
    return result.stdout.decode(errors="replace").strip() if result.returncode == 0 else ""


def check_source_archive(report, release, work):
    name = release.source_file
    path = release.dist(name)
    commit = archive_commit(path)
    if not commit or git("cat-file", "-e", f"{commit}^{{commit}}").returncode != 0:
        report.fail(f"{name} names no commit of this repository ('{commit}')")
        return
    short = commit[:12]
    tracked = git("ls-tree", "-r", "--name-only", commit, text=True).stdout.splitlines()
    expected = c_sorted(f"{release.source_top}/{file}" for file in tracked)
    listing = subprocess.run(["tar", "-tzf", path], stdout=subprocess.PIPE, text=True, errors="replace").stdout
    found = c_sorted(entry for entry in listing.splitlines() if not entry.endswith("/"))
    report.check(expected == found, f"{name}: the {len(found)} files git tracks in {short}, in {release.source_top}/",
                 f"{name} differs from git ls-tree of {short} (< git, > archive):",
                 difference(expected, found, limit=20))

    unpacked = os.path.join(work, "source")
    os.makedirs(unpacked)
    subprocess.run(["tar", "-xzf", path, "-C", unpacked], check=False)
    committed = git("show", f"{commit}:LICENSE").stdout
    try:
        with open(os.path.join(unpacked, release.source_top, "LICENSE"), "rb") as file:
            archived = file.read()
    except OSError:
        archived = None
    report.check(archived == committed and b"GPL-3.0-or-later" in archived,
                 f"{name}: its LICENSE names GPL-3.0-or-later, as committed",
                 f"{name}: no LICENSE naming GPL-3.0-or-later as committed")

    head = git("rev-parse", "HEAD", text=True).stdout.strip()
    report.check(commit == head, f"{name} is of the last commit, {short}",
                 f"{name} is of {short}, not of the last commit, {head[:12]} (package again)")
