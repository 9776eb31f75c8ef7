#!/usr/bin/env bash
# Checks the Linux release files that scripts/package.sh wrote into dist/ against the release build
# in build/ they were made from, the way a user meets them:
#
#   install     `cmake --install build --prefix P` fills P/lib/vst3, P/lib/lv2, P/bin (the tool
#               and the application), P/share/vst3/presets/Quillmere Audio/KelmsfoldDelays/,
#               P/share/applications and P/share/icons/hicolor, and
#               `--component per-user` fills ~/.vst3 and ~/.lv2 of the HOME it runs with;
#   .deb        exactly the expected files, owned by root, folders and the tool 0755, the rest
#               0644, every one dated at the commit; its version; the application's menu entry
#               (desktop-file-validate, its category, program and icon) and its icon at each size;
#               Depends as dpkg-shlibdeps works
#               it out from the packaged binaries, and the package of every library the binaries
#               name for dlopen (lib*.so.N strings, mapped with dpkg -S), with a check of that
#               check on a Depends doctored to lack one, and JACK's library in Recommends (the
#               application opens it only to offer JACK) and not in Depends; the copyright file in the
#               machine-readable format (tests/packaging/check_copyright.py) with Files: * under
#               GPL-3+; the binaries stripped; lintian: no error, and no warning but those kept
#               below, and no tag at all about the copyright; unpacked (dpkg-deb -x), its kelmsfold-render renders
#               through its own bundle and presets the same bytes as the build's tool through the
#               build's; its man pages render without a complaint from man;
#   .tar.gz     exactly the expected files, as for the .deb; COPYING is Debian's GPL-3 text (and
#               the zip's COPYING.txt too, line ends aside); the commands in its INSTALL text, run
#               for a throw-away home and root, put the files where INSTALL says they go, and the
#               plug-in renders from there the same bytes; so does INSTALL's example;
#   source      the source archive holds exactly the files git tracks in the commit it names;
#   SHA256SUMS  names the five release files (the Windows ones are checked under Wine by
#               tests/windows/check_installer.py), and sha256sum -c agrees;
#   again       a second scripts/package.sh run writes the same bytes.
#
# With --install, as root on a machine that may be changed (CI's): apt-get installs the .deb, the
# installed tool loads /usr/lib/vst3/KelmsfoldDelays.vst3 and renders the same bytes, lilv finds
# /usr/lib/lv2/KelmsfoldDelays.lv2 in its own folders, man finds the page, and apt-get remove
# leaves nothing of the package behind. A kelmsfold-delays that is already installed is left
# alone (the step is skipped).
#
# lintian warnings kept, and why:
#   initial-upload-closes-no-bugs  the first changelog entry closes no "intent to package" bug,
#                                  which only packages uploaded to Debian's own archive have.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/release-common.sh

kept_lintian_warnings=(initial-upload-closes-no-bugs)

with_install=false
case "${1:-}" in
    "") ;;
    --install) with_install=true ;;
    *)
        echo "usage: scripts/check-packages.sh [--install]" >&2
        exit 2
        ;;
esac

bash scripts/setup.sh --package

deb=$dist_dir/$deb_file
tarball=$dist_dir/$tarball_file
for file in "$deb" "$tarball" "$dist_dir/SHA256SUMS"; do
    if [ ! -f "$file" ]; then
        echo "check-packages: no $file: run scripts/package.sh first" >&2
        exit 1
    fi
done

