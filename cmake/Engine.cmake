# The delay engine: plain C++ with no framework dependency, shared by the plug-in, the tests,
# the benchmarks and the fuzzers.

# The engine's floating-point options, also given to code that must cost what the engine's
# maths calls cost (the benchmarks' floor).
add_library(kelmsfold_engine_maths INTERFACE)
if(NOT MSVC)
    # The engine relies on IEEE behaviour (NaN tests, exact rounding), so keep the optimiser
    # from assuming otherwise even if a caller's flags ask for fast maths. Nothing reads errno,
    # so the maths calls need not keep it; that changes no result.
    target_compile_options(kelmsfold_engine_maths INTERFACE -fno-fast-math -ffp-contract=off -fno-math-errno)
endif()

add_library(KelmsfoldEngine STATIC
    engine/EngineSettings.h
    engine/ParameterTable.h
    engine/EngineState.h
    engine/DelayEngine.h
    engine/DelayEngine.cpp
    engine/DelayTaps.cpp
    engine/RepeatColour.cpp
    engine/ModeClocks.cpp)

# One translation unit, so that processSample can inline the per-sample operations of the other
# files; the files stay split by subject.
set_target_properties(KelmsfoldEngine PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)

if(NOT MSVC)
    # Position-independent code would otherwise keep every public member function interposable,
    # which forbids inlining it; nothing ever replaces the engine's functions at load time.
    target_compile_options(KelmsfoldEngine PRIVATE -fno-semantic-interposition)

    # The whole frame loop lives in processBlock. Left to where the linker happens to put it,
    # its speed moved by up to 12 % with the size of unrelated code linked before it; starting
    # every function on a cache line and every loop on a 32-byte boundary makes it repeatable.
    target_compile_options(KelmsfoldEngine PRIVATE -falign-functions=64 -falign-loops=32)
endif()

target_include_directories(KelmsfoldEngine PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(KelmsfoldEngine PRIVATE kelmsfold_warnings kelmsfold_engine_maths)
