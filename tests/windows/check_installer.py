#!/usr/bin/python3
"""The Windows release files as a user meets them, under Wine in a fresh prefix of their own.

Usage: check_installer.py --source REPO --windows-build BUILD_WIN --linux-build BUILD [--work DIR] [--keep]

scripts/package-windows.sh makes the setup program and the zip from the two builds, twice: the
same bytes both times. Then, in a new Wine prefix:

  install       setup.exe /S, answering nothing (it must finish within SILENT_SECONDS), puts the
                bundle (module and all) into C:\\Program Files\\Common Files\\VST3, the CLAP
                module into C:\\Program Files\\Common Files\\CLAP, the factory presets into
                C:\\ProgramData\\VST3 Presets\\Quillmere Audio\\KelmsfoldDelays and the
                application KelmsfoldDelays.exe and
                kelmsfold-render.exe with the licence (COPYING.txt, Debian's GPL-3 text with
                Windows line ends) and the third-party notices (THIRD-PARTY-NOTICES.txt, as
                in the zip), the guide and the uninstaller into C:\\Program
                Files\\Quillmere Audio\\KelmsfoldDelays, each file with the builds' bytes, and
                the application's shortcut, with its icon, into the Start menu of all users, and
                writes nothing else on drive C; the uninstall entry holds what Windows' list of
                apps reads (its icon the application's), and is the only registry key written; the installed
                tool renders through the installed plug-in and an installed preset the same bytes
                as the Windows build does through its own, and so does it through the installed
                CLAP module, found with --format clap in the CLAP folder;
  again         the same version installed over itself leaves the same files, one entry, and a
                preset the user saved beside the factory ones;
  uninstall     the entry's QuietUninstallString leaves drive C and the registry as they were
                (the application and its shortcut gone, the CLAP folder too), except the user's
                preset, which stays;
  upgrade       over an older build (version 0.0.1, made here from the same installer script,
                with one preset and one bundle file more) the newer one leaves exactly its own
                files, the user's preset and one entry with the newer version; its uninstaller
                then leaves nothing behind either;
  chosen folder installed with /D= into a folder whose guide subfolder already holds a file of
                the user's (the shortcut then starts the application there): the uninstaller
                removes the guide's files by name and leaves that file, its folder and nothing
                else of the install;
  zip           sorted entries in one folder, dated at the commit, holding the builds' bytes,
                COPYING.txt (as installed) and a README.txt that lists them; README's commands,
                run in a Command Prompt, put the plug-in and presets into the folders it names,
                for all users and for one (the CLAP module included); its example renders the Windows build's bytes, and so
                does the unpacked tool through the per-user copy and a preset there.

Each check prints one line (details of a failure below it); the last line counts them. Exit 1
when one fails."""

import argparse
import calendar
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

import pefile

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"

PRODUCT = "KelmsfoldDelays"
COMPANY = "Quillmere Audio"
TOOL = "kelmsfold-render.exe"
APP = PRODUCT + ".exe"
UNINSTALLER = "uninstall.exe"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + PRODUCT
# The same key as Wine's system.reg writes it.
UNINSTALL_KEY_IN_FILE = "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\" + PRODUCT + "]"

# Where Windows hosts look for the plug-in and its presets, and where the tool goes.
INSTALLED_BUNDLE = "C:\\Program Files\\Common Files\\VST3\\" + PRODUCT + ".vst3"
CLAP_NAME = PRODUCT + ".clap"
INSTALLED_CLAP_DIR = "C:\\Program Files\\Common Files\\CLAP"
INSTALLED_CLAP = INSTALLED_CLAP_DIR + "\\" + CLAP_NAME
INSTALLED_PRESETS = "C:\\ProgramData\\VST3 Presets\\" + COMPANY + "\\" + PRODUCT
INSTALL_DIR = "C:\\Program Files\\" + COMPANY + "\\" + PRODUCT
# The Start menu of all users, where the application's shortcut goes.
START_MENU_PROGRAMS = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"
SHORTCUT_NAME = PRODUCT + ".lnk"
SHORTCUT = START_MENU_PROGRAMS + "\\" + SHORTCUT_NAME
# The places README.txt must name (the bundle, the CLAP module, the presets' folder): for all
# users the installer's, for one user the VST3 SDK's and CLAP's.
README_FOLDERS = {
    "all users": (INSTALLED_BUNDLE, INSTALLED_CLAP, INSTALLED_PRESETS + "\\"),
    "one user": ("%LOCALAPPDATA%\\Programs\\Common\\VST3\\" + PRODUCT + ".vst3",
                 "%LOCALAPPDATA%\\Programs\\Common\\CLAP\\" + CLAP_NAME,
                 "%USERPROFILE%\\Documents\\VST3 Presets\\" + COMPANY + "\\" + PRODUCT + "\\"),
}

# The preset the renders restore: of a mode other than the default, so that its render differs
# from the plain demo and shows that the preset was read.
RENDER_PRESET = "Glimmet Three Lights.vstpreset"
USER_PRESET = "My Own Echo.vstpreset"
USER_PRESET_BYTES = b"a preset saved from a host's preset browser\n"
OLD_VERSION = "0.0.1"
# What the older build has and this one no longer does.
RETIRED_PRESET = "Retired Preset.vstpreset"
RETIRED_BUNDLE_FILE = "Contents/Resources/retired.txt"
# The licence's text as every release file carries it, and its name beside the tool and in the zip.
GPL_TEXT = "/usr/share/common-licenses/GPL-3"
LICENCE = "COPYING.txt"
# The notices of the libraries in the binaries, beside the licence (tests/packaging/check_packages.py
# checks what they say; here, that they are installed and removed with the rest).
NOTICES = "THIRD-PARTY-NOTICES.txt"
# A silent install or uninstall that waits longer is taken to be waiting for an answer.
SILENT_SECONDS = 150
# A folder chosen with /D= whose "guide" subfolder holds a file of the user's before the install.
CHOSEN_DIR = "C:\\Tools\\KelmsfoldDelays"
CHOSEN_USER_FILE = "guide\\my-notes.txt"
CHOSEN_USER_BYTES = b"notes the user keeps in a guide folder of their own\n"


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, problems):
        """One check: `problems` lists what is wrong (empty strings ignored); none means it holds."""
        problems = [problem for problem in problems if problem]
        if problems:
            self.failed += 1
            print(f"FAIL: {name}")
            for problem in problems:
                print(f"      {problem}")
        else:
            self.passed += 1
            print(f"ok:   {name}")
        sys.stdout.flush()
        return not problems


