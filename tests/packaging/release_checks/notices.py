"""The third-party notices: each release file's names exactly the libraries its binaries hold and
link, as the build's link commands and compiled files show them (packaging/notices/linked_code.py
works them out afresh here), each with its version, the binaries that hold it and a copyright
text; JUCE and the CLAP headers with the stanzas of their copyright files that cover what is
compiled in, which the .deb's copyright file must have too; and the licence texts they point to.
A release file that carries a CLAP module names the CLAP headers' notice for it. Doctored copies
of a notices file (one library left out, one named that is not linked, one binary dropped, the
CLAP headers left out) must fail the same comparison."""

import os
import subprocess
import sys
import tarfile
import zipfile

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(REPOSITORY, "packaging", "notices"))
import notices as notices_module  # noqa: E402
from linked_code import Unresolved, linked_code  # noqa: E402

RULE = notices_module.RULE
# The CLAP headers every CLAP module is compiled with, as dpf-source's copyright names them.
CLAP_HEADERS = "dpf/distrho/src/clap/*"


def binaries_of(variable, arm64=False):
    """release-common.sh's NAME=OUTPUT list of the shipped binaries (with arm64, the arm64 build's)."""
    switch = "use_arm64 && " if arm64 else ""
    script = f'source scripts/release-common.sh && {switch}printf "%s\\n" "${{{variable}[@]}}"'
    output = subprocess.run(["bash", "-c", script], stdout=subprocess.PIPE, text=True).stdout
    return [tuple(line.split("=", 1)) for line in output.splitlines() if "=" in line]


class Expected:
    """What the binaries of one build hold (source packages) and link (system packages)."""

    def __init__(self, build_dir, binaries, windows, deps_prefix=None):
        self.libraries, self.system, self.compiled, self.copyrights = {}, {}, {}, {}
        self.juce = None
        for name, output in binaries:
            code = linked_code(build_dir, ".", output, windows, deps_prefix)
            for package in code.static:
                self.libraries.setdefault((package.name, package.version), set()).add(name)
            for package in code.shared:
                self.system.setdefault(package, set()).add(name)
            self.copyrights.update(code.copyrights)
            files_of = dict(code.compiled)
            if code.juce_package:
                self.juce = code.juce_package
                self.copyrights[self.juce] = code.juce_copyright
                files_of[self.juce] = code.juce_files
            for package, paths in files_of.items():
                self.libraries.setdefault((package.name, package.version), set()).add(name)
                self.compiled.setdefault(package, set()).update(paths)

    def stanzas(self, package):
        """The Files paragraphs of a compiled-in package's copyright file (with its supplement)
        that cover its files compiled in."""
        if package not in self.compiled:
            return []
        stanzas, _ = notices_module.compiled_stanzas(package, self.copyrights[package], self.compiled[package])
        return [fields for fields, _ in stanzas]

    def juce_stanzas(self):
        """The Files paragraphs of JUCE's copyright file that cover the JUCE files compiled in."""
        return self.stanzas(self.juce) if self.juce else []

    def other_compiled(self):
        """The packages compiled in by their files besides JUCE (the CLAP headers')."""
        return sorted((package for package in self.compiled if package != self.juce), key=lambda package: package.name)


def parse_index(text):
    """The index of a notices text (before its first section): Library name -> (version,
    binaries, includes), System library -> binaries; and the sections' titles -> their text."""
    head, _, body = text.partition(RULE)
    libraries, system, current = {}, {}, None
    for line in head.splitlines():
        if line.startswith("Library: "):
            words = line.split()
            current = libraries.setdefault(words[1], [words[2] if len(words) > 2 else "", set(), []])
        elif line.startswith("System library: "):
            current = None
            system.setdefault(line.split()[2], set())
            last_system = line.split()[2]
        elif line.startswith("  In: "):
            names = {name.strip() for name in line[len("  In: "):].split(",") if name.strip()}
            if current is not None:
                current[1].update(names)
            elif system:
                system[last_system].update(names)
        elif line.startswith("  Includes: ") and current is not None:
            current[2].append(line[len("  Includes: "):])
    sections, parts = {}, (RULE + body).split(RULE)
    for title, content in zip(parts[1::2], parts[2::2]):
        sections[title.strip()] = content
    return libraries, system, sections


