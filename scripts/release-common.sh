# shellcheck shell=bash disable=SC2034 # the variables are for the scripts that source this file
# What scripts/package.sh, scripts/package-arm64.sh, scripts/package-windows.sh and
# tests/packaging/check_packages.py share: the release files' names, where the release builds keep
# what goes into them, and the steps that make the Linux .deb and archive of one architecture.
# Sourced from the repository's top folder (the Python check reads the variables and calls
# install_build through bash).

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
# The .deb's maintainer, "Name <address>". The company has no address for packages yet; .invalid is
# a domain reserved never to exist.
maintainer=${KELMSFOLD_MAINTAINER:-"Quillmere Audio <packages@quillmere-audio.invalid>"}
deb_version=$version-$deb_revision
deb_file=${package_name}_${deb_version}_amd64.deb
tarball_top=KelmsfoldDelays-$version-linux-x64
tarball_file=$tarball_top.tar.gz
# The same two for Linux on arm64, from the cross build (scripts/build-arm64.sh, scripts/package-arm64.sh).
arm64_build_dir=$(realpath -m "${KELMSFOLD_ARM64_BUILD_DIR:-build-arm64}")
arm64_deb_file=${package_name}_${deb_version}_arm64.deb
arm64_tarball_top=KelmsfoldDelays-$version-linux-arm64
arm64_tarball_file=$arm64_tarball_top.tar.gz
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

# The Linux architecture the .deb and the archive are made for, and what making them takes: the
# Debian architecture, its multiarch folder, the VST3 bundle's folder for it, its names in the
# notices' title and in INSTALL, the strip that reads its binaries, and the emulator its programs
# run under here (none for x86-64). use_arm64 switches to arm64.
deb_arch=amd64
multiarch=x86_64-linux-gnu
vst3_arch=x86_64-linux
arch_title=x64
arch_name=x86-64
strip=strip
emulator=
build_script=scripts/build.sh
# The guide is the same for every architecture: it is made from the x86-64 build.
guide_build_dir=$build_dir

# Where the release build in $build_dir keeps what goes into the files.
set_build_paths() {
    build_bundle=$build_dir/KelmsfoldDelays_artefacts/Release/VST3/KelmsfoldDelays.vst3
    build_lv2_bundle=$build_dir/KelmsfoldDelays_artefacts/Release/LV2/KelmsfoldDelays.lv2
    build_clap_module=$build_dir/KelmsfoldDelays_artefacts/Release/CLAP/KelmsfoldDelays.clap
    build_tool=$build_dir/kelmsfold-render
    build_app=$build_dir/KelmsfoldDelays_artefacts/Release/Standalone/kelmsfold-delays
    build_presets=$build_dir/presets

    # The shipped binaries, as NAME=OUTPUT: their names in the release files, and their paths in the
    # build as ninja knows them, whose link commands and compiled files the notices are made from.
    linux_notice_binaries=(
        KelmsfoldDelays.vst3=KelmsfoldDelays_artefacts/Release/VST3/KelmsfoldDelays.vst3/Contents/$vst3_arch/KelmsfoldDelays.so
        KelmsfoldDelays.lv2=KelmsfoldDelays_artefacts/Release/LV2/KelmsfoldDelays.lv2/libKelmsfoldDelays.so
        KelmsfoldDelays.clap=KelmsfoldDelays_artefacts/Release/CLAP/KelmsfoldDelays.clap
        kelmsfold-render=kelmsfold-render
        kelmsfold-delays=KelmsfoldDelays_artefacts/Release/Standalone/kelmsfold-delays
    )
}
set_build_paths

# The arm64 files' names, build and tools in the variables above.
use_arm64() {
    build_dir=$arm64_build_dir
    deb_file=$arm64_deb_file
    tarball_top=$arm64_tarball_top
    tarball_file=$arm64_tarball_file
    deb_arch=arm64
    multiarch=aarch64-linux-gnu
    vst3_arch=aarch64-linux
    arch_title=arm64
    arch_name=arm64
    strip=aarch64-linux-gnu-strip
    emulator=/usr/bin/qemu-aarch64-static
    build_script=scripts/build-arm64.sh
    set_build_paths
}

# A program of the build, run here (under the emulator for another architecture's).
run_built() {
    if [ -n "$emulator" ]; then
        "$emulator" "$@"
    else
        "$@"
    fi
}

