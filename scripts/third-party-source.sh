#!/usr/bin/env bash
# Writes KelmsfoldDelays-<version>-third-party-source.tar into OUT_DIR (default dist/): the
# corresponding source of the third-party code in the release's binaries, as Debian publishes it,
# for the GPL-3 (JUCE) and the LGPL-2.1 (libsndfile, mpg123, LAME) and so that the source of every
# statically linked library and of the CLAP headers travels with it. It holds, in one folder, a README and the Debian source
# package (the .dsc and the files it lists, as apt fetched and checked them) of JUCE and of every
# library packaging/notices/notices.py finds linked into a Windows binary or compiled into any
# binary; scripts/windows-deps.sh has fetched most of them into its src/ folder already, and what
# is missing there is fetched into it the same way (scripts/debian-sources.sh).
#
# Usage: scripts/third-party-source.sh [OUT_DIR]
#
# Reproducible: the same builds give the same bytes (entries sorted, owned by root, 0644, dated at
# the last commit).
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
source scripts/release-common.sh
source scripts/debian-sources.sh

die() {
    echo "third-party-source: $*" >&2
    exit 1
}

out_dir=$dist_dir
[ $# -eq 0 ] || out_dir=$(cd "$caller" && realpath -m "$1")
src=$win_deps_dir/src
[ -d "$src" ] || die "no $src: scripts/windows-deps.sh (scripts/build-windows.sh runs it) fetches the sources there"

# "<package> <version> source|- <binaries>" for the Windows binaries and the Linux ones.
listing=$( (third_party_notices --windows --sources && third_party_notices --sources) | LC_ALL=C sort -u) ||
    die "the notices cannot be made (see above)"
wanted=$(awk '$3 == "source" { print $1, $2 }' <<< "$listing" | LC_ALL=C sort -u)
[ -n "$wanted" ] || die "no library found linked: nothing to put into the archive"

configured=
unsigned=()
while read -r package package_version; do
    dsc=${package}_${package_version#*:}.dsc
    if [ ! -f "$src/$dsc" ] || [ -n "$(cd "$src" && debian_source_missing_files "$dsc")" ]; then
        if [ -z "$configured" ]; then
            debian_sources_configure "$win_deps_dir"
            debian_sources_update
            configured=1
        fi
        echo "third-party-source: fetching $package $package_version"
        (cd "$src" && debian_source_download "$package" "$package_version" 2> /dev/null) ||
            die "the source of $package $package_version cannot be fetched"
    fi
    missing=$(cd "$src" && debian_source_missing_files "$dsc")
    # Only an upstream author's signature may be missing (debian_source_download says when).
    ! grep -q -v -e '\.asc$' -e '^$' <<< "$missing" || die "$dsc lists files that are not there: $missing"
    [ -z "$missing" ] || unsigned+=("$dsc: $missing")
done <<< "$wanted"

umask 022
work=$(mktemp -d)
trap 'rm -rf "$work" "$out_dir/.$third_party_source_file.partial"' EXIT
top=$work/$third_party_source_top
mkdir -p "$top"
while read -r package package_version; do
    dsc=${package}_${package_version#*:}.dsc
    cp "$src/$dsc" "$top/"
    (cd "$src" && sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* //p' "$dsc") | while read -r file; do
        [ ! -f "$src/$file" ] || cp "$src/$file" "$top/"
    done
done <<< "$wanted"

{
    cat << README
The source of the third-party code in KelmsfoldDelays $version
=================================================$(sed 's/./=/g' <<< "$version")

The Debian source packages of the libraries the release's binaries contain, as Debian 12
publishes them: each a .dsc and the files it lists. Unpack one with dpkg-source (Debian's
dpkg-dev):

    dpkg-source -x juce_7.0.5+ds-1.dsc

Each binary's THIRD-PARTY-NOTICES(.txt) names the libraries it holds, with their copyright
lines and licences. KelmsfoldDelays' own source is KelmsfoldDelays-$version-source.tar.gz.

Which binary uses which (Windows: kelmsfold-render.exe, KelmsfoldDelays.exe and the
KelmsfoldDelays.vst3 module; Linux: kelmsfold-render, kelmsfold-delays, the VST3 and LV2
bundles and the CLAP module KelmsfoldDelays.clap):

README
    # A library in both builds' lists (JUCE) once, with the binaries of both.
    awk '$3 == "source" { key = $1 " " $2; if (!(key in seen)) order[++count] = key; n = split($4, names, ","); for (j = 1; j <= n; j++) if (!index("," seen[key] ",", "," names[j] ",")) seen[key] = seen[key] (seen[key] ? "," : "") names[j] }
         END { for (i = 1; i <= count; i++) printf "  %s\n      %s\n", order[i], seen[order[i]] }' <<< "$listing" |
        sed 's/,/, /g'
    cat << README

How they are built: JUCE's modules are compiled into every binary as the juce source package
has them in modules/ (Debian's juce-modules-source installs that folder as
/usr/share/juce/modules), and the CLAP plug-in is compiled with the CLAP headers of
dpf-plugins' distrho/src/clap folder (Debian's dpf-source installs it as
/usr/share/dpf/distrho/src/clap); the build is KelmsfoldDelays' CMake build (scripts/build.sh, and
scripts/build-windows.sh for Windows). For Windows, scripts/windows-deps.sh in KelmsfoldDelays'
source builds libpng, libjpeg-turbo, libsoxr, libogg, libvorbis, FLAC, Opus, mpg123, LAME and
libsndfile from these packages as static MinGW-w64 libraries, with the options it shows;
libz-mingw-w64 and mingw-w64 (the MinGW-w64 C runtime, winpthreads and the Windows import
libraries) are Debian's own builds of these packages (libz-mingw-w64-dev, mingw-w64-x86-64-dev),
and every Windows binary is linked statically with them and with the cross compiler's runtime
libraries (g++-mingw-w64-x86-64-posix).

Not here:
README
    awk '$3 == "-" { print $1, $2 }' <<< "$listing" | while read -r package package_version; do
        reason=$(/usr/bin/python3 -c 'import sys; sys.path.insert(0, "packaging/notices")
import notices; print(notices.NO_SOURCE_OFFER[sys.argv[1]])' "$package")
        echo "  $package $package_version: $reason." | fold -s -w 96 | sed -e 's/ *$//' -e '2,$s/^/    /'
    done
    for line in "${unsigned[@]}"; do
        echo "  ${line#*: }, which ${line%%: *} lists: the upstream author's signature of the tarball, which the" \
             "mirror this archive was made from does not carry (apt checked every file here against Debian's" \
             "signed index). Unpack that package with dpkg-source --no-check -x." | fold -s -w 96 |
            sed -e 's/ *$//' -e '2,$s/^/    /'
    done
} > "$top/README"

find "$top" -type f -exec chmod 0644 {} +
chmod 0755 "$top"
mkdir -p "$out_dir"
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
    -C "$work" -cf "$out_dir/.$third_party_source_file.partial" "$third_party_source_top"
mv -f "$out_dir/.$third_party_source_file.partial" "$out_dir/$third_party_source_file"
(cd "$out_dir" && ls -l "$third_party_source_file")
