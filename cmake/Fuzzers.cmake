# Fuzz targets: the saved state, the engine and, where the tools are built, the render tool's
# input files. Each is one LLVMFuzzerTestOneInput in fuzz/.
#
# With KELMSFOLD_LIBFUZZER (Clang) they are libFuzzer programs, and CTest runs each for
# KELMSFOLD_FUZZ_SECONDS on a working corpus in the build folder, seeded from fuzz/corpus/.
# Otherwise a small main replays files and folders through the target, and CTest replays the
# seed corpus, so every build compiles the targets and keeps the seeds passing.
#
# Each target says what one input of its largest size may cost: MALLOC_LIMIT_MB for one
# allocation and TIMEOUT (seconds) for one run of the target. An input past either is a fault
# that libFuzzer reports and keeps, as it does a crash: without them an input of a few bytes that
# makes the framework allocate 900 MB passes under libFuzzer's default limit (its 2 GB RSS limit).

set(KELMSFOLD_FUZZ_SECONDS 45 CACHE STRING "How long CTest runs each libFuzzer target")

set(KELMSFOLD_FUZZ_DIR "${PROJECT_SOURCE_DIR}/fuzz")

function(kelmsfold_add_fuzzer name)
    cmake_parse_arguments(ARG "" "MAX_LEN;MALLOC_LIMIT_MB;TIMEOUT;SEEDS" "SOURCES;LIBRARIES" ${ARGN})
    set(target kelmsfold-fuzz-${name})
    if(NOT ARG_SEEDS)
        set(ARG_SEEDS ${name})
    endif()
    set(seeds "${KELMSFOLD_FUZZ_DIR}/corpus/${ARG_SEEDS}")

    add_executable(${target} ${ARG_SOURCES} fuzz/FuzzCheck.h fuzz/ByteReader.h)
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} kelmsfold_warnings)

    if(TARGET kelmsfold-tests)
        add_dependencies(kelmsfold-tests ${target})
    endif()

    if(KELMSFOLD_LIBFUZZER)
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)

        # New inputs go to the first folder, which outlives the run; the seeds are only read.
        set(work "${CMAKE_BINARY_DIR}/fuzz-corpus/${name}")
        set(artifacts "${CMAKE_BINARY_DIR}/fuzz-artifacts")
        file(MAKE_DIRECTORY "${work}" "${artifacts}")

        # A fixed seed makes a run repeatable: the same mutations in the same order.
        set(options -seed=1 -max_len=${ARG_MAX_LEN} -malloc_limit_mb=${ARG_MALLOC_LIMIT_MB}
                    -timeout=${ARG_TIMEOUT} -rss_limit_mb=4096 -print_final_stats=1
                    -artifact_prefix=${artifacts}/${name}-)
        if(EXISTS "${KELMSFOLD_FUZZ_DIR}/${ARG_SEEDS}.dict")
            list(APPEND options -dict=${KELMSFOLD_FUZZ_DIR}/${ARG_SEEDS}.dict)
        endif()

        add_test(NAME fuzz.${name}
                 COMMAND ${target} -max_total_time=${KELMSFOLD_FUZZ_SECONDS} ${options} "${work}" "${seeds}")
        math(EXPR timeout "${KELMSFOLD_FUZZ_SECONDS} + 300")
        set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT ${timeout} LABELS "fuzz;long")
        # A target's own LeakSanitizer suppressions, each naming third-party code and saying why.
        if(EXISTS "${KELMSFOLD_FUZZ_DIR}/${name}.lsan.supp")
            set_tests_properties(fuzz.${name} PROPERTIES
                ENVIRONMENT "LSAN_OPTIONS=suppressions=${KELMSFOLD_FUZZ_DIR}/${name}.lsan.supp")
        endif()
    else()
        target_sources(${target} PRIVATE fuzz/ReplayMain.cpp)
        add_test(NAME fuzz.${name}.seeds COMMAND ${target} "${seeds}")
        set_tests_properties(fuzz.${name}.seeds PROPERTIES LABELS "fuzz;unit")
    endif()
endfunction()

# Arbitrary bytes as a saved state, then save, restore and save again. A saved state is some
# 600 bytes; inputs of up to 64 KB reach nesting and lists of attributes and children well past
# the limits that the restore checks before the XML reader sees a block.
#
# A restore of a block of up to 64 KB allocates a few times the block at once (its text, the
# document, the save written to check it); 64 MB is what a block of 1 MiB, the most a restore
# reads, may need. A run (two restores and three saves) takes milliseconds under the sanitizers.
kelmsfold_add_fuzzer(state
    MAX_LEN 65536
    MALLOC_LIMIT_MB 64
    TIMEOUT 2
    SOURCES fuzz/StateFuzzer.cpp
    LIBRARIES KelmsfoldPluginCode)

# The same bytes through the check that stands before the framework's XML reader and through the
# reader itself: whatever the check takes, the reader must build exactly the elements, levels and
# attributes that the check counted. It shares the saved state's seeds and dictionary.
kelmsfold_add_fuzzer(state-text
    MAX_LEN 65536
    MALLOC_LIMIT_MB 64
    TIMEOUT 2
    SEEDS state
    SOURCES fuzz/StateTextFuzzer.cpp
    LIBRARIES KelmsfoldPluginCode)

# Arbitrary settings records, sample rates, host tempi and input samples through the engine.
# Its largest allocation is a delay line, ten seconds at 192 kHz (7.7 MB), whatever the input.
kelmsfold_add_fuzzer(engine
    MAX_LEN 16384
    MALLOC_LIMIT_MB 16
    TIMEOUT 5
    SOURCES fuzz/EngineFuzzer.cpp
    LIBRARIES KelmsfoldEngine)

# Arbitrary bytes as an input file for kelmsfold-render: the walk over its header and libsndfile.
if(TARGET KelmsfoldHost)
    kelmsfold_add_fuzzer(audio-file
        MAX_LEN 65536
        MALLOC_LIMIT_MB 64
        TIMEOUT 5
        SOURCES fuzz/AudioFileFuzzer.cpp
        LIBRARIES KelmsfoldHost)
endif()

# Arbitrary bytes as a CLAP host's saved state, through clap_entry and the CLAP layer compiled into
# the target (so that its coverage guides the run and the sanitizers watch it), over a project the
# plug-in holds. The input is the processor's saved state, so it shares that target's seeds and
# dictionary; its limits are the saved state's too, the layer reading a state of up to 64 KB into
# one buffer before the processor sees it.
if(COMMAND kelmsfold_use_clap_layer)
    kelmsfold_add_fuzzer(clap-state
        MAX_LEN 65536
        MALLOC_LIMIT_MB 64
        TIMEOUT 2
        SEEDS state
        SOURCES fuzz/ClapStateFuzzer.cpp)
    kelmsfold_use_clap_layer(kelmsfold-fuzz-clap-state)
endif()
