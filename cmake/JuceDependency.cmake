# Finds JUCE: a source tree given with KELMSFOLD_JUCE_DIR, else an installed JUCE package,
# else JUCE 8.0.9 fetched at configure time.

set(KELMSFOLD_JUCE_DIR "" CACHE PATH "A JUCE source tree to build against (takes precedence)")
set(KELMSFOLD_JUCE_FETCH_TAG "8.0.9")

if(KELMSFOLD_JUCE_DIR)
    if(NOT EXISTS "${KELMSFOLD_JUCE_DIR}/CMakeLists.txt")
        message(FATAL_ERROR "KELMSFOLD_JUCE_DIR=${KELMSFOLD_JUCE_DIR} is not a JUCE source tree")
    endif()
    add_subdirectory("${KELMSFOLD_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
    set(KELMSFOLD_JUCE_SOURCE "tree ${KELMSFOLD_JUCE_DIR}")
else()
    find_package(JUCE CONFIG QUIET)
    if(JUCE_FOUND)
        set(KELMSFOLD_JUCE_SOURCE "package ${JUCE_VERSION}")
    else()
        include(FetchContent)
        FetchContent_Declare(JUCE
            GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
            GIT_TAG ${KELMSFOLD_JUCE_FETCH_TAG}
            GIT_SHALLOW TRUE)
        FetchContent_MakeAvailable(JUCE)
        set(KELMSFOLD_JUCE_SOURCE "fetched ${KELMSFOLD_JUCE_FETCH_TAG}")
    endif()
endif()

message(STATUS "KelmsfoldDelays: JUCE from ${KELMSFOLD_JUCE_SOURCE}")

# The VST3 SDK headers that JUCE bundles, used by the module tests.
set(KELMSFOLD_VST3_SDK_DIR "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")

# The JUCE version in use, as its own header states it, for tests whose expectations depend on it.
file(STRINGS "${JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h" _juce_version_lines
     REGEX "^#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER) +[0-9]+")
set(KELMSFOLD_JUCE_VERSION "")
foreach(_part MAJOR_VERSION MINOR_VERSION BUILDNUMBER)
    string(REGEX MATCH "JUCE_${_part} +([0-9]+)" _match "${_juce_version_lines}")
    list(APPEND KELMSFOLD_JUCE_VERSION "${CMAKE_MATCH_1}")
endforeach()
list(JOIN KELMSFOLD_JUCE_VERSION "." KELMSFOLD_JUCE_VERSION)

# The JUCE settings of every target that compiles JUCE modules (the plug-in and the host library),
# listed once.
add_library(kelmsfold_juce_settings INTERFACE)
target_compile_definitions(kelmsfold_juce_settings INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0)
target_link_libraries(kelmsfold_juce_settings INTERFACE
    kelmsfold_juce_quiet
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)
