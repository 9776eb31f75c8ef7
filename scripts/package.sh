#!/usr/bin/env bash
# Makes the Linux release files from the release build in build/ (scripts/build.sh builds it first
# if it is not there; nothing that is built is built again), in dist/:
#
#   kelmsfold-delays_<version>-3_amd64.deb      for Debian 12 or later: apt install ./<file>
#   KelmsfoldDelays-<version>-linux-x64.tar.gz  the VST3 and LV2 bundles, the CLAP module, the
#                                               presets, kelmsfold-render, the application kelmsfold-delays
#                                               with its menu entry and icons, and an INSTALL text
#                                               naming the folders to copy them into
#   KelmsfoldDelays-<version>-windows-x64-setup.exe and KelmsfoldDelays-<version>-windows-x64.zip
#                                               from the Windows build (scripts/package-windows.sh)
#   KelmsfoldDelays-<version>-source.tar.gz     the source of these binaries: the tree of the
#                                               last commit (git archive)
#   KelmsfoldDelays-<version>-third-party-source.tar
#                                               the Debian source packages of the third-party
#                                               code in them (scripts/third-party-source.sh)
#   SHA256SUMS                                  the six files' SHA-256 sums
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

# The company has no address for packages yet; .invalid is a domain reserved never to exist.
maintainer=${KELMSFOLD_MAINTAINER:-"Quillmere Audio <packages@quillmere-audio.invalid>"}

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

# Install rules changed since the build was configured are read again; that builds nothing.
if [ -n "$(find CMakeLists.txt cmake -newer "$build_dir/CMakeCache.txt" \( -name CMakeLists.txt -o -name '*.cmake' \))" ]; then
    cmake -S . -B "$build_dir" > /dev/null
fi

# The build is packaged as it is; sources edited after it would not be in the files.
build_module=$build_bundle/Contents/x86_64-linux/KelmsfoldDelays.so
edited=$(find common engine processor editor tools presets -type f \( -newer "$build_module" -o -newer "$build_tool" \))
if [ -n "$edited" ]; then
    echo "package: warning: changed after $build_dir was built (scripts/build.sh brings it up to date):" >&2
    sed 's/^/  /' <<< "$edited" >&2
fi

# One version everywhere: CMakeLists.txt, the build's cache, the tool and the plug-in it loads.
cached=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
reported=$("$build_tool" --plugin "$build_bundle" --version)
tool_version=$(sed -n '1s/^kelmsfold-render \([^ ]*\)$/\1/p' <<< "$reported")
plugin_version=$(sed -n '2s/^plug-in: KelmsfoldDelays \([^ ]*\) by .*/\1/p' <<< "$reported")
[ "$cached" = "$version" ] && [ "$tool_version" = "$version" ] && [ "$plugin_version" = "$version" ] ||
    die "versions differ: CMakeLists.txt $version, $build_dir's cache ${cached:-none}, kelmsfold-render" \
        "${tool_version:-none}, the plug-in ${plugin_version:-none}: reconfigure and build again"

echo "package: KelmsfoldDelays $version from $build_dir into $dist_dir"

umask 022
work=$(mktemp -d)
trap 'rm -rf "$work" "$dist_dir/.$deb_file.partial" "$dist_dir/.$tarball_file.partial" "$dist_dir/.$source_file.partial" "$dist_dir/.SHA256SUMS.partial"' EXIT

# dpkg-shlibdeps expects the tree in debian/<package>/ beside a debian/control.
root=$work/debian/$package_name
install_build "$root" --prefix /usr

so=$root/usr/lib/vst3/KelmsfoldDelays.vst3/Contents/x86_64-linux/KelmsfoldDelays.so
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
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$so" "$lv2_so" "$clap"
strip --remove-section=.comment --remove-section=.note "$tool" "$app"

doc=$root/usr/share/doc/$package_name
mkdir -p "$doc" "$root/usr/share/man/man1"

