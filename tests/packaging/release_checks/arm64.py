"""The Linux arm64 files (scripts/package-arm64.sh, from the arm64 cross build): the checks of the
x86-64 .deb and archive that need no arm64 machine, made with the arm64 build's names and
libraries (contents, fields, Depends as dpkg-shlibdeps works it out against the :arm64 libraries
with the libraries opened at run time, copyright file, stripped, lintian, man pages, menu entry,
guide, hardening, build paths, notices), and what only they need: every ELF file in them is
aarch64 code, every package their Depends and Recommends name is one this Debian has for arm64
at the version asked, and INSTALL speaks of arm64.

The .deb is not installed here: dpkg refuses a package of a foreign architecture. The arm64
stage of scripts/test.sh runs the arm64 build's programs under qemu instead; here the packaged
kelmsfold-render runs under qemu-aarch64-static only to load the packaged plug-in."""

import os
import re
import subprocess

from . import deb as deb_checks
from . import tarball as tarball_checks
from .build_paths import build_paths, check_no_build_path
from .hardening import check_hardening
from .menu_entry import check_menu_entry
from .notices import check_clap_notice, check_deb_copyright, check_notices_text, clap_modules, expected_for, tar_member
from .release import load_release

EM_AARCH64 = 183
QEMU = "/usr/bin/qemu-aarch64-static"
# A Depends item: a name, an optional architecture qualifier and an optional (op version).
DEPENDS_ITEM = re.compile(r"^([a-z0-9][a-z0-9+.-]*)(?::[a-z0-9]+)?(?:\s*\((<<|<=|=|>=|>>)\s*([^)\s]+)\))?$")


def elf_machine(path):
    """The e_machine of an ELF file (little-endian, as both architectures are), or None."""
    with open(path, "rb") as file:
        header = file.read(20)
    if len(header) < 20 or not header.startswith(b"\x7fELF"):
        return None
    return int.from_bytes(header[18:20], "little")


def check_elf_architecture(report, what, top, binaries):
    """Every ELF file below top is aarch64, and they are exactly the expected binaries."""
    found, wrong = [], []
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            machine = elf_machine(path)
            if machine is not None:
                found.append(os.path.relpath(path, top))
                if machine != EM_AARCH64:
                    wrong.append(f"{os.path.relpath(path, top)}: e_machine {machine}, not aarch64 ({EM_AARCH64})")
    missing = sorted(set(binaries) - set(found))
    report.check(not wrong and not missing and len(found) == len(binaries),
                 f"{what}: its {len(found)} ELF files are all aarch64 ({', '.join(sorted(found))})",
                 f"{what}: not every ELF file is the expected aarch64 binary:",
                 wrong + [f"no ELF file {path}" for path in missing]
                 + [f"an unexpected ELF file {path}" for path in sorted(set(found) - set(binaries))])


