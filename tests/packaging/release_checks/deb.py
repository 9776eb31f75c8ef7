"""The .deb: its contents, fields, dependencies, copyright file, binaries, lintian's verdict, man
pages and menu entry, and the unpacked tool's renders."""

import os
import re
import subprocess
import sys

from .listings import actual_listing, compare_listing, expected_listing, with_folders
from .menu_entry import check_menu_entry
from .release import app_files, c_sorted, depends_names, installed_files, missing_from_depends

PACKAGED_CLAP = "usr/lib/clap/KelmsfoldDelays.clap"

# A library name as the binaries hold it for dlopen: lib<name>.so.<major>.
LIBRARY_NAME = re.compile(rb"lib[A-Za-z0-9_+-]+(?:\.[A-Za-z0-9_+-]+)*\.so\.[0-9]+")
# JUCE's X11 code opens it in every build with an editor: not finding it means the search is broken.
ALWAYS_NAMED = "libX11.so.6"
# The application opens JACK's library only to offer JACK, and runs on ALSA without it.
RECOMMENDED_SONAMES = ["libjack.so.0"]

# lintian warnings kept, and why:
#   initial-upload-closes-no-bugs  the first changelog entry closes no "intent to package" bug,
#                                  which only packages uploaded to Debian's own archive have.
KEPT_LINTIAN_WARNINGS = ["initial-upload-closes-no-bugs"]
# Tags about the copyright file, which may not be there even as informational or pedantic ones.
COPYRIGHT_TAG = re.compile(r"^[EWIP]: [^ ]+: [^ ]*(copyright|dep5|licen[cs]e)")
# Tags about the binaries' hardening (hardening-no-bindnow, hardening-no-fortify-functions, ...),
# informational ones included: cmake/Hardening.cmake gives every binary all of it.
HARDENING_TAG = re.compile(r"^[EWIP]: [^ ]+: hardening-")

# What the tool's rendered man page must say.
MAN_PAGE_TEXTS = [
    "kelmsfold-render - render audio through a VST3, LV2 or CLAP effect without a DAW", "SYNOPSIS",
    "kelmsfold-render [--plugin BUNDLE] --version", "--save-preset OUT.vstpreset",
    "/usr/lib/vst3/KelmsfoldDelays.vst3", "/usr/lib/clap/KelmsfoldDelays.clap", "kelmsfold-render {version}",
    "GPL-3.0-or-later",
]
APP_MAN_PAGE_NAME = "kelmsfold-delays - play an instrument"


def output_of(command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, text=True, errors="replace", **options).stdout


def check_listing(report, release, deb, guide):
    doc = f"./usr/share/doc/{release.package_name}"
    paths = installed_files(release, "./usr/lib/vst3/KelmsfoldDelays.vst3",
                            f"./usr/share/vst3/presets/{release.preset_subdir}", "./usr/lib/lv2/KelmsfoldDelays.lv2",
                            "./usr/lib/clap", "./usr/bin/kelmsfold-render")
    paths += app_files(release, "./usr/bin", "./usr/share")
    paths += [f"{doc}/changelog.Debian.gz", f"{doc}/copyright", "./usr/share/man/man1/kelmsfold-render.1.gz",
              "./usr/share/man/man1/kelmsfold-delays.1.gz"]
    paths += [f"{doc}/guide/{path}" for path in guide.files]
    expected = expected_listing(with_folders(paths), "root/root", release.commit_time,
                                {"./usr/bin/kelmsfold-render", "./usr/bin/kelmsfold-delays"})
    compare_listing(report, "dpkg-deb --contents", expected, actual_listing(output_of(["dpkg-deb", "--contents", deb])))


def field(deb, name):
    return output_of(["dpkg-deb", "--field", deb, name]).strip()


def check_fields(report, release, deb):
    for name, expected in (("Package", release.package_name), ("Version", release.deb_version),
                           ("Architecture", release.deb_arch)):
        value = field(deb, name)
        report.check(value == expected, f"{name}: {value}", f"{name} is '{value}', not '{expected}'")