def compare(text, expected):
    """What is wrong with a notices text against what the build links; [] when nothing is."""
    libraries, system, sections = parse_index(text)
    problems = []
    wanted = {name: (version, binaries) for (name, version), binaries in expected.libraries.items()}
    for name, (version, binaries) in sorted(wanted.items()):
        if name not in libraries:
            problems.append(f"no notice of {name} {version}, which {', '.join(sorted(binaries))} hold(s)")
            continue
        named_version, named_binaries, _ = libraries[name]
        if named_version != version:
            problems.append(f"{name}: version {named_version}, the build links {version}")
        if named_binaries != binaries:
            problems.append(f"{name}: in {', '.join(sorted(named_binaries))}, the build links it into "
                            f"{', '.join(sorted(binaries))}")
        section = sections.get(f"{name} {version}", "")
        if "copyright" not in section.lower():
            problems.append(f"{name}: no section with its copyright lines")
    for name in sorted(set(libraries) - set(wanted)):
        problems.append(f"a notice of {name}, which no binary holds")
    for name, binaries in sorted(expected.system.items()):
        if system.get(name) != binaries:
            problems.append(f"system library {name}: named for {', '.join(sorted(system.get(name, ())))}, "
                            f"linked by {', '.join(sorted(binaries))}")
    for name in sorted(set(system) - set(expected.system)):
        problems.append(f"system library {name} named, which no binary links")
    for package in expected.compiled:
        if package.name in libraries:
            includes = [notices_module.includes_line(fields) for fields in expected.stanzas(package)]
            if libraries[package.name][2] != includes:
                problems.append(f"{package.name}'s parts: {libraries[package.name][2]}, compiled in: {includes}")
    return problems


def clap_notice_problems(text, clap_modules):
    """The CLAP headers' notice, under the MIT (Expat) licence, for each CLAP module a release file
    carries; whatever the build's own records say, so that losing track of the headers there
    loses no notice."""
    libraries, _, sections = parse_index(text)
    problems = []
    for module in clap_modules:
        holders = [(name, version) for name, (version, binaries, includes) in libraries.items()
                   if module in binaries and f"{CLAP_HEADERS} (Expat)" in includes]
        if not holders:
            problems.append(f"no notice of the CLAP headers ({CLAP_HEADERS}, Expat) for {module}")
        elif not any("Permission is hereby granted" in sections.get(f"{name} {version}", "") for name, version in holders):
            problems.append("the CLAP headers' section lacks the MIT licence's text")
    return problems


def licence_problems(text):
    """Every licence text in /usr/share/common-licenses that the notices point to is in them."""
    pointed = notices_module.referenced_licences([text.partition("\n" + RULE + "\nLicence text: ")[0]])
    return [f"no text of {', '.join(sorted(names))} ({path}), which the notices point to"
            for path, names in sorted(pointed.items()) if f"({path})\n" not in text]


def doctored_copies(text, expected):
    """Copies of a correct notices text, each wrong in one way, and what the comparison must say."""
    libraries, _, _ = parse_index(text)
    other = next((name for name in sorted(libraries) if name != "juce"), "juce")
    version, binaries, _ = libraries[other]
    entry = f"Library: {other} {version}\n  In: {', '.join(sorted(binaries))}\n"
    copies = [(f"without {other}", text.replace(entry, "", 1), f"no notice of {other}"),
              ("naming zzz-not-linked", text.replace("Library: ", "Library: zzz-not-linked 1.0\n  In: x\nLibrary: ", 1),
               "a notice of zzz-not-linked")]
    if len(binaries) > 1:
        fewer = f"Library: {other} {version}\n  In: {', '.join(sorted(binaries)[1:])}\n"
        copies.append((f"{other} in one binary fewer", text.replace(entry, fewer, 1), f"{other}: in "))
    return copies


