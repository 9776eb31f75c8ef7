# Build-wide settings: default build type, compiler cache and the project's warning set.

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

find_program(KELMSFOLD_CCACHE ccache)
if(KELMSFOLD_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${KELMSFOLD_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${KELMSFOLD_CCACHE}")
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# No fused multiply-adds the source does not ask for, in any target, JUCE's module sources
# included: GCC contracts a*b+c into one on aarch64 by default (x86-64's baseline has no FMA), which
# moves parameter values and saved states by a last place between the two. Off, both give the
# same bytes.
if(NOT MSVC)
    add_compile_options(-ffp-contract=off)
endif()

# compile_commands.json, which scripts/lint.sh hands to clang-tidy.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Warnings for the project's own targets. JUCE's module sources get JUCE's own recommended set.
add_library(kelmsfold_warnings INTERFACE)
if(MSVC)
    target_compile_options(kelmsfold_warnings INTERFACE /W4)
else()
    target_compile_options(kelmsfold_warnings INTERFACE -Wall -Wextra -Wshadow -Wconversion
                                                         -Wno-sign-conversion)
endif()

# CI's release build treats the project's own warnings as errors; JUCE's sources are left alone.
option(KELMSFOLD_WARNINGS_AS_ERRORS "Treat warnings in the project's own sources as errors" OFF)
set(KELMSFOLD_WERROR "")
if(KELMSFOLD_WARNINGS_AS_ERRORS)
    set(KELMSFOLD_WERROR $<IF:$<CXX_COMPILER_ID:MSVC>,/WX,-Werror>)
    target_compile_options(kelmsfold_warnings INTERFACE ${KELMSFOLD_WERROR})
endif()

# GCC 12 reports dangling pointers inside JUCE 7's listener lists that are not there; the warning
# would drown out the project's own.
add_library(kelmsfold_juce_quiet INTERFACE)
target_compile_options(kelmsfold_juce_quiet INTERFACE
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,12>>:-Wno-dangling-pointer>)
