"""With --install, as root on a machine that may be changed (CI's): apt-get installs the .deb, the
installed tool loads /usr/lib/vst3/KelmsfoldDelays.vst3 and, with --format clap,
/usr/lib/clap/KelmsfoldDelays.clap, each rendering the same bytes, lilv finds
/usr/lib/lv2/KelmsfoldDelays.lv2 in its own folders, man finds the page, and apt-get remove leaves
nothing of the package behind. A kelmsfold-delays that is already installed is left alone."""

import os
import re
import shutil
import subprocess

from .renders import read_log

# Folders the package may create, which must go again on removal unless they were there before.
SHARED_FOLDERS = ["/usr/lib/vst3", "/usr/share/vst3", "/usr/lib/lv2", "/usr/lib/clap"]
CLAP_MODULE = "/usr/lib/clap/KelmsfoldDelays.clap"
LV2_MANIFEST = "/usr/lib/lv2/KelmsfoldDelays.lv2/manifest.ttl"


def package_status(package):
    """dpkg's status of the package ("" when dpkg does not know it)."""
    return subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", package], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout.strip()


# How long apt-get waits for dpkg's lock, which another apt-get on the machine may hold for a while:
# failing on it would leave the package installed.
DPKG_LOCK_SECONDS = 600


def apt_get(work, *arguments):
    """apt-get quietly; None, or its output on failing."""
    log = os.path.join(work, "apt.log")
    with open(log, "wb") as output:
        result = subprocess.run(["apt-get", "-y", "-qq", "-o", f"DPkg::Lock::Timeout={DPKG_LOCK_SECONDS}", *arguments], stdout=output, stderr=subprocess.STDOUT,
                                env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    return None if result.returncode == 0 else read_log(log)


def lv2_uri():
    """The plug-in's URI, from the installed manifest's first subject."""
    try:
        with open(LV2_MANIFEST, encoding="utf-8", errors="replace") as manifest:
            for line in manifest:
                match = re.match(r"^<(.*)>$", line.rstrip("\n"))
                if match:
                    return match.group(1)
    except OSError:
        pass
    return ""


def check_installed(report, release, renders):
    renders.check_finds_own_bundle(report, "installed", "/usr/bin/kelmsfold-render", "/usr/lib/vst3/KelmsfoldDelays.vst3")
    renders.render_and_compare(report, "the installed package", "/usr/bin/kelmsfold-render",
                               "/usr/lib/vst3/KelmsfoldDelays.vst3", f"/usr/share/vst3/presets/{release.preset_subdir}")
    renders.check_finds_own_bundle(report, "installed", "/usr/bin/kelmsfold-render", CLAP_MODULE, form="clap")
    renders.render_and_compare(report, "the installed package's CLAP module", "/usr/bin/kelmsfold-render", CLAP_MODULE,
                               f"/usr/share/vst3/presets/{release.preset_subdir}")
    uri = lv2_uri()
    environment = {name: value for name, value in os.environ.items() if name != "LV2_PATH"}
    listed = subprocess.run(["lv2ls"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                            env=environment).stdout.splitlines()
    report.check(bool(uri) and uri in listed, f"lilv finds the installed LV2 plug-in {uri} in its own folders",
                 f"lilv does not find the installed LV2 plug-in ('{uri}')")
    page = subprocess.run(["man", "-w", "kelmsfold-render"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout.strip()
    report.check(page == "/usr/share/man/man1/kelmsfold-render.1.gz", f"man finds {page}",
                 f"man finds '{page}' for kelmsfold-render")
    found = shutil.which("kelmsfold-delays")
    report.check(found == "/usr/bin/kelmsfold-delays", "the application is on PATH",
                 f"kelmsfold-delays is not /usr/bin/kelmsfold-delays on PATH (found: {found})")


def check_removal(report, release, work, installed, existed):
    problems = apt_get(work, "remove", release.package_name)
    if problems:
        report.fail(f"apt-get remove {release.package_name}:", problems)
        return
    left = [path for path in installed if os.path.lexists(path) and not os.path.isdir(path)]
    folders = ["/usr/lib/vst3/KelmsfoldDelays.vst3", "/usr/share/vst3/presets/Quillmere Audio",
               "/usr/lib/lv2/KelmsfoldDelays.lv2", f"/usr/share/doc/{release.package_name}"] + SHARED_FOLDERS
    left += [f"{folder}/" for folder in folders if folder not in existed and os.path.exists(folder)]
    status = package_status(release.package_name)
    if left:
        report.fail("apt-get remove leaves:", left)
    elif status and status != "not-installed":
        report.fail(f"after apt-get remove, dpkg has {release.package_name} as {status}")
    else:
        report.ok(f"apt-get remove leaves nothing of the {len(installed)} installed paths")


def may_install(release):
    """Whether the package may be installed here: as root, and not over a copy already installed,
    which is left as it is. Says why not."""
    status = package_status(release.package_name)
    if os.geteuid() != 0:
        print("  skipped: installing the package needs root")
        return False
    if status and status != "not-installed":
        print(f"  skipped: {release.package_name} is installed on this machine already ({status}); left as it is")
        return False
    return True


def check_install(report, release, renders, work):
    if not may_install(release):
        return
    existed = [folder for folder in SHARED_FOLDERS if os.path.isdir(folder)]
    problems = apt_get(work, "install", "--no-install-recommends", release.dist(release.deb_file))
    installed = []
    if problems:
        report.fail(f"apt-get install {release.dist(release.deb_file)}:", problems)
    else:
        installed = [path for path in subprocess.run(["dpkg-query", "-L", release.package_name], stdout=subprocess.PIPE,
                                                     text=True).stdout.splitlines() if path]
        check_installed(report, release, renders)
    check_removal(report, release, work, installed, existed)