def check_clap_notice(report, what, text, clap_modules):
    """The CLAP headers' notice for each CLAP module, and that check catching a copy without it."""
    if not clap_modules:
        return
    problems = clap_notice_problems(text, clap_modules)
    report.check(not problems, f"{what} gives the CLAP headers' notice (MIT) for {', '.join(clap_modules)}",
                 f"{what}:", problems)
    if problems:
        return
    without = "\n".join(line for line in text.split("\n") if not line.startswith(f"  Includes: {CLAP_HEADERS}"))
    report.check(bool(clap_notice_problems(without, clap_modules)),
                 f"that check catches {what} without the CLAP headers", "the CLAP notice check misses a copy without it")


def check_notices_text(report, what, text, expected):
    """The comparison, and that comparison catching the doctored copies."""
    problems = compare(text, expected)
    names = sorted(name for name, _ in expected.libraries)
    report.check(not problems, f"{what} names exactly the {len(names)} libraries the binaries hold ({' '.join(names)}) "
                 f"and the {len(expected.system)} system libraries they link, each with its version and binaries",
                 f"{what} differs from what the build links:", problems)
    problems = licence_problems(text)
    report.check(not problems, f"{what} holds the text of every licence it points to", f"{what}:", problems)
    if not compare(text, expected):
        failures = []
        for label, doctored, message in doctored_copies(text, expected):
            found = compare(doctored, expected)
            if not any(message in line for line in found):
                failures.append(f"{label}: reported {found}, expected '{message}...'")
        report.check(not failures, f"the notices check catches each doctored copy of {what}",
                     "the notices check is wrong:", failures)


def zip_member(path, member):
    with zipfile.ZipFile(path) as archive:
        return archive.read(member)


def tar_member(path, member):
    with tarfile.open(path) as archive:
        return archive.extractfile(member).read()


def expected_for(report, what, build_dir, variable, windows, deps_prefix=None, arm64=False):
    try:
        return Expected(build_dir, binaries_of(variable, arm64), windows, deps_prefix)
    except (Unresolved, OSError) as error:
        report.fail(f"what the {what} binaries link cannot be worked out: {error}")
        return None


