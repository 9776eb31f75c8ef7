#!/usr/bin/env bash
# Builds the image libraries that JUCE's Windows graphics code needs and Debian's JUCE leaves
# out, and the resampler that kelmsfold-render uses, as static MinGW-w64 libraries, from Debian's
# own source packages: libpng, libjpeg-turbo and soxr (zlib comes ready-built in
# libz-mingw-w64-dev). Installs them into the prefix given (default
# build-win-deps/prefix); does nothing when they are there already. Needs root for apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."

deps_dir=$(realpath -m "${1:-build-win-deps}")
prefix="$deps_dir/prefix"
toolchain="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake"

if [ -f "$prefix/lib/libpng16.a" ] && [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/include/jpegint.h" ] \
       && [ -f "$prefix/lib/libsoxr.a" ]; then
    exit 0
fi

# Source packages, through a private apt configuration: the machine's own package sources,
# each entry turned into its source entry, with lists of their own; the system's files stay as
# they are.
apt_dir="$deps_dir/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$deps_dir/src"

for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$file" > "$apt_dir/sources.list.d/$(basename "$file")"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$file" ] || continue
    sed -nE 's/^deb[[:space:]]/deb-src /p' "$file" > "$apt_dir/sources.list.d/$(basename "$file" .list)-src.list"
done

apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=")
apt-get "${apt_options[@]}" -qq update

# The newest version whose source can be fetched: a mirror may carry a suite's lists but not all
# of its sources.
fetch_source() {
    local package=$1 version
    for version in $(apt-cache "${apt_options[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -rV); do
        if (cd "$deps_dir/src" && apt-get "${apt_options[@]}" -qq source "$package=$version" > /dev/null 2>&1); then
            echo "windows-deps: $package $version"
            return 0
        fi
        echo "windows-deps: the source of $package $version cannot be fetched here; trying an older one" >&2
    done
    echo "windows-deps: no source of $package could be fetched" >&2
    return 1
}

fetch_source libpng1.6
fetch_source libjpeg-turbo
fetch_source libsoxr

png_src=$(find "$deps_dir/src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
jpeg_src=$(find "$deps_dir/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
soxr_src=$(find "$deps_dir/src" -maxdepth 1 -type d -name 'libsoxr-*' | head -n 1)

common=(-G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix"
        -DCMAKE_PREFIX_PATH="$prefix")

cmake -S "$png_src" -B "$deps_dir/build-png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
      -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON > /dev/null
cmake --build "$deps_dir/build-png" --target install > /dev/null

cmake -S "$jpeg_src" -B "$deps_dir/build-jpeg" "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
      -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF > /dev/null
cmake --build "$deps_dir/build-jpeg" --target install > /dev/null

# JUCE's JPEG code uses one of libjpeg's internal headers, which no install carries.
cp "$jpeg_src/jpegint.h" "$prefix/include/"

# The resampler alone: no OpenMP (one render, one thread), no libsamplerate interface, no tests.
cmake -S "$soxr_src" -B "$deps_dir/build-soxr" "${common[@]}" -DBUILD_SHARED_LIBS=OFF -DWITH_OPENMP=OFF \
      -DWITH_LSR_BINDINGS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF > /dev/null
cmake --build "$deps_dir/build-soxr" --target install > /dev/null

echo "windows-deps: $(basename "$png_src"), $(basename "$jpeg_src") and $(basename "$soxr_src") in $prefix"
