# The plug-in. juce_add_plugin makes a static library KelmsfoldDelays (the processor, the editor
# and the JUCE modules they use), which the tests and tools link through KelmsfoldPluginCode, and
# on top of it the VST3 bundle KelmsfoldDelays_VST3, on Linux the LV2 bundle KelmsfoldDelays_LV2
# and the application KelmsfoldDelays_Standalone (cmake/Standalone.cmake) from the same code.

set(KELMSFOLD_PRODUCT_NAME "KelmsfoldDelays")
set(KELMSFOLD_COMPANY_NAME "Quillmere Audio")
# The four-character codes in the VST3 class IDs; kelmsfold-render knows the plug-in by them.
set(KELMSFOLD_MANUFACTURER_CODE Qlmr)
set(KELMSFOLD_PLUGIN_CODE Mrv3)
# The LV2 plug-in's URI: its identity in LV2 hosts and in their saved sessions, as the class IDs
# are for VST3. It must never change once released. The company has no web address yet, so it
# lives under .invalid, a domain reserved never to exist and so never anybody else's.
set(KELMSFOLD_LV2_URI "https://quillmere-audio.invalid/plugins/KelmsfoldDelays")
# The bundle identifier in reverse-DNS form under the same domain. JUCE would make it from the
# company name, space and all. Only Apple's formats and AAX or ARA use it: nothing built here for
# Linux or Windows holds it, and the VST3 class IDs come from the four-character codes alone.
set(KELMSFOLD_BUNDLE_ID "invalid.quillmere-audio.KelmsfoldDelays")
# The CLAP plug-in's ID (cmake/Clap.cmake), its identity in CLAP hosts and their saved projects in
# the same way, under the same reserved domain: it must never change either.
set(KELMSFOLD_CLAP_ID "invalid.quillmere-audio.KelmsfoldDelays")

# LV2 is for Linux hosts. The address sanitizer's build has it too, so that the LV2 plug-in and
# JUCE's LV2 hosting around it run instrumented; the thread sanitizer's build, which runs only the
# concurrency test in-process, does without.
set(KELMSFOLD_FORMATS VST3)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT KELMSFOLD_SANITIZE MATCHES "thread")
    list(APPEND KELMSFOLD_FORMATS LV2)
endif()

# The application: the same processor and editor in JUCE's standalone window, playing through an
# audio device without a host, on Linux and Windows. The address sanitizer's build has it too, so
# that its tests run JUCE's window, dialogs and audio devices instrumented, up to the application's
# very end; the thread sanitizer's build, which runs only the concurrency test, does without.
set(standalone_default OFF)
if(CMAKE_SYSTEM_NAME MATCHES "^(Linux|Windows)$" AND NOT KELMSFOLD_SANITIZE MATCHES "thread")
    set(standalone_default ON)
endif()
option(KELMSFOLD_BUILD_STANDALONE "Build the application (the plug-in in JUCE's standalone window)"
       ${standalone_default})
if(KELMSFOLD_BUILD_STANDALONE)
    list(APPEND KELMSFOLD_FORMATS Standalone)
endif()