def windows_deps_prefix(release):
    """The prefix the Windows build was configured with (its cache's KELMSFOLD_WIN_DEPS_PREFIX)."""
    try:
        with open(os.path.join(release.win_build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
            for line in cache:
                if line.startswith("KELMSFOLD_WIN_DEPS_PREFIX:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def check_notices(report, release):
    """The Linux archive's and the zip's notices; the expected sets, for the copyright file and
    the archive of third-party source."""
    linux = expected_for(report, "Linux", release.build_dir, "linux_notice_binaries", False)
    windows = expected_for(report, "Windows", release.win_build_dir, "windows_notice_binaries", True,
                           windows_deps_prefix(release))
    for expected, name, member, read in (
            (linux, release.tarball_file, f"{release.tarball_top}/THIRD-PARTY-NOTICES", tar_member),
            (windows, release.windows_zip_file, f"{release.windows_zip_file[:-4]}/THIRD-PARTY-NOTICES.txt",
             zip_member)):
        if expected is None:
            continue
        try:
            data = read(release.dist(name), member)
        except (OSError, KeyError, tarfile.TarError, zipfile.BadZipFile) as error:
            report.fail(f"{name} holds no {member} ({error})")
            continue
        text = data.decode("utf-8", errors="replace")
        if member.endswith(".txt"):
            bare = data.count(b"\n") - data.count(b"\r\n")
            report.check(bare == 0, f"{member}: Windows line ends", f"{member}: {bare} lines end in LF alone")
            text = text.replace("\r\n", "\n")
        check_notices_text(report, member, text, expected)
        check_clap_notice(report, member, text, clap_modules(release.dist(name)))
    return linux, windows


def clap_modules(path):
    """The CLAP modules (*.clap) a release archive carries, by file name."""
    try:
        if path.endswith(".zip"):
            with zipfile.ZipFile(path) as archive:
                names = archive.namelist()
        else:
            with tarfile.open(path) as archive:
                names = archive.getnames()
    except (OSError, tarfile.TarError, zipfile.BadZipFile):
        return []
    return sorted({os.path.basename(name.rstrip("/")) for name in names if name.rstrip("/").endswith(".clap")})


def copyright_juce_problems(copyright_text, expected):
    """The .deb's copyright file against JUCE's stanzas for what is compiled in: each such stanza's
    patterns (JUCE's "*" is "modules/*" here) in a Files paragraph, and no JUCE path beyond them."""
    wanted = set()
    for fields in expected.juce_stanzas():
        wanted.update("modules/*" if pattern == "*" else pattern for pattern in fields["files"].split())
    found = set()
    for fields, _ in notices_module.paragraphs(copyright_text):
        found.update(pattern for pattern in fields.get("files", "").split() if pattern.startswith("modules/"))
    return ([f"no Files paragraph for {pattern}, compiled in" for pattern in sorted(wanted - found)]
            + [f"a Files paragraph for {pattern}, which nothing compiled in is covered by"
               for pattern in sorted(found - wanted)])


def copyright_compiled_problems(copyright_text, expected):
    """The .deb's copyright file against the stanzas of the other packages compiled in by their
    files (the CLAP headers'): each stanza's patterns in a Files paragraph under the same licence."""
    licences = {}
    for fields, _ in notices_module.paragraphs(copyright_text):
        for pattern in fields.get("files", "").split():
            licences[pattern] = fields.get("license", "").split("\n")[0]
    problems = []
    for package in expected.other_compiled():
        for fields in expected.stanzas(package):
            licence = fields.get("license", "").split("\n")[0]
            for pattern in fields["files"].split():
                if licences.get(pattern) != licence:
                    problems.append(f"no Files paragraph for {pattern} under {licence} ({package.name}), compiled in"
                                    + (f"; it is under {licences[pattern]}" if pattern in licences else ""))
    return problems


def check_deb_copyright(report, release, unpacked, expected):
    """The .deb's copyright file covers the JUCE code compiled in, and no more, and the other code
    compiled in by its files (the CLAP headers); with doctored copies."""
    if expected is None or expected.juce is None:
        report.fail("no JUCE found compiled into the Linux binaries: the copyright file cannot be checked")
        return
    path = os.path.join(unpacked, f"usr/share/doc/{release.package_name}/copyright")
    try:
        with open(path, encoding="utf-8") as file:
            text = file.read()
    except OSError as error:
        report.fail(f"no copyright file in the .deb ({error})")
        return
    problems = copyright_juce_problems(text, expected)
    stanzas = expected.juce_stanzas()
    report.check(not problems, f"the copyright file has the {len(stanzas)} stanzas of JUCE's copyright that cover "
                 "what is compiled in, and no other", "the copyright file and the JUCE compiled in differ:", problems)
    if problems:
        return
    dropped = "Files: modules/juce_audio_processors/format_types/pslextensions/*"
    doctored = [("without pslextensions", text.replace(dropped, "Files: debian/not-there/*"), "no Files paragraph"),
                ("with box2d", text.rstrip("\n") + "\n\nFiles: modules/juce_box2d/box2d/*\nCopyright: x\nLicense: GPL-3+\n",
                 "juce_box2d")]
    failures = [f"{label}: reported {found}" for label, copy, message in doctored
                for found in [copyright_juce_problems(copy, expected)] if not any(message in line for line in found)]
    report.check(not failures, "that check catches a copyright file without a compiled-in JUCE part, and one "
                 "with a part not compiled in", "the copyright check of JUCE's parts is wrong:", failures)

    others = expected.other_compiled()
    if not others:
        report.fail("no CLAP headers found compiled into the Linux binaries: the CLAP module's notice cannot be checked")
        return
    problems = copyright_compiled_problems(text, expected)
    names = ", ".join(f"{package.name} {package.version}" for package in others)
    report.check(not problems, f"the copyright file has the stanzas of {names} that cover what is compiled in",
                 "the copyright file lacks code compiled in:", problems)
    if problems:
        return
    doctored = text.replace(f"Files: {CLAP_HEADERS}\n", "Files: debian/not-there/*\n", 1)
    found = copyright_compiled_problems(doctored, expected) if doctored != text else []
    report.check(any(CLAP_HEADERS in line for line in found),
                 "that check catches a copyright file without the CLAP headers' paragraph",
                 "the copyright check of the CLAP headers misses a file without their paragraph:", found)

