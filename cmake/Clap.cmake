# The CLAP plug-in, KelmsfoldDelays.clap: one shared library (on Windows a DLL) exporting
# clap_entry and nothing else, made from the same plug-in code as the VST3 and LV2 bundles through
# the project's own CLAP layer (formats/clap). The framework has no CLAP wrapper; the CLAP 1.1
# headers come from Debian's dpf-source, which carries them.

find_path(KELMSFOLD_CLAP_INCLUDE_DIR clap/entry.h
    PATHS /usr/share/dpf/distrho/src
    NO_DEFAULT_PATH
    # The headers are the build machine's, not the Windows toolchain's: a cross build takes them
    # as they are.
    NO_CMAKE_FIND_ROOT_PATH
    DOC "The folder holding the CLAP headers' clap/ folder (Debian: dpf-source)")
if(NOT KELMSFOLD_CLAP_INCLUDE_DIR)
    message(FATAL_ERROR "CLAP headers not found (clap/entry.h): install dpf-source (scripts/setup.sh)")
endif()

# The description hosts show is the package's one-line summary.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/linux/control.in" clap_description_line REGEX "^Description: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Description: " "" KELMSFOLD_CLAP_DESCRIPTION "${clap_description_line}")

# The editor embeds in the platform's window system, and the framework's messages run where the
# platform's hosts run their loop: the files that know each.
if(WIN32)
    set(clap_gui_platform_source formats/clap/ClapGuiWin32.cpp)
    set(clap_message_thread_source formats/clap/MessageThreadWin32.cpp)
else()
    set(clap_gui_platform_source formats/clap/ClapGuiX11.cpp)
    set(clap_message_thread_source formats/clap/MessageThread.cpp)
endif()

set(KELMSFOLD_CLAP_LAYER_SOURCES
    formats/clap/ClapEntry.cpp
    formats/clap/ClapPlugin.h
    formats/clap/ClapPlugin.cpp
    formats/clap/ClapParameters.h
    formats/clap/ClapParameters.cpp
    formats/clap/ClapGui.h
    formats/clap/ClapGui.cpp
    formats/clap/ClapGuiPlatform.h
    ${clap_gui_platform_source}
    formats/clap/HostDrivenMessageLoop.h
    formats/clap/HostDrivenMessageLoop.cpp
    formats/clap/MessageThread.h
    ${clap_message_thread_source}
    formats/clap/ParameterIdHash.h
    formats/clap/TailExtension.h)

# What the layer's sources need wherever they are compiled: in the module, and in programs that
# drive the layer in-process (the clap.state fuzz target).
function(kelmsfold_use_clap_layer target)
    target_sources(${target} PRIVATE ${KELMSFOLD_CLAP_LAYER_SOURCES})
    # The CLAP headers are third-party code: their warnings are not the project's.
    target_include_directories(${target} SYSTEM PRIVATE "${KELMSFOLD_CLAP_INCLUDE_DIR}")
    target_compile_definitions(${target} PRIVATE
        KELMSFOLD_CLAP_ID="${KELMSFOLD_CLAP_ID}"
        KELMSFOLD_CLAP_NAME="${KELMSFOLD_PRODUCT_NAME}"
        KELMSFOLD_CLAP_VENDOR="${KELMSFOLD_COMPANY_NAME}"
        KELMSFOLD_CLAP_VERSION="${PROJECT_VERSION}"
        KELMSFOLD_CLAP_DESCRIPTION="${KELMSFOLD_CLAP_DESCRIPTION}")
    target_link_libraries(${target} PRIVATE KelmsfoldPluginCode)
endfunction()

add_library(KelmsfoldDelays_CLAP MODULE)
kelmsfold_use_clap_layer(KelmsfoldDelays_CLAP)
target_link_libraries(KelmsfoldDelays_CLAP PRIVATE kelmsfold_warnings)
set_target_properties(KelmsfoldDelays_CLAP PROPERTIES
    OUTPUT_NAME "${KELMSFOLD_PRODUCT_NAME}"
    PREFIX ""
    SUFFIX ".clap"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/KelmsfoldDelays_artefacts/$<CONFIG>/CLAP"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
set_source_files_properties(${KELMSFOLD_CLAP_LAYER_SOURCES} PROPERTIES COMPILE_OPTIONS "${KELMSFOLD_WERROR}")

# The module exports clap_entry and nothing else: the framework inside stays its own.
if(WIN32)
    # CLAP's header marks clap_entry dllexport, and a MinGW DLL with a dllexport exports only what
    # is so marked, as the VST3 module exports only its entry points. What the Windows module has
    # besides: the framework told which module it is (formats/clap/ModuleHandleWindows.cpp) and
    # the version record the VST3 module has (cmake/Plugin.cmake configures it).
    target_sources(KelmsfoldDelays_CLAP PRIVATE formats/clap/ModuleHandleWindows.cpp
                                                "${CMAKE_BINARY_DIR}/VersionInfo.rc")
    set_source_files_properties(formats/clap/ModuleHandleWindows.cpp PROPERTIES COMPILE_OPTIONS "${KELMSFOLD_WERROR}")
else()
    set(KELMSFOLD_CLAP_EXPORTS_MAP "${PROJECT_SOURCE_DIR}/cmake/clap-exports.map")
    target_link_options(KelmsfoldDelays_CLAP PRIVATE "LINKER:--version-script=${KELMSFOLD_CLAP_EXPORTS_MAP}"
                                                     "LINKER:--no-undefined")
    set_property(TARGET KelmsfoldDelays_CLAP APPEND PROPERTY LINK_DEPENDS "${KELMSFOLD_CLAP_EXPORTS_MAP}")
endif()

# Under a sanitizer the module carries no sanitizer runtime: it takes it from the program that
# loads it.
if(KELMSFOLD_SANITIZE)
    target_link_options(KelmsfoldDelays_CLAP PRIVATE "LINKER:-z,undefs")
endif()

set(KELMSFOLD_CLAP_MODULE "$<TARGET_FILE:KelmsfoldDelays_CLAP>")
