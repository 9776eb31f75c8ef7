# Cross-compiling for 64-bit Arm Linux with Debian's aarch64-linux-gnu GCC, against the :arm64
# multiarch development packages (scripts/setup.sh --arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KELMSFOLD_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KELMSFOLD_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KELMSFOLD_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KELMSFOLD_CROSS_TRIPLE})

# The arm64 .pc files (freetype, ALSA, JACK, soxr, sndfile), not the host's.
set(PKG_CONFIG_EXECUTABLE /usr/bin/${KELMSFOLD_CROSS_TRIPLE}-pkg-config CACHE FILEPATH "")

# Programs built here run under qemu: JUCE's LV2 description generator, the factory presets'
# writer and test discovery, as in a native build. Plain qemu takes the loader of the installed
# libc6:arm64; with -L /usr/${KELMSFOLD_CROSS_TRIPLE} it would mix in the cross toolchain's C
# library as well, and the first thread start never returns.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static)

# Debian's JUCE package (its CMake files and the juceaide it runs at build time are the host's),
# named directly: through CMAKE_PREFIX_PATH the host's folder would also give the host's GTest.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "")