def expect(condition, problem):
    return [] if condition else [problem]


def file_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def digest(path):
    return hashlib.sha256(file_bytes(path)).hexdigest()


def tree(root):
    """Every entry below root: relative path -> None for a folder, the content's hash for a file."""
    entries = {}
    for folder, folders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        for name in folders:
            entries[os.path.normpath(os.path.join(relative, name))] = None
        for name in files:
            entries[os.path.normpath(os.path.join(relative, name))] = digest(os.path.join(folder, name))
    return entries


def compare_trees(root, expected):
    """What differs between the folder root and the expected entries (as tree gives them)."""
    if not os.path.isdir(root):
        return [f"no folder {root}"]
    actual = tree(root)
    problems = []
    for label, paths in (("missing", set(expected) - set(actual)), ("not expected", set(actual) - set(expected)),
                         ("other bytes", {p for p in set(actual) & set(expected) if actual[p] != expected[p]})):
        if paths:
            shown = sorted(paths)
            problems.append(f"{label} in {root}: {', '.join(shown[:6])}{' ...' if len(shown) > 6 else ''}")
    return problems


def snapshot_paths(base, entries=None):
    """A folder and what is below it (entries as tree gives them), with every folder above it, as
    Wine.files() writes paths: relative to drive C, folders ending in /."""
    paths = set()
    parent = base
    while parent not in ("", "."):
        paths.add(parent + "/")
        parent = os.path.dirname(parent)
    for path, value in (entries or {}).items():
        paths.add(os.path.join(base, path) + ("/" if value is None else ""))
    return paths


def listing(paths, limit=8):
    shown = sorted(paths)
    return ", ".join(shown[:limit]) + (" ..." if len(shown) > limit else "")


