#!/usr/bin/env bash
# Makes the Windows x64 release files from the cross build in build-win/ (scripts/build-windows.sh)
# and the factory presets of the Linux release build in build/ (a cross build cannot run the tool
# that makes them; the files are the same on every platform), in OUT_DIR (default dist/):
#
#   KelmsfoldDelays-<version>-windows-x64-setup.exe  installs the plug-in (VST3 and CLAP), its presets, the
#                                                    application KelmsfoldDelays.exe with a
#                                                    Start-menu shortcut and kelmsfold-render.exe
#                                                    for every user, with an uninstaller
#                                                    (packaging/windows/installer.nsi)
#   KelmsfoldDelays-<version>-windows-x64.zip        the same files in one folder, and a README.txt
#                                                    naming the folders to copy them into
#
# Both carry the licence's text (GPL-3.0-or-later: the GNU GPL version 3) as COPYING.txt, copied
# from Debian's /usr/share/common-licenses/GPL-3 with Windows line ends; the installer shows it
# as its licence page and installs it beside kelmsfold-render.exe. Beside it goes
# THIRD-PARTY-NOTICES.txt, the copyright lines and licences of every library the binaries are
# linked with (packaging/notices/notices.py finds them in the build's link commands), whose
# source is KelmsfoldDelays-<version>-third-party-source.tar (scripts/third-party-source.sh).
#
# Usage: scripts/package-windows.sh [OUT_DIR]
#
# Nothing is built: the builds are packaged as they are. The version is project(... VERSION) in
# CMakeLists.txt; the script stops when the Windows build's cache or the module's version record
# say otherwise.
#
# Reproducible: the same commit and builds give the same bytes. Every file is dated at the last
# commit (SOURCE_DATE_EPOCH), which the installer stores for each file and the zip for each entry;
# the zip's entries are sorted, carry no owner or extra times (zip -X), and its DOS times are
# written in UTC. makensis adds no time of its own: the setup program's header keeps the date of
# NSIS's prebuilt stub.
#
# KELMSFOLD_WINDOWS_BUILD_DIR and KELMSFOLD_BUILD_DIR change the two build folders.
# tests/windows/check_installer.py checks the result under Wine.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
source scripts/release-common.sh

die() {
    echo "package-windows: $*" >&2
    exit 1
}

case $# in
    0) out_dir=$dist_dir ;;
    1) out_dir=$(cd "$caller" && realpath -m "$1") ;;
    *)
        echo "usage: scripts/package-windows.sh [OUT_DIR]" >&2
        exit 2
        ;;
esac

# makensis and zip, and pefile to read the module's version record.
missing=()
for package in nsis zip python3-pefile; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2> /dev/null || true)
    [ "$status" = "installed" ] || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    [ "$(id -u)" -eq 0 ] ||
        die "missing packages; run as root: apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
    echo "package-windows: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi

win_bundle=$win_build_dir/KelmsfoldDelays_artefacts/Release/VST3/KelmsfoldDelays.vst3
win_module=$win_bundle/Contents/x86_64-win/KelmsfoldDelays.vst3
win_clap=$win_build_dir/KelmsfoldDelays_artefacts/Release/CLAP/KelmsfoldDelays.clap
win_tool=$win_build_dir/kelmsfold-render.exe
win_app=$win_build_dir/KelmsfoldDelays_artefacts/Release/Standalone/KelmsfoldDelays.exe

[ -f "$win_module" ] && [ -f "$win_clap" ] && [ -f "$win_tool" ] ||
    die "no Windows build in $win_build_dir (scripts/build-windows.sh makes it)"
[ -f "$win_app" ] ||
    die "no application in $win_build_dir (scripts/build-windows.sh builds it; an older build folder may have KELMSFOLD_BUILD_STANDALONE=OFF cached)"
[ -d "$build_presets" ] ||
    die "no factory presets in $build_presets (the Linux release build makes them: scripts/build.sh)"

# The build is packaged as it is; sources edited after it would not be in the files.
edited=$(find common engine processor editor formats tools -type f \( -newer "$win_module" -o -newer "$win_clap" \
                -o -newer "$win_tool" -o -newer "$win_app" \))
if [ -n "$edited" ]; then
    echo "package-windows: warning: changed after $win_build_dir was built (scripts/build-windows.sh brings it up to date):" >&2
    sed 's/^/  /' <<< "$edited" >&2
fi

