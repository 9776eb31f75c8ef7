"""With --install, as root on a machine that may be changed (CI's): the previous revision of the
package, made from this tree by scripts/package.sh with KELMSFOLD_DEB_REVISION=2 into a scratch
folder, is installed; a preset of the user's goes into the system preset folder and one into
~/.vst3/presets; apt-get then upgrades to the release .deb. dpkg must show its version installed,
every file it lists must be the new package's (its md5sums), the user's presets untouched; the
package's removal then leaves nothing. A kelmsfold-delays that is already installed is left alone."""

import hashlib
import os
import shutil
import subprocess

from .install import apt_get, check_removal, may_install, package_status, SHARED_FOLDERS
from .release import load_release
from .renders import read_log

PREVIOUS_REVISION = "2"


def installed_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout.strip()


def earlier(version, other):
    return subprocess.run(["dpkg", "--compare-versions", version, "lt", other]).returncode == 0


def md5(path):
    with open(path, "rb") as data:
        return hashlib.md5(data.read()).hexdigest()


def package_md5sums(deb, work):
    """Path -> md5 of every file the .deb holds, from its own md5sums."""
    control = os.path.join(work, "new-control")
    subprocess.run(["dpkg-deb", "-e", deb, control], check=True)
    sums = {}
    with open(os.path.join(control, "md5sums"), encoding="utf-8") as lines:
        for line in lines:
            digest, path = line.rstrip("\n").split("  ", 1)
            sums["/" + path] = digest
    return sums


def previous_package(report, release, work):
    """The previous revision's .deb made from this tree, or None (the failure is reported)."""
    folder = os.path.join(work, "previous-dist")
    log = os.path.join(work, "previous-package.log")
    environment = dict(os.environ, KELMSFOLD_DEB_REVISION=PREVIOUS_REVISION, KELMSFOLD_DIST_DIR=folder)
    with open(log, "wb") as output:
        result = subprocess.run(["bash", "scripts/package.sh"], stdout=output, stderr=subprocess.STDOUT,
                                env=environment)
    previous = load_release_with(environment)
    if result.returncode != 0 or previous is None or not os.path.isfile(os.path.join(folder, previous.deb_file)):
        report.fail(f"scripts/package.sh with KELMSFOLD_DEB_REVISION={PREVIOUS_REVISION} fails:", read_log(log))
        return None
    if not earlier(previous.deb_version, release.deb_version):
        report.fail(f"the previous revision {previous.deb_version} is not earlier than {release.deb_version}")
        return None
    return os.path.join(folder, previous.deb_file)


def load_release_with(environment):
    saved = dict(os.environ)
    os.environ.update(environment)
    try:
        return load_release()
    finally:
        os.environ.clear()
        os.environ.update(saved)


def plant(path, data, planted):
    """Writes a user's file where the user keeps it, noting what was made so it can go again."""
    folder = os.path.dirname(path)
    missing = []
    while not os.path.isdir(folder):
        missing.append(folder)
        folder = os.path.dirname(folder)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    planted.append((path, missing))


def remove_planted(planted):
    for path, made_folders in planted:
        if os.path.lexists(path):
            os.remove(path)
        for folder in made_folders:
            if os.path.isdir(folder) and not os.listdir(folder):
                os.rmdir(folder)


def check_upgraded(report, release, work, user_files):
    version = installed_version(release.package_name)
    status = package_status(release.package_name)
    report.check(version == release.deb_version and status == "installed",
                 f"apt-get upgrades the package to {version}",
                 f"after the upgrade dpkg has {release.package_name} {version} as {status}, not {release.deb_version}")
    expected = package_md5sums(release.dist(release.deb_file), work)
    listed = [path for path in subprocess.run(["dpkg-query", "-L", release.package_name], stdout=subprocess.PIPE,
                                              text=True).stdout.splitlines()
              if path and os.path.isfile(path) and not os.path.islink(path)]
    differing = [path for path in listed if expected.get(path) != md5(path)]
    unlisted = sorted(set(expected) - set(listed))
    if differing or unlisted:
        report.fail("after the upgrade the installed files are not the new package's:",
                    [f"differs: {path}" for path in differing] + [f"not installed: {path}" for path in unlisted])
    else:
        report.ok(f"the {len(listed)} installed files are the new package's")
    changed = [path for path, data in user_files.items() if not os.path.isfile(path) or open(path, "rb").read() != data]
    report.check(not changed, "the user's presets are untouched", "the upgrade changed the user's presets:", changed)


def check_upgrade(report, release, work):
    if not may_install(release):
        return
    previous = previous_package(report, release, work)
    if previous is None:
        return
    existed = [folder for folder in SHARED_FOLDERS if os.path.isdir(folder)]
    problems = apt_get(work, "install", "--no-install-recommends", previous)
    if problems:
        report.fail(f"apt-get install {previous}:", problems)
        check_removal(report, release, work, [], existed)
        return

    # A preset the user saved: any bytes will do, the package must not touch them.
    user_files = {
        f"/usr/share/vst3/presets/{release.preset_subdir}/Mine for everyone.vstpreset": b"a preset for every user\n",
        os.path.expanduser(f"~/.vst3/presets/{release.preset_subdir}/Mine.vstpreset"): b"a preset of one user\n",
    }
    planted = []
    try:
        for path, data in user_files.items():
            plant(path, data, planted)
        problems = apt_get(work, "install", "--no-install-recommends", release.dist(release.deb_file))
        if problems:
            report.fail(f"apt-get install {release.dist(release.deb_file)} over {installed_version(release.package_name)}:",
                        problems)
        else:
            check_upgraded(report, release, work, user_files)
    finally:
        remove_planted(planted)
    installed = [path for path in subprocess.run(["dpkg-query", "-L", release.package_name], stdout=subprocess.PIPE,
                                                 text=True).stdout.splitlines() if path]
    check_removal(report, release, work, installed, existed)
    shutil.rmtree(os.path.join(work, "previous-dist"), ignore_errors=True)