class Release:
    """What the builds hold, which the release files must hold too."""

    def __init__(self, source, windows_build, linux_build):
        self.source = source
        self.windows_build = windows_build
        self.linux_build = linux_build
        with open(os.path.join(source, "CMakeLists.txt"), encoding="utf-8") as file:
            self.version = re.search(r"^project\(KelmsfoldDelays VERSION ([0-9][0-9.]*)", file.read(), re.M).group(1)
        self.bundle = os.path.join(windows_build, "KelmsfoldDelays_artefacts", "Release", "VST3", PRODUCT + ".vst3")
        self.clap = os.path.join(windows_build, "KelmsfoldDelays_artefacts", "Release", "CLAP", CLAP_NAME)
        self.tool = os.path.join(windows_build, TOOL)
        self.app = os.path.join(windows_build, "KelmsfoldDelays_artefacts", "Release", "Standalone", APP)
        self.presets = os.path.join(linux_build, "presets")
        self.bundle_tree = tree(self.bundle)
        self.clap_digest = digest(self.clap)
        self.tool_digest = digest(self.tool)
        self.app_digest = digest(self.app)
        # Debian's GPL-3 text with Windows line ends, read here rather than from the packaging.
        self.licence_digest = hashlib.sha256(file_bytes(GPL_TEXT).replace(b"\n", b"\r\n")).hexdigest()
        # The presets presets/factory-presets.txt names, each as the Linux build made it.
        names = []
        with open(os.path.join(source, "presets", "factory-presets.txt"), encoding="utf-8") as file:
            for line in file:
                match = re.match(r"^([^#|][^|]*)\|", line)
                if match:
                    names.append(match.group(1).rstrip() + ".vstpreset")
        self.preset_tree = {name: digest(os.path.join(self.presets, name)) for name in names}
        self._guide_tree = None
        # The zip's notices, read once the packaging has made them (package()).
        self.notices_bytes = None
        self.setup_name = f"{PRODUCT}-{self.version}-windows-x64-setup.exe"
        self.zip_top = f"{PRODUCT}-{self.version}-windows-x64"
        self.epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
            ["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True, text=True, check=True).stdout)

    @property
    def guide_tree(self):
        """The user guide as scripts/package-windows.sh makes it from the Linux build, read once the
        packaging has made it."""
        if self._guide_tree is None:
            self._guide_tree = tree(os.path.join(self.linux_build, "guide"))
        return self._guide_tree


def fresh_work_folder(path, prefix):
    """The folder at path, emptied (for a Wine prefix and what a check makes), or a new temporary
    one named with prefix when no path is given."""
    if not path:
        return tempfile.mkdtemp(prefix=prefix)
    work = os.path.abspath(path)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    return work


class Wine:
    """Wine in a prefix of its own, with a home of its own: a new prefix links Documents, Desktop
    and the like to the home folder, and nothing here may write into the real one."""

    def __init__(self, work):
        self.prefix = os.path.join(work, "prefix")
        self.drive_c = os.path.join(self.prefix, "drive_c")
        self.boot_log = os.path.join(work, "wineboot.log")
        home = os.path.join(work, "home")
        os.makedirs(home)
        self.env = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
        self.env.update({
            "WINEPREFIX": self.prefix,
            "HOME": home,
            "WINEDEBUG": self.env.get("WINEDEBUG", "-all"),
            # No menu entries or file associations for what the setup programs install.
            "WINEDLLOVERRIDES": self.env.get("WINEDLLOVERRIDES", "mscoree,mshtml=") + ";winemenubuilder.exe=d",
        })
        self.boot = None

    def start_boot(self):
        self.boot_began = time.monotonic()
        with open(self.boot_log, "w", encoding="utf-8") as log:
            self.boot = subprocess.Popen([WINE, "wineboot", "-i"], env=self.env, stdout=log, stderr=log)

    def ready(self):
        return os.path.isfile(os.path.join(self.drive_c, "windows", "system32", "kernel32.dll"))

    def finish_boot(self):
        """Waits for the prefix that start_boot began; what went wrong."""
        self.boot.wait(timeout=300)
        self.wait()
        if not self.ready():
            # Once, on a busy machine, wineboot ended early with "could not load kernel32.dll" and
            # an empty system32, which no later wineboot repairs: the prefix is made anew.
            self.stop()
            shutil.rmtree(self.prefix)
            with open(self.boot_log, "a", encoding="utf-8") as log:
                subprocess.run([WINE, "wineboot", "-i"], env=self.env, stdout=log, stderr=log, timeout=300)
            self.wait()
        if not self.ready():
            return [f"no {self.drive_c}/windows/system32/kernel32.dll; wineboot said: {file_bytes(self.boot_log)[-400:]!r}"]
        # Real folders inside the prefix in place of the links into the home, so that what goes
        # "into Documents" stays here, where the snapshots see it.
        for folder, folders, _ in os.walk(os.path.join(self.drive_c, "users")):
            for name in folders:
                path = os.path.join(folder, name)
                if os.path.islink(path):
                    os.unlink(path)
                    os.mkdir(path)
        return []

    def wait(self):
        """Until every program in the prefix has ended and the registry is written out."""
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=300, check=False)

    def stop(self):
        if self.boot and self.boot.poll() is None:
            self.boot.wait(timeout=300)
        subprocess.run([WINESERVER, "-k"], env=self.env, check=False, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=self.env, check=False, stderr=subprocess.DEVNULL)
        # Debian's Wine keeps each prefix's server socket in a folder of its own in /tmp, named in
        # the prefix's "wineserver" file; it outlives the prefix unless removed with it.
        try:
            with open(os.path.join(self.prefix, "wineserver"), encoding="utf-8") as file:
                name = file.read().strip()
        except OSError:
            return
        if re.fullmatch(r"wine-\w+", name):
            shutil.rmtree(os.path.join(tempfile.gettempdir(), name), ignore_errors=True)

    def run(self, *command, cwd=None, timeout=300):
        return subprocess.run([WINE, *command], env=self.env, cwd=cwd, capture_output=True, text=True,
                              errors="replace", timeout=timeout)

    def unix(self, windows_path):
        if windows_path[1:3] != ":\\" or windows_path[0].lower() not in "cz":
            raise ValueError(f"no Unix path for {windows_path}")
        rest = windows_path[3:].replace("\\", "/")
        return os.path.join(self.drive_c if windows_path[0].lower() == "c" else "/", rest)

    def relative(self, windows_path):
        return os.path.relpath(self.unix(windows_path), self.drive_c)

    @staticmethod
    def windows(unix_path):
        return "Z:" + os.path.abspath(unix_path).replace("/", "\\")

    def files(self):
        """Every path on drive C (folders end in /) but those in the users' temporary folders, which
        Windows empties by itself (an uninstaller runs from a copy there, deleted at the next start)."""
        paths = set()
        for folder, folders, files in os.walk(self.drive_c):
            relative = os.path.relpath(folder, self.drive_c)
            parts = relative.split(os.sep)
            if len(parts) >= 3 and parts[0] == "users" and parts[2] == "Temp":
                continue
            for name in folders:
                paths.add(os.path.normpath(os.path.join(relative, name)) + "/")
            for name in files:
                paths.add(os.path.normpath(os.path.join(relative, name)))
        return paths

    def registry(self):
        """Every key and value of the prefix's registry files, as (file, key, line), without what
        changes by itself: Wine's times of writing, the date it gives its devices at each start, and
        deletions at the next start of files in the temporary folders (an uninstaller's copy)."""
        entries = set()
        for name in ("system.reg", "user.reg", "userdef.reg"):
            key = None
            with open(os.path.join(self.prefix, name), encoding="utf-8", errors="replace") as file:
                for line in file:
                    line = line.rstrip("\n")
                    if line.startswith("["):
                        key = re.sub(r"\] \d+$", "]", line)
                        entries.add((name, key, ""))
                    elif key and line and not line.startswith(("#time=", '"DriverDateData"=')) \
                            and not only_temporary_deletions(line):
                        entries.add((name, key, line))
        return entries

    def reg_values(self, key):
        """One key's values as reg query shows them (name -> text), or None when there is no such key."""
        result = self.run("reg", "query", key)
        if result.returncode != 0:
            return None
        return dict(match.groups() for match in re.finditer(r"^ {4}(\S.*?) {4}REG_\w+ {4}(.*)$", result.stdout, re.M))

    def uninstall_entries(self):
        """The product's uninstall entries: key -> DisplayVersion."""
        result = self.run("reg", "query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "/s")
        entries = {}
        for block in re.split(r"\n(?=HKEY_)", result.stdout):
            key = block.strip().splitlines()[0] if block.strip() else ""
            values = dict(re.findall(r"^ {4}(\S.*?) {4}REG_\w+ {4}(.*)$", block, re.M))
            if values.get("DisplayName") == PRODUCT or key.lower().endswith("\\" + PRODUCT.lower()):
                entries[key] = values.get("DisplayVersion")
        return entries


def only_temporary_deletions(line):
    """Whether a registry file line is a PendingFileRenameOperations value whose files all lie in
    a temporary folder: as the file writes it, "\\??\\C:\\users\\...\\Temp\\~nsu.tmp\\Un.exe\\0"."""
    if not line.startswith('"PendingFileRenameOperations"='):
        return False
    paths = [piece for piece in line.split("\\0") if "\\\\??\\\\" in piece]
    return bool(paths) and all("\\\\Temp\\\\" in path for path in paths)


def render(wine, tool, bundle, output, preset=None, cwd=None):
    """The demo through a plug-in by a kelmsfold-render.exe under Wine (bundle None: the CLAP module
    the tool finds itself, --format clap); what went wrong."""
    plugin = ["--plugin", bundle] if bundle else ["--format", "clap"]
    command = [tool, *plugin, "--demo", "--output", Wine.windows(output)]
    if preset:
        command += ["--preset", preset]
    result = wine.run(*command, cwd=cwd)
    return expect(result.returncode == 0, f"{' '.join(command)}: exit {result.returncode}: {result.stderr.strip()}")


def same_render(output, reference):
    if not os.path.isfile(output):
        return [f"no {output}"]
    return expect(file_bytes(output) == file_bytes(reference),
                  f"{output} ({os.path.getsize(output)} bytes) is not {reference} ({os.path.getsize(reference)} bytes)")


def run_silently(wine, program, *more):
    """A setup program or uninstaller with /S (and more arguments); its exit code and time, once all
    it started has ended. One that has not ended after SILENT_SECONDS waits for an answer that /S
    should have made needless: it is ended, and its code is "waiting for input"."""
    began = time.monotonic()
    try:
        code = wine.run(program, "/S", *more, timeout=SILENT_SECONDS).returncode
    except subprocess.TimeoutExpired:
        subprocess.run([WINESERVER, "-k"], env=wine.env, check=False)
        code = f"waiting for input after {SILENT_SECONDS} s"
    wine.wait()
    return code, time.monotonic() - began


def package(checks, release, work):
    """package-windows.sh twice; the folder of the first run's files, or None."""
    dists = [os.path.join(work, name) for name in ("dist", "dist-again")]
    expected = sorted([release.setup_name, release.zip_top + ".zip"])
    for dist in dists:
        began = time.monotonic()
        result = subprocess.run(["bash", os.path.join(release.source, "scripts", "package-windows.sh"), dist],
                                env=dict(os.environ, KELMSFOLD_WINDOWS_BUILD_DIR=release.windows_build,
                                         KELMSFOLD_BUILD_DIR=release.linux_build),
                                capture_output=True, text=True, timeout=300)
        made = sorted(os.listdir(dist)) if os.path.isdir(dist) else []
        if not checks.check(f"package-windows.sh {dist} writes {listing(made) or 'nothing'} "
                            f"({time.monotonic() - began:.1f} s)",
                            expect(result.returncode == 0, f"exit {result.returncode}: {result.stderr.strip()}")
                            + expect(made == expected, f"expected {', '.join(expected)}")):
            return None
    print("      " + "; ".join(f"{name}: {os.path.getsize(os.path.join(dists[0], name))} bytes" for name in expected))
    with zipfile.ZipFile(os.path.join(dists[0], release.zip_top + ".zip")) as archive:
        release.notices_bytes = archive.read(f"{release.zip_top}/{NOTICES}")
    checks.check("a second run writes the same bytes",
                 [f"{name} differs" for name in expected
                  if file_bytes(os.path.join(dists[0], name)) != file_bytes(os.path.join(dists[1], name))])
    return dists[0]


def check_setup_identity(checks, release, setup):
    """What Windows' loader and the file's properties see of the setup program."""
    pe = pefile.PE(setup)
    problems = expect(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]
                      and pe.OPTIONAL_HEADER.Magic == 0x20B, "not a 64-bit (PE32+) x64 program")
    problems += expect(not pe.is_dll(), "a DLL, not a program")
    strings = {key.decode(): value.decode() for info in getattr(pe, "FileInfo", []) for entry in info
               for table in getattr(entry, "StringTable", []) for key, value in table.entries.items()}
    expected = {"ProductName": PRODUCT, "CompanyName": COMPANY, "ProductVersion": release.version,
                "FileVersion": release.version}
    problems += [f"{key} is {strings.get(key)!r}, expected {value!r}" for key, value in expected.items()
                 if strings.get(key) != value]
    numbers = tuple(int(number) for number in release.version.split(".")) + (0,)
    if not getattr(pe, "VS_FIXEDFILEINFO", None):
        problems.append("no version record")
    else:
        fixed = pe.VS_FIXEDFILEINFO[0]
        for label, most, least in (("file", fixed.FileVersionMS, fixed.FileVersionLS),
                                   ("product", fixed.ProductVersionMS, fixed.ProductVersionLS)):
            found = (most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF)
            problems += expect(found == numbers, f"fixed {label} version {found}, expected {numbers}")
    checks.check(f"the setup program is an x64 program whose properties say {PRODUCT} {release.version} by {COMPANY}",
                 problems)