def unpack(release, deb, work):
    """The .deb unpacked where dpkg-shlibdeps expects a package's tree (debian/<package>/ beside a
    debian/control); the tree's folder, and dpkg-deb's complaint when it cannot unpack it."""
    unpacked = os.path.join(work, "shlibs", "debian", release.package_name)
    os.makedirs(unpacked)
    with open(os.path.join(work, "shlibs", "debian", "control"), "w") as control:
        control.write(f"Source: {release.package_name}\n\nPackage: {release.package_name}\nArchitecture: any\n")
    result = subprocess.run(["dpkg-deb", "-x", deb, unpacked], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, errors="replace")
    return unpacked, result.stdout.splitlines() if result.returncode != 0 else None


def shlibdeps(release, work):
    """What dpkg-shlibdeps finds the packaged binaries need, from the libraries of their architecture."""
    output = output_of(["dpkg-shlibdeps", "-O"] + [f"-edebian/{release.package_name}/{binary}"
                                                   for binary in release.packaged_binaries],
                       cwd=os.path.join(work, "shlibs"), stderr=subprocess.DEVNULL,
                       env=dict(os.environ, DEB_HOST_ARCH=release.deb_arch))
    for line in output.splitlines():
        if line.startswith("shlibs:Depends="):
            return line[len("shlibs:Depends="):]
    return ""


def named_libraries(release, unpacked):
    """Every lib*.so.N the packaged binaries hold as a string (linked or opened at run time)."""
    names = set()
    for binary in release.packaged_binaries:
        path = os.path.join(unpacked, binary)
        if os.path.isfile(path):
            with open(path, "rb") as file:
                names.update(match.decode() for match in LIBRARY_NAME.findall(file.read()))
    return c_sorted(names)


def library_package(soname, multiarch):
    """The package that holds the library for this architecture, or None."""
    output = output_of(["dpkg", "-S", f"*/{multiarch}/{soname}"], stderr=subprocess.DEVNULL)
    lines = [line for line in output.splitlines() if not line.startswith("diversion")]
    match = re.match(r"^([^:,]*)[:,]", lines[0]) if lines else None
    return match.group(1) if match else None


def check_depends(report, release, deb, worked_out, unpacked):
    """Depends starts with what dpkg-shlibdeps finds, and names the package of every library the
    binaries name: JUCE opens libX11.so.6 and the other X libraries with dlopen, which
    dpkg-shlibdeps cannot see, by names the binaries hold as strings. JACK's is recommended
    instead. The runtime packages, for the check of this check."""
    depends = field(deb, "Depends")
    report.check(bool(worked_out) and (depends == worked_out or depends.startswith(worked_out + ", ")),
                 f"Depends starts with what dpkg-shlibdeps finds: {worked_out}",
                 f"Depends is '{depends}'; dpkg-shlibdeps finds '{worked_out}'")

    named = named_libraries(release, unpacked)
    runtime, recommended, unmapped = set(), [], []
    for soname in named:
        package = library_package(soname, release.multiarch)
        if package is None:
            unmapped.append(soname)
        elif soname in RECOMMENDED_SONAMES:
            recommended.append(package)
        else:
            runtime.add(package)
    runtime = c_sorted(runtime)
    missing = missing_from_depends(depends, runtime)
    if ALWAYS_NAMED not in named:
        report.fail(f"the packaged binaries name no {ALWAYS_NAMED} (found: {' '.join(named)})")
    elif unmapped:
        report.fail(f"no package here holds {' '.join(unmapped)}, which the packaged binaries name")
    elif missing:
        report.fail(f"Depends lacks {' '.join(missing)} (the packages of libraries the binaries load)")
    else:
        report.ok(f"Depends names the packages of the {len(named)} libraries the binaries name: {' '.join(runtime)}")

    recommends = field(deb, "Recommends")
    sonames = " ".join(RECOMMENDED_SONAMES)
    if not recommended:
        report.fail(f"the application names no {sonames}: JUCE's JACK support is not in it")
    elif missing_from_depends(recommends, recommended):
        report.fail(f"Recommends ('{recommends}') lacks {' '.join(recommended)}, the package of {sonames}")
    elif missing_from_depends(depends, recommended) != recommended:
        report.fail(f"Depends names {' '.join(recommended)}: the application runs without JACK")
    else:
        report.ok(f"Recommends: {recommends} ({sonames}, opened only to offer JACK), not in Depends")
    return depends, runtime