def arm64_candidate(package):
    """The version apt would install of package:arm64, or None when this Debian has none."""
    output = subprocess.run(["apt-cache", "policy", f"{package}:arm64"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, errors="replace").stdout
    match = re.search(r"^\s*Candidate:\s*(\S+)", output, re.M)
    return match.group(1) if match and match.group(1) != "(none)" else None


def satisfied(version, operator, wanted):
    return subprocess.run(["dpkg", "--compare-versions", version, {"<<": "lt", "<=": "le", "=": "eq", ">=": "ge",
                                                                    ">>": "gt"}[operator], wanted]).returncode == 0


def field_problems(name, value):
    """What is wrong with a Depends-like field for arm64: items no arm64 package satisfies."""
    problems = []
    for item in filter(None, (part.strip() for part in value.split(","))):
        reasons = []
        for alternative in (part.strip() for part in item.split("|")):
            match = DEPENDS_ITEM.match(alternative)
            if not match:
                reasons.append(f"'{alternative}' does not parse")
                continue
            package, operator, wanted = match.groups()
            candidate = arm64_candidate(package)
            if candidate is None:
                reasons.append(f"no {package}:arm64 in this Debian")
            elif operator and not satisfied(candidate, operator, wanted):
                reasons.append(f"{package}:arm64 is {candidate}, not {operator} {wanted}")
            else:
                reasons = None
                break
        if reasons:
            problems.append(f"{name} '{item}': {'; '.join(reasons)}")
    return problems


def check_arm64_packages_exist(report, deb):
    depends, recommends = deb_checks.field(deb, "Depends"), deb_checks.field(deb, "Recommends")
    problems = field_problems("Depends", depends) + field_problems("Recommends", recommends)
    # The check of this check: a package that does not exist, and a version newer than any.
    for doctored, expected in ((depends + ", zzz-not-a-package", "no zzz-not-a-package:arm64"),
                               (depends + ", libc6 (>= 99)", "libc6:arm64 is ")):
        if not any(expected in line for line in field_problems("Depends", doctored)):
            problems.append(f"the check does not report '{expected}...' in a doctored Depends")
    count = len(depends.split(",")) + len(recommends.split(","))
    report.check(not problems, f"the {count} items of Depends and Recommends are arm64 packages of this Debian, "
                 "at the versions asked (apt-cache policy)", "Depends or Recommends for arm64:", problems)


def check_install_text(report, release, top):
    try:
        with open(os.path.join(top, "INSTALL"), encoding="utf-8", errors="replace") as file:
            text = file.read()
    except OSError as error:
        report.fail(f"the archive's INSTALL cannot be read ({error})")
        return
    problems = []
    if not text.startswith(f"KelmsfoldDelays {release.version} for Linux on arm64,"):
        problems.append(f"its first line is '{text.splitlines()[0] if text else ''}'")
    if f"sudo apt install ./{release.deb_file})" not in text:
        problems.append(f"it does not name {release.deb_file}")
    problems += [f"it names {word}" for word in ("amd64", "x86-64", "x64") if word in text]
    report.check(not problems, f"INSTALL is for Linux on arm64 and names {release.deb_file}",
                 "the archive's INSTALL is not the arm64 one:", problems)


def check_runs_under_qemu(report, release, unpacked):
    """The packaged tool loads the packaged plug-in and reports this version."""
    result = subprocess.run([QEMU, os.path.join(unpacked, "usr/bin/kelmsfold-render"), "--plugin",
                             os.path.join(unpacked, "usr/lib/vst3/KelmsfoldDelays.vst3"), "--version"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace", timeout=120)
    wanted = f"plug-in: KelmsfoldDelays {release.version} by "
    report.check(result.returncode == 0 and wanted in result.stdout,
                 f"under qemu, the .deb's kelmsfold-render loads its VST3 bundle ({wanted.strip()} ...)",
                 "under qemu, the .deb's kelmsfold-render does not load its VST3 bundle:", result.stdout.splitlines())


def check_arm64(report, guide, work):
    """Every check of the arm64 .deb and archive."""
    release = load_release(arm64=True)
    if release is None:
        report.fail("scripts/release-common.sh does not name the arm64 files")
        return
    work = os.path.join(work, "arm64")
    os.makedirs(work)
    deb, tarball = release.dist(release.deb_file), release.dist(release.tarball_file)
    for path in (deb, tarball):
        if not os.path.isfile(path):
            report.fail(f"no {path}: scripts/package.sh (scripts/package-arm64.sh) makes it")
            return

    deb_checks.check_listing(report, release, deb, guide)
    deb_checks.check_fields(report, release, deb)
    unpacked, problems = deb_checks.unpack(release, deb, work)
    if problems:
        report.fail(f"dpkg-deb -x cannot unpack {deb}; the checks of its contents are left out:", problems)
        return
    check_elf_architecture(report, "the arm64 .deb", unpacked, release.packaged_binaries)
    worked_out = deb_checks.shlibdeps(release, work)
    deb_checks.check_depends(report, release, deb, worked_out, unpacked)
    check_arm64_packages_exist(report, deb)
    deb_checks.check_copyright(report, release, unpacked)
    deb_checks.check_stripped(report, release, unpacked)
    deb_checks.check_lintian(report, deb)
    deb_checks.check_man_pages(report, release, unpacked)
    check_menu_entry(report, release, "the arm64 .deb",
                     os.path.join(unpacked, "usr/share/applications/kelmsfold-delays.desktop"),
                     os.path.join(unpacked, "usr/share/icons/hicolor"))
    guide.check_same(report, "the arm64 .deb", os.path.join(unpacked, f"usr/share/doc/{release.package_name}/guide"))
    check_runs_under_qemu(report, release, unpacked)

    tarball_checks.check_listing(report, release, tarball, guide)
    unpacked_tar = os.path.join(work, "tar")
    os.makedirs(unpacked_tar)
    result = subprocess.run(["tar", "-xzf", tarball, "-C", unpacked_tar], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace")
    if result.returncode != 0:
        report.fail(f"tar -xzf cannot unpack {tarball}:", result.stdout.splitlines())
        return
    top = os.path.join(unpacked_tar, release.tarball_top)
    check_elf_architecture(report, "the arm64 archive", top, release.tarball_binaries)
    check_install_text(report, release, top)
    guide.check_same(report, "the arm64 archive", os.path.join(top, "guide"))
    check_menu_entry(report, release, "the arm64 archive", os.path.join(top, "kelmsfold-delays.desktop"),
                     os.path.join(top, "icons/hicolor"))

    paths = build_paths(release)
    for what, folder, binaries in (("the arm64 .deb's", unpacked, release.packaged_binaries),
                                   ("the arm64 archive's", top, release.tarball_binaries)):
        check_hardening(report, what, [(binary, os.path.join(folder, binary), not binary.endswith((".so", ".clap")))
                                       for binary in binaries])
        for binary in binaries:
            check_no_build_path(report, f"{what} {binary}", os.path.join(folder, binary), paths)

    expected = expected_for(report, "arm64", release.build_dir, "linux_notice_binaries", False, arm64=True)
    if expected is not None:
        member = f"{release.tarball_top}/THIRD-PARTY-NOTICES"
        text = tar_member(tarball, member).decode("utf-8", errors="replace")
        check_notices_text(report, f"the arm64 archive's {member}", text, expected)
        check_clap_notice(report, f"the arm64 archive's {member}", text, clap_modules(tarball))
        check_deb_copyright(report, release, unpacked, expected)
