#!/usr/bin/python3
"""Checks the Linux release files that scripts/package.sh wrote into dist/ against the release build
in build/ they were made from, the way a user meets them.

Usage: check_packages.py [--install]

  install     `cmake --install build --prefix P` fills P/lib/vst3, P/lib/lv2, P/lib/clap, P/bin (the tool and
              the application), P/share/vst3/presets/Quillmere Audio/KelmsfoldDelays/,
              P/share/applications and P/share/icons/hicolor, and `--component per-user` fills
              ~/.vst3, ~/.lv2 and ~/.clap of the HOME it runs with;
  .deb        exactly the expected files, owned by root, folders and the tool 0755, the rest 0644,
              every one dated at the commit; its version; the application's menu entry
              (desktop-file-validate, its category, program and icon) and its icon at each size;
              Depends as dpkg-shlibdeps works it out from the packaged binaries, and the package of
              every library the binaries name for dlopen (lib*.so.N strings, mapped with dpkg -S),
              with a check of that check on a Depends doctored to lack one, and JACK's library in
              Recommends (the application opens it only to offer JACK) and not in Depends; the
              copyright file in the machine-readable format (tests/packaging/check_copyright.py)
              with Files: * under GPL-3+; the binaries stripped; lintian: no error, and no warning
              but those kept (release_checks/deb.py says which, and why), and no tag at all about
              the copyright or the hardening; unpacked (dpkg-deb -x), its kelmsfold-render renders through its own
              bundle (and its CLAP module) and presets the same bytes as the build's tool through the build's; its man
              pages render without a complaint from man;
  .tar.gz     exactly the expected files, as for the .deb; COPYING is Debian's GPL-3 text (and the
              zip's COPYING.txt too, line ends aside); the commands in its INSTALL text, run for a
              throw-away home and root, put the files where INSTALL says they go, and the plug-in
              renders from there the same bytes; so does INSTALL's example;
  arm64       the arm64 .deb and archive (scripts/package-arm64.sh) pass the checks above that
              need no arm64 machine, against the arm64 cross build (listings, fields, Depends from
              the :arm64 libraries, copyright, stripped, lintian, man pages, menu entry, guide,
              hardening, build paths, notices); every ELF file in them is aarch64, every package
              Depends and Recommends name exists for arm64 in this Debian at the version asked,
              INSTALL speaks of arm64, and the packaged tool loads the packaged plug-in under
              qemu-aarch64-static. The arm64 .deb is never installed here (another architecture);
  binaries    none of the .deb's, the archive's or the zip's holds the path of the checkout or of
              the builds; the .deb's and the archive's are hardened (release_checks/hardening.py:
              BIND_NOW, GNU_RELRO, the stack protector, fortified calls, PIE programs);
  source      the source archive holds exactly the files git tracks in the commit it names, the
              last one;
  notices     the archive's THIRD-PARTY-NOTICES and the zip's THIRD-PARTY-NOTICES.txt name
              exactly the libraries the build's link commands and compiled files show in each
              binary (with version, binaries and copyright text) and the system libraries they
              link, with the licence texts they point to; the .deb's copyright file has the
              stanzas of JUCE's that cover what is compiled in, and no more, and the CLAP
              headers' paragraph; a file that carries a .clap gives the CLAP headers' MIT
              notice for it; doctored copies (a library left out, one not linked named, a
              stanza dropped or added, the CLAP headers left out) fail;
  third-party source
              the .dsc and its files (sizes, SHA-256 as the .dsc lists them) of JUCE, of the
              CLAP headers (dpf-plugins) and of each library linked into a Windows binary, a
              README naming each one's binaries, nothing else; dpkg-source -x unpacks each;
  SHA256SUMS  names the eight release files (the Windows ones are checked under Wine by
              tests/windows/check_installer.py), and sha256sum -c agrees;
  again       a second scripts/package.sh run writes the same bytes.

With --install, as root on a machine that may be changed (CI's): apt-get installs the .deb, the
installed tool loads /usr/lib/vst3/KelmsfoldDelays.vst3 and (with --format clap)
/usr/lib/clap/KelmsfoldDelays.clap and renders the same bytes through each, lilv finds
/usr/lib/lv2/KelmsfoldDelays.lv2 in its own folders, man finds the page, and apt-get remove leaves
nothing of the package behind; then the previous revision, made from this tree
(KELMSFOLD_DEB_REVISION=2 scripts/package.sh into a scratch folder), is installed with a preset of
the user's in the system preset folder and one in ~/.vst3/presets, and apt-get upgrades it to the
.deb: dpkg shows the new version, the files are the new package's, the user's presets are
untouched, and the removal leaves nothing. A kelmsfold-delays that is already installed is left
alone (the steps are skipped, saying why, as they are without root).

KELMSFOLD_BUILD_DIR, KELMSFOLD_WINDOWS_BUILD_DIR and KELMSFOLD_DIST_DIR name other folders, as for
scripts/package.sh. Each check prints one line (details of a failure below it) and the last lines
sum them up. Exit 1 when one fails or the release files or the build are not there, 2 on a wrong
argument."""

import argparse
import os
import subprocess
import sys
import tempfile