def make_old_build(checks, release, work):
    """An installer of version 0.0.1 made from the same script, whose bundle has a file more and
    whose presets one more, as an older release would differ; its path, or None."""
    old = os.path.join(work, "old")
    bundle = os.path.join(old, PRODUCT + ".vst3")
    shutil.copytree(release.bundle, bundle)
    retired_file = os.path.join(bundle, RETIRED_BUNDLE_FILE)
    os.makedirs(os.path.dirname(retired_file), exist_ok=True)
    with open(retired_file, "w", encoding="ascii") as file:
        file.write("shipped by an older version only\n")
    presets = os.path.join(old, "presets")
    os.makedirs(presets)
    for name in release.preset_tree:
        shutil.copy(os.path.join(release.presets, name), presets)
    shutil.copy(os.path.join(release.presets, RENDER_PRESET), os.path.join(presets, RETIRED_PRESET))
    licence = os.path.join(old, LICENCE)
    with open(licence, "wb") as file:
        file.write(file_bytes(GPL_TEXT).replace(b"\n", b"\r\n"))
    notices = os.path.join(old, NOTICES)
    with open(notices, "wb") as file:
        file.write(release.notices_bytes)
    setup = os.path.join(old, f"{PRODUCT}-{OLD_VERSION}-windows-x64-setup.exe")
    result = subprocess.run(["makensis", "-V1", f"-DVERSION={OLD_VERSION}", f"-DBUNDLE={bundle}", f"-DCLAP={release.clap}",
                             f"-DPRESETS={presets}", f"-DTOOL={release.tool}", f"-DAPP={release.app}",
                             f"-DGUIDE={os.path.join(release.linux_build, 'guide')}", f"-DLICENSE={licence}",
                             f"-DNOTICES={notices}",
                             f"-DOUTFILE={setup}",
                             os.path.join(release.source, "packaging", "windows", "installer.nsi")],
                            capture_output=True, text=True, timeout=300)
    made = checks.check(f"makensis makes an older build ({OLD_VERSION}) to update from",
                        expect(result.returncode == 0 and os.path.isfile(setup),
                               f"exit {result.returncode}: {result.stdout.strip()} {result.stderr.strip()}"))
    return setup if made else None