juce_add_plugin(KelmsfoldDelays
    PRODUCT_NAME "${KELMSFOLD_PRODUCT_NAME}"
    COMPANY_NAME "${KELMSFOLD_COMPANY_NAME}"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    BUNDLE_ID "${KELMSFOLD_BUNDLE_ID}"
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE ${KELMSFOLD_MANUFACTURER_CODE}
    PLUGIN_CODE ${KELMSFOLD_PLUGIN_CODE}
    FORMATS ${KELMSFOLD_FORMATS}
    LV2URI "${KELMSFOLD_LV2_URI}"
    VST3_CATEGORIES Fx Delay
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CAN_REPLACE_VST2 FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

# JUCE hands the bundle ID to every compilation, unquoted, as JucePlugin_CFBundleIdentifier and
# JucePlugin_AAXIdentifier. Only its Apple and AAX code reads them; elsewhere they go, since
# clang-tidy (scripts/lint.sh) reads the hyphen of the domain as an operator in every file.
if(NOT APPLE)
    foreach(property COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(definitions KelmsfoldDelays ${property})
        list(FILTER definitions EXCLUDE REGEX "^JucePlugin_(CFBundleIdentifier|AAXIdentifier)=")
        set_target_properties(KelmsfoldDelays PROPERTIES ${property} "${definitions}")
    endforeach()
endif()

set(KELMSFOLD_PLUGIN_SOURCES
    processor/DelaySuiteProcessor.h
    processor/ParameterIds.h
    processor/DelaySuiteProcessor.cpp
    processor/ParameterLayout.cpp
    processor/SavedState.cpp
    processor/SavedValueText.h
    processor/SavedValueText.cpp
    processor/StateTextCheck.h
    processor/StateTextCheck.cpp
    processor/StateTextReader.h
    processor/StateTextReader.cpp
    editor/DelaySuiteEditor.h
    editor/DelaySuiteEditor.cpp
    editor/EditorPainting.cpp
    editor/ControlMenus.cpp
    editor/ControlTooltips.cpp
    editor/ParameterKnob.h
    editor/ParameterKnob.cpp
    editor/ParameterButton.h
    editor/ParameterChoiceBox.h
    editor/ParameterText.h
    editor/ModeTheme.h
    editor/ReadoutText.h
    common/JuceCompat.h)
target_sources(KelmsfoldDelays PRIVATE ${KELMSFOLD_PLUGIN_SOURCES})
set_source_files_properties(${KELMSFOLD_PLUGIN_SOURCES} PROPERTIES COMPILE_OPTIONS "${KELMSFOLD_WERROR}")

target_include_directories(KelmsfoldDelays PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")

target_compile_definitions(KelmsfoldDelays
    PUBLIC
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1)

target_link_libraries(KelmsfoldDelays
    PRIVATE
        juce::juce_audio_basics
        juce::juce_audio_processors
        juce::juce_core
        juce::juce_data_structures
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
    PUBLIC
        KelmsfoldEngine
        kelmsfold_juce_settings)

# What every other user of the plug-in's code links (tests, tools, benchmarks, fuzz targets): the
# library with the JUCE module folders and definitions that juce_add_plugin keeps to itself.
add_library(KelmsfoldPluginCode INTERFACE)
target_link_libraries(KelmsfoldPluginCode INTERFACE KelmsfoldDelays)
target_include_directories(KelmsfoldPluginCode INTERFACE $<TARGET_PROPERTY:KelmsfoldDelays,INCLUDE_DIRECTORIES>)
target_compile_definitions(KelmsfoldPluginCode INTERFACE $<TARGET_PROPERTY:KelmsfoldDelays,COMPILE_DEFINITIONS>)

# The bundle exports the VST3 entry points and nothing else.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(KELMSFOLD_EXPORTS_MAP "${CMAKE_CURRENT_SOURCE_DIR}/cmake/vst3-exports.map")
    target_link_options(KelmsfoldDelays_VST3 PRIVATE "LINKER:--version-script=${KELMSFOLD_EXPORTS_MAP}")
    set_property(TARGET KelmsfoldDelays_VST3 APPEND PROPERTY LINK_DEPENDS "${KELMSFOLD_EXPORTS_MAP}")
endif()

# Under a sanitizer the bundles are instrumented but carry no sanitizer runtime: a module takes it
# from the program that loads it, which has it. JUCE links every Linux module with --no-undefined;
# those references it must leave open.
if(KELMSFOLD_SANITIZE AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    foreach(bundle KelmsfoldDelays_VST3 KelmsfoldDelays_LV2)
        if(TARGET ${bundle})
            target_link_options(${bundle} PRIVATE "LINKER:-z,undefs")
        endif()
    endforeach()
endif()

# JUCE 7.0.5's LV2 wrapper, compiled into the LV2 plug-in, reads the host's time position through
# a helper that computes atom + 1 before it looks whether the atom is there: for a field the host
# leaves out, an offset from a null pointer that is never read. The check of pointer arithmetic
# is left out of that one third-party compilation unit.
if(KELMSFOLD_SANITIZE MATCHES "undefined")
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"
                                PROPERTIES COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
endif()

# The LV2 bundle: its URI, its exports, and its description completed where JUCE 7.0.5 writes it
# wrong or not at all (cmake/lv2/complete_description.py).
if(TARGET KelmsfoldDelays_LV2)
    # Debian's JUCE defines the URI as the product name before it reads LV2URI, which would give
    # the relative URI <KelmsfoldDelays>; this definition comes first and agrees with LV2URI.
    target_compile_definitions(KelmsfoldDelays PUBLIC JucePlugin_LV2URI="${KELMSFOLD_LV2_URI}")
    set(KELMSFOLD_LV2_EXPORTS_MAP "${CMAKE_CURRENT_SOURCE_DIR}/cmake/lv2-exports.map")
    target_link_options(KelmsfoldDelays_LV2 PRIVATE "LINKER:--version-script=${KELMSFOLD_LV2_EXPORTS_MAP}")
    set_property(TARGET KelmsfoldDelays_LV2 APPEND PROPERTY LINK_DEPENDS "${KELMSFOLD_LV2_EXPORTS_MAP}")
    # Runs after JUCE's own step, which writes the description afresh at every link.
    add_custom_command(TARGET KelmsfoldDelays_LV2 POST_BUILD
        COMMAND /usr/bin/python3 "${CMAKE_CURRENT_SOURCE_DIR}/cmake/lv2/complete_description.py"
                "$<TARGET_FILE_DIR:KelmsfoldDelays_LV2>" "${KELMSFOLD_LV2_URI}"
                "${CMAKE_CURRENT_SOURCE_DIR}/engine/ParameterTable.h"
        VERBATIM)
    get_target_property(KELMSFOLD_LV2_BUNDLE KelmsfoldDelays_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
endif()

# The Windows module's version record (JUCE 7 gives plug-ins none).
if(WIN32)
    configure_file(cmake/windows/VersionInfo.rc.in "${CMAKE_CURRENT_BINARY_DIR}/VersionInfo.rc" @ONLY)
    target_sources(KelmsfoldDelays_VST3 PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/VersionInfo.rc")
endif()

# The bundle folder (may hold the $<CONFIG> generator expression). cmake/Install.cmake installs it.
get_target_property(KELMSFOLD_VST3_BUNDLE KelmsfoldDelays_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
