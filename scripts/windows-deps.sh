#!/usr/bin/env bash
# Builds the image libraries that JUCE's Windows graphics code needs and Debian's JUCE leaves
# out, and the resampler and the audio file reader that kelmsfold-render uses, as static MinGW-w64
# libraries, from Debian's own source packages: libpng, libjpeg-turbo, soxr, and libsndfile with
# its codecs libogg, libvorbis, FLAC, Opus, mpg123 and LAME (zlib comes ready-built in
# libz-mingw-w64-dev). Installs them into the prefix given (default build-win-deps/prefix); does
# nothing when they are there already. Needs root for apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."

deps_dir=$(realpath -m "${1:-build-win-deps}")
prefix="$deps_dir/prefix"
toolchain="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake"

if [ -f "$prefix/lib/libpng16.a" ] && [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/include/jpegint.h" ] \
       && [ -f "$prefix/lib/libsoxr.a" ] && [ -f "$prefix/lib/libsndfile.a" ] && [ -f "$prefix/lib/libopus.a" ] \
       && [ -f "$prefix/lib/libFLAC.a" ] && [ -f "$prefix/lib/libvorbis.a" ] && [ -f "$prefix/lib/libogg.a" ] \
       && [ -f "$prefix/lib/libmpg123.a" ] && [ -f "$prefix/lib/libmp3lame.a" ] && [ -f "$prefix/SOURCES.txt" ]; then
    exit 0
fi

source scripts/debian-sources.sh
mkdir -p "$deps_dir/src"
debian_sources_configure "$deps_dir"
debian_sources_update

unpack_without_upstream_signature() {
    local package=$1 version=$2
    (cd "$deps_dir/src" && debian_source_download "$package" "$version" 2> /dev/null) || return 1
    (cd "$deps_dir/src" && dpkg-source --no-check -x "$package"_"${version#*:}".dsc > /dev/null)
}
# The newest version whose source can be fetched: a mirror may carry a suite's lists but not all
# of its sources.
fetch_source() {
    local package=$1 version
    for version in $(apt-cache "${apt_options[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -rV); do
        if (cd "$deps_dir/src" && apt-get "${apt_options[@]}" -qq source "$package=$version" > /dev/null 2>&1); then
            echo "windows-deps: $package $version"
            return 0
        fi
        # A mirror may lack the upstream author's signature of a tarball (the .asc the .dsc lists),
        # which fails the whole fetch. apt has checked every file it did fetch against the signed
        # index, so the source is unpacked without that one signature.
        if unpack_without_upstream_signature "$package" "$version"; then
            echo "windows-deps: $package $version (its upstream signature missing from the mirror)"
            return 0
        fi
        echo "windows-deps: the source of $package $version cannot be fetched here; trying an older one" >&2
    done
    echo "windows-deps: no source of $package could be fetched" >&2
    return 1
}

for package in libpng1.6 libjpeg-turbo libsoxr libogg libvorbis flac opus mpg123 lame libsndfile; do
    if ! find "$deps_dir/src" -maxdepth 1 -type d -name "$package-*" | grep -q .; then
        fetch_source "$package"
    fi
done

png_src=$(find "$deps_dir/src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
jpeg_src=$(find "$deps_dir/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
soxr_src=$(find "$deps_dir/src" -maxdepth 1 -type d -name 'libsoxr-*' | head -n 1)

common=(-G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix"
        -DCMAKE_PREFIX_PATH="$prefix")

# Each library once: a prefix from an earlier run keeps what it has.
if [ ! -f "$prefix/lib/libpng16.a" ]; then
    cmake -S "$png_src" -B "$deps_dir/build-png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
          -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON > /dev/null
    cmake --build "$deps_dir/build-png" --target install > /dev/null
fi

if [ ! -f "$prefix/lib/libjpeg.a" ]; then
    cmake -S "$jpeg_src" -B "$deps_dir/build-jpeg" "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
          -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF > /dev/null
    cmake --build "$deps_dir/build-jpeg" --target install > /dev/null

    # JUCE's JPEG code uses one of libjpeg's internal headers, which no install carries.
    cp "$jpeg_src/jpegint.h" "$prefix/include/"
fi

# The resampler alone: no OpenMP (one render, one thread), no libsamplerate interface, no tests.
if [ ! -f "$prefix/lib/libsoxr.a" ]; then
    cmake -S "$soxr_src" -B "$deps_dir/build-soxr" "${common[@]}" -DBUILD_SHARED_LIBS=OFF -DWITH_OPENMP=OFF \
          -DWITH_LSR_BINDINGS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF > /dev/null
    cmake --build "$deps_dir/build-soxr" --target install > /dev/null
fi

# The codecs first, each a static library that libsndfile's CMake finds in the prefix.
source_of() { find "$deps_dir/src" -maxdepth 1 -type d -name "$1-*" | head -n 1; }
build_static() {
    local name=$1 src=$2
    shift 2
    # The prefix as a root of the cross build's own files, and pkg-config kept to its files (not
    # the machine's), so that each finds the ones built before it.
    PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" cmake -S "$src" -B "$deps_dir/build-$name" "${common[@]}" -DCMAKE_FIND_ROOT_PATH="/usr/x86_64-w64-mingw32;$prefix" \
          -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" \
          > /dev/null
    cmake --build "$deps_dir/build-$name" --target install > /dev/null
}
# Their find modules look only under the cross compiler's root: each library is named to them.
ogg=(-DOGG_INCLUDE_DIR="$prefix/include" -DOGG_LIBRARY="$prefix/lib/libogg.a")
build_static ogg "$(source_of libogg)" -DINSTALL_DOCS=OFF
build_static vorbis "$(source_of libvorbis)" "${ogg[@]}"
build_static flac "$(source_of flac)" "${ogg[@]}" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_CXXLIBS=OFF \
             -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
# The autotools builds' messages and assertions name their source files (__FILE__): written
# relative to the source folder, so that no path of this machine ends up in the tool.
no_build_path="-fmacro-prefix-map=$deps_dir/src/="
# Opus 1.3.1's CMake files are incomplete in its release: its own configure script instead.
# No stack protector or fortified calls in the codecs (FLAC's neither): they would need MinGW's
# libssp DLL beside the tool.
if [ ! -f "$prefix/lib/libopus.a" ]; then
    mkdir -p "$deps_dir/build-opus"
    (cd "$deps_dir/build-opus" && "$(source_of opus)/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" \
         --disable-shared --enable-static --disable-doc --disable-extra-programs --disable-stack-protector \
         CC=x86_64-w64-mingw32-gcc-posix CPPFLAGS="$no_build_path" > /dev/null \
     && sed -i 's/-D_FORTIFY_SOURCE=2//' Makefile && make -j2 install > /dev/null)
fi
# MP3: mpg123 decodes, LAME encodes (libsndfile takes MPEG only with both); autotools builds, the
# library alone of each.
if [ ! -f "$prefix/lib/libmpg123.a" ]; then
    mkdir -p "$deps_dir/build-mpg123"
    (cd "$deps_dir/build-mpg123" && "$(source_of mpg123)/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" \
         --disable-shared --enable-static --with-cpu=x86-64 CC=x86_64-w64-mingw32-gcc-posix \
         CPPFLAGS="$no_build_path" > /dev/null \
     && make -j2 install-libLTLIBRARIES install-includeHEADERS install-nodist_includeHEADERS > /dev/null)
fi
if [ ! -f "$prefix/lib/libmp3lame.a" ]; then
    mkdir -p "$deps_dir/build-lame"
    (cd "$deps_dir/build-lame" && "$(source_of lame)/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" \
         --disable-shared --enable-static --disable-frontend --disable-decoder --disable-analyzer-hooks \
         --disable-gtktest CC=x86_64-w64-mingw32-gcc-posix CPPFLAGS="$no_build_path" > /dev/null \
     && make -j2 -C libmp3lame > /dev/null && make -C libmp3lame install > /dev/null \
     && make -C include install > /dev/null)
fi
# FLAC__NO_DLL: FLAC's headers otherwise declare its functions as imported from a DLL.
build_static sndfile "$(source_of libsndfile)" "${ogg[@]}" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
             -DENABLE_CPACK=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON -DINSTALL_MANPAGES=OFF \
             -DINSTALL_PKGCONFIG_MODULE=OFF -DCMAKE_C_FLAGS=-DFLAC__NO_DLL \
             -DVorbis_Vorbis_INCLUDE_DIR="$prefix/include" -DVorbis_Vorbis_LIBRARY="$prefix/lib/libvorbis.a" \
             -DVorbis_Enc_INCLUDE_DIR="$prefix/include" -DVorbis_Enc_LIBRARY="$prefix/lib/libvorbisenc.a" \
             -DVorbis_File_INCLUDE_DIR="$prefix/include" -DVorbis_File_LIBRARY="$prefix/lib/libvorbisfile.a" \
             -DFLAC_INCLUDE_DIR="$prefix/include" -DFLAC_LIBRARY="$prefix/lib/libFLAC.a" \
             -DOPUS_INCLUDE_DIR="$prefix/include/opus" -DOPUS_LIBRARY="$prefix/lib/libopus.a" \
             -DMPG123_INCLUDE_DIR="$prefix/include" -DMPG123_LIBRARY="$prefix/lib/libmpg123.a" \
             -DMP3LAME_INCLUDE_DIR="$prefix/include" -DMP3LAME_LIBRARY="$prefix/lib/libmp3lame.a"

# Which source package each library was built from, for the release's notices and the archive of
# third-party source (scripts/package.sh): "<library> <its .dsc in src/>", one a line.
dsc_of() {
    local src=$1 package version
    package=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Source)
    version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
    [ -f "$deps_dir/src/${package}_${version#*:}.dsc" ] || {
        echo "windows-deps: no ${package}_${version#*:}.dsc beside $src" >&2
        exit 1
    }
    echo "${package}_${version#*:}.dsc"
}
{
    echo "# A library in this prefix, and the Debian source package (its .dsc in ../src) it is built from."
    echo "lib/libpng16.a $(dsc_of "$png_src")"
    echo "lib/libjpeg.a $(dsc_of "$jpeg_src")"
    echo "lib/libsoxr.a $(dsc_of "$soxr_src")"
    for library in libogg:libogg libvorbis:libvorbis libvorbisenc:libvorbis libvorbisfile:libvorbis libFLAC:flac \
                   libopus:opus libmpg123:mpg123 libmp3lame:lame libsndfile:libsndfile; do
        echo "lib/${library%%:*}.a $(dsc_of "$(source_of "${library#*:}")")"
    done
} > "$prefix/SOURCES.txt.partial"
mv -f "$prefix/SOURCES.txt.partial" "$prefix/SOURCES.txt"

echo "windows-deps: $(basename "$png_src"), $(basename "$jpeg_src"), $(basename "$soxr_src") and libsndfile in $prefix"