# The application's icon sizes (cmake/AppIcon.cmake renders them from the SVG).
app_icon_sizes=(16 32 48 64 128 256)
windows_notice_binaries=(
    KelmsfoldDelays.vst3=KelmsfoldDelays_artefacts/Release/VST3/KelmsfoldDelays.vst3/Contents/x86_64-win/KelmsfoldDelays.vst3
    KelmsfoldDelays.clap=KelmsfoldDelays_artefacts/Release/CLAP/KelmsfoldDelays.clap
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

# Before packaging the build in $build_dir: install rules changed since it was configured are read
# again, sources edited since it was built are named, and its version must be the sources'.
check_build() {
    # Install rules changed since the build was configured are read again; that builds nothing.
    if [ -n "$(find CMakeLists.txt cmake -newer "$build_dir/CMakeCache.txt" \( -name CMakeLists.txt -o -name '*.cmake' \))" ]; then
        cmake -S . -B "$build_dir" > /dev/null
    fi

    # The build is packaged as it is; sources edited after it would not be in the files.
    build_module=$build_bundle/Contents/$vst3_arch/KelmsfoldDelays.so
    edited=$(find common engine processor editor tools presets -type f \( -newer "$build_module" -o -newer "$build_tool" \))
    if [ -n "$edited" ]; then
        echo "$(basename "$0" .sh): warning: changed after $build_dir was built ($build_script brings it up to date):" >&2
        sed 's/^/  /' <<< "$edited" >&2
    fi

    # One version everywhere: CMakeLists.txt, the build's cache, the tool and the plug-in it loads.
    cached=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
    reported=$(run_built "$build_tool" --plugin "$build_bundle" --version)
    tool_version=$(sed -n '1s/^kelmsfold-render \([^ ]*\)$/\1/p' <<< "$reported")
    plugin_version=$(sed -n '2s/^plug-in: KelmsfoldDelays \([^ ]*\) by .*/\1/p' <<< "$reported")
    [ "$cached" = "$version" ] && [ "$tool_version" = "$version" ] && [ "$plugin_version" = "$version" ] ||
        die "versions differ: CMakeLists.txt $version, $build_dir's cache ${cached:-none}, kelmsfold-render" \
            "${tool_version:-none}, the plug-in ${plugin_version:-none}: reconfigure and build again"
}

# The .deb and the archive of the Linux build in $build_dir for $deb_arch, into $dist_dir, with
# what scripts/package.sh describes; $1 is an empty folder to work in. Needs die.
make_linux_packages() {
    local work=$1
    # dpkg-shlibdeps expects the tree in debian/<package>/ beside a debian/control.
    root=$work/debian/$package_name
    install_build "$root" --prefix /usr

    so=$root/usr/lib/vst3/KelmsfoldDelays.vst3/Contents/$vst3_arch/KelmsfoldDelays.so
    lv2_so=$root/usr/lib/lv2/KelmsfoldDelays.lv2/libKelmsfoldDelays.so
    clap=$root/usr/lib/clap/KelmsfoldDelays.clap
    tool=$root/usr/bin/kelmsfold-render
    app=$root/usr/bin/kelmsfold-delays
    desktop_entry=$root/usr/share/applications/kelmsfold-delays.desktop
    icons=$root/usr/share/icons/hicolor
    presets_dir="$root/usr/share/vst3/presets/$preset_subdir"
    [ -f "$so" ] && [ -f "$lv2_so" ] && [ -f "$clap" ] && [ -f "$tool" ] && [ -d "$presets_dir" ] ||
        die "cmake --install did not put the bundles, the CLAP module, the tool and the presets under /usr"
    [ -f "$app" ] && [ -f "$desktop_entry" ] && [ -f "$icons/scalable/apps/kelmsfold-delays.svg" ] ||
        die "cmake --install did not put the application, its menu entry and its icon under /usr"
    for size in "${app_icon_sizes[@]}"; do
        [ -f "$icons/${size}x$size/apps/kelmsfold-delays.png" ] ||
            die "no ${size}x$size icon: the build renders them with rsvg-convert (scripts/setup.sh installs librsvg2-bin)"
    done

    # As Debian's dh_strip does: the symbols go, the plug-ins' exported entry points stay.
    "$strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$so" "$lv2_so" "$clap"
    "$strip" --remove-section=.comment --remove-section=.note "$tool" "$app"

    doc=$root/usr/share/doc/$package_name
    mkdir -p "$doc" "$root/usr/share/man/man1"

    # help2man finds the synopsis in "Usage:" and "or:" lines, one a line, and runs lines that follow
    # each other into one paragraph: a small wrapper hands it the tool's help with its usages joined
    # and marked so, and the examples apart.
    cat > "$work/kelmsfold-render" << WRAPPER
#!/bin/sh
${emulator:+$emulator }"$tool" "\$@" | awk '
    /^usage: / { usage = 1; line = "Usage: " substr(\$0, 8); next }
    usage && /^ +kelmsfold-render / { print line; sub(/^ +/, ""); line = "  or: " \$0; next }
    usage && /^ +[^ ]/ { sub(/^ +/, " "); line = line \$0; next }
    usage { print line; usage = 0 }
    /^examples:/ { examples = 1; print; next }
    examples && NF { print; print ""; next }
    { print }'
WRAPPER
    chmod 0755 "$work/kelmsfold-render"
    help2man --no-info --section=1 --version-string="$version" \
             --name="render audio through a VST3, LV2 or CLAP effect without a DAW" \
             --include=packaging/linux/kelmsfold-render.h2m \
             --output="$work/kelmsfold-render.1" "$work/kelmsfold-render"
    gzip -9n < "$work/kelmsfold-render.1" > "$root/usr/share/man/man1/kelmsfold-render.1.gz"
    gzip -9n < packaging/linux/kelmsfold-delays.1 > "$root/usr/share/man/man1/kelmsfold-delays.1.gz"

    first_year=$(git log --format=%cd --date=format:%Y | tail -n 1)
    last_year=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y)
    years=$first_year
    [ "$first_year" = "$last_year" ] || years=$first_year-$last_year

    fill() {
        sed -e "s|@VERSION@|$version|g" -e "s|@DEB_VERSION@|$deb_version|g" -e "s|@MAINTAINER@|$maintainer|g" \
            -e "s|@YEARS@|$years|g" -e "s|@DATE@|$(date -u -R -d "@$SOURCE_DATE_EPOCH")|g" \
            -e "s|@DEB_ARCH@|$deb_arch|g" -e "s|@ARCH_NAME@|$arch_name|g" "$@"
    }
    fill packaging/linux/copyright.in > "$doc/copyright"
    # The changelog from this revision's entry down: an earlier revision's has no later entries.
    fill packaging/linux/changelog.in | awk -v entry="$package_name ($deb_version)" 'index($0, entry) == 1 { keep = 1 } keep' |
        gzip -9n > "$doc/changelog.Debian.gz"

    # The user guide, made from the x86-64 build (its pictures and text are the same for every
    # architecture): one page and its pictures, with the package's documents.
    bash scripts/make-guide.sh "$guide_build_dir" "$work/guide"
    cp -R "$work/guide" "$doc/guide"

    # What the binaries need, from the libraries' own packages' records.
    mkdir -p "$root/DEBIAN"
    printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package_name" "$package_name" > "$work/debian/control"
    depends=$(cd "$work" && DEB_HOST_ARCH=$deb_arch dpkg-shlibdeps -O -e"${so#"$work"/}" -e"${lv2_so#"$work"/}" -e"${clap#"$work"/}" -e"${tool#"$work"/}" -e"${app#"$work"/}" |
        sed -n 's/^shlibs:Depends=//p')
    [ -n "$depends" ] || die "dpkg-shlibdeps found no dependencies"

    # JUCE opens the X libraries (libX11.so.6, libXext.so.6, ...) with dlopen when a window or the
    # display is first needed, so they are no NEEDED entries and dpkg-shlibdeps never sees them. The
    # binaries hold their names as strings: each such name that is not a NEEDED entry is looked up
    # in this architecture's library folders (the :arm64 ones of scripts/setup.sh --arm64 for the
    # arm64 files), and its package added.
    dlopened_sonames() {
        local needed
        needed=$(for binary in "$@"; do readelf -d -W "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; done | LC_ALL=C sort -u)
        strings -a "$@" | grep -E -x 'lib[A-Za-z0-9_+-]+(\.[A-Za-z0-9_+-]+)*\.so\.[0-9]+' | LC_ALL=C sort -u |
            LC_ALL=C comm -23 - <(echo "$needed")
    }
    soname_package() {
        local path package
        for path in "/usr/lib/$multiarch/$1" "/lib/$multiarch/$1" ""; do
            [ ! -e "$path" ] || break
        done
        [ -n "$path" ] || return 1
        for candidate in "$path" "$(realpath "$path")"; do
            package=$(dpkg -S "$candidate" 2> /dev/null | sed -n '1s/^\([^:,]*\)[:,].*/\1/p')
            [ -z "$package" ] || break
        done
        [ -n "$package" ] && echo "$package"
    }
    runtime_packages=()
    while IFS= read -r soname; do
        [ -n "$soname" ] || continue
        # The application opens JACK's library only to offer JACK (packaging/linux/control.in
        # recommends it).
        [ "$soname" != libjack.so.0 ] || continue
        package=$(soname_package "$soname") ||
            die "the binaries open $soname at run time, but no installed package here has it: install it, so that its package can be named in Depends"
        runtime_packages+=("$package")
    done < <(dlopened_sonames "$so" "$lv2_so" "$clap" "$tool" "$app")
    for package in $(printf '%s\n' "${runtime_packages[@]}" | LC_ALL=C sort -u); do
        depends_names "$depends" | grep -q -x -F "$package" || depends+=", $package"
    done

    # Plain files 0644, the programs and folders 0755 (the bundle's module is a shared object, which
    # Debian keeps unexecutable); every time stamp the commit's.
    normalise() {
        local top=$1
        shift
        find "$top" -type d -exec chmod 0755 {} +
        find "$top" -type f -exec chmod 0644 {} +
        chmod 0755 "$@"
        find "$top" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    }

    # Installed-Size in KiB as dpkg-gencontrol counts it: each file rounded up, one for each folder.
    installed_size=$(cd "$root" && find usr -type f -printf '%s\n' | awk '{ k += int(($1 + 1023) / 1024) } END { print k }')
    installed_size=$((installed_size + $(cd "$root" && find usr -type d | wc -l)))

    fill packaging/linux/control.in |
        sed -e "s|@INSTALLED_SIZE@|$installed_size|" -e "s|@DEPENDS@|$depends|" > "$root/DEBIAN/control"
    (cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
    normalise "$root" "$tool" "$app"

    mkdir -p "$dist_dir"
    # Each file is written under a temporary name and renamed, so an earlier one is never half replaced.
    dpkg-deb --root-owner-group --threads-max=1 -Zxz --build "$root" "$dist_dir/.$deb_file.partial" > /dev/null
    mv -f "$dist_dir/.$deb_file.partial" "$dist_dir/$deb_file"

    # The archive: the same files, in one folder, with the INSTALL text.
    top=$work/tar/$tarball_top
    mkdir -p "$top/presets"
    cp -R "$root/usr/lib/vst3/KelmsfoldDelays.vst3" "$root/usr/lib/lv2/KelmsfoldDelays.lv2" "$top/"
    cp "$clap" "$top/"
    cp "$presets_dir"/*.vstpreset "$top/presets/"
    cp "$tool" "$app" "$top/"
    cp "$desktop_entry" "$top/"
    mkdir -p "$top/icons"
    cp -R "$icons" "$top/icons/"
    cp -R "$work/guide" "$top/guide"
    cp "$gpl_text" "$top/COPYING"
    # The archive's binaries hold JUCE and the CLAP headers (and the start files of GCC and the C
    # library); every other library they use is the system's, linked at run time, and only named.
    third_party_notices --title "Third-party code in KelmsfoldDelays $version for Linux $arch_title" \
        --source-archive "$third_party_source_file" \
        --system-note "INSTALL names the packages they come in, with those of the libraries opened at run time." \
        > "$top/$linux_notices_name" || die "the third-party notices cannot be made"
    libraries=$(sed -e 's/ ([^)]*)//g' <<< "$depends" | fold -s -w 70 | sed -e 's/ *$//' -e '2,$s/^/  /')
    fill packaging/linux/INSTALL.in | LIBRARIES=$libraries awk '{ sub(/@LIBRARIES@/, ENVIRON["LIBRARIES"]) } 1' > "$top/INSTALL"
    normalise "$top" "$top/kelmsfold-render" "$top/kelmsfold-delays"

    tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
        -C "$work/tar" -cf - "$tarball_top" | gzip -9n > "$dist_dir/.$tarball_file.partial"
    mv -f "$dist_dir/.$tarball_file.partial" "$dist_dir/$tarball_file"
}