# One version everywhere: CMakeLists.txt, the Windows build's cache and the module's version
# record, the one Windows shows in the file's properties and hosts in their plug-in lists.
cached=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win_build_dir/CMakeCache.txt" 2> /dev/null || true)
recorded=$(/usr/bin/python3 -c '
import sys, pefile
pe = pefile.PE(sys.argv[1], fast_load=True)
pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
fixed = pe.VS_FIXEDFILEINFO[0]
numbers = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
strings = {key.decode(): value.decode() for info in pe.FileInfo for entry in info
           for table in getattr(entry, "StringTable", []) for key, value in table.entries.items()}
print("%d.%d.%d.%d %s" % (numbers + (strings.get("FileVersion", "none"),)))
' "$win_module" 2> /dev/null || echo "unreadable")
[ "$cached" = "$version" ] && [ "$recorded" = "$version.0 $version" ] ||
    die "versions differ: CMakeLists.txt $version, $win_build_dir's cache ${cached:-none}, the module's" \
        "version record ${recorded}: reconfigure and build again"

# Exactly the factory presets presets/factory-presets.txt lists, each made by the Linux build.
preset_files=()
while IFS= read -r name; do
    [ -f "$build_presets/$name.vstpreset" ] || die "no $build_presets/$name.vstpreset: build the Linux release build again"
    preset_files+=("$build_presets/$name.vstpreset")
done < <(factory_preset_names)
[ ${#preset_files[@]} -gt 0 ] || die "presets/factory-presets.txt names no presets"

setup_file=$windows_setup_file
zip_file=$windows_zip_file
zip_top=${zip_file%.zip}

echo "package-windows: KelmsfoldDelays $version from $win_build_dir and $build_presets into $out_dir"

umask 022
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One staged folder is both the zip's contents and the installer's input, so the two hold the
# same bytes with the same dates.
top=$work/zip/$zip_top
mkdir -p "$top/presets"
cp -R "$win_bundle" "$top/"
cp "$win_clap" "$top/KelmsfoldDelays.clap"
cp "${preset_files[@]}" "$top/presets/"
cp "$win_tool" "$top/kelmsfold-render.exe"
cp "$win_app" "$top/KelmsfoldDelays.exe"
# The user guide, made from the Linux build (the same pages for every system).
bash scripts/make-guide.sh "$build_dir" "$build_dir/guide" > /dev/null
cp -R "$build_dir/guide" "$top/guide"
# Windows' own line ends, for Notepad and type.
sed -e "s|@VERSION@|$version|g" -e 's/$/\r/' packaging/windows/README.txt.in > "$top/README.txt"
[ -f "$gpl_text" ] || die "no $gpl_text (Debian's base-files has it): the licence's text goes into the files"
sed -e 's/$/\r/' "$gpl_text" > "$top/COPYING.txt"
# The notices of the libraries in the binaries, made from the Windows build's link commands.
third_party_notices --windows --title "Third-party code in KelmsfoldDelays $version for Windows x64" \
    --source-archive "$third_party_source_file" > "$work/notices" || die "the third-party notices cannot be made"
sed -e 's/$/\r/' "$work/notices" > "$top/$windows_notices_name"
find "$top" -type d -exec chmod 0755 {} +
find "$top" -type f -exec chmod 0644 {} +
chmod 0755 "$top/kelmsfold-render.exe" "$top/KelmsfoldDelays.exe" "$top/KelmsfoldDelays.clap"
find "$top" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

first_year=$(git log --format=%cd --date=format:%Y | tail -n 1)
last_year=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y)
years=$first_year
[ "$first_year" = "$last_year" ] || years=$first_year-$last_year

mkdir -p "$work/out"
makensis -V2 -DVERSION="$version" -DCOPYRIGHT_YEARS="$years" \
         -DBUNDLE="$top/KelmsfoldDelays.vst3" -DCLAP="$top/KelmsfoldDelays.clap" -DPRESETS="$top/presets" -DTOOL="$top/kelmsfold-render.exe" \
         -DAPP="$top/KelmsfoldDelays.exe" -DGUIDE="$top/guide" -DLICENSE="$top/COPYING.txt" \
         -DNOTICES="$top/$windows_notices_name" \
         -DOUTFILE="$work/out/$setup_file" "$PWD/packaging/windows/installer.nsi" > "$work/makensis.log" ||
    { cat "$work/makensis.log" >&2; die "makensis failed"; }
# -V2 prints warnings only: none are expected.
if [ -s "$work/makensis.log" ]; then
    cat "$work/makensis.log" >&2
    die "makensis warned"
fi

# DOS times in a zip are local times: UTC makes them the same everywhere.
(cd "$work/zip" && find "$zip_top" | LC_ALL=C sort | TZ=UTC zip -X -9 -q -@ "$work/out/$zip_file")

mkdir -p "$out_dir"
# Each file is written under a temporary name and renamed, so an earlier one is never half replaced.
for file in "$setup_file" "$zip_file"; do
    cp "$work/out/$file" "$out_dir/.$file.partial"
    mv -f "$out_dir/.$file.partial" "$out_dir/$file"
done

(cd "$out_dir" && ls -l "$setup_file" "$zip_file")
