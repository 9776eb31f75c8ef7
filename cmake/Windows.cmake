# What a Windows build adds to the common one. Debian's JUCE leaves out the zlib, libpng and
# libjpeg that JUCE bundles; scripts/windows-deps.sh builds the last two for MinGW-w64 from
# Debian's sources, and zlib comes from libz-mingw-w64-dev. Everything is linked statically, the
# C++ run-time included, so that the module and the programs import Windows' own DLLs only.

enable_language(RC)

set(KELMSFOLD_WIN_DEPS_PREFIX "${PROJECT_SOURCE_DIR}/build-win-deps/prefix"
    CACHE PATH "Where scripts/windows-deps.sh installed libpng and libjpeg for MinGW-w64")

find_library(KELMSFOLD_ZLIB NAMES libz.a REQUIRED)
foreach(library libpng16.a libjpeg.a)
    if(NOT EXISTS "${KELMSFOLD_WIN_DEPS_PREFIX}/lib/${library}")
        message(FATAL_ERROR "${library} not found in ${KELMSFOLD_WIN_DEPS_PREFIX}: run scripts/windows-deps.sh")
    endif()
endforeach()

add_library(kelmsfold_image_libraries INTERFACE)
target_include_directories(kelmsfold_image_libraries SYSTEM INTERFACE "${KELMSFOLD_WIN_DEPS_PREFIX}/include")
target_link_libraries(kelmsfold_image_libraries INTERFACE
    "${KELMSFOLD_WIN_DEPS_PREFIX}/lib/libpng16.a"
    "${KELMSFOLD_WIN_DEPS_PREFIX}/lib/libjpeg.a"
    "${KELMSFOLD_ZLIB}")

target_compile_definitions(kelmsfold_juce_settings INTERFACE
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0)
target_link_libraries(kelmsfold_juce_settings INTERFACE kelmsfold_image_libraries)

# The run-time linked in; Release binaries without symbols.
add_link_options(-static $<$<CONFIG:Release>:-s>)

# JUCE's JPEG code, built by MinGW-w64 against the system's libjpeg, needs `boolean` in its
# own namespace (see the header).
set_source_files_properties("${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp" PROPERTIES
    COMPILE_OPTIONS "-include;${CMAKE_CURRENT_LIST_DIR}/windows/MinGWJpegBoolean.h")