# help2man finds the synopsis in "Usage:" and "or:" lines, one a line, and runs lines that follow
# each other into one paragraph: a small wrapper hands it the tool's help with its usages joined
# and marked so, and the examples apart.
cat > "$work/kelmsfold-render" << WRAPPER
#!/bin/sh
"$tool" "\$@" | awk '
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
         --name="render audio through a VST3 effect without a DAW" \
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
        -e "s|@YEARS@|$years|g" -e "s|@DATE@|$(date -u -R -d "@$SOURCE_DATE_EPOCH")|g" "$@"
}
fill packaging/linux/copyright.in > "$doc/copyright"
# The changelog from this revision's entry down: an earlier revision's has no later entries.
fill packaging/linux/changelog.in | awk -v entry="$package_name ($deb_version)" 'index($0, entry) == 1 { keep = 1 } keep' |
    gzip -9n > "$doc/changelog.Debian.gz"

# The user guide, made from this build: one page and its pictures, with the package's documents.
bash scripts/make-guide.sh "$build_dir" "$work/guide"
cp -R "$work/guide" "$doc/guide"

# What the binaries need, from the libraries' own packages' records.
mkdir -p "$root/DEBIAN"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package_name" "$package_name" > "$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O -e"${so#"$work"/}" -e"${lv2_so#"$work"/}" -e"${clap#"$work"/}" -e"${tool#"$work"/}" -e"${app#"$work"/}" |
    sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || die "dpkg-shlibdeps found no dependencies"

# JUCE opens the X libraries (libX11.so.6, libXext.so.6, ...) with dlopen when a window or the
# display is first needed, so they are no NEEDED entries and dpkg-shlibdeps never sees them. The
# binaries hold their names as strings: each such name that is not a NEEDED entry is looked up
# as the loader finds it here (ldconfig's cache), and its package added.
dlopened_sonames() {
    local needed
    needed=$(for binary in "$@"; do readelf -d -W "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; done | LC_ALL=C sort -u)
    strings -a "$@" | grep -E -x 'lib[A-Za-z0-9_+-]+(\.[A-Za-z0-9_+-]+)*\.so\.[0-9]+' | LC_ALL=C sort -u |
        LC_ALL=C comm -23 - <(echo "$needed")
}
soname_package() {
    local path package
    path=$(ldconfig -p | awk -v name="$1" '$1 == name && /x86-64/ { print $NF; exit }')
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
# The archive's binaries hold JUCE (and the start files of GCC and the C library); every other
# library they use is the system's, linked at run time, and only named.
third_party_notices --title "Third-party code in KelmsfoldDelays $version for Linux x64" \
    --source-archive "$third_party_source_file" \
    --system-note "INSTALL names the packages they come in, with those of the libraries opened at run time." \
    > "$top/$linux_notices_name" || die "the third-party notices cannot be made"
libraries=$(sed -e 's/ ([^)]*)//g' <<< "$depends" | fold -s -w 70 | sed -e 's/ *$//' -e '2,$s/^/  /')
fill packaging/linux/INSTALL.in | LIBRARIES=$libraries awk '{ sub(/@LIBRARIES@/, ENVIRON["LIBRARIES"]) } 1' > "$top/INSTALL"
normalise "$top" "$top/kelmsfold-render" "$top/kelmsfold-delays"

tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
    -C "$work/tar" -cf - "$tarball_top" | gzip -9n > "$dist_dir/.$tarball_file.partial"
mv -f "$dist_dir/.$tarball_file.partial" "$dist_dir/$tarball_file"

# The Windows installer and zip (scripts/package-windows.sh), from the Windows build.
bash scripts/package-windows.sh "$dist_dir" > /dev/null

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

release_files=("$deb_file" "$tarball_file" "$windows_setup_file" "$windows_zip_file" "$source_file"
               "$third_party_source_file")
(cd "$dist_dir" && sha256sum "${release_files[@]}") > "$dist_dir/.SHA256SUMS.partial"
mv -f "$dist_dir/.SHA256SUMS.partial" "$dist_dir/SHA256SUMS"

(cd "$dist_dir" && ls -l "${release_files[@]}" SHA256SUMS)
echo "package: Depends: $depends"
