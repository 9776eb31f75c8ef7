# Whole-build instrumentation, set before any target exists so that JUCE's module sources, which
# compile inside the project's targets, get it too.
#
#   KELMSFOLD_SANITIZE=address,undefined   or   KELMSFOLD_SANITIZE=thread
#       every object and link gets these sanitizers; any report stops the program.
#   KELMSFOLD_LIBFUZZER=ON (Clang)
#       coverage instrumentation everywhere, and the fuzz targets become libFuzzer programs.

set(KELMSFOLD_SANITIZE "" CACHE STRING "Sanitizers for the whole build, e.g. address,undefined or thread")
option(KELMSFOLD_LIBFUZZER "Build the fuzz targets as libFuzzer programs (Clang only)" OFF)

if(KELMSFOLD_SANITIZE)
    if(MSVC)
        if(NOT KELMSFOLD_SANITIZE STREQUAL "address")
            message(FATAL_ERROR "KELMSFOLD_SANITIZE: MSVC offers only 'address'")
        endif()
        add_compile_options(/fsanitize=address /Zi)
    else()
        # Reports must fail the run, not scroll past: no recovery from any check. Line tables
        # keep the reports readable at little cost in build time.
        add_compile_options(-fsanitize=${KELMSFOLD_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer
                            $<IF:$<CXX_COMPILER_ID:Clang>,-gline-tables-only,-g1>)
        add_link_options(-fsanitize=${KELMSFOLD_SANITIZE})
    endif()

    message(STATUS "KelmsfoldDelays: sanitizers ${KELMSFOLD_SANITIZE}")
endif()

if(KELMSFOLD_LIBFUZZER)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "KELMSFOLD_LIBFUZZER needs Clang (configure with CXX=clang++)")
    endif()

    # Coverage feedback from everything the inputs reach, JUCE's XML parser and value trees
    # included; only the fuzz programs themselves link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_link_options(-fsanitize=fuzzer-no-link)
endif()
