#!/usr/bin/env bash
# Makes the Linux arm64 release files from the arm64 cross build in build-arm64/
# (scripts/build-arm64.sh builds it first if it is not there), in dist/ beside the x86-64 ones:
#
#   kelmsfold-delays_<version>-<revision>_arm64.deb    for Debian 12 or later on arm64
#   KelmsfoldDelays-<version>-linux-arm64.tar.gz       the same files as the x64 archive, with
#                                                      an INSTALL text for Linux on arm64
#
#   scripts/package-arm64.sh [DIST_DIR]
#
# They hold what the x86-64 files hold (scripts/package.sh says what, and how they are made
# reproducible), made by the same steps (scripts/release-common.sh's make_linux_packages): the
# VST3 bundle's module in Contents/aarch64-linux/, the binaries stripped with
# aarch64-linux-gnu-strip, Depends worked out against the :arm64 libraries that
# scripts/setup.sh --arm64 installs, the man page from the arm64 kelmsfold-render's --help run
# under qemu-aarch64-static, and the notices from the cross build's link commands. The guide is
# the x86-64 build's (build/, which must be there): its pages and pictures are the same.
#
# scripts/package.sh calls this and puts the files into SHA256SUMS; KELMSFOLD_ARM64_BUILD_DIR and
# KELMSFOLD_BUILD_DIR name other builds, DIST_DIR or KELMSFOLD_DIST_DIR another folder.
# tests/packaging/check_packages.py checks the result.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -le 1 ] || {
    echo "usage: scripts/package-arm64.sh [DIST_DIR]" >&2
    exit 2
}
[ $# -eq 0 ] || export KELMSFOLD_DIST_DIR=$1
source scripts/release-common.sh

die() {
    echo "package-arm64: $*" >&2
    exit 1
}

[ -f "$gpl_text" ] || die "no $gpl_text (Debian's base-files has it): the licence's text goes into the files"
[ -x "$guide_build_dir/kelmsfold-snapshot" ] ||
    die "no x86-64 release build in $guide_build_dir to make the guide from (scripts/build.sh)"

bash scripts/setup.sh --package
bash scripts/setup.sh --arm64

use_arm64

if [ ! -x "$build_tool" ] || [ ! -x "$build_app" ] || [ ! -d "$build_bundle" ] || [ ! -d "$build_lv2_bundle" ] || [ ! -f "$build_clap_module" ] || [ ! -d "$build_presets" ]; then
    echo "package-arm64: no arm64 release build in $build_dir; building it"
    KELMSFOLD_ARM64_BUILD_DIR=$build_dir bash scripts/build-arm64.sh
fi

check_build

echo "package-arm64: KelmsfoldDelays $version for arm64 from $build_dir into $dist_dir"

umask 022
work=$(mktemp -d)
trap 'rm -rf "$work" "$dist_dir/.$deb_file.partial" "$dist_dir/.$tarball_file.partial"' EXIT

make_linux_packages "$work"

(cd "$dist_dir" && ls -l "$deb_file" "$tarball_file")
echo "package-arm64: Depends: $depends"
