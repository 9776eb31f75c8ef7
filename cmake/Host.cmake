# The project's VST3 host: JUCE's VST3 hosting plus audio files and drawing, with the render
# job of the command-line host, in one library that the tools and the host tests link.

include(JuceStaticLibrary)

# LV2 bundles are hosted where the plug-in is built as LV2 too (Linux, not the thread sanitizer's build):
# JUCE compiles its own copy of lilv into the library for it.
# Clang's check of function types behind calls through pointers reports JUCE's LV2 hosting, which
# is third-party code: its copies of lilv, serd and sord (C compiled here as C++) call callbacks
# through pointers to functions of a void* handle where each function takes its own type, which C
# allows, and its host calls the plug-in's lv2ui_descriptor, found by name, as returning a
# pointer that the definition makes const. That one check (GCC has none such) is left out of the
# two compilation units of JUCE's plug-in hosting; every other check stays in force there.
if(KELMSFOLD_SANITIZE MATCHES "undefined" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors.cpp"
                                "${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors_lv2_libs.cpp"
                                PROPERTIES COMPILE_OPTIONS -fno-sanitize=function)
endif()

if(TARGET KelmsfoldDelays_LV2)
    set(host_lv2 1)
    set(host_lv2_source tools/host/Lv2Host.cpp tools/host/Lv2Copies.h tools/host/Lv2Copies.cpp)
else()
    set(host_lv2 0)
    set(host_lv2_source tools/host/Lv2HostUnavailable.cpp)
endif()

# CLAP modules are hosted where the plug-in is built as CLAP too (Linux, Windows), each system
# loading the module its own way.
if(TARGET KelmsfoldDelays_CLAP)
    set(host_clap_source tools/host/ClapHost.cpp tools/host/ClapEventList.h tools/host/ClapLibrary.h)
    if(WIN32)
        list(APPEND host_clap_source tools/host/ClapLibraryWindows.cpp)
    else()
        list(APPEND host_clap_source tools/host/ClapLibraryPosix.cpp)
    endif()
else()
    set(host_clap_source tools/host/ClapHostUnavailable.cpp)
endif()

kelmsfold_juce_static_library(KelmsfoldHost
    MODULES
        juce::juce_audio_basics
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_core
        juce::juce_data_structures
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
    SOURCES
        tools/host/PluginHost.h
        tools/host/PluginHost.cpp
        tools/host/Vst3BundlePath.h
        tools/host/Vst3BundlePath.cpp
        tools/host/Lv2SearchPath.h
        tools/host/Lv2SearchPath.cpp
        tools/host/ClapHost.h
        ${host_clap_source}
        tools/host/Vst3PresetChunks.h
        tools/host/Vst3PresetChunks.cpp
        ${host_lv2_source}
        tools/render/RenderOptions.h
        tools/render/Result.h
        tools/render/CommandLine.cpp
        tools/render/output/FileSafety.h
        tools/render/output/FileSafety.cpp
        tools/render/ParameterValues.h
        tools/render/ParameterValues.cpp
        tools/render/report/ParameterListing.h
        tools/render/report/ParameterListing.cpp
        tools/render/input/AudioFiles.h
        tools/render/input/AudioFiles.cpp
        tools/render/input/DeclaredSizes.h
        tools/render/input/DeclaredSizes.cpp
        tools/render/input/HeaderBytes.h
        tools/render/input/ChunkWalks.h
        tools/render/input/W64Sizes.cpp
        tools/render/input/CafSizes.cpp
        tools/render/input/StreamChecks.h
        tools/render/input/StreamChecks.cpp
        tools/render/input/FlacMetadata.cpp
        tools/render/input/OggPages.cpp
        tools/render/input/Mp3Frames.cpp
        tools/render/input/SndfileReader.h
        tools/render/input/SndfileReader.cpp
        tools/render/input/DemoPhrase.h
        tools/render/input/DemoPhrase.cpp
        tools/render/report/WaveformPlot.h
        tools/render/report/WaveformPlot.cpp
        tools/render/Benchmark.h
        tools/render/Benchmark.cpp
        tools/render/RenderJob.h
        tools/render/RenderJob.cpp
    DEFINITIONS
        KELMSFOLD_VERSION="${PROJECT_VERSION}"
        KELMSFOLD_MANUFACTURER_CODE="${KELMSFOLD_MANUFACTURER_CODE}"
        KELMSFOLD_PLUGIN_CODE="${KELMSFOLD_PLUGIN_CODE}"
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_AU=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=${host_lv2}
        KELMSFOLD_LV2_URI="${KELMSFOLD_LV2_URI}"
        KELMSFOLD_CLAP_ID="${KELMSFOLD_CLAP_ID}"
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_USE_LAME_AUDIO_FORMAT=0
        JUCE_USE_WINDOWS_MEDIA_FORMAT=0)

