#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, where they are missing.
# As root it runs apt-get itself; otherwise it prints the command to run.
# With --windows: those of the Windows cross build instead (scripts/build-windows.sh).
# With --package: those that make and check the Linux release files (scripts/package.sh,
# tests/packaging/check_packages.py).
# With --arm64: those of the Linux arm64 cross build and its tests under qemu (scripts/build-arm64.sh).
# Multiarch packages must be the same version for both architectures, so this can upgrade
# installed amd64 ones (libc6 among them) to the newest update.
set -euo pipefail

if [ "${1:-}" = "--windows" ]; then
    packages=(
        cmake ninja-build juce-modules-source googletest
        g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev
        dpf-source # the CLAP headers, under /usr/share/dpf/distrho/src/clap
        wine64 python3-pefile xvfb xauth nsis zip
        librsvg2-bin icoutils libxtst6 # the application's icon; its test's look at the screen
    )
elif [ "${1:-}" = "--arm64" ]; then
    packages=(
        cmake ninja-build juce-modules-source ccache pkg-config
        crossbuild-essential-arm64 qemu-user-static
        libfreetype-dev:arm64 libasound2-dev:arm64 libjack-jackd2-dev:arm64 libx11-dev:arm64
        libxext-dev:arm64 libxinerama-dev:arm64 libxrandr-dev:arm64 libxrender-dev:arm64
        libxcomposite-dev:arm64 libxcursor-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64
        zlib1g-dev:arm64 libsoxr-dev:arm64 libsndfile1-dev:arm64 libgtest-dev:arm64
        libxss1:arm64 # opened by JUCE at run time: the arm64 .deb's Depends names its package (scripts/package-arm64.sh)
    )
elif [ "${1:-}" = "--package" ]; then
    packages=(
        cmake binutils dpkg-dev lintian help2man man-db python3 fonts-dejavu-core chromium lilv-utils
        desktop-file-utils librsvg2-bin icoutils # the application's menu entry and icons
    )
else
    packages=(
        cmake ninja-build g++ pkg-config
        juce-modules-source
        dpf-source # the CLAP headers, under /usr/share/dpf/distrho/src/clap
        libgtest-dev libbenchmark-dev libsoxr-dev
        libsndfile1-dev libogg-dev # the render tool's input files; libogg checks its Ogg pages
        sox ffmpeg # takes in other formats made by the tests
        xvfb xauth fonts-dejavu-core
        ccache
        clang libclang-rt-14-dev llvm
        clang-format clang-tidy
        time # GNU time, for scripts/bench-render-memory.sh's peak memory
        lv2-dev sordi serdi lilv-utils # the LV2 bundle's description checked as LV2 hosts read it
        libasound2-dev libjack-jackd2-dev # the application's ALSA and JACK devices
        libxtst6 librsvg2-bin icoutils # its tests' clicks; its icons, rendered at build time
        jackd2 # the application played through a JACK server in its test
        jalv # LV2 presets loaded by lilv's reference host, in the state and preset tests
    )
fi

if ! command -v dpkg-query > /dev/null 2>&1; then
    echo "setup: not a Debian system; install the equivalents of: ${packages[*]}" >&2
    exit 0
fi

missing=()
native=$(dpkg --print-architecture)
for package in "${packages[@]}"; do
    # With a second architecture added (dpkg --add-architecture), a name without one lists the
    # package of each: the machine's own, or the one for every architecture, is the one asked for.
    status=$(dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "$package" 2> /dev/null |
        awk -v native="$native" -v qualified="${package#*:}" \
            '$1 == native || $1 == "all" || $1 == qualified { print $2; exit }' || true)
    # An install elsewhere leaves packages with triggers (man-db's, for one) pending for a while;
    # they are installed all the same.
    case $status in
        installed | triggers-pending | triggers-awaited) ;;
        *) missing+=("$package") ;;
    esac
done

[ ${#missing[@]} -eq 0 ] && exit 0

command_line="apt-get install -y --no-install-recommends ${missing[*]}"

if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages; run as root: apt-get update && $command_line" >&2
    exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [ "${1:-}" = "--arm64" ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
