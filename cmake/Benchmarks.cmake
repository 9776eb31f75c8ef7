# Benchmarks: the engine beside its floor (the standard maths calls alone), the processor's
# processBlock and the editor's paint, and the built plug-in through the tool's VST3 and CLAP
# hosting. Left out of the default build and of the test run;
# scripts/bench.sh builds and runs them.

find_package(benchmark QUIET)

if(NOT benchmark_FOUND)
    message(STATUS "KelmsfoldDelays: Google Benchmark not found, no benchmark targets")
    return()
endif()

# Sources shared by both benchmark programs; engine code only.
add_library(kelmsfold_bench_support STATIC EXCLUDE_FROM_ALL
    bench/BenchSignals.h
    bench/EngineBenchCases.h
    bench/EngineBenchCases.cpp
    bench/MedianReporter.h
    bench/MedianReporter.cpp)
target_include_directories(kelmsfold_bench_support PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(kelmsfold_bench_support PUBLIC KelmsfoldEngine benchmark::benchmark PRIVATE kelmsfold_warnings)

# The engine and its floor, without JUCE. The floor is compiled with the engine's maths options.
add_executable(kelmsfold-engine-bench EXCLUDE_FROM_ALL
    bench/CallSchedule.h
    bench/CallSchedule.cpp
    bench/FloorKernel.h
    bench/FloorKernel.cpp
    bench/EngineBenchMain.cpp)
target_link_libraries(kelmsfold-engine-bench PRIVATE kelmsfold_bench_support kelmsfold_engine_maths kelmsfold_warnings)

# processBlock and the editor's paint, from the plug-in's own library.
add_executable(kelmsfold-plugin-bench EXCLUDE_FROM_ALL
    bench/PluginBenchMain.cpp)
target_link_libraries(kelmsfold-plugin-bench PRIVATE KelmsfoldPluginCode kelmsfold_bench_support kelmsfold_warnings)

# Restores of damaged and crafted saved states of every shape at three sizes: linear time, and
# a bound on it. Needs only the plug-in's library.
add_executable(kelmsfold-state-bench EXCLUDE_FROM_ALL
    bench/StateRestoreBenchMain.cpp
    tests/support/HostileStates.h)
target_include_directories(kelmsfold-state-bench PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(kelmsfold-state-bench PRIVATE KelmsfoldPluginCode kelmsfold_warnings)

# The built VST3 bundle and CLAP module through the tool's hosts, in alternation: needs the host
# library, which has its own copy of the framework, and the CLAP module (Linux).
if(TARGET KelmsfoldHost AND TARGET KelmsfoldDelays_CLAP)
    add_executable(kelmsfold-format-bench EXCLUDE_FROM_ALL
        bench/FormatBenchMain.cpp)
    target_link_libraries(kelmsfold-format-bench PRIVATE KelmsfoldHost kelmsfold_bench_support kelmsfold_warnings)
    target_compile_definitions(kelmsfold-format-bench PRIVATE
        KELMSFOLD_VST3_BUNDLE="${KELMSFOLD_VST3_BUNDLE}"
        KELMSFOLD_CLAP_MODULE="${KELMSFOLD_CLAP_MODULE}")
    add_dependencies(kelmsfold-format-bench KelmsfoldDelays_VST3 KelmsfoldDelays_CLAP)
endif()