def installed_files(wine, release, user_preset=False):
    """What differs from the installed files expected: the bundle and the CLAP module as built,
    exactly the factory presets (and the user's), the application and the tool as built, the
    licence beside them, the uninstaller, and the application's shortcut."""
    presets = dict(release.preset_tree)
    if user_preset:
        presets[USER_PRESET] = hashlib.sha256(USER_PRESET_BYTES).hexdigest()
    tool_folder = wine.unix(INSTALL_DIR)
    held = sorted(os.listdir(tool_folder)) if os.path.isdir(tool_folder) else []
    return (compare_trees(wine.unix(INSTALLED_BUNDLE), release.bundle_tree)
            + compare_trees(wine.unix(INSTALLED_CLAP_DIR), {CLAP_NAME: release.clap_digest})
            + compare_trees(wine.unix(INSTALLED_PRESETS), presets)
            + compare_trees(os.path.join(tool_folder, "guide"), release.guide_tree)
            + expect(held == sorted([APP, TOOL, LICENCE, NOTICES, UNINSTALLER, "guide"]),
                     f"{tool_folder} holds {held}, expected {APP}, {TOOL}, {LICENCE}, {NOTICES}, {UNINSTALLER} "
                     "and guide")
            + tool_and_licence(release, tool_folder)
            + check_shortcut(wine, INSTALL_DIR))


def tool_and_licence(release, folder):
    """What differs from the application and the tool as built and the licence's text beside them
    in folder."""
    app, tool, licence, notices = (os.path.join(folder, name) for name in (APP, TOOL, LICENCE, NOTICES))
    return (expect(os.path.isfile(app) and digest(app) == release.app_digest, f"{app} is not the built one")
            + expect(os.path.isfile(tool) and digest(tool) == release.tool_digest, f"{tool} is not the built one")
            + expect(os.path.isfile(licence) and digest(licence) == release.licence_digest,
                     f"{licence} is not {GPL_TEXT} with Windows line ends")
            + expect(os.path.isfile(notices) and file_bytes(notices) == release.notices_bytes,
                     f"{notices} is not the zip's {NOTICES}"))


def read_shortcut(path):
    """What a shell link (.lnk, the MS-SHLLINK format) holds: its target's path, its working
    folder, its arguments, its icon's file and the icon's index."""
    data = file_bytes(path)
    header_size, flags = struct.unpack_from("<I16xI", data, 0)
    (icon_index,) = struct.unpack_from("<i", data, 56)
    if header_size != 0x4C:
        raise ValueError(f"{path} is not a shell link")
    position = header_size
    if flags & 0x1:  # HasLinkTargetIDList
        position += 2 + struct.unpack_from("<H", data, position)[0]
    target = None
    if flags & 0x2:  # HasLinkInfo
        info_size, info_header_size, info_flags, _, base_offset = struct.unpack_from("<5I", data, position)
        if info_flags & 0x1:  # VolumeIDAndLocalBasePath
            (unicode_offset,) = struct.unpack_from("<I", data, position + 28) if info_header_size >= 0x24 else (0,)
            if unicode_offset:
                end = position + unicode_offset
                while data[end:end + 2] != b"\0\0":
                    end += 2
                target = data[position + unicode_offset:end].decode("utf-16-le")
            else:
                start = position + base_offset
                target = data[start:data.index(b"\0", start)].decode("latin-1")
        position += info_size
    strings = {}
    for name, bit in (("name", 0x4), ("relative path", 0x8), ("working folder", 0x10), ("arguments", 0x20),
                      ("icon", 0x40)):
        if flags & bit:
            (count,) = struct.unpack_from("<H", data, position)
            width = 2 if flags & 0x80 else 1  # IsUnicode
            text = data[position + 2:position + 2 + width * count].decode("utf-16-le" if width == 2 else "latin-1")
            # Wine counts the terminating zero in; the format does not.
            strings[name] = text.rstrip("\0")
            position += 2 + width * count
    return {"target": target, "working folder": strings.get("working folder"),
            "arguments": strings.get("arguments", ""), "icon": strings.get("icon"), "icon index": icon_index}


def check_shortcut(wine, folder):
    """What differs from the Start-menu shortcut expected: the application in folder, started
    there, with the application's first icon."""
    path = wine.unix(SHORTCUT)
    if not os.path.isfile(path):
        return [f"no shortcut {SHORTCUT}"]
    app = folder + "\\" + APP
    expected = {"target": app, "working folder": folder, "arguments": "", "icon": app, "icon index": 0}
    try:
        found = read_shortcut(path)
    except (ValueError, struct.error) as error:
        return [f"{SHORTCUT} unreadable: {error}"]
    # Windows' paths are the same path whatever their letters' case.
    def same(found_value, value):
        return found_value == value or (isinstance(value, str) and str(found_value).lower() == value.lower())

    return [f"{SHORTCUT}: {key} is {found.get(key)!r}, expected {value!r}" for key, value in expected.items()
            if not same(found.get(key), value)]


def check_entries(wine, version):
    entries = wine.uninstall_entries()
    return expect(list(entries.values()) == [version], f"uninstall entries {entries}, expected one with {version}")