def check_depends_check(report, depends, worked_out, runtime):
    """The check of that check: Depends doctored to lack one of the packages that only the run-time
    search finds (each in turn), or to write it with a version and an architecture."""
    problems = []
    dlopen_only = missing_from_depends(worked_out, runtime)
    if not dlopen_only:
        problems.append("no package is found beyond dpkg-shlibdeps' ones")
    for package in dlopen_only:
        without = ", ".join(name for name in depends_names(depends) if name != package)
        qualified = re.sub(rf"(^|, ){re.escape(package)}(,|$)", rf"\g<1>{package}:amd64 (>= 1.0)\g<2>", depends,
                           count=1)
        for label, doctored, expected in ((f"without {package}", without, [package]),
                                          (f"with {package}:amd64 (>= 1.0)", qualified, [])):
            found = missing_from_depends(doctored, runtime)
            if found != expected:
                problems.append(f"Depends {label}: reported '{' '.join(found)}', not '{' '.join(expected)}'")
    report.check(not problems,
                 f"the Depends check reports each of {' '.join(dlopen_only)} when it is left out, "
                 "and none written with a version",
                 "the Depends check is wrong:", problems)


def check_copyright(report, release, unpacked):
    """The copyright file in the machine-readable format (check_copyright.py), and that checker
    catching doctored copies of it."""
    checker = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "check_copyright.py")
    copyright_file = os.path.join(unpacked, f"usr/share/doc/{release.package_name}/copyright")
    for arguments, ok_message, fail_message in (
            (["--files-star", "GPL-3+"], "the copyright file is machine-readable, Files: * under GPL-3+, pointing "
             "to /usr/share/common-licenses/GPL-3", "the copyright file:"),
            (["--self-test"], "the copyright check catches each doctored copy of the file", "the copyright check:")):
        result = subprocess.run([sys.executable, checker, *arguments, copyright_file], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace")
        report.check(result.returncode == 0, ok_message, fail_message, result.stdout.splitlines())


def check_stripped(report, release, unpacked):
    for binary in release.packaged_binaries:
        sections = output_of(["readelf", "-S", "-W", os.path.join(unpacked, binary)], stderr=subprocess.DEVNULL)
        report.check(bool(sections) and " .symtab " not in sections, f"{binary} is stripped",
                     f"{binary} keeps its symbol table (not stripped)" if sections
                     else f"{binary} is no ELF file readelf reads")


def check_lintian(report, deb):
    """No error, no warning but the kept ones, and not even an informational or pedantic tag about
    the copyright file or the binaries' hardening."""
    result = subprocess.run(["lintian", deb], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                            errors="replace")
    lines = result.stdout.splitlines()
    warnings = [line for line in lines if line.startswith("W: ")]
    problems = [line for line in lines if line.startswith("E: ")]
    problems += [line for line in warnings if not any(kept in line for kept in KEPT_LINTIAN_WARNINGS)]
    # Exit code 2 reports tags at or above --fail-on (errors), which the report shows; 1 is lintian failing.
    if result.returncode == 1 or result.returncode > 2:
        report.fail(f"lintian did not run (exit code {result.returncode})")
    else:
        report.check(not problems,
                     f"lintian: no errors; warnings: {len(warnings)} (kept: {' '.join(KEPT_LINTIAN_WARNINGS)})",
                     "lintian:", problems)
    every_tag = output_of(["lintian", "--display-info", "--pedantic", deb], stderr=subprocess.DEVNULL).splitlines()
    tags = [line for line in every_tag if COPYRIGHT_TAG.match(line)]
    report.check(not tags, "lintian --display-info --pedantic: no tag about the copyright or the licence",
                 "lintian tags the copyright:", tags)
    tags = [line for line in every_tag if HARDENING_TAG.match(line)]
    report.check(not tags, "lintian --display-info --pedantic: no tag about the binaries' hardening",
                 "lintian tags the hardening:", tags)


def rendered_man_page(path):
    """man's rendering of the page and its complaints."""
    result = subprocess.run(["man", "--warnings", "-l", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, errors="replace", env=dict(os.environ, MANWIDTH="100"))
    return result.returncode, result.stdout, result.stderr.splitlines()


def check_man_pages(report, release, unpacked):
    status, page, complaints = rendered_man_page(os.path.join(unpacked, "usr/share/man/man1/kelmsfold-render.1.gz"))
    if status != 0:
        report.fail("man -l fails on the man page:", complaints)
    elif complaints:
        report.fail("man complains about the man page:", complaints)
    else:
        texts = [text.format(version=release.version) for text in MAN_PAGE_TEXTS]
        missing = [f"'{text}'" for text in texts if text not in page]
        report.check(not missing, f"man -l renders the man page ({len(page.splitlines())} lines: name, synopsis, "
                     "options, files, version, licence)", f"the rendered man page lacks {' '.join(missing)}")

    _, page, complaints = rendered_man_page(os.path.join(unpacked, "usr/share/man/man1/kelmsfold-delays.1.gz"))
    # man justifies the lines, widening the spaces between words.
    squeezed = re.sub(" +", " ", page)
    report.check(not complaints and APP_MAN_PAGE_NAME in squeezed,
                 f"man -l renders the application's man page ({len(page.splitlines())} lines)",
                 "the application's man page does not render cleanly or lacks its name:",
                 complaints or [f"no '{APP_MAN_PAGE_NAME}' in it"])


def check_deb(report, release, renders, guide, work):
    """Every check of the .deb; the folder it is unpacked in."""
    deb = release.dist(release.deb_file)
    check_listing(report, release, deb, guide)
    check_fields(report, release, deb)
    unpacked, problems = unpack(release, deb, work)
    if problems:
        report.fail(f"dpkg-deb -x cannot unpack {deb}; the checks of its contents are left out:", problems)
        return unpacked
    worked_out = shlibdeps(release, work)
    depends, runtime = check_depends(report, release, deb, worked_out, unpacked)
    check_depends_check(report, depends, worked_out, runtime)
    check_copyright(report, release, unpacked)
    check_stripped(report, release, unpacked)
    check_lintian(report, deb)
    renders.render_and_compare(report, "the unpacked .deb", os.path.join(unpacked, "usr/bin/kelmsfold-render"),
                               os.path.join(unpacked, "usr/lib/vst3/KelmsfoldDelays.vst3"),
                               os.path.join(unpacked, f"usr/share/vst3/presets/{release.preset_subdir}"))
    renders.check_finds_own_bundle(report, "the unpacked .deb", os.path.join(unpacked, "usr/bin/kelmsfold-render"),
                                   os.path.join(unpacked, "usr/lib/vst3/KelmsfoldDelays.vst3"))
    # The CLAP module as stripped for the package, through CLAP: the same renders.
    renders.render_and_compare(report, "the unpacked .deb's CLAP module", os.path.join(unpacked, "usr/bin/kelmsfold-render"),
                               os.path.join(unpacked, PACKAGED_CLAP),
                               os.path.join(unpacked, f"usr/share/vst3/presets/{release.preset_subdir}"))
    guide.check_same(report, "the unpacked .deb", os.path.join(unpacked, f"usr/share/doc/{release.package_name}/guide"))
    check_man_pages(report, release, unpacked)
    check_menu_entry(report, release, "the .deb", os.path.join(unpacked, "usr/share/applications/kelmsfold-delays.desktop"),
                     os.path.join(unpacked, "usr/share/icons/hicolor"))
    return unpacked
