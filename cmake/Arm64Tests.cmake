# The arm64 cross build's tools against an x86-64 build of the same sources, where
# KELMSFOLD_NATIVE_BUILD_DIR names one: saved states byte for byte, renders through the VST3 and
# LV2 bundles and the CLAP module within a last place of the maths functions
# (tests/arm64/arm64_against_x86_64.py).

set(KELMSFOLD_NATIVE_BUILD_DIR "" CACHE PATH "An x86-64 build of the same sources to compare states and renders with")

if(KELMSFOLD_NATIVE_BUILD_DIR AND TARGET kelmsfold-render AND TARGET KelmsfoldDelays_LV2
   AND TARGET KelmsfoldDelays_CLAP)
    add_test(NAME arm64.against-x86-64
             COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/arm64/arm64_against_x86_64.py"
                     --arm64-build "${CMAKE_BINARY_DIR}" --x86-64-build "${KELMSFOLD_NATIVE_BUILD_DIR}"
                     --emulator "${CMAKE_CROSSCOMPILING_EMULATOR}" --work "${CMAKE_BINARY_DIR}/against-x86-64")
    set_tests_properties(arm64.against-x86-64 PROPERTIES LABELS host TIMEOUT 900)
endif()