# lilv's default LV2 folders on Debian hold the multiarch folder of the architecture built for
# (/usr/lib/aarch64-linux-gnu/lv2 on arm64): the compiler's, or the cross toolchain file's.
set_source_files_properties(tools/host/Lv2SearchPath.cpp PROPERTIES
    COMPILE_DEFINITIONS "KELMSFOLD_LIBRARY_ARCHITECTURE=\"${CMAKE_LIBRARY_ARCHITECTURE}\"")

# The CLAP headers, third-party code, for the CLAP hosting (cmake/Clap.cmake finds them).
if(TARGET KelmsfoldDelays_CLAP)
    target_include_directories(KelmsfoldHost SYSTEM PRIVATE "${KELMSFOLD_CLAP_INCLUDE_DIR}")
endif()

# libsoxr resamples an input whose rate differs from the render's: Debian's on Linux, the static
# one that scripts/windows-deps.sh builds for Windows.
add_library(kelmsfold_resampler INTERFACE)
if(WIN32)
    if(NOT EXISTS "${KELMSFOLD_WIN_DEPS_PREFIX}/lib/libsoxr.a")
        message(FATAL_ERROR "libsoxr.a not found in ${KELMSFOLD_WIN_DEPS_PREFIX}: run scripts/windows-deps.sh")
    endif()
    target_include_directories(kelmsfold_resampler SYSTEM INTERFACE "${KELMSFOLD_WIN_DEPS_PREFIX}/include")
    target_link_libraries(kelmsfold_resampler INTERFACE "${KELMSFOLD_WIN_DEPS_PREFIX}/lib/libsoxr.a")
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
    target_link_libraries(kelmsfold_resampler INTERFACE PkgConfig::SOXR)
endif()
target_link_libraries(KelmsfoldHost PRIVATE kelmsfold_resampler)

# libsndfile reads every input file (and its codecs FLAC, Vorbis, Opus and MP3): Debian's on Linux,
# the static one that scripts/windows-deps.sh builds for Windows. libogg, which libsndfile reads Ogg
# through, also checks each page of an Ogg input before it is decoded.
add_library(kelmsfold_sndfile INTERFACE)
if(WIN32)
    if(NOT EXISTS "${KELMSFOLD_WIN_DEPS_PREFIX}/lib/libsndfile.a")
        message(FATAL_ERROR "libsndfile.a not found in ${KELMSFOLD_WIN_DEPS_PREFIX}: run scripts/windows-deps.sh")
    endif()
    target_include_directories(kelmsfold_sndfile SYSTEM INTERFACE "${KELMSFOLD_WIN_DEPS_PREFIX}/include")
    # Static libraries, each before those it uses; mpg123 uses the Windows shell's path functions.
    foreach(library libsndfile.a libvorbisenc.a libvorbis.a libFLAC.a libopus.a libogg.a libmp3lame.a libmpg123.a)
        target_link_libraries(kelmsfold_sndfile INTERFACE "${KELMSFOLD_WIN_DEPS_PREFIX}/lib/${library}")
    endforeach()
    target_link_libraries(kelmsfold_sndfile INTERFACE shlwapi)
else()
    pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
    pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
    target_link_libraries(kelmsfold_sndfile INTERFACE PkgConfig::SNDFILE PkgConfig::OGG)
endif()
target_link_libraries(KelmsfoldHost PRIVATE kelmsfold_sndfile)