failures=0
ok() { echo "  ok: $*"; }
fail() {
    echo "  FAIL: $*"
    failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# dpkg-deb and tar print times in the local zone.
export TZ=UTC
commit_time=$(date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M')

# The renders compared: a name, a factory preset to restore (or none) and the other options, where
# @TAKE@ is a 48 kHz recording of the demo phrase. The presets prove the packaged preset files; the
# take resampled to 44.1 kHz and dithered to 16 bits goes through libsoxr and the dither.
render_cases=(
    "the demo||--demo"
    "the demo with Swellrow Slow Tide|Swellrow Slow Tide|--demo"
    "a take resampled to 44.1 kHz with Glimmet Three Lights in 16 bits|Glimmet Three Lights|--input @TAKE@ --sample-rate 44100 --bits 16"
)

# render_all TOOL BUNDLE PRESETS_FOLDER OUT_FOLDER: every case, into OUT_FOLDER/<n>.wav.
render_all() {
    local tool=$1 bundle=$2 presets=$3 out=$4 case_line name preset extra i=0
    local -a arguments more
    mkdir -p "$out"
    for case_line in "${render_cases[@]}"; do
        IFS='|' read -r name preset extra <<< "$case_line"
        arguments=(--plugin "$bundle" --output "$out/$i.wav")
        [ -z "$preset" ] || arguments+=(--preset "$presets/$preset.vstpreset")
        read -ra more <<< "${extra//@TAKE@/$work/take.wav}"
        if ! "$tool" "${arguments[@]}" "${more[@]}" > "$out/$i.log" 2>&1; then
            echo "    $tool failed to render $name:" && sed 's/^/      /' "$out/$i.log"
            return 1
        fi
        i=$((i + 1))
    done
}

# same_renders WHAT OUT_FOLDER: OUT_FOLDER's renders against the build's, byte for byte.
same_renders() {
    local what=$1 out=$2 case_line i=0
    local -a differing=()
    for case_line in "${render_cases[@]}"; do
        cmp -s "$work/reference/$i.wav" "$out/$i.wav" || differing+=("${case_line%%|*}")
        i=$((i + 1))
    done
    if [ ${#differing[@]} -eq 0 ]; then
        ok "$what renders the same bytes as the build (${#render_cases[@]} cases)"
    else
        fail "$what renders other bytes than the build: ${differing[*]}"
    fi
}

# finds_own_bundle WHAT TOOL BUNDLE: without --plugin the tool loads the bundle installed with it.
finds_own_bundle() {
    local line
    line=$( ("$2" --version 2> /dev/null || true) | sed -n 2p)
    if [ "$line" = "plug-in: KelmsfoldDelays $version by Quillmere Audio ($3)" ]; then
        ok "$1: without --plugin, kelmsfold-render loads $3"
    else
        fail "$1: without --plugin, kelmsfold-render reports '$line', not $3"
    fi
}

# render_and_compare WHAT TOOL BUNDLE PRESETS_FOLDER
render_and_compare() {
    local out=$work/renders/${1//[^A-Za-z0-9]/_}
    if render_all "$2" "$3" "$4" "$out"; then
        same_renders "$1" "$out"
    else
        fail "$1 does not render"
    fi
}

# Paths, one a line, with every folder above them as "folder/", sorted (a tarball's top folder has
# no "./" before it, a .deb's entries have).
with_folders() {
    awk '{ print; path = $0
           while (sub(/\/[^\/]*$/, "", path)) { if (path == ".") { print "./"; break } print path "/" } }' |
        LC_ALL=C sort -u
}

# The listing that dpkg-deb --contents or tar -tv should print, as "path | mode owner date":
# expected_listing OWNER EXECUTABLE... < paths
expected_listing() {
    local owner=$1 path mode
    shift
    while IFS= read -r path; do
        case $path in
            */) mode=drwxr-xr-x ;;
            *) mode=-rw-r--r-- ;;
        esac
        [[ " $* " != *" $path "* ]] || mode=-rwxr-xr-x
        echo "$path | $mode $owner $commit_time"
    done | LC_ALL=C sort
}

# dpkg-deb --contents or tar -tv output in the same form.
actual_listing() {
    sed -E 's/^([^ ]+) ([^ ]+) +[0-9]+ ([^ ]+ [^ ]+) (.*)$/\4 | \1 \2 \3/' | LC_ALL=C sort
}

# compare_listing WHAT EXPECTED ACTUAL
compare_listing() {
    if [ "$2" = "$3" ]; then
        ok "$1: the $(wc -l <<< "$2") expected entries, with their owners, modes and the commit's date"
    else
        fail "$1 differs from what is expected (< expected, > found):"
        diff <(echo "$2") <(echo "$3") | grep '^[<>]' | sed 's/^/      /' || true
    fi
}

# compare_tree WHAT FOLDER FILES: FOLDER holds exactly FILES (paths relative to it, one a line).
compare_tree() {
    local what=$1 folder=$2 expected found
    expected=$(LC_ALL=C sort <<< "$3")
    found=$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    if [ "$expected" = "$found" ]; then
        ok "$what: the $(wc -l <<< "$expected") expected files"
    else
        fail "$what differs from what is expected (< expected, > found):"
        diff <(echo "$expected") <(echo "$found") | grep '^[<>]' | sed 's/^/      /' || true
    fi
}

bundle_files() { (cd "$1" && find . -type f | sed 's|^\./||'); }

# app_files BIN_FOLDER SHARE_FOLDER: the application, its menu entry and its icons, one a line.
app_files() {
    echo "$1/kelmsfold-delays"
    echo "$2/applications/kelmsfold-delays.desktop"
    echo "$2/icons/hicolor/scalable/apps/kelmsfold-delays.svg"
    local size
    for size in "${app_icon_sizes[@]}"; do
        echo "$2/icons/hicolor/${size}x$size/apps/kelmsfold-delays.png"
    done
}

# installed_files BUNDLE_FOLDER PRESETS_FOLDER LV2_BUNDLE_FOLDER [TOOL]: the files an install puts
# down, one a line.
installed_files() {
    bundle_files "$build_bundle" | sed "s|^|$1/|"
    factory_preset_names | sed "s|^\(.*\)\$|$2/\1.vstpreset|"
    bundle_files "$build_lv2_bundle" | sed "s|^|$3/|"
    [ -z "${4:-}" ] || echo "$4"
}

echo "== The build's renders"
if ! "$build_tool" --plugin "$build_bundle" --demo --set mix=0 --output "$work/take.wav" > /dev/null 2>&1 ||
    ! render_all "$build_tool" "$build_bundle" "$build_presets" "$work/reference"; then
    echo "check-packages: the build in $build_dir does not render; nothing to compare with" >&2
    exit 1
fi
# Renders that came out alike would not show whether the presets were read.
if cmp -s "$work/reference/0.wav" "$work/reference/1.wav"; then
    fail "the build renders the demo alike with and without a preset"
elif ! grep -q "resampling the input from 48000 Hz to 44100 Hz" "$work/reference/2.log"; then
    fail "the build does not resample in the case meant to"
else
    ok "the build renders the ${#render_cases[@]} cases: the preset changes the demo, the take is resampled"
fi

# The guide as scripts/package.sh makes it from the build: both packages must hold these bytes.
if bash scripts/make-guide.sh "$build_dir" "$work/guide" > "$work/guide.log" 2>&1; then
    guide_files=$(cd "$work/guide" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
else
    fail "scripts/make-guide.sh fails:" && sed 's/^/      /' "$work/guide.log"
    guide_files=""
fi

# same_guide WHAT FOLDER: FOLDER holds the guide the build makes, byte for byte.
same_guide() {
    if [ -n "$guide_files" ] && diff -r "$work/guide" "$2" > /dev/null 2>&1; then
        ok "$1: the build's guide ($(wc -l <<< "$guide_files") files)"
    else
        fail "$1: the guide in $2 is not the one the build makes"
    fi
}

echo "== cmake --install"
if install_build "" --prefix "$work/prefix"; then
    compare_tree "--prefix $work/prefix" "$work/prefix" \
        "$(installed_files lib/vst3/KelmsfoldDelays.vst3 "share/vst3/presets/$preset_subdir" lib/lv2/KelmsfoldDelays.lv2 \
            bin/kelmsfold-render && app_files bin share)"
else
    fail "cmake --install --prefix fails"
fi

mkdir -p "$work/user-home"
if HOME=$work/user-home install_build "" --component per-user; then
    compare_tree "--component per-user into HOME" "$work/user-home" \
        "$(installed_files .vst3/KelmsfoldDelays.vst3 ".vst3/presets/$preset_subdir" .lv2/KelmsfoldDelays.lv2)"
else
    fail "cmake --install --component per-user fails"
fi

echo "== $deb_file"
deb_paths=$({
    installed_files ./usr/lib/vst3/KelmsfoldDelays.vst3 "./usr/share/vst3/presets/$preset_subdir" \
        ./usr/lib/lv2/KelmsfoldDelays.lv2 ./usr/bin/kelmsfold-render
    app_files ./usr/bin ./usr/share
    echo ./usr/share/doc/$package_name/changelog.Debian.gz
    echo ./usr/share/doc/$package_name/copyright
    echo ./usr/share/man/man1/kelmsfold-render.1.gz
    echo ./usr/share/man/man1/kelmsfold-delays.1.gz
    [ -z "$guide_files" ] || sed "s|^|./usr/share/doc/$package_name/guide/|" <<< "$guide_files"
} | with_folders)
compare_listing "dpkg-deb --contents" \
    "$(expected_listing root/root ./usr/bin/kelmsfold-render ./usr/bin/kelmsfold-delays <<< "$deb_paths")" \
    "$(dpkg-deb --contents "$deb" | actual_listing)"

for field in Package:$package_name Version:$deb_version Architecture:amd64; do
    value=$(dpkg-deb --field "$deb" "${field%%:*}")
    [ "$value" = "${field#*:}" ] && ok "${field%%:*}: $value" || fail "${field%%:*} is '$value', not '${field#*:}'"
done

# Unpacked where dpkg-shlibdeps expects a package's tree.
unpacked=$work/shlibs/debian/$package_name
mkdir -p "$unpacked"
dpkg-deb -x "$deb" "$unpacked"
packaged_so=usr/lib/vst3/KelmsfoldDelays.vst3/Contents/x86_64-linux/KelmsfoldDelays.so
packaged_lv2_so=usr/lib/lv2/KelmsfoldDelays.lv2/libKelmsfoldDelays.so
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package_name" "$package_name" > "$work/shlibs/debian/control"
worked_out=$(cd "$work/shlibs" &&
    dpkg-shlibdeps -O -e"debian/$package_name/$packaged_so" -e"debian/$package_name/$packaged_lv2_so" \
        -e"debian/$package_name/usr/bin/kelmsfold-render" -e"debian/$package_name/usr/bin/kelmsfold-delays" 2> /dev/null |
    sed -n 's/^shlibs:Depends=//p')
depends=$(dpkg-deb --field "$deb" Depends)
if [ -n "$worked_out" ] && { [ "$depends" = "$worked_out" ] || [[ $depends == "$worked_out, "* ]]; }; then
    ok "Depends starts with what dpkg-shlibdeps finds: $worked_out"
else
    fail "Depends is '$depends'; dpkg-shlibdeps finds '$worked_out'"
fi

# The libraries the binaries load, linked or opened at run time: JUCE opens libX11.so.6 and the
# other X libraries with dlopen, which dpkg-shlibdeps cannot see, by names the binaries hold as
# strings. Every lib*.so.N in the packaged binaries, each mapped to the package that holds it for
# this architecture, must be in Depends.
named_libraries() {
    grep -a -o -h -E 'lib[A-Za-z0-9_+-]+(\.[A-Za-z0-9_+-]+)*\.so\.[0-9]+' "$@" | LC_ALL=C sort -u
}
library_package() {
    dpkg -S "*/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/$1" 2> /dev/null | grep -v '^diversion' |
        sed -n '1s/^\([^:,]*\)[:,].*/\1/p'
}
# missing_from_depends DEPENDS PACKAGE...: the packages that DEPENDS does not name, one a line.
missing_from_depends() {
    local names package
    names=$(depends_names "$1")
    shift
    for package in "$@"; do
        grep -q -x -F "$package" <<< "$names" || echo "$package"
    done
}
named=$(named_libraries "$unpacked/$packaged_so" "$unpacked/$packaged_lv2_so" "$unpacked/usr/bin/kelmsfold-render" \
    "$unpacked/usr/bin/kelmsfold-delays")
# The application opens JACK's library only to offer JACK, and runs on ALSA without it.
recommended_sonames=(libjack.so.0)
runtime_packages=()
recommended_packages=()
unmapped=()
while IFS= read -r soname; do
    [ -n "$soname" ] || continue
    package=$(library_package "$soname")
    if [ -n "$package" ] && [[ " ${recommended_sonames[*]} " == *" $soname "* ]]; then
        recommended_packages+=("$package")
    elif [ -n "$package" ]; then
        runtime_packages+=("$package")
    else
        unmapped+=("$soname")
    fi
done <<< "$named"
mapfile -t runtime_packages < <(printf '%s\n' "${runtime_packages[@]}" | sed '/^$/d' | LC_ALL=C sort -u)
missing=$(missing_from_depends "$depends" "${runtime_packages[@]}")
if ! grep -q -x -F libX11.so.6 <<< "$named"; then
    # JUCE's X11 code opens it in every build with an editor: not finding it means the search is broken.
    fail "the packaged binaries name no libX11.so.6 (found: $(tr '\n' ' ' <<< "$named"))"
elif [ ${#unmapped[@]} -gt 0 ]; then
    fail "no package here holds ${unmapped[*]}, which the packaged binaries name"
elif [ -n "$missing" ]; then
    fail "Depends lacks $(tr '\n' ' ' <<< "$missing")(the packages of libraries the binaries load)"
else
    ok "Depends names the packages of the $(wc -l <<< "$named") libraries the binaries name: ${runtime_packages[*]}"
fi
recommends=$(dpkg-deb --field "$deb" Recommends)
if [ ${#recommended_packages[@]} -eq 0 ]; then
    fail "the application names no ${recommended_sonames[*]}: JUCE's JACK support is not in it"
elif [ -n "$(missing_from_depends "$recommends" "${recommended_packages[@]}")" ]; then
    fail "Recommends ('$recommends') lacks ${recommended_packages[*]}, the package of ${recommended_sonames[*]}"
elif [ "$(missing_from_depends "$depends" "${recommended_packages[@]}")" != "$(printf '%s\n' "${recommended_packages[@]}")" ]; then
    fail "Depends names ${recommended_packages[*]}: the application runs without JACK"
else
    ok "Recommends: $recommends (${recommended_sonames[*]}, opened only to offer JACK), not in Depends"
fi

# The check of that check: Depends doctored to lack one of the packages that only the run-time
# search finds (each in turn), or to write it with a version and an architecture.
self_test_problems=()
dlopen_only=$(missing_from_depends "$worked_out" "${runtime_packages[@]}")
[ -n "$dlopen_only" ] || self_test_problems+=("no package is found beyond dpkg-shlibdeps' ones")
while IFS= read -r package; do
    [ -n "$package" ] || continue
    without=$(depends_names "$depends" | grep -v -x -F "$package" | paste -s -d , | sed 's/,/, /g')
    qualified=$(sed "s/\(^\|, \)$package\(,\|\$\)/\1$package:amd64 (>= 1.0)\2/" <<< "$depends")
    for case_line in "without $package|$without|$package" "$package:amd64 (>= 1.0)|$qualified|"; do
        IFS='|' read -r label doctored expected <<< "$case_line"
        found=$(missing_from_depends "$doctored" "${runtime_packages[@]}")
        [ "$found" = "$expected" ] || self_test_problems+=("Depends with $label: reported '$found', not '$expected'")
    done
done <<< "$dlopen_only"
if [ ${#self_test_problems[@]} -eq 0 ]; then
    ok "the Depends check reports each of $(tr '\n' ' ' <<< "$dlopen_only")when it is left out, and none written with a version"
else
    fail "the Depends check is wrong:" && printf '      %s\n' "${self_test_problems[@]}"
fi

copyright_file=$unpacked/usr/share/doc/$package_name/copyright
if problems=$(/usr/bin/python3 tests/packaging/check_copyright.py --files-star GPL-3+ "$copyright_file" 2>&1); then
    ok "the copyright file is machine-readable, Files: * under GPL-3+, pointing to /usr/share/common-licenses/GPL-3"
else
    fail "the copyright file:" && sed 's/^/      /' <<< "$problems"
fi
if problems=$(/usr/bin/python3 tests/packaging/check_copyright.py --self-test "$copyright_file" 2>&1); then
    ok "the copyright check catches each doctored copy of the file"
else
    fail "the copyright check:" && sed 's/^/      /' <<< "$problems"
fi

for binary in usr/bin/kelmsfold-render usr/bin/kelmsfold-delays "$packaged_so" "$packaged_lv2_so"; do
    if readelf -S -W "$unpacked/$binary" | grep -q ' \.symtab '; then
        fail "$binary keeps its symbol table (not stripped)"
    else
        ok "$binary is stripped"
    fi
done

lintian_status=0
lintian_report=$(lintian "$deb" 2> /dev/null) || lintian_status=$?
errors=$(grep '^E: ' <<< "$lintian_report" || true)
unexpected=$(grep '^W: ' <<< "$lintian_report" | grep -v -F "${kept_lintian_warnings[@]/#/-e}" || true)
# Exit code 2 reports tags at or above --fail-on (errors), which the report shows; 1 is lintian failing.
if [ "$lintian_status" -eq 1 ] || [ "$lintian_status" -gt 2 ]; then
    fail "lintian did not run (exit code $lintian_status)"
elif [ -n "$errors$unexpected" ]; then
    fail "lintian:" && sed 's/^/      /' <<< "$errors$unexpected"
else
    ok "lintian: no errors; warnings: $(grep -c '^W: ' <<< "$lintian_report" || true) (kept: ${kept_lintian_warnings[*]})"
fi
# Not even an informational or pedantic tag about the copyright file.
copyright_tags=$(lintian --display-info --pedantic "$deb" 2> /dev/null | grep -E '^[EWIP]: [^ ]+: [^ ]*(copyright|dep5|licen[cs]e)' || true)
if [ -z "$copyright_tags" ]; then
    ok "lintian --display-info --pedantic: no tag about the copyright or the licence"
else
    fail "lintian tags the copyright:" && sed 's/^/      /' <<< "$copyright_tags"
fi

render_and_compare "the unpacked .deb" "$unpacked/usr/bin/kelmsfold-render" \
    "$unpacked/usr/lib/vst3/KelmsfoldDelays.vst3" "$unpacked/usr/share/vst3/presets/$preset_subdir"
finds_own_bundle "the unpacked .deb" "$unpacked/usr/bin/kelmsfold-render" "$unpacked/usr/lib/vst3/KelmsfoldDelays.vst3"
same_guide "the unpacked .deb" "$unpacked/usr/share/doc/$package_name/guide"

man_page=$unpacked/usr/share/man/man1/kelmsfold-render.1.gz
if ! page=$(MANWIDTH=100 man --warnings -l "$man_page" 2> "$work/man.err"); then
    fail "man -l fails on the man page:" && sed 's/^/      /' "$work/man.err"
elif [ -s "$work/man.err" ]; then
    fail "man complains about the man page:" && sed 's/^/      /' "$work/man.err"
else
    missing=()
    for text in "kelmsfold-render - render audio through a VST3 effect without a DAW" SYNOPSIS \
        "kelmsfold-render [--plugin BUNDLE] --version" "--save-preset OUT.vstpreset" \
        /usr/lib/vst3/KelmsfoldDelays.vst3 "kelmsfold-render $version" GPL-3.0-or-later; do
        grep -q -F -e "$text" <<< "$page" || missing+=("'$text'")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        ok "man -l renders the man page ($(wc -l <<< "$page") lines: name, synopsis, options, files, version, licence)"
    else
        fail "the rendered man page lacks ${missing[*]}"
    fi
fi

app_page=$(MANWIDTH=100 man --warnings -l "$unpacked/usr/share/man/man1/kelmsfold-delays.1.gz" 2> "$work/man.err") || true
# man justifies the lines, widening the spaces between words.
if [ -s "$work/man.err" ] || ! tr -s ' ' <<< "$app_page" | grep -q -F "kelmsfold-delays - play an instrument"; then
    fail "the application's man page does not render cleanly or lacks its name:" && sed 's/^/      /' "$work/man.err"
else
    ok "man -l renders the application's man page ($(wc -l <<< "$app_page") lines)"
fi

# check_menu_entry WHAT DESKTOP_FILE ICON_FOLDER: the entry is valid, in the audio menus, runs the
# application by name and names the icon installed at every size.
check_menu_entry() {
    local what=$1 entry=$2 icons=$3 problems=() size dimensions
    if [ ! -f "$entry" ]; then
        fail "$what: no menu entry $entry"
        return
    fi
    desktop-file-validate "$entry" > "$work/desktop.log" 2>&1 || problems+=("desktop-file-validate: $(tr '\n' ' ' < "$work/desktop.log")")
    grep -q -x 'Categories=AudioVideo;Audio;' "$entry" || problems+=("not in Categories=AudioVideo;Audio;")
    grep -q -x 'Exec=kelmsfold-delays' "$entry" || problems+=("does not run kelmsfold-delays")
    grep -q -x 'Icon=kelmsfold-delays' "$entry" || problems+=("does not name the icon kelmsfold-delays")
    [ -f "$icons/scalable/apps/kelmsfold-delays.svg" ] || problems+=("no scalable icon")
    for size in "${app_icon_sizes[@]}"; do
        dimensions=$(/usr/bin/python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read(24)
print("%dx%d" % struct.unpack(">II", data[16:24]) if data[:8] == b"\x89PNG\r\n\x1a\n" else "none")' \
            "$icons/${size}x$size/apps/kelmsfold-delays.png" 2> /dev/null || echo none)
        [ "$dimensions" = "${size}x$size" ] || problems+=("the ${size}x$size icon is $dimensions")
    done
    if [ ${#problems[@]} -eq 0 ]; then
        ok "$what: the menu entry is valid (AudioVideo;Audio;), its icon scalable and at ${app_icon_sizes[*]} pixels"
    else
        fail "$what: the menu entry or the icon:" && printf '      %s\n' "${problems[@]}"
    fi
}
check_menu_entry "the .deb" "$unpacked/usr/share/applications/kelmsfold-delays.desktop" "$unpacked/usr/share/icons/hicolor"

echo "== $tarball_file"
tar_paths=$({
    installed_files "$tarball_top/KelmsfoldDelays.vst3" "$tarball_top/presets" "$tarball_top/KelmsfoldDelays.lv2" \
        "$tarball_top/kelmsfold-render"
    echo "$tarball_top/kelmsfold-delays"
    echo "$tarball_top/kelmsfold-delays.desktop"
    app_files "$tarball_top" "$tarball_top" | grep '/icons/'
    echo "$tarball_top/INSTALL"
    echo "$tarball_top/COPYING"
    [ -z "$guide_files" ] || sed "s|^|$tarball_top/guide/|" <<< "$guide_files"
} | with_folders)
compare_listing "tar -tv" \
    "$(expected_listing 0/0 "$tarball_top/kelmsfold-render" "$tarball_top/kelmsfold-delays" <<< "$tar_paths")" \
    "$(tar -tvzf "$tarball" | actual_listing)"

mkdir -p "$work/tar"
tar -xzf "$tarball" -C "$work/tar"
top=$work/tar/$tarball_top
same_guide "the archive" "$top/guide"
check_menu_entry "the archive" "$top/kelmsfold-delays.desktop" "$top/icons/hicolor"

# No packaged binary holds a path of the machine that built it: the tool once kept its build's
# bundle path, which on a user's machine (on Windows read on the current drive) could name a
# folder anybody may create. $PWD, the checkout, holds build/ and build-win/.
holds_no_build_path() {
    local count
    count=$(LC_ALL=C grep -c -a -F -- "$PWD" "$2" || true)
    if [ "$count" = 0 ]; then
        ok "$1 holds no path of the build ($PWD)"
    else
        fail "$1 holds the build's path $PWD ($count times)"
    fi
}
for binary in usr/bin/kelmsfold-render usr/bin/kelmsfold-delays "$packaged_so" "$packaged_lv2_so"; do
    holds_no_build_path "the .deb's $binary" "$unpacked/$binary"
done
for binary in kelmsfold-render kelmsfold-delays KelmsfoldDelays.vst3/Contents/x86_64-linux/KelmsfoldDelays.so \
    KelmsfoldDelays.lv2/libKelmsfoldDelays.so; do
    holds_no_build_path "the archive's $binary" "$top/$binary"
done
mkdir -p "$work/zip-binaries"
/usr/bin/python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    for name in archive.namelist():
        if name.endswith("/kelmsfold-render.exe") or ("/x86_64-win/" in name and not name.endswith("/")):
            with open(sys.argv[2] + "/" + name.rsplit("/", 1)[1], "wb") as out:
                out.write(archive.read(name))' "$dist_dir/$windows_zip_file" "$work/zip-binaries"
for binary in kelmsfold-render.exe KelmsfoldDelays.vst3; do
    if [ -f "$work/zip-binaries/$binary" ]; then
        holds_no_build_path "the zip's $binary" "$work/zip-binaries/$binary"
    else
        fail "$windows_zip_file holds no $binary"
    fi
done

# same_licence WHAT FILE: FILE is Debian's GPL-3 text, whatever its line ends.
same_licence() {
    if [ -f "$2" ] && cmp -s <(tr -d '\r' < "$2") "$gpl_text"; then
        ok "$1 is $gpl_text ($(wc -l < "$gpl_text") lines)"
    else
        fail "$1 is not $gpl_text"
    fi
}
same_licence "the archive's COPYING" "$top/COPYING"
# The zip's COPYING.txt, written out when every line of it ends in CR LF.
if /usr/bin/python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    data = archive.read(sys.argv[2])
if data.count(b"\r\n") != data.count(b"\n"):
    sys.exit(1)
sys.stdout.buffer.write(data)' "$dist_dir/$windows_zip_file" "${windows_zip_file%.zip}/COPYING.txt" > "$work/COPYING.txt" 2> /dev/null; then
    same_licence "the zip's COPYING.txt, with Windows line ends," "$work/COPYING.txt"
else
    fail "$windows_zip_file holds no COPYING.txt, or one with other line ends than Windows'"
fi

# A section of INSTALL: the text between a line that starts with $1 and one that starts with $2.
install_section() {
    awk -v from="$1" -v to="$2" 'index($0, to) == 1 { on = 0 } on { print } index($0, from) == 1 { on = 1 }' "$top/INSTALL"
}
commands_in() { sed -n 's/^    //p'; }
places_in() { sed -n 's/^  The [A-Za-z0-9 -]*: *//p'; }

per_user=$(install_section "For you alone" "For every user")
system=$(install_section "For every user" "Then let")
example=$(install_section "kelmsfold-render loads" 'and "./kelmsfold-render --help"')

# check_install_commands WHAT COMMANDS PLACES EXPECTED_PLACES ROOT FILES: the commands, run in the
# unpacked folder, leave exactly FILES in ROOT (the home or the / they install into).
check_install_commands() {
    local what=$1 commands=$2 places=$3 expected=$4 root=$5 files=$6
    if [ -z "$commands" ] || ! (cd "$top" && bash -e -c "$commands") > "$work/install-commands.log" 2>&1; then
        fail "INSTALL's commands $what do not run:" && sed 's/^/      /' "$work/install-commands.log"
    elif [ "$places" != "$expected" ]; then
        fail "INSTALL names for $what: $(tr '\n' ';' <<< "$places") instead of: $(tr '\n' ';' <<< "$expected")"
    else
        compare_tree "INSTALL's commands $what, into $(tr '\n' ';' <<< "$places")" "$root" "$files"
    fi
}

home=$work/tar-home
mkdir -p "$home"
# shellcheck disable=SC2088 # the places as INSTALL writes them, with "~"
HOME=$home check_install_commands "for one user" "$(commands_in <<< "$per_user")" \
    "$(places_in <<< "$per_user")" \
    "$(printf '%s\n' "~/.vst3/KelmsfoldDelays.vst3" "~/.vst3/presets/$preset_subdir/" "~/.lv2/KelmsfoldDelays.lv2" \
        "~/.local/bin/kelmsfold-delays" "~/.local/share/applications/" "~/.local/share/icons/hicolor/")" \
    "$home" "$(installed_files .vst3/KelmsfoldDelays.vst3 ".vst3/presets/$preset_subdir" .lv2/KelmsfoldDelays.lv2 &&
        app_files .local/bin .local/share)"
render_and_compare "kelmsfold-render from the tar.gz with the plug-in copied to ~/.vst3" "$top/kelmsfold-render" \
    "$home/.vst3/KelmsfoldDelays.vst3" "$home/.vst3/presets/$preset_subdir"

# The commands for all users, run into a throw-away root instead of /usr/local.
sysroot=$work/tar-root
mkdir -p "$sysroot"
check_install_commands "for all users" \
    "$(commands_in <<< "$system" | sed -e 's/^sudo //' -e "s|/usr/local|$sysroot/usr/local|g")" \
    "$(places_in <<< "$system")" \
    "$(printf '%s\n' /usr/local/lib/vst3/KelmsfoldDelays.vst3 "/usr/local/share/vst3/presets/$preset_subdir/" \
        /usr/local/bin/kelmsfold-render /usr/local/lib/lv2/KelmsfoldDelays.lv2 /usr/local/bin/kelmsfold-delays \
        /usr/local/share/applications/ /usr/local/share/icons/hicolor/)" "$sysroot" \
    "$(installed_files usr/local/lib/vst3/KelmsfoldDelays.vst3 "usr/local/share/vst3/presets/$preset_subdir" \
        usr/local/lib/lv2/KelmsfoldDelays.lv2 usr/local/bin/kelmsfold-render && app_files usr/local/bin usr/local/share)"
render_and_compare "the tar.gz copied to /usr/local" "$sysroot/usr/local/bin/kelmsfold-render" \
    "$sysroot/usr/local/lib/vst3/KelmsfoldDelays.vst3" "$sysroot/usr/local/share/vst3/presets/$preset_subdir"
finds_own_bundle "the tar.gz copied to /usr/local" "$sysroot/usr/local/bin/kelmsfold-render" \
    "$sysroot/usr/local/lib/vst3/KelmsfoldDelays.vst3"
finds_own_bundle "the unpacked tar.gz" "$top/kelmsfold-render" "$top/KelmsfoldDelays.vst3"

example_command=$(commands_in <<< "$example")
if (cd "$top" && bash -e -c "$example_command") > /dev/null 2>&1 && cmp -s "$top/demo.wav" "$work/reference/0.wav"; then
    ok "INSTALL's example ($example_command) renders the build's demo"
else
    fail "INSTALL's example ($example_command) does not render the build's demo"
fi

echo "== $source_file"
# The commit the archive names (git archive writes it into the tar's header): its files, every one
# that git tracks there, as committed, in one folder named for the version.
source_archive=$dist_dir/$source_file
source_commit=$( (gzip -dc "$source_archive" | git get-tar-commit-id) 2> /dev/null || true)
if [ -z "$source_commit" ] || ! git cat-file -e "$source_commit^{commit}" 2> /dev/null; then
    fail "$source_file names no commit of this repository ('$source_commit')"
else
    expected_sources=$(git ls-tree -r --name-only "$source_commit" | sed "s|^|$source_top/|" | LC_ALL=C sort)
    found_sources=$(tar -tzf "$source_archive" | grep -v '/$' | LC_ALL=C sort)
    if [ "$expected_sources" = "$found_sources" ]; then
        ok "$source_file: the $(wc -l <<< "$found_sources") files git tracks in ${source_commit:0:12}, in $source_top/"
    else
        fail "$source_file differs from git ls-tree of ${source_commit:0:12} (< git, > archive):"
        diff <(echo "$expected_sources") <(echo "$found_sources") | grep '^[<>]' | head -n 20 | sed 's/^/      /' || true
    fi
    mkdir -p "$work/source"
    tar -xzf "$source_archive" -C "$work/source"
    if cmp -s <(git show "$source_commit:LICENSE") "$work/source/$source_top/LICENSE" &&
        grep -q GPL-3.0-or-later "$work/source/$source_top/LICENSE"; then
        ok "$source_file: its LICENSE names GPL-3.0-or-later, as committed"
    else
        fail "$source_file: no LICENSE naming GPL-3.0-or-later as committed"
    fi
    [ "$source_commit" = "$(git rev-parse HEAD)" ] && ok "$source_file is of the last commit, ${source_commit:0:12}" ||
        fail "$source_file is of ${source_commit:0:12}, not of the last commit (package again)"
fi

echo "== SHA256SUMS"
listed=$(awk '{ print $2 }' "$dist_dir/SHA256SUMS" | LC_ALL=C sort)
if [ "$listed" != "$(printf '%s\n' "$deb_file" "$tarball_file" "$windows_setup_file" "$windows_zip_file" "$source_file" | LC_ALL=C sort)" ]; then
    fail "SHA256SUMS lists $(tr '\n' ' ' <<< "$listed")instead of the five release files"
elif (cd "$dist_dir" && sha256sum --quiet --strict -c SHA256SUMS); then
    ok "sha256sum -c SHA256SUMS"
else
    fail "sha256sum -c SHA256SUMS"
fi

echo "== A second package run"
if KELMSFOLD_DIST_DIR=$work/again bash scripts/package.sh > "$work/again.log" 2>&1; then
    for file in "$deb_file" "$tarball_file" "$windows_setup_file" "$windows_zip_file" "$source_file" SHA256SUMS; do
        cmp -s "$dist_dir/$file" "$work/again/$file" && ok "$file: the same bytes" ||
            fail "$file: other bytes (when $build_dir has changed since dist/ was made, package again)"
    done
else
    fail "scripts/package.sh fails the second time:" && sed 's/^/      /' "$work/again.log"
fi

if $with_install; then
    echo "== apt-get install and remove"
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package_name" 2> /dev/null || true)
    if [ "$(id -u)" -ne 0 ]; then
        echo "  skipped: installing the package needs root"
    elif [ -n "$status" ] && [ "$status" != not-installed ]; then
        echo "  skipped: $package_name is installed on this machine already ($status); left as it is"
    else
        existed=()
        for folder in /usr/lib/vst3 /usr/share/vst3 /usr/lib/lv2; do
            [ -d "$folder" ] && existed+=("$folder")
        done
        export DEBIAN_FRONTEND=noninteractive
        if apt-get install -y -qq --no-install-recommends "$deb" > "$work/apt.log" 2>&1; then
            installed_files=$(dpkg-query -L "$package_name")
            finds_own_bundle "installed" /usr/bin/kelmsfold-render /usr/lib/vst3/KelmsfoldDelays.vst3
            render_and_compare "the installed package" /usr/bin/kelmsfold-render /usr/lib/vst3/KelmsfoldDelays.vst3 \
                "/usr/share/vst3/presets/$preset_subdir"
            lv2_uri=$(sed -n 's/^<\(.*\)>$/\1/p' /usr/lib/lv2/KelmsfoldDelays.lv2/manifest.ttl 2> /dev/null | head -n 1)
            if [ -n "$lv2_uri" ] && env -u LV2_PATH lv2ls | grep -q -x -F "$lv2_uri"; then
                ok "lilv finds the installed LV2 plug-in $lv2_uri in its own folders"
            else
                fail "lilv does not find the installed LV2 plug-in ('$lv2_uri')"
            fi
            found_page=$(man -w kelmsfold-render 2> /dev/null || true)
            [ "$found_page" = /usr/share/man/man1/kelmsfold-render.1.gz ] && ok "man finds $found_page" ||
                fail "man finds '$found_page' for kelmsfold-render"
            [ "$(command -v kelmsfold-delays)" = /usr/bin/kelmsfold-delays ] && ok "the application is on PATH" ||
                fail "kelmsfold-delays is not /usr/bin/kelmsfold-delays on PATH"
        else
            fail "apt-get install $deb:" && sed 's/^/      /' "$work/apt.log"
            installed_files=""
        fi
        if apt-get remove -y -qq "$package_name" > "$work/apt.log" 2>&1; then
            left=$(while IFS= read -r path; do
                [ -z "$path" ] || [ -d "$path" ] || [ ! -e "$path" ] || echo "$path"
            done <<< "$installed_files")
            for folder in /usr/lib/vst3/KelmsfoldDelays.vst3 "/usr/share/vst3/presets/Quillmere Audio" \
                /usr/lib/lv2/KelmsfoldDelays.lv2 /usr/share/doc/$package_name /usr/lib/vst3 /usr/share/vst3 /usr/lib/lv2; do
                [[ " ${existed[*]} " == *" $folder "* ]] || [ ! -e "$folder" ] || left+=$'\n'"$folder/"
            done
            status=$(dpkg-query -W -f='${db:Status-Status}' "$package_name" 2> /dev/null || true)
            if [ -n "${left//$'\n'/}" ]; then
                fail "apt-get remove leaves:" && sed '/^$/d; s/^/      /' <<< "$left"
            elif [ -n "$status" ] && [ "$status" != not-installed ]; then
                fail "after apt-get remove, dpkg has $package_name as $status"
            else
                ok "apt-get remove leaves nothing of the $(grep -c . <<< "$installed_files") installed paths"
            fi
        else
            fail "apt-get remove $package_name:" && sed 's/^/      /' "$work/apt.log"
        fi
    fi
fi

if [ "$failures" -gt 0 ]; then
    echo "check-packages: $failures failed" >&2
    exit 1
fi
echo "check-packages: all passed"