def check_fresh_install(checks, wine, release, setup, before_files, before_registry, references, work):
    code, seconds = run_silently(wine, setup)
    if not checks.check(f"setup /S in a fresh prefix exits 0 ({seconds:.1f} s), answering nothing (the licence "
                        "page included)", expect(code == 0, f"exit {code}")):
        return False

    module = os.path.join(wine.unix(INSTALLED_BUNDLE), "Contents", "x86_64-win", PRODUCT + ".vst3")
    checks.check(f"{INSTALLED_BUNDLE} as built (module in Contents\\x86_64-win), {INSTALLED_CLAP} as built, "
                 f"the {len(release.preset_tree)} "
                 f"factory presets in {INSTALLED_PRESETS}, {APP}, {TOOL}, {LICENCE}, {NOTICES} and {UNINSTALLER} in "
                 f"{INSTALL_DIR}, and {SHORTCUT} starting {APP} there with its icon",
                 expect(os.path.isfile(module), f"no module {module}") + installed_files(wine, release))

    expected_new = (snapshot_paths(wine.relative(INSTALLED_BUNDLE), release.bundle_tree)
                    | snapshot_paths(wine.relative(INSTALLED_CLAP_DIR), {CLAP_NAME: ""})
                    | snapshot_paths(wine.relative(INSTALLED_PRESETS), release.preset_tree)
                    | snapshot_paths(wine.relative(INSTALL_DIR), {APP: "", TOOL: "", LICENCE: "", NOTICES: "",
                                                                        UNINSTALLER: ""})
                    | snapshot_paths(wine.relative(START_MENU_PROGRAMS), {SHORTCUT_NAME: ""})
                    | snapshot_paths(wine.relative(INSTALL_DIR + "\\guide"), release.guide_tree)) - before_files
    new = wine.files() - before_files
    checks.check("nothing else is written on drive C (nothing into Program Files (x86), say)",
                 expect(not new - expected_new, f"not expected: {listing(new - expected_new)}")
                 + expect(not expected_new - new, f"missing: {listing(expected_new - new)}"))

    values = wine.reg_values(UNINSTALL_KEY)
    uninstaller = INSTALL_DIR + "\\" + UNINSTALLER
    expected_values = {
        "DisplayName": PRODUCT, "DisplayVersion": release.version, "Publisher": COMPANY,
        "InstallLocation": INSTALL_DIR, "DisplayIcon": INSTALL_DIR + "\\" + APP + ",0",
        "UninstallString": f'"{uninstaller}"',
        "QuietUninstallString": f'"{uninstaller}" /S', "NoModify": "0x1", "NoRepair": "0x1",
    }
    if values is None:
        checks.check(f"reg query {UNINSTALL_KEY}", ["no such key"])
    else:
        problems = [f"{name} is {values.get(name)!r}, expected {value!r}" for name, value in expected_values.items()
                    if values.get(name) != value]
        # In KB: what the installed files take, between their bytes and their bytes rounded up per file.
        sizes = [os.path.getsize(os.path.join(folder, name))
                 for root in (INSTALLED_BUNDLE, INSTALLED_CLAP_DIR, INSTALLED_PRESETS, INSTALL_DIR + "\\guide")
                 for folder, _, names in os.walk(wine.unix(root)) for name in names]
        sizes += [os.path.getsize(wine.unix(INSTALL_DIR + "\\" + name)) for name in (APP, TOOL, LICENCE, NOTICES)]
        low, high = sum(sizes) // 1024, sum(sizes) // 1024 + len(sizes) + 1
        estimated = int(values.get("EstimatedSize", "0x0"), 16)
        problems += expect(low <= estimated <= high, f"EstimatedSize {estimated} KB, expected {low} to {high}")
        checks.check(f"reg query {UNINSTALL_KEY}: {PRODUCT} {release.version} by {COMPANY}, the uninstall "
                     f"commands, InstallLocation, the application's icon, NoModify, NoRepair, EstimatedSize "
                     f"{estimated} KB", problems)

    added = {key for _, key, _ in wine.registry() - before_registry}
    checks.check("the uninstall entry is the only registry key written, in the 64-bit view",
                 expect(added <= {UNINSTALL_KEY_IN_FILE}, f"also written: {listing(added - {UNINSTALL_KEY_IN_FILE})}"))

    output = os.path.join(work, "installed-preset.wav")
    problems = render(wine, INSTALL_DIR + "\\" + TOOL, INSTALLED_BUNDLE, output,
                      INSTALLED_PRESETS + "\\" + RENDER_PRESET)
    checks.check(f"the installed {TOOL} renders through the installed plug-in and preset the Windows build's bytes",
                 problems or same_render(output, references["preset"]))

    # The tool finds the CLAP module in the CLAP folder itself; the CLAP plug-in renders what the
    # VST3 one does, bit for bit.
    output = os.path.join(work, "installed-clap-preset.wav")
    problems = render(wine, INSTALL_DIR + "\\" + TOOL, None, output, INSTALLED_PRESETS + "\\" + RENDER_PRESET)
    checks.check(f"the installed {TOOL} --format clap finds {INSTALLED_CLAP} and renders through it and the preset "
                 "the Windows build's bytes", problems or same_render(output, references["preset"]))
    return True


def check_install_over(checks, wine, release, setup, label, version):
    code, seconds = run_silently(wine, setup)
    checks.check(f"setup /S over {label} exits 0 ({seconds:.1f} s) and leaves the files as built, the user's "
                 f"preset and one uninstall entry, with {version}",
                 expect(code == 0, f"exit {code}") + installed_files(wine, release, user_preset=True)
                 + check_entries(wine, version))


def check_uninstall(checks, wine, label, before_files, before_registry):
    quiet = (wine.reg_values(UNINSTALL_KEY) or {}).get("QuietUninstallString", "")
    match = re.match(r'^"([^"]+)" /S$', quiet)
    if not checks.check(f"the QuietUninstallString names the uninstaller ({label})",
                        expect(match is not None, f"QuietUninstallString is {quiet!r}")):
        return
    code, seconds = run_silently(wine, match.group(1))
    user_preset = INSTALLED_PRESETS + "\\" + USER_PRESET
    kept = snapshot_paths(wine.relative(INSTALLED_PRESETS), {USER_PRESET: ""}) - before_files
    after = wine.files()
    registry = wine.registry()
    registry_left = {key for _, key, _ in registry - before_registry}
    registry_lost = {key for _, key, _ in before_registry - registry}
    checks.check(f"uninstall.exe /S ({label}) exits 0 ({seconds:.1f} s) and leaves drive C and the registry as "
                 "before the install, but for the user's preset, which stays",
                 expect(code == 0, f"exit {code}")
                 + expect(not after - before_files - kept, f"left behind: {listing(after - before_files - kept)}")
                 + expect(not (before_files | kept) - after, f"gone: {listing((before_files | kept) - after)}")
                 + expect(os.path.isfile(wine.unix(user_preset)) and file_bytes(wine.unix(user_preset)) == USER_PRESET_BYTES,
                          f"{user_preset} is gone or changed")
                 + expect(wine.reg_values(UNINSTALL_KEY) is None, f"reg query still finds {UNINSTALL_KEY}")
                 + expect(not registry_left, f"registry keys left: {listing(registry_left)}")
                 + expect(not registry_lost, f"registry keys gone: {listing(registry_lost)}"))