from release_checks.arm64 import check_arm64
from release_checks.build_paths import check_build_paths
from release_checks.deb import check_deb
from release_checks.hardening import check_hardening
from release_checks.install import check_install
from release_checks.listings import Guide, compare_tree
from release_checks.notices import check_deb_copyright, check_notices
from release_checks.release import app_files, install_build, installed_files, load_release
from release_checks.renders import Renders
from release_checks.report import Report
from release_checks.source_archive import check_source_archive
from release_checks.sums import check_second_run, check_sums
from release_checks.tarball import check_tarball
from release_checks.third_party_source import check_third_party_source
from release_checks.upgrade import check_upgrade
from release_checks.windows_zip import check_licence_text

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def stop(message):
    print(f"check-packages: {message}", file=sys.stderr)
    sys.exit(1)


def make_guide(report, release, work):
    """The guide as scripts/package.sh makes it from the build: both packages must hold these bytes."""
    folder = os.path.join(work, "guide")
    result = subprocess.run(["bash", "scripts/make-guide.sh", release.build_dir, folder], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace")
    if result.returncode != 0:
        report.fail("scripts/make-guide.sh fails:", result.stdout.splitlines())
        return Guide(None)
    return Guide(folder)


def check_cmake_install(report, release, work):
    prefix = os.path.join(work, "prefix")
    subdir = release.preset_subdir
    problems = install_build("", "--prefix", prefix)
    if problems is None:
        compare_tree(report, f"--prefix {prefix}", prefix,
                     installed_files(release, "lib/vst3/KelmsfoldDelays.vst3", f"share/vst3/presets/{subdir}",
                                     "lib/lv2/KelmsfoldDelays.lv2", "lib/clap", "bin/kelmsfold-render")
                     + app_files(release, "bin", "share"))
    else:
        report.fail("cmake --install --prefix fails:", problems)

    home = os.path.join(work, "user-home")
    os.makedirs(home)
    problems = install_build("", "--component", "per-user", home=home)
    if problems is None:
        compare_tree(report, "--component per-user into HOME", home,
                     installed_files(release, ".vst3/KelmsfoldDelays.vst3", f".vst3/presets/{subdir}",
                                     ".lv2/KelmsfoldDelays.lv2", ".clap"))
    else:
        report.fail("cmake --install --component per-user fails:", problems)


def run_checks(report, release, with_install, work):
    renders = Renders(release, work)
    report.section("The build's renders")
    problems = renders.make_reference()
    if problems:
        print("\n".join(f"    {line}" for line in problems), file=sys.stderr)
        stop(f"the build in {release.build_dir} does not render; nothing to compare with")
    renders.check_reference(report)
    guide = make_guide(report, release, work)

    report.section("cmake --install")
    check_cmake_install(report, release, work)

    report.section(release.deb_file)
    unpacked_deb = check_deb(report, release, renders, guide, work)

    report.section(release.tarball_file)
    tarball_top = check_tarball(report, release, renders, guide, work)

    report.section(f"{release.arm64_deb_file} and {release.arm64_tarball_file}")
    check_arm64(report, guide, work)

    report.section(release.windows_zip_file)
    check_licence_text(report, release, work)

    report.section("The packaged binaries")
    check_build_paths(report, release, unpacked_deb, tarball_top, work)
    for what, top, binaries in (("the .deb's", unpacked_deb, release.packaged_binaries),
                                ("the archive's", tarball_top, release.tarball_binaries)):
        check_hardening(report, what, [(binary, os.path.join(top, binary), not binary.endswith((".so", ".clap")))
                                       for binary in binaries])

    report.section(release.source_file)
    check_source_archive(report, release, work)

    report.section("Third-party notices and source")
    linux, windows = check_notices(report, release)
    check_deb_copyright(report, release, unpacked_deb, linux)
    check_third_party_source(report, release, linux, windows, work)

    report.section("SHA256SUMS")
    check_sums(report, release)

    report.section("A second package run")
    check_second_run(report, release, work)

    if with_install:
        report.section("apt-get install and remove")
        check_install(report, release, renders, work)
        report.section("apt-get upgrade from the previous revision")
        check_upgrade(report, release, work)


def main():
    parser = argparse.ArgumentParser(prog="tests/packaging/check_packages.py",
                                     description=__doc__.splitlines()[0])
    parser.add_argument("--install", action="store_true",
                        help="also install the .deb with apt-get and remove it again (root)")
    arguments = parser.parse_args()

    os.chdir(REPOSITORY)
    if subprocess.run(["bash", "scripts/setup.sh", "--package"]).returncode != 0:
        stop("the packages the check needs are missing (scripts/setup.sh --package says which)")
    # dpkg-deb and tar print times in the local zone.
    os.environ["TZ"] = "UTC"
    release = load_release()
    if release is None:
        stop("scripts/release-common.sh does not name the release files (see above)")
    # The second package run and the renders see the same commit date as the files' names do.
    os.environ["SOURCE_DATE_EPOCH"] = release.SOURCE_DATE_EPOCH
    for name in (release.deb_file, release.tarball_file, "SHA256SUMS"):
        if not os.path.isfile(release.dist(name)):
            stop(f"no {release.dist(name)}: run scripts/package.sh first")

    report = Report()
    with tempfile.TemporaryDirectory(prefix="check-packages.") as work:
        run_checks(report, release, arguments.install, work)
    return report.summary()


if __name__ == "__main__":
    sys.exit(main())
