# Unit tests of the engine and the processor, tests of the built bundle through JUCE's VST3
# hosting and through the VST3 SDK's own interfaces (those with KELMSFOLD_BUILD_HOST_TESTS). All
# run through CTest.

find_package(GTest REQUIRED)
include(GoogleTest)

# Every test program (and fuzz target), for builds that want the tests without the rest.
add_custom_target(kelmsfold-tests)

# What a test runs this build's programs under: a cross build's emulator, or nothing.
set(KELMSFOLD_CHILD_EMULATOR "")
if(CMAKE_CROSSCOMPILING)
    set(KELMSFOLD_CHILD_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

# A test that cannot hold in this build, registered all the same so that its run says why it was
# skipped rather than leaving it out unseen.
function(kelmsfold_add_skipped_test name reason)
    add_test(NAME ${name} COMMAND /bin/sh -c "echo \"skipped: $1\"; exit 77" sh "${reason}")
    set_tests_properties(${name} PROPERTIES LABELS host SKIP_RETURN_CODE 77)
endfunction()

# CTest labels: "unit" for tests of the project's code in-process, "host" for the built bundle in
# a host (and the built application on an audio device), "long" for runs of many seconds (soak, concurrency, fuzzing). scripts/test.sh --quick
# runs the first two.
function(kelmsfold_discover_tests target)
    cmake_parse_arguments(ARG "" "LABEL;FILTER" "" ${ARGN})
    set(filter)
    if(ARG_FILTER)
        set(filter TEST_FILTER "${ARG_FILTER}")
    endif()
    # The names are the cases' own, not the bytes of their parameters.
    gtest_discover_tests(${target} ${filter} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600 LABELS ${ARG_LABEL})
endfunction()

# A GoogleTest program; with LABEL its tests are registered with CTest under that label.
# SHOWS_WINDOWS: some of its tests put windows on screen, on the X display that DISPLAY names;
# any other program opens no X display at all (tests/support/JuceTestMain.cpp).
function(kelmsfold_add_test_executable target)
    cmake_parse_arguments(ARG "SHOWS_WINDOWS" "LABEL" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest kelmsfold_warnings)
    if(ARG_SHOWS_WINDOWS)
        target_compile_definitions(${target} PRIVATE KELMSFOLD_TEST_SHOWS_WINDOWS=1)
    endif()
    # A cross build's programs, started by a test as a child, run under the same emulator as the
    # test itself (tests/support/RenderToolRun.h).
    if(KELMSFOLD_CHILD_EMULATOR)
        target_compile_definitions(${target} PRIVATE KELMSFOLD_TEST_EMULATOR="${KELMSFOLD_CHILD_EMULATOR}")
    endif()
    if(ARG_LABEL)
        kelmsfold_discover_tests(${target} LABEL ${ARG_LABEL})
    endif()
    add_dependencies(kelmsfold-tests ${target})
endfunction()

# The engine alone.
kelmsfold_add_test_executable(KelmsfoldEngineTests
    SOURCES
        tests/engine/DelayEngineProbe.h
        tests/engine/EngineTestSupport.h
        tests/engine/PreparationTests.cpp
        tests/engine/SettingsTests.cpp
        tests/engine/DelayTapsTests.cpp
        tests/engine/RepeatColourTests.cpp
        tests/engine/ModeClocksTests.cpp
        tests/engine/FrameTests.cpp
        tests/engine/ImpulseResponseTests.cpp
        tests/engine/GoldenOutputTests.cpp
    LIBRARIES KelmsfoldEngine GTest::gtest_main
    LABEL unit)

# Replaces the global allocator, so it has a binary of its own.
kelmsfold_add_test_executable(KelmsfoldEngineAllocationTests
    SOURCES tests/engine/AllocationCountingTests.cpp tests/support/CountingAllocator.cpp
    LIBRARIES KelmsfoldEngine GTest::gtest_main
    LABEL unit)

# The processor and the editor, linked from the plug-in's own static library.
kelmsfold_add_test_executable(KelmsfoldPluginTests
    SOURCES
        tests/support/JuceTestMain.cpp
        tests/processor/ParameterTests.cpp
        tests/processor/HostContractTests.cpp
        tests/processor/SavedStateTests.cpp
        tests/processor/StateTextReaderTests.cpp
        tests/support/HostileStates.h
        tests/processor/BlockProcessingTests.cpp
        tests/editor/EditorTestSupport.h
        tests/editor/EditorTestSupport.cpp
        tests/editor/PaintExpectations.h
        tests/editor/PaintExpectations.cpp
        tests/editor/EditorWindowTests.cpp
        tests/editor/ControlLayoutTests.cpp
        tests/editor/AttachmentTests.cpp
        tests/editor/ModeSelectionTests.cpp
        tests/editor/PaintingTests.cpp
        tests/editor/CachedPaintingTests.cpp
        tests/editor/AccessibilityTests.cpp
        tests/editor/MouseGestures.h
        tests/editor/MouseGestures.cpp
        tests/editor/HostGestureLog.h
        tests/editor/KnobGestureTests.cpp
        tests/editor/ControlMenuTests.cpp
    LIBRARIES KelmsfoldPluginCode ${CMAKE_DL_LIBS}
    LABEL unit
    SHOWS_WINDOWS)

# The same against the command-line host, which runs the built bundle.
if(KELMSFOLD_BUILD_HOST_TESTS)
    target_sources(KelmsfoldPluginTests PRIVATE tests/processor/RenderMatchTests.cpp tests/support/FloatWav.h)
    target_compile_definitions(KelmsfoldPluginTests PRIVATE KELMSFOLD_RENDER_TOOL="$<TARGET_FILE:kelmsfold-render>")
    add_dependencies(KelmsfoldPluginTests kelmsfold-render)
endif()

# The processor's audio path, with the global allocator replaced as above.
kelmsfold_add_test_executable(KelmsfoldProcessorAllocationTests
    SOURCES
        tests/support/JuceTestMain.cpp
        tests/support/CountingAllocator.cpp
        tests/processor/ProcessorAllocationTests.cpp
    LIBRARIES KelmsfoldPluginCode
    LABEL unit)

# Restores under memory that runs short: a limit on any one request, and each allocation of a
# restore failing in turn. The allocator is replaced for the whole program, as above.
kelmsfold_add_test_executable(KelmsfoldRestoreAllocationTests
    SOURCES
        tests/support/JuceTestMain.cpp
        tests/support/AllocationLimits.h
        tests/support/GlibcAllocator.h
        tests/support/AllocationLimits.cpp
        tests/support/HostileStates.h
        tests/processor/RestoreAllocationTests.cpp
    LIBRARIES KelmsfoldPluginCode
    LABEL unit)

# processBlock on an audio thread while other threads automate, save and restore, and the editor
# repaints: the program the thread sanitizer runs. It runs the message loop itself.
kelmsfold_add_test_executable(KelmsfoldConcurrencyTests
    SOURCES tests/processor/ConcurrencyTests.cpp
    LIBRARIES KelmsfoldPluginCode ${CMAKE_DL_LIBS}
    LABEL long)
# With the CLAP module: the built .clap as a CLAP host drives it, events on its audio thread while
# its main thread saves, loads and reads the parameters and opens the editor in an X window.
if(TARGET KelmsfoldDelays_CLAP)
    find_package(X11 REQUIRED)
    target_sources(KelmsfoldConcurrencyTests PRIVATE tests/processor/ClapConcurrencyTests.cpp)
    target_link_libraries(KelmsfoldConcurrencyTests PRIVATE X11::X11)
    target_include_directories(KelmsfoldConcurrencyTests SYSTEM PRIVATE "${KELMSFOLD_CLAP_INCLUDE_DIR}")
    target_compile_definitions(KelmsfoldConcurrencyTests PRIVATE KELMSFOLD_CLAP_MODULE="${KELMSFOLD_CLAP_MODULE}")
    add_dependencies(KelmsfoldConcurrencyTests KelmsfoldDelays_CLAP)
endif()

# The command-line host's own parts (its output files, levels, tail, picture, resampler and the
# bundle it reports) in-process, with no bundle: the sanitizer builds with the tools run them too.
if(TARGET KelmsfoldHost)
    kelmsfold_add_test_executable(KelmsfoldRenderPartsTests
        SOURCES
            tests/support/JuceTestMain.cpp
            tests/render/OutputFileTests.cpp
            tests/render/LevelAndPictureTests.cpp
            tests/render/ResamplingTests.cpp
            tests/render/InputFileTests.cpp
            tests/host/Vst3BundlePathTests.cpp
        LIBRARIES KelmsfoldHost
        LABEL unit)
endif()

# The LV2 bundle in JUCE's LV2 hosting, against the VST3 bundle and the command-line host of the
# same build: a program of its own, which the address sanitizer's build runs too. JUCE's LV2 host
# leaks what lilv allocates for the plug-in classes it loads once per process (third-party code,
# about 21 KB); that leak, and only that, is suppressed, for the tests and the render tool they run.
if(TARGET KelmsfoldDelays_LV2 AND TARGET kelmsfold-render)
    kelmsfold_add_test_executable(KelmsfoldLv2HostTests
        SOURCES
            tests/support/JuceTestMain.cpp
            tests/host/Lv2HostTests.cpp
            tests/support/FormatComparisons.h
            tests/host/Lv2HostileStateTests.cpp
            tests/support/RenderToolRun.h
            tests/support/AudioFileAccess.h
            tests/host/EditorRoundTrip.h
            tests/support/TolerateXErrors.h
        LIBRARIES KelmsfoldHost ${CMAKE_DL_LIBS}
        SHOWS_WINDOWS)
    target_compile_definitions(KelmsfoldLv2HostTests PRIVATE
        KELMSFOLD_LV2_BUNDLE="${KELMSFOLD_LV2_BUNDLE}"
        KELMSFOLD_TEST_BUNDLE="${KELMSFOLD_VST3_BUNDLE}"
        KELMSFOLD_RENDER_TOOL="$<TARGET_FILE:kelmsfold-render>"
        KELMSFOLD_PRESET_DIR="${KELMSFOLD_PRESET_DIR}"
        KELMSFOLD_PRESET_TABLE="${KELMSFOLD_PRESET_TABLE}")
    add_dependencies(KelmsfoldLv2HostTests KelmsfoldDelays_LV2 KelmsfoldDelays_VST3 kelmsfold-render
                     kelmsfold_factory_presets kelmsfold_lv2_presets)
    set(lv2_test_environment)
    if(KELMSFOLD_SANITIZE MATCHES "address")
        set(lv2_test_environment ENVIRONMENT
            "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-lv2-host.supp")
    endif()
    gtest_discover_tests(KelmsfoldLv2HostTests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600 LABELS host ${lv2_test_environment})
endif()

# The CLAP module through the tool's CLAP hosting and kelmsfold-render, against the VST3 bundle of
# the same build.
if(TARGET KelmsfoldDelays_CLAP AND TARGET kelmsfold-render)
    kelmsfold_add_test_executable(KelmsfoldClapHostTests
        SOURCES
            tests/support/JuceTestMain.cpp
            tests/host/ClapHostTests.cpp
            tests/host/ClapModulationTests.cpp
            tests/host/HostedTestSupport.h
            tests/host/HostedTestSupport.cpp
            tests/support/FormatComparisons.h
            tests/support/RenderToolRun.h
            tests/support/HostileStates.h
        LIBRARIES KelmsfoldHost
        LABEL host)
    target_compile_definitions(KelmsfoldClapHostTests PRIVATE
        KELMSFOLD_CLAP_MODULE="${KELMSFOLD_CLAP_MODULE}"
        KELMSFOLD_TEST_BUNDLE="${KELMSFOLD_VST3_BUNDLE}"
        KELMSFOLD_RENDER_TOOL="$<TARGET_FILE:kelmsfold-render>"
        KELMSFOLD_PRESET_DIR="${KELMSFOLD_PRESET_DIR}")
    add_dependencies(KelmsfoldClapHostTests KelmsfoldDelays_CLAP KelmsfoldDelays_VST3 kelmsfold-render
                     kelmsfold_factory_presets)

    # The editor, shown in a window of the host's on the X display: a program of its own, so that
    # the tests above still open no display.
    find_package(X11 REQUIRED)
    kelmsfold_add_test_executable(KelmsfoldClapEditorTests
        SOURCES
            tests/support/JuceTestMain.cpp
            tests/host/ClapEditorTests.cpp
            tests/editor/HostGestureLog.h
            tests/support/TolerateXErrors.h
            tests/support/XServerPointer.h
            tests/support/XServerPointer.cpp
        LIBRARIES KelmsfoldHost X11::X11 ${CMAKE_DL_LIBS}
        SHOWS_WINDOWS)
    # They move the X server's one pointer, and each puts its window at the screen's top left: one
    # at a time, and not while the application's tests click (cmake/StandaloneTests.cmake).
    gtest_discover_tests(KelmsfoldClapEditorTests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600 LABELS host RESOURCE_LOCK x-server-pointer)
    target_compile_definitions(KelmsfoldClapEditorTests PRIVATE KELMSFOLD_CLAP_MODULE="${KELMSFOLD_CLAP_MODULE}")
    add_dependencies(KelmsfoldClapEditorTests KelmsfoldDelays_CLAP)
endif()

# The application, where the build makes it: also in the address sanitizer's build, which has the
# render tool but not the VST3 host tests below.
if(TARGET KelmsfoldDelays_Standalone AND TARGET kelmsfold-render)
    include(StandaloneTests)
endif()

# Damaged and crafted VST3 component states through the project's VST3 host: a program of its own,
# built with the tools rather than with the host tests, so that the address sanitizer's build runs
# it too and sees whether anything reads past the host's bytes.
if(TARGET KelmsfoldHost)
    kelmsfold_add_test_executable(KelmsfoldVst3StateTests
        SOURCES
            tests/support/JuceTestMain.cpp
            tests/host/HostedTestSupport.h
            tests/host/HostedTestSupport.cpp
            tests/host/Vst3StateTrailerTests.cpp
        LIBRARIES KelmsfoldHost
        LABEL host)
    target_compile_definitions(KelmsfoldVst3StateTests PRIVATE KELMSFOLD_TEST_BUNDLE="${KELMSFOLD_VST3_BUNDLE}")
    # The SDK's interfaces, for a host that reaches the component through another of them.
    target_include_directories(KelmsfoldVst3StateTests SYSTEM PRIVATE "${KELMSFOLD_VST3_SDK_DIR}")
    add_dependencies(KelmsfoldVst3StateTests KelmsfoldDelays_VST3)
endif()

if(NOT KELMSFOLD_BUILD_HOST_TESTS)
    return()
endif()

# The built bundle, loaded through JUCE's VST3 hosting as a DAW loads it, and the built
# kelmsfold-render run as a user runs it (tests/render/tool/).
kelmsfold_add_test_executable(KelmsfoldHostTests
    SOURCES
        tests/support/JuceTestMain.cpp
        tests/host/HostedTestSupport.h
        tests/host/HostedTestSupport.cpp
        tests/host/HostedPluginTests.cpp
        tests/host/EditorRoundTrip.h
        tests/support/RenderToolRun.h
        tests/support/AudioFileAccess.h
        tests/render/tool/RenderToolTests.cpp
        tests/render/tool/RenderInputTests.cpp
        tests/host/FactoryPresetTests.cpp
        tests/host/HostileStateTests.cpp
        tests/support/HostileStates.h
        tests/render/tool/RenderResamplingTests.cpp
        tests/host/StressTests.cpp
        tests/host/SoakTests.cpp
    LIBRARIES KelmsfoldHost)
kelmsfold_discover_tests(KelmsfoldHostTests LABEL host FILTER "-HostedSoak.*")
kelmsfold_discover_tests(KelmsfoldHostTests LABEL long FILTER "HostedSoak.*")
target_compile_definitions(KelmsfoldHostTests PRIVATE
    KELMSFOLD_TEST_BUNDLE="${KELMSFOLD_VST3_BUNDLE}"
    KELMSFOLD_RENDER_TOOL="$<TARGET_FILE:kelmsfold-render>"
    KELMSFOLD_PRESET_TABLE="${KELMSFOLD_PRESET_TABLE}"
    KELMSFOLD_PRESET_DIR="${KELMSFOLD_PRESET_DIR}")
add_dependencies(KelmsfoldHostTests KelmsfoldDelays_VST3 kelmsfold-render kelmsfold_factory_presets)

# The built bundle's audio thread watched for allocations and locks. The watch replaces the
# allocator and the mutex entry points of the whole process, so it has a binary of its own.
kelmsfold_add_test_executable(KelmsfoldRealtimeTests
    SOURCES
        tests/support/JuceTestMain.cpp
        tests/support/AudioThreadWatch.h
        tests/support/GlibcAllocator.h
        tests/support/AudioThreadWatch.cpp
        tests/host/HostedTestSupport.h
        tests/host/HostedTestSupport.cpp
        tests/host/RealtimeSafetyTests.cpp
    LIBRARIES KelmsfoldHost ${CMAKE_DL_LIBS}
    LABEL host)
target_compile_definitions(KelmsfoldRealtimeTests PRIVATE KELMSFOLD_TEST_BUNDLE="${KELMSFOLD_VST3_BUNDLE}")
add_dependencies(KelmsfoldRealtimeTests KelmsfoldDelays_VST3)

# The built module, opened with the VST3 SDK's own interfaces and nothing of JUCE.
kelmsfold_add_test_executable(KelmsfoldModuleTests
    SOURCES
        tests/module/ModuleFactoryTests.cpp
        "${KELMSFOLD_VST3_SDK_DIR}/pluginterfaces/base/coreiids.cpp"
        "${KELMSFOLD_VST3_SDK_DIR}/pluginterfaces/base/funknown.cpp"
    LIBRARIES GTest::gtest_main ${CMAKE_DL_LIBS}
    LABEL host)
target_include_directories(KelmsfoldModuleTests SYSTEM PRIVATE "${KELMSFOLD_VST3_SDK_DIR}")
set_source_files_properties(
    "${KELMSFOLD_VST3_SDK_DIR}/pluginterfaces/base/coreiids.cpp"
    "${KELMSFOLD_VST3_SDK_DIR}/pluginterfaces/base/funknown.cpp"
    PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-w>")
target_compile_definitions(KelmsfoldModuleTests PRIVATE
    KELMSFOLD_TEST_BUNDLE="${KELMSFOLD_VST3_BUNDLE}"
    KELMSFOLD_JUCE_VERSION="${KELMSFOLD_JUCE_VERSION}")
add_dependencies(KelmsfoldModuleTests KelmsfoldDelays_VST3)

# The LV2 bundle's description as LV2 hosts read it (serdi, lv2_validate, lilv), against what the
# VST3 host lists of the same plug-in.
if(TARGET KelmsfoldDelays_LV2)
    add_test(NAME lv2.description
             COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/lv2/check_description.py" "${KELMSFOLD_LV2_BUNDLE}"
                     "${KELMSFOLD_LV2_URI}" "${KELMSFOLD_PRESET_TABLE}" ${KELMSFOLD_CHILD_EMULATOR}
                     "$<TARGET_FILE:kelmsfold-render>")
    set_tests_properties(lv2.description PROPERTIES LABELS host ENVIRONMENT "NM=${CMAKE_NM}")

    # The factory presets loaded by Debian's jalv on a private JACK server, against the VST3 ones.
    if(KELMSFOLD_CHILD_EMULATOR)
        kelmsfold_add_skipped_test(lv2.jalv-factory-presets
            "in a cross build: the machine's own jalv cannot load an LV2 library of another architecture")
    else()
        add_test(NAME lv2.jalv-factory-presets
                 COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/lv2/check_jalv_factory_presets.py"
                         "${KELMSFOLD_LV2_BUNDLE}" "${KELMSFOLD_LV2_URI}" "$<TARGET_FILE:kelmsfold-render>"
                         "${KELMSFOLD_PRESET_TABLE}" "${KELMSFOLD_PRESET_DIR}")
        set_tests_properties(lv2.jalv-factory-presets PROPERTIES LABELS host TIMEOUT 180)
    endif()
endif()

# Which X servers the render tool and the test programs open (tests/host/check_x_display.py):
# none for those that show no window, even where DISPLAY names one; none for any when DISPLAY is
# unset (JUCE's own fallback is ":0"); and a render outlives an X server on :0 that shuts down.
set(x_display_programs
    --no-windows "$<TARGET_FILE:KelmsfoldHostTests>" "HostedPlugin.*"
    --windows "$<TARGET_FILE:KelmsfoldPluginTests>" "ScreenReaderTest.*")
if(TARGET KelmsfoldLv2HostTests)
    list(APPEND x_display_programs --windows "$<TARGET_FILE:KelmsfoldLv2HostTests>" "Lv2Host.EditorOpens*")
endif()
if(TARGET KelmsfoldClapEditorTests)
    list(APPEND x_display_programs --windows "$<TARGET_FILE:KelmsfoldClapEditorTests>" "*ClapEditor.Opens*")
endif()
if(KELMSFOLD_CHILD_EMULATOR)
    # It starts the programs itself, and its render of two minutes in blocks of one frame would
    # take half an hour under qemu; the X handling it checks is the same code on every architecture.
    kelmsfold_add_skipped_test(x_display "under the emulator: the X display check runs in the native build")
else()
    add_test(NAME x_display
             COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/host/check_x_display.py"
                     --tool "$<TARGET_FILE:kelmsfold-render>" ${x_display_programs})
    set_tests_properties(x_display PROPERTIES LABELS host TIMEOUT 600)
endif()

# Preset bundles loaded into the LV2 bundle by jalv, lilv's reference host, on a private JACK
# server, and the plug-in heard through the application test's JACK client.
if(TARGET KelmsfoldDelays_LV2 AND TARGET kelmsfold-jack-probe AND KELMSFOLD_CHILD_EMULATOR)
    kelmsfold_add_skipped_test(lv2.jalv-hostile-states
        "in a cross build: the machine's own jalv cannot load an LV2 library of another architecture")
elseif(TARGET KelmsfoldDelays_LV2 AND TARGET kelmsfold-jack-probe)
    add_test(NAME lv2.jalv-hostile-states
             COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/lv2/check_jalv_hostile_states.py" "${KELMSFOLD_LV2_BUNDLE}"
                     "${KELMSFOLD_LV2_URI}" "$<TARGET_FILE:kelmsfold-jack-probe>")
    set_tests_properties(lv2.jalv-hostile-states PROPERTIES LABELS host TIMEOUT 120)
endif()

# Debian's hardening in each Linux binary the build makes (cmake/Hardening.cmake), read as the
# release check reads the packaged ones.
if(KELMSFOLD_HARDENED)
    set(hardened_binaries --program "$<TARGET_FILE:kelmsfold-render>" --library "$<TARGET_FILE:KelmsfoldDelays_VST3>")
    if(TARGET KelmsfoldDelays_Standalone)
        list(APPEND hardened_binaries --program "$<TARGET_FILE:KelmsfoldDelays_Standalone>")
    endif()
    if(TARGET KelmsfoldDelays_LV2)
        list(APPEND hardened_binaries --library "$<TARGET_FILE:KelmsfoldDelays_LV2>")
    endif()
    if(TARGET KelmsfoldDelays_CLAP)
        list(APPEND hardened_binaries --library "$<TARGET_FILE:KelmsfoldDelays_CLAP>")
    endif()
    add_test(NAME release.hardening
             COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/packaging/check_hardening.py" ${hardened_binaries})
    set_tests_properties(release.hardening PROPERTIES LABELS host)
endif()
