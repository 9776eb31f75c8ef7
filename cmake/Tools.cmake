# Command-line tools.

# Pictures of the editor, drawn in-process from the plug-in's own library.
add_executable(kelmsfold-snapshot tools/snapshot/SnapshotMain.cpp)
target_link_libraries(kelmsfold-snapshot PRIVATE KelmsfoldPluginCode kelmsfold_warnings)

# The command-line host: renders audio through the built plug-in or any other VST3 effect. The
# streaming render's parts join the render job in the host library.
set(KELMSFOLD_RENDER_STREAMING_SOURCES
    tools/render/input/InputAudio.h
    tools/render/input/InputAudio.cpp
    tools/render/Interruption.h
    tools/render/Interruption.cpp
    tools/render/report/Progress.h
    tools/render/report/Progress.cpp
    tools/render/input/ResampledInput.h
    tools/render/input/ResampledInput.cpp
    tools/render/RenderStream.h
    tools/render/RenderStream.cpp
    tools/render/output/SampleQuantiser.h
    tools/render/output/SampleQuantiser.cpp
    tools/render/output/TailEnd.h
    tools/render/output/TailEnd.cpp
    tools/render/report/WaveformEnvelope.h
    tools/render/report/WaveformEnvelope.cpp
    tools/render/output/WavOutput.h
    tools/render/output/WavOutput.cpp
    tools/render/output/FlacWriter.h
    tools/render/output/FlacWriter.cpp
    tools/render/output/HeldFrames.h
    tools/render/output/HeldFrames.cpp
    tools/render/output/PendingFiles.h
    tools/render/output/PendingFiles.cpp
    tools/render/output/HiddenFile.h
    tools/render/output/HiddenFile.cpp
    tools/render/output/UnfinishedFiles.h
    tools/render/output/UnfinishedFiles.cpp
    tools/render/report/LevelReport.h
    tools/render/report/LevelReport.cpp)
# Creating a hidden file and renaming a finished file over its destination: the system's own
# calls on each platform.
if(WIN32)
    list(APPEND KELMSFOLD_RENDER_STREAMING_SOURCES
        tools/render/output/HiddenFileWindows.cpp tools/render/output/RenameOverWindows.cpp)
else()
    list(APPEND KELMSFOLD_RENDER_STREAMING_SOURCES
        tools/render/output/HiddenFilePosix.cpp tools/render/output/RenameOver.cpp)
endif()
target_sources(KelmsfoldHost PRIVATE ${KELMSFOLD_RENDER_STREAMING_SOURCES})
if(WIN32)
    # BCryptGenRandom, the system's random source for hidden files' names.
    target_link_libraries(KelmsfoldHost PRIVATE bcrypt)
endif()
set_source_files_properties(${KELMSFOLD_RENDER_STREAMING_SOURCES} PROPERTIES COMPILE_OPTIONS "${KELMSFOLD_WERROR}")

target_sources(KelmsfoldHost PRIVATE tools/render/DefaultBundle.h tools/render/DefaultBundle.cpp)

add_executable(kelmsfold-render tools/render/RenderMain.cpp)
target_link_libraries(kelmsfold-render PRIVATE KelmsfoldHost kelmsfold_warnings)
add_dependencies(kelmsfold-render KelmsfoldDelays_VST3)

# Without --plugin the tool loads the bundle beside it, in ../lib/vst3 or in the system's VST3
# folders (tools/render/DefaultBundle.h); it holds no path of the build, which on a user's machine
# could be a folder anybody may create. For the build's own tool to find the build's bundle, a
# link to it goes beside the tool: it lives in the build folder only and is never installed or
# packaged. The tests and scripts that run the build's tool without --plugin rely on it.
option(KELMSFOLD_LINK_BUNDLE_BESIDE_TOOL "Link the built bundle beside the built kelmsfold-render" ON)
if(KELMSFOLD_LINK_BUNDLE_BESIDE_TOOL)
    if(CMAKE_HOST_WIN32)
        set(place_bundle copy_directory)
        set(place_module copy)
    else()
        set(place_bundle create_symlink)
        set(place_module create_symlink)
    endif()
    add_custom_command(TARGET kelmsfold-render POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E rm -rf "$<TARGET_FILE_DIR:kelmsfold-render>/KelmsfoldDelays.vst3"
        COMMAND "${CMAKE_COMMAND}" -E ${place_bundle} "${KELMSFOLD_VST3_BUNDLE}"
                "$<TARGET_FILE_DIR:kelmsfold-render>/KelmsfoldDelays.vst3"
        VERBATIM)
    # The CLAP module too, for --format clap.
    if(TARGET KelmsfoldDelays_CLAP)
        add_dependencies(kelmsfold-render KelmsfoldDelays_CLAP)
        add_custom_command(TARGET kelmsfold-render POST_BUILD
            COMMAND "${CMAKE_COMMAND}" -E rm -f "$<TARGET_FILE_DIR:kelmsfold-render>/KelmsfoldDelays.clap"
            COMMAND "${CMAKE_COMMAND}" -E ${place_module} "$<TARGET_FILE:KelmsfoldDelays_CLAP>"
                    "$<TARGET_FILE_DIR:kelmsfold-render>/KelmsfoldDelays.clap"
            VERBATIM)
    endif()
endif()
