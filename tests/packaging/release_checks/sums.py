"""SHA256SUMS, and a second scripts/package.sh run giving the same bytes."""

import os
import subprocess

from .listings import same_bytes
from .renders import read_log
from .release import c_sorted


def check_sums(report, release):
    try:
        with open(release.dist("SHA256SUMS"), encoding="utf-8", errors="replace") as file:
            listed = c_sorted(line.split()[1] for line in file if len(line.split()) > 1)
    except OSError:
        listed = []
    if listed != c_sorted(release.release_files):
        report.fail(f"SHA256SUMS lists {' '.join(listed)} instead of the {len(release.release_files)} release files")
        return
    result = subprocess.run(["sha256sum", "--quiet", "--strict", "-c", "SHA256SUMS"], cwd=release.dist_dir,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    report.check(result.returncode == 0, "sha256sum -c SHA256SUMS", "sha256sum -c SHA256SUMS:",
                 result.stdout.splitlines())


def check_second_run(report, release, work):
    again = os.path.join(work, "again")
    log = os.path.join(work, "again.log")
    with open(log, "wb") as output:
        ran = subprocess.run(["bash", "scripts/package.sh"], stdout=output, stderr=subprocess.STDOUT,
                             env=dict(os.environ, KELMSFOLD_DIST_DIR=again)).returncode == 0
    if not ran:
        report.fail("scripts/package.sh fails the second time:", read_log(log))
        return
    for name in release.release_files + ["SHA256SUMS"]:
        report.check(same_bytes(release.dist(name), os.path.join(again, name)), f"{name}: the same bytes",
                     f"{name}: other bytes (when {release.build_dir} has changed since {release.dist_dir} was made, "
                     "package again)")