def check_installer(checks, wine, release, setup, old_setup, references, work):
    before_files, before_registry = wine.files(), wine.registry()
    if not check_fresh_install(checks, wine, release, setup, before_files, before_registry, references, work):
        return
    user_preset = wine.unix(INSTALLED_PRESETS + "\\" + USER_PRESET)
    os.makedirs(os.path.dirname(user_preset), exist_ok=True)
    with open(user_preset, "wb") as file:
        file.write(USER_PRESET_BYTES)
    check_install_over(checks, wine, release, setup, f"the same version ({release.version})", release.version)
    check_uninstall(checks, wine, "after installing twice", before_files, before_registry)
    if old_setup:
        check_update(checks, wine, release, setup, old_setup, before_files, before_registry)
    check_chosen_folder(checks, wine, release, setup)


def check_update(checks, wine, release, setup, old_setup, before_files, before_registry):
    code, seconds = run_silently(wine, old_setup)
    retired = [wine.unix(INSTALLED_BUNDLE) + "/" + RETIRED_BUNDLE_FILE, wine.unix(INSTALLED_PRESETS + "\\" + RETIRED_PRESET)]
    checks.check(f"the older build installs ({seconds:.1f} s): one entry, {OLD_VERSION}, and its own preset and bundle file",
                 expect(code == 0, f"exit {code}") + check_entries(wine, OLD_VERSION)
                 + [f"no {path}" for path in retired if not os.path.isfile(path)])
    check_install_over(checks, wine, release, setup, f"the older build ({OLD_VERSION}; nothing of it left)",
                       release.version)
    check_uninstall(checks, wine, "after the update", before_files, before_registry)


def check_chosen_folder(checks, wine, release, setup):
    """An install into a folder chosen with /D= whose guide subfolder already holds a file of the
    user's, then its uninstall: that file and its folders stay, nothing of the install does."""
    user_file = wine.unix(CHOSEN_DIR + "\\" + CHOSEN_USER_FILE)
    os.makedirs(os.path.dirname(user_file), exist_ok=True)
    with open(user_file, "wb") as file:
        file.write(CHOSEN_USER_BYTES)
    before_files, before_registry = wine.files(), wine.registry()
    chosen = wine.unix(CHOSEN_DIR)
    code, seconds = run_silently(wine, setup, "/D=" + CHOSEN_DIR)
    guide = dict(release.guide_tree, **{os.path.basename(user_file): hashlib.sha256(CHOSEN_USER_BYTES).hexdigest()})
    location = (wine.reg_values(UNINSTALL_KEY) or {}).get("InstallLocation")
    if not checks.check(f"setup /S /D={CHOSEN_DIR} ({seconds:.1f} s) puts {APP}, {TOOL}, {LICENCE}, {NOTICES} and the guide "
                        f"there, the guide beside the user's {CHOSEN_USER_FILE}, and the shortcut starts {APP} there",
                        expect(code == 0, f"exit {code}") + tool_and_licence(release, chosen)
                        + check_shortcut(wine, CHOSEN_DIR)
                        + compare_trees(os.path.join(chosen, "guide"), guide)
                        + expect(location == CHOSEN_DIR, f"InstallLocation is {location!r}")):
        return
    check_uninstall(checks, wine, f"from {CHOSEN_DIR}", before_files, before_registry)
    checks.check(f"the user's {CHOSEN_USER_FILE} in the chosen folder keeps its bytes, alone in its folder",
                 expect(os.path.isfile(user_file) and file_bytes(user_file) == CHOSEN_USER_BYTES,
                        f"{user_file} is gone or changed")
                 + expect(sorted(os.listdir(os.path.dirname(user_file))) == [os.path.basename(user_file)]
                          if os.path.isdir(os.path.dirname(user_file)) else False,
                          f"{os.path.dirname(user_file)} holds more than the user's file, or is gone"))


def read_readme(folder):
    """README.txt's text, the names its list of the folder's contents gives, and its commands."""
    text = file_bytes(os.path.join(folder, "README.txt")).decode("utf-8")
    lines = text.split("\r\n")
    listed, in_list = set(), False
    for line in lines:
        if line.startswith("In this folder"):
            in_list = True
        elif in_list and (match := re.match(r"^  (\S+?)\\?(?: {2,}|$)", line)):
            listed.add(match.group(1))
        elif in_list and listed and not line.strip():
            in_list = False
    copies = [line.strip() for line in lines if line.startswith("    xcopy ")]
    examples = [line.strip() for line in lines if line.startswith("    " + TOOL + " ")]
    return text, lines, listed, copies, examples


