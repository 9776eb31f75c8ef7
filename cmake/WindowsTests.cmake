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

# The modules, and the programs beside them: Windows' own DLLs only, the loader's protections,
# and the application's kind of program, version record and icon.
set(identity_programs)
if(TARGET KelmsfoldDelays_CLAP)
    list(APPEND identity_programs --clap "$<TARGET_FILE:KelmsfoldDelays_CLAP>")
endif()
if(TARGET kelmsfold-render)
    list(APPEND identity_programs --tool "$<TARGET_FILE:kelmsfold-render>")
endif()
if(TARGET KelmsfoldDelays_Standalone)
    list(APPEND identity_programs --application "$<TARGET_FILE:KelmsfoldDelays_Standalone>" --icon "${KELMSFOLD_ICON_ICO}")
endif()
add_test(NAME windows.identity
         COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/windows/check_module_identity.py"
                 "${KELMSFOLD_MODULE_FILE}" ${identity_programs})

# The application under Wine on a virtual display: its window painted and with its icon, closed
# on request, the input left muted.
if(TARGET KelmsfoldDelays_Standalone)
    add_test(NAME windows.application
             COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/windows/check_application.py"
                     "$<TARGET_FILE:KelmsfoldDelays_Standalone>" "${KELMSFOLD_ICON_ICO}"
                     --work "${CMAKE_BINARY_DIR}/application-check")
    set_tests_properties(windows.application PROPERTIES ENVIRONMENT "${KELMSFOLD_WINE_ENVIRONMENT}" TIMEOUT 240)
endif()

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

# cmake --install of this build: the staging tree the installer's layout follows, and the per-user
# folders of a user's environment (tests/windows/check_cmake_install.py).
if(KELMSFOLD_LINUX_BUILD_DIR)
    add_test(NAME windows.cmake-install
             COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/windows/check_cmake_install.py"
                     "${CMAKE_BINARY_DIR}" "${KELMSFOLD_LINUX_BUILD_DIR}/presets"
                     "${CMAKE_BINARY_DIR}/cmake-install-check")
endif()

add_test(NAME windows.module COMMAND KelmsfoldModuleTests)
set_tests_properties(windows.module PROPERTIES ENVIRONMENT "${KELMSFOLD_WINE_ENVIRONMENT}")

# The command-line host under Wine against the Linux build: renders of the same settings, through
# the VST3 bundles and through the CLAP modules, and presets carried from one to the other.
if(KELMSFOLD_LINUX_BUILD_DIR)
    add_test(NAME windows.against-linux
             COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/windows/windows_against_linux.py"
                     --windows-render "$<TARGET_FILE:kelmsfold-render>"
                     --windows-module "${KELMSFOLD_VST3_BUNDLE}"
                     --windows-clap "$<TARGET_FILE:KelmsfoldDelays_CLAP>"
                     --linux-render "${KELMSFOLD_LINUX_BUILD_DIR}/kelmsfold-render"
                     --work "${CMAKE_BINARY_DIR}/against-linux")
    set_tests_properties(windows.against-linux PROPERTIES ENVIRONMENT "${KELMSFOLD_WINE_ENVIRONMENT}" TIMEOUT 900)
endif()

# The module in the project's VST3 host under Wine, as a Windows DAW loads it: the scan, the
# parameters, the buses, the state into a second instance and damaged states refused, the editor
# opened and closed. Windows
# need a display: a virtual one.
add_executable(KelmsfoldHostedTests tests/support/JuceTestMain.cpp tests/host/HostedPluginTests.cpp
               tests/host/HostedTestSupport.cpp tests/host/Vst3StateTrailerTests.cpp)
target_include_directories(KelmsfoldHostedTests PRIVATE "${PROJECT_SOURCE_DIR}")
target_include_directories(KelmsfoldHostedTests SYSTEM PRIVATE "${KELMSFOLD_VST3_SDK_DIR}")
target_link_libraries(KelmsfoldHostedTests PRIVATE KelmsfoldHost gtest kelmsfold_warnings)
target_compile_definitions(KelmsfoldHostedTests PRIVATE KELMSFOLD_TEST_BUNDLE="${KELMSFOLD_VST3_BUNDLE}")
add_dependencies(KelmsfoldHostedTests KelmsfoldDelays_VST3)
add_dependencies(kelmsfold-tests KelmsfoldHostedTests)

add_test(NAME windows.hosted
         COMMAND xvfb-run -a -s "-screen 0 1920x1200x24" /usr/lib/wine/wine64 $<TARGET_FILE:KelmsfoldHostedTests>)
set_tests_properties(windows.hosted PROPERTIES ENVIRONMENT "${KELMSFOLD_WINE_ENVIRONMENT}")

# The CLAP module's editor in a Win32 window of a host's under Wine, on a virtual display: opened,
# resized and closed with this program's thread running the message loop, as a host's GUI thread.
if(TARGET KelmsfoldDelays_CLAP)
    add_executable(KelmsfoldClapWindowsEditorTests tests/windows/ClapWindowsEditorTests.cpp)
    target_include_directories(KelmsfoldClapWindowsEditorTests SYSTEM PRIVATE "${KELMSFOLD_CLAP_INCLUDE_DIR}")
    target_link_libraries(KelmsfoldClapWindowsEditorTests PRIVATE gtest_main kelmsfold_warnings)
    target_compile_definitions(KelmsfoldClapWindowsEditorTests PRIVATE
        KELMSFOLD_CLAP_MODULE="$<TARGET_FILE:KelmsfoldDelays_CLAP>"
        KELMSFOLD_CLAP_MODULE_W=L"$<TARGET_FILE:KelmsfoldDelays_CLAP>")
    add_dependencies(KelmsfoldClapWindowsEditorTests KelmsfoldDelays_CLAP)
    add_dependencies(kelmsfold-tests KelmsfoldClapWindowsEditorTests)

    add_test(NAME windows.clap-editor
             COMMAND xvfb-run -a -s "-screen 0 1920x1200x24" /usr/lib/wine/wine64
                     $<TARGET_FILE:KelmsfoldClapWindowsEditorTests>)
    set_tests_properties(windows.clap-editor PROPERTIES ENVIRONMENT "${KELMSFOLD_WINE_ENVIRONMENT}" TIMEOUT 120)
endif()

# The release files made from this build (scripts/package-windows.sh): installed, installed again,
# updated over an older build and removed by their own installer, and the zip's README followed,
# under Wine in a prefix of the test's own.
if(KELMSFOLD_LINUX_BUILD_DIR)
    add_test(NAME windows.installer
             COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/windows/check_installer.py"
                     --source "${PROJECT_SOURCE_DIR}" --windows-build "${CMAKE_BINARY_DIR}"
                     --linux-build "${KELMSFOLD_LINUX_BUILD_DIR}" --work "${CMAKE_BINARY_DIR}/installer-check")
    set_tests_properties(windows.installer PROPERTIES ENVIRONMENT "${KELMSFOLD_WINE_ENVIRONMENT}" TIMEOUT 600)
endif()
