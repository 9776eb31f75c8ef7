#!/usr/bin/env bash
# Makes the Linux release files from the release build in build/ (scripts/build.sh builds it first
# if it is not there; nothing that is built is built again), in dist/:
#
#   kelmsfold-delays_<version>-3_amd64.deb      for Debian 12 or later: apt install ./<file>
#   KelmsfoldDelays-<version>-linux-x64.tar.gz  the VST3 and LV2 bundles, the CLAP module, the
#                                               presets, kelmsfold-render, the application kelmsfold-delays
#                                               with its menu entry and icons, and an INSTALL text
#                                               naming the folders to copy them into
#   kelmsfold-delays_<version>-<revision>_arm64.deb and KelmsfoldDelays-<version>-linux-arm64.tar.gz
#                                               the same for Linux on arm64, from the arm64 cross
#                                               build (scripts/package-arm64.sh)
#   KelmsfoldDelays-<version>-windows-x64-setup.exe and KelmsfoldDelays-<version>-windows-x64.zip
#                                               from the Windows build (scripts/package-windows.sh)
#   KelmsfoldDelays-<version>-source.tar.gz     the source of these binaries: the tree of the
#                                               last commit (git archive)
#   KelmsfoldDelays-<version>-third-party-source.tar
#                                               the Debian source packages of the third-party
#                                               code in them (scripts/third-party-source.sh)
#   SHA256SUMS                                  the eight files' SHA-256 sums
#
# The project is licensed GPL-3.0-or-later (LICENSE). The .deb holds what `cmake --install build
# --prefix /usr` installs (the bundles, the CLAP module, the presets, kelmsfold-render, and the
# application with its menu entry and icons), with the binaries stripped, a man page for kelmsfold-render made from its
# --help and the application's own (packaging/linux/kelmsfold-delays.1), the copyright (machine-readable, pointing to /usr/share/common-licenses/GPL-3) and
# the Debian changelog; the archive and the zip carry the licence's text as COPYING (COPYING.txt),
# copied from Debian's /usr/share/common-licenses/GPL-3, and the copyright lines and licences of
# the libraries compiled or linked into their binaries as THIRD-PARTY-NOTICES(.txt), made from
# the builds' link commands (packaging/notices/notices.py). Its Depends field is what dpkg-shlibdeps
# finds the binaries need, and the packages of the libraries JUCE opens at run time (dlopen),
# whose names the binaries hold as strings; JACK's library, which the application opens only to
# offer JACK and runs without, is recommended instead.
#
# Reproducible: the same commit and build give the same bytes. Every time stamp is the last
# commit's (SOURCE_DATE_EPOCH, which dpkg-deb, help2man and tar take), files belong to root,
# entries are sorted and gzip stores no name or time.
#
# KELMSFOLD_BUILD_DIR and KELMSFOLD_DIST_DIR change the two folders; KELMSFOLD_MAINTAINER the
# .deb's maintainer ("Name <address>"). tests/packaging/check_packages.py checks the result.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/release-common.sh

die() {
    echo "package: $*" >&2
    exit 1
}

[ -f "$gpl_text" ] || die "no $gpl_text (Debian's base-files has it): the licence's text goes into the files"

bash scripts/setup.sh --package

if [ ! -x "$build_tool" ] || [ ! -x "$build_app" ] || [ ! -d "$build_bundle" ] || [ ! -d "$build_lv2_bundle" ] || [ ! -f "$build_clap_module" ] || [ ! -d "$build_presets" ]; then
    echo "package: no release build in $build_dir; building it"
    KELMSFOLD_BUILD_DIR=$build_dir bash scripts/build.sh
fi

# The Windows files come from the Windows build, which takes the Linux build's presets.
if [ ! -f "$win_build_dir/kelmsfold-render.exe" ]; then
    echo "package: no Windows build in $win_build_dir; building it"
    KELMSFOLD_WINDOWS_BUILD_DIR=$win_build_dir bash scripts/build-windows.sh -DKELMSFOLD_LINUX_BUILD_DIR="$build_dir"
fi

check_build

echo "package: KelmsfoldDelays $version from $build_dir into $dist_dir"

umask 022
work=$(mktemp -d)
trap 'rm -rf "$work" "$dist_dir/.$deb_file.partial" "$dist_dir/.$tarball_file.partial" "$dist_dir/.$source_file.partial" "$dist_dir/.SHA256SUMS.partial"' EXIT

make_linux_packages "$work"

# The Windows installer and zip (scripts/package-windows.sh), from the Windows build.
bash scripts/package-windows.sh "$dist_dir" > /dev/null

# The arm64 .deb and archive (scripts/package-arm64.sh), from the arm64 cross build in
# build-arm64/, which it builds first when it is not there.
bash scripts/package-arm64.sh "$dist_dir" > /dev/null

# The source of these binaries: the tree of the commit they are packaged at (every file git
# tracks, as committed; changes not committed are not in it), dated at that commit, which git
# archive gives every entry. gzip stores no name or time, so the same commit gives the same bytes.
uncommitted=$(git status --porcelain --untracked-files=no -- CMakeLists.txt cmake common engine processor editor tools presets)
if [ -n "$uncommitted" ]; then
    echo "package: warning: changes not committed, which the source archive does not hold (commit them before a release):" >&2
    sed 's/^/  /' <<< "$uncommitted" >&2
fi
git archive --format=tar --prefix="$source_top/" HEAD | gzip -9n > "$dist_dir/.$source_file.partial"
mv -f "$dist_dir/.$source_file.partial" "$dist_dir/$source_file"

# The source of the third-party code in them (scripts/third-party-source.sh).
bash scripts/third-party-source.sh "$dist_dir" > /dev/null

release_files=("$deb_file" "$tarball_file" "$arm64_deb_file" "$arm64_tarball_file" "$windows_setup_file"
               "$windows_zip_file" "$source_file" "$third_party_source_file")
(cd "$dist_dir" && sha256sum "${release_files[@]}") > "$dist_dir/.SHA256SUMS.partial"
mv -f "$dist_dir/.SHA256SUMS.partial" "$dist_dir/SHA256SUMS"

(cd "$dist_dir" && ls -l "${release_files[@]}" SHA256SUMS)
echo "package: Depends: $depends"