def check_zip(checks, wine, release, zip_path, references, work):
    top = release.zip_top
    unpacked = os.path.join(work, "unpacked")
    with zipfile.ZipFile(zip_path) as archive:
        infos = archive.infolist()
        archive.extractall(unpacked)
    names = [info.filename for info in infos]
    dates = {calendar.timegm(info.date_time + (0, 0, 0)) for info in infos}
    folder = os.path.join(unpacked, top)
    expected = {"README.txt": digest(os.path.join(folder, "README.txt")), TOOL: release.tool_digest,
                APP: release.app_digest, CLAP_NAME: release.clap_digest,
                LICENCE: release.licence_digest,
                NOTICES: hashlib.sha256(release.notices_bytes).hexdigest(),
                "presets": None, PRODUCT + ".vst3": None, "guide": None}
    expected.update({os.path.join("presets", name): value for name, value in release.preset_tree.items()})
    expected.update({os.path.join(PRODUCT + ".vst3", path): value for path, value in release.bundle_tree.items()})
    expected.update({os.path.join("guide", path): value for path, value in release.guide_tree.items()})
    commit_time = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(release.epoch))
    checks.check(f"the zip: sorted entries in {top}/, dated at the commit ({commit_time} UTC), without owners or "
                 "extra times, holding the builds' bytes and README.txt",
                 expect(names == sorted(names), "entries not sorted")
                 + expect(all(name.startswith(top + "/") for name in names), f"entries outside {top}/")
                 # DOS times count in steps of 2 s.
                 + expect(all(abs(date - release.epoch) <= 2 for date in dates),
                          f"dates {sorted(time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(d)) for d in dates)}")
                 + expect(not any(info.extra for info in infos), "entries carry extra fields")
                 + compare_trees(folder, expected))

    text, lines, listed, copies, examples = read_readme(folder)
    held = set(os.listdir(folder))
    checks.check("README.txt: Windows line ends, the version, and a list of exactly what the folder holds",
                 expect("\n" not in text.replace("\r\n", ""), "a line ends without CR")
                 + expect(release.version in lines[0], f"its first line {lines[0]!r} does not name {release.version}")
                 + expect(listed == held, f"lists {sorted(listed)}; the folder holds {sorted(held)}"))

    variables = wine.run("cmd", "/c", "echo %LOCALAPPDATA%;%USERPROFILE%").stdout.strip().split(";")

    def expand(path):
        return path.replace("%LOCALAPPDATA%", variables[0]).replace("%USERPROFILE%", variables[-1])

    # What the folders already hold stays (the user's own preset, for all users).
    destinations = {audience: (wine.unix(expand(bundle)), wine.unix(expand(clap)),
                               wine.unix(expand(presets).rstrip("\\")))
                    for audience, (bundle, clap, presets) in README_FOLDERS.items()}
    held_before = {folder: tree(folder) if os.path.isdir(folder) else {}
                   for bundle, clap, presets in destinations.values() for folder in (bundle, presets)}

    # README's commands, as a user types them into a Command Prompt opened in the unpacked folder.
    batch = os.path.join(work, "readme-commands.cmd")
    with open(batch, "w", encoding="ascii", newline="\r\n") as file:
        file.write("@echo off\n" + "".join(f"{command}\nif errorlevel 1 exit /b 1\n" for command in copies + examples))
    result = wine.run("cmd", "/c", Wine.windows(batch), cwd=folder)
    wine.wait()
    checks.check(f"README.txt's {len(copies)} copy commands and its example run in a Command Prompt",
                 expect(copies and len(examples) == 1, f"commands {copies}, example {examples}")
                 + expect(result.returncode == 0, f"exit {result.returncode}: {result.stdout[-500:]} {result.stderr[-500:]}"))

    named = re.findall(r"^  The VST3 plug-in: +(.+)\r\n  The CLAP plug-in: +(.+)\r\n  The presets: +(.+)\r$", text, re.M)
    for audience, places in README_FOLDERS.items():
        bundle_destination, clap_destination, preset_destination = destinations[audience]
        checks.check(f"for {audience}, README names {', '.join(places)}, and its commands fill them",
                     expect(places in named, f"README.txt names {named}")
                     + compare_trees(bundle_destination, dict(held_before[bundle_destination], **release.bundle_tree))
                     + expect(os.path.isfile(clap_destination) and digest(clap_destination) == release.clap_digest,
                              f"{clap_destination} is not the built CLAP module")
                     + compare_trees(preset_destination, dict(held_before[preset_destination], **release.preset_tree)))

    demo = os.path.join(folder, examples[0].split("--output ")[-1]) if examples else os.path.join(folder, "none")
    checks.check("README's example renders the Windows build's bytes", same_render(demo, references["demo"]))

    user_bundle, _, user_presets = (expand(path) for path in README_FOLDERS["one user"])
    output = os.path.join(work, "unpacked-preset.wav")
    problems = render(wine, os.path.join(folder, TOOL), user_bundle, output, user_presets + RENDER_PRESET, cwd=folder)
    checks.check(f"the unpacked {TOOL} renders through the plug-in and a preset copied for one user the Windows "
                 "build's bytes", problems or same_render(output, references["preset"]))


def run(checks, wine, release, work):
    wine.start_boot()
    dist = package(checks, release, work)
    if not dist:
        return
    check_setup_identity(checks, release, os.path.join(dist, release.setup_name))
    old_setup = make_old_build(checks, release, work)

    problems = wine.finish_boot()
    if not checks.check(f"a fresh Wine prefix ({time.monotonic() - wine.boot_began:.0f} s after wineboot began)",
                        problems):
        return
    references = {"demo": os.path.join(work, "reference-demo.wav"), "preset": os.path.join(work, "reference-preset.wav")}
    problems = render(wine, release.tool, Wine.windows(release.bundle), references["demo"])
    problems += render(wine, release.tool, Wine.windows(release.bundle), references["preset"],
                       Wine.windows(os.path.join(release.presets, RENDER_PRESET)))
    if not checks.check(f"the Windows build renders the demo, plain and with {RENDER_PRESET}, differently", problems
                        or expect(file_bytes(references["demo"]) != file_bytes(references["preset"]),
                                  "the same bytes: a render could not show that a preset was read")):
        return

    # The zip is checked even when the installer's checks stop on an error, and the other way round.
    for name, stage, arguments in (
            ("the installer", check_installer, (os.path.join(dist, release.setup_name), old_setup)),
            ("the zip", check_zip, (os.path.join(dist, release.zip_top + ".zip"),))):
        try:
            stage(checks, wine, release, *arguments, references, work)
        except (OSError, ValueError, subprocess.SubprocessError, zipfile.BadZipFile) as error:
            checks.check(f"the checks of {name} end early", [f"{type(error).__name__}: {error}"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the repository")
    parser.add_argument("--windows-build", required=True, help="the Windows build (build-win)")
    parser.add_argument("--linux-build", required=True, help="the Linux build whose factory presets are packaged")
    parser.add_argument("--work", help="a folder for what is made here, emptied first (default: a new temporary one)")
    parser.add_argument("--keep", action="store_true",
                        help="leave the work folder and its Wine prefix behind (as after a failure)")
    args = parser.parse_args()

    release = Release(os.path.abspath(args.source), os.path.abspath(args.windows_build),
                      os.path.abspath(args.linux_build))
    work = fresh_work_folder(args.work, "kelmsfold-installer-")
    print(f"{PRODUCT} {release.version}; work folder {work}")

    checks = Checks()
    wine = Wine(work)
    began = time.monotonic()
    finished = False
    try:
        run(checks, wine, release, work)
        finished = True
    finally:
        wine.stop()
        # What failed is left to look at: the release files, the renders and the prefix.
        if args.keep or checks.failed or not finished:
            print(f"      the work folder stays: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{checks.passed} passed, {checks.failed} failed ({time.monotonic() - began:.0f} s)")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
