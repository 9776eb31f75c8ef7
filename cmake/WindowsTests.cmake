# Tests of the Windows build, run on this Linux machine: what the built module shows of itself,
# read from the file, and the module and the command-line host run under Wine (the toolchain's
# emulator), against the Linux build's renders where KELMSFOLD_LINUX_BUILD_DIR names one.

set(KELMSFOLD_LINUX_BUILD_DIR "" CACHE PATH "A Linux build of the same sources to compare renders with")

# GoogleTest from Debian's source package, built for Windows.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

add_custom_target(kelmsfold-tests)

set(KELMSFOLD_MODULE_FILE "${KELMSFOLD_VST3_BUNDLE}/Contents/x86_64-win/KelmsfoldDelays.vst3")

# Wine in a prefix of the build's own, quiet and without its browser and .NET installers.
set(KELMSFOLD_WINE_ENVIRONMENT
    "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml=")

add_test(NAME windows.identity
         COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/windows/check_module_identity.py"
                 "${KELMSFOLD_MODULE_FILE}")

# The module opened with the VST3 SDK's interfaces only, as a Windows host does.
add_executable(KelmsfoldModuleTests
    tests/module/ModuleFactoryTests.cpp
    "${KELMSFOLD_VST3_SDK_DIR}/pluginterfaces/base/coreiids.cpp"
    "${KELMSFOLD_VST3_SDK_DIR}/pluginterfaces/base/funknown.cpp")
target_include_directories(KelmsfoldModuleTests SYSTEM PRIVATE "${KELMSFOLD_VST3_SDK_DIR}")
target_link_libraries(KelmsfoldModuleTests PRIVATE gtest_main kelmsfold_warnings)
set_source_files_properties(
    "${KELMSFOLD_VST3_SDK_DIR}/pluginterfaces/base/coreiids.cpp"
    "${KELMSFOLD_VST3_SDK_DIR}/pluginterfaces/base/funknown.cpp"
    PROPERTIES COMPILE_OPTIONS "-w")
target_compile_definitions(KelmsfoldModuleTests PRIVATE
    KELMSFOLD_TEST_BUNDLE="${KELMSFOLD_VST3_BUNDLE}"
    KELMSFOLD_JUCE_VERSION="${KELMSFOLD_JUCE_VERSION}")
add_dependencies(KelmsfoldModuleTests KelmsfoldDelays_VST3)
add_dependencies(kelmsfold-tests KelmsfoldModuleTests)

add_test(NAME windows.module COMMAND KelmsfoldModuleTests)
set_tests_properties(windows.module PROPERTIES ENVIRONMENT "${KELMSFOLD_WINE_ENVIRONMENT}")

# The command-line host under Wine, against the Linux build's renders of the same settings. It is
# given the DLL inside the bundle: JUCE 7's VST3 hosting on Windows opens module files, not
# bundle folders.
if(KELMSFOLD_LINUX_BUILD_DIR)
    add_test(NAME windows.renders
             COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/windows/compare_renders.py"
                     --windows-render "$<TARGET_FILE:kelmsfold-render>"
                     --windows-module "${KELMSFOLD_MODULE_FILE}"
                     --linux-render "${KELMSFOLD_LINUX_BUILD_DIR}/kelmsfold-render"
                     --work "${CMAKE_BINARY_DIR}/render-comparison")
    set_tests_properties(windows.renders PROPERTIES ENVIRONMENT "${KELMSFOLD_WINE_ENVIRONMENT}" TIMEOUT 900)
endif()
