# shellcheck shell=bash disable=SC2034 # the variables are for the scripts that source this file
# What scripts/package.sh, scripts/package-windows.sh and tests/packaging/check_packages.py share: the release files' names, and
# where the release build keeps what goes into them. Sourced from the repository's top folder (the
# Python check reads the variables and calls install_build through bash).

build_dir=$(realpath -m "${KELMSFOLD_BUILD_DIR:-build}")
dist_dir=$(realpath -m "${KELMSFOLD_DIST_DIR:-dist}")

# The version is kept in one place: project(... VERSION) in CMakeLists.txt.
version=$(sed -n 's/^project(KelmsfoldDelays VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
    echo "$(basename "$0"): no project(KelmsfoldDelays VERSION ...) in CMakeLists.txt" >&2
    exit 1
fi

package_name=kelmsfold-delays
# The package's Debian revision: the third packaging of this version (packaging/linux/changelog.in
# records each; guide/make_guide.py reads the default here). KELMSFOLD_DEB_REVISION makes an
# earlier one, for the upgrade check only.
deb_revision=${KELMSFOLD_DEB_REVISION:-3}
deb_version=$version-$deb_revision
deb_file=${package_name}_${deb_version}_amd64.deb
tarball_top=KelmsfoldDelays-$version-linux-x64
tarball_file=$tarball_top.tar.gz
windows_setup_file=KelmsfoldDelays-$version-windows-x64-setup.exe
windows_zip_file=KelmsfoldDelays-$version-windows-x64.zip
source_top=KelmsfoldDelays-$version
source_file=$source_top-source.tar.gz
third_party_source_top=KelmsfoldDelays-$version-third-party-source
third_party_source_file=$third_party_source_top.tar
# The third-party notices each release file carries (packaging/notices/notices.py writes them).
linux_notices_name=THIRD-PARTY-NOTICES
windows_notices_name=THIRD-PARTY-NOTICES.txt
win_build_dir=$(realpath -m "${KELMSFOLD_WINDOWS_BUILD_DIR:-build-win}")

build_bundle=$build_dir/KelmsfoldDelays_artefacts/Release/VST3/KelmsfoldDelays.vst3
build_lv2_bundle=$build_dir/KelmsfoldDelays_artefacts/Release/LV2/KelmsfoldDelays.lv2
build_clap_module=$build_dir/KelmsfoldDelays_artefacts/Release/CLAP/KelmsfoldDelays.clap
build_tool=$build_dir/kelmsfold-render
build_app=$build_dir/KelmsfoldDelays_artefacts/Release/Standalone/kelmsfold-delays
# The application's icon sizes (cmake/AppIcon.cmake renders them from the SVG).
app_icon_sizes=(16 32 48 64 128 256)
build_presets=$build_dir/presets

# The shipped binaries, as NAME=OUTPUT: their names in the release files, and their paths in the
# build as ninja knows them, whose link commands and compiled files the notices are made from.
linux_notice_binaries=(
    KelmsfoldDelays.vst3=KelmsfoldDelays_artefacts/Release/VST3/KelmsfoldDelays.vst3/Contents/x86_64-linux/KelmsfoldDelays.so
    KelmsfoldDelays.lv2=KelmsfoldDelays_artefacts/Release/LV2/KelmsfoldDelays.lv2/libKelmsfoldDelays.so
    KelmsfoldDelays.clap=KelmsfoldDelays_artefacts/Release/CLAP/KelmsfoldDelays.clap
    kelmsfold-render=kelmsfold-render
    kelmsfold-delays=KelmsfoldDelays_artefacts/Release/Standalone/kelmsfold-delays
)
windows_notice_binaries=(
    KelmsfoldDelays.vst3=KelmsfoldDelays_artefacts/Release/VST3/KelmsfoldDelays.vst3/Contents/x86_64-win/KelmsfoldDelays.vst3
    kelmsfold-render.exe=kelmsfold-render.exe
    KelmsfoldDelays.exe=KelmsfoldDelays_artefacts/Release/Standalone/KelmsfoldDelays.exe
)
# Where scripts/windows-deps.sh built the Windows build's libraries (prefix/) and keeps the Debian
# source packages it built them from (src/): as the Windows build was configured.
win_deps_dir=$(sed -n 's|^KELMSFOLD_WIN_DEPS_PREFIX:PATH=\(.*\)/prefix$|\1|p' "$win_build_dir/CMakeCache.txt" 2> /dev/null || true)
win_deps_dir=$(realpath -m "${win_deps_dir:-${KELMSFOLD_WINDOWS_DEPS_DIR:-build-win-deps}}")

# The licence's text (GPL-3.0-or-later, LICENSE), copied into the release files as Debian has it.
gpl_text=/usr/share/common-licenses/GPL-3

# Hosts look for a plug-in's presets in <presets folder>/<vendor>/<plug-in>/.
preset_subdir="Quillmere Audio/KelmsfoldDelays"

# Every time stamp in the release files is the last commit's, so that the same commit and build
# give the same bytes (https://reproducible-builds.org/specs/source-date-epoch/).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH

# The factory presets' names, one a line, as presets/factory-presets.txt lists them.
factory_preset_names() {
    sed -n 's/^\([^#|][^|]*\)|.*/\1/p' presets/factory-presets.txt | sed 's/[[:space:]]*$//'
}

# The third-party notices of the Linux binaries (the build in $build_dir) or, with --windows, of
# the Windows ones (in $win_build_dir); further arguments go to packaging/notices/notices.py.
third_party_notices() {
    if [ "${1:-}" = --windows ]; then
        shift
        /usr/bin/python3 packaging/notices/notices.py --build "$win_build_dir" --windows \
            --deps-prefix "$win_deps_dir/prefix" "$@" "${windows_notice_binaries[@]}"
    else
        /usr/bin/python3 packaging/notices/notices.py --build "$build_dir" "$@" "${linux_notice_binaries[@]}"
    fi
}

# The package names a Depends field holds, one a line (alternatives each; versions and
# architecture qualifiers dropped).
depends_names() {
    tr ',|' '\n\n' <<< "$1" | sed -e 's/[(\[].*//' -e 's/:.*//' -e 's/[[:space:]]//g' | sed '/^$/d'
}

# `cmake --install` of the release build into DESTDIR $1, with the other arguments.
# cmake writes its list of installed files into the build folder (install_manifest*.txt), where a
# developer's own install keeps the list it is uninstalled by: put back the lists that were there.
install_build() {
    local destdir=$1 saved manifest status=0
    shift
    saved=$(mktemp -d)
    find "$build_dir" -maxdepth 1 -name 'install_manifest*.txt' -exec cp -p {} "$saved/" \;
    DESTDIR=$destdir cmake --install "$build_dir" "$@" > /dev/null || status=$?
    for manifest in "$build_dir"/install_manifest*.txt; do
        if [ -e "$saved/${manifest##*/}" ]; then
            mv -f "$saved/${manifest##*/}" "$manifest"
        else
            rm -f "$manifest"
        fi
    done
    rmdir "$saved"
    return "$status"
}
