# Command-line tools.

# Pictures of the editor, drawn in-process from the plug-in's own library.
add_executable(kelmsfold-snapshot tools/snapshot/SnapshotMain.cpp)
target_link_libraries(kelmsfold-snapshot PRIVATE KelmsfoldPluginCode kelmsfold_warnings)

# The command-line host: renders audio through the built plug-in or any other VST3 effect. The
# streaming render's parts join the render job in the host library.
set(KELMSFOLD_RENDER_STREAMING_SOURCES
    tools/render/InputAudio.h
    tools/render/InputAudio.cpp
    tools/render/Interruption.h
    tools/render/Interruption.cpp
    tools/render/Progress.h
    tools/render/Progress.cpp
    tools/render/ResampledInput.h
    tools/render/ResampledInput.cpp
    tools/render/RenderStream.h
    tools/render/RenderStream.cpp
    tools/render/SampleQuantiser.h
    tools/render/SampleQuantiser.cpp
    tools/render/TailEnd.h
    tools/render/TailEnd.cpp
    tools/render/WaveformEnvelope.h
    tools/render/WaveformEnvelope.cpp
    tools/render/WavOutput.h
    tools/render/WavOutput.cpp
    tools/render/HeldFrames.h
    tools/render/HeldFrames.cpp
    tools/render/PendingFiles.h
    tools/render/PendingFiles.cpp
    tools/render/LevelReport.h
    tools/render/LevelReport.cpp)
# Renaming a finished file over its destination: the system's own call on each platform.
if(WIN32)
    list(APPEND KELMSFOLD_RENDER_STREAMING_SOURCES tools/render/RenameOverWindows.cpp)
else()
    list(APPEND KELMSFOLD_RENDER_STREAMING_SOURCES tools/render/RenameOver.cpp)
endif()
target_sources(KelmsfoldHost PRIVATE ${KELMSFOLD_RENDER_STREAMING_SOURCES})
set_source_files_properties(${KELMSFOLD_RENDER_STREAMING_SOURCES} PROPERTIES COMPILE_OPTIONS "${KELMSFOLD_WERROR}")

target_sources(KelmsfoldHost PRIVATE tools/render/DefaultBundle.h tools/render/DefaultBundle.cpp)

add_executable(kelmsfold-render tools/render/RenderMain.cpp)
target_link_libraries(kelmsfold-render PRIVATE KelmsfoldHost kelmsfold_warnings)
# Without --plugin the tool loads the bundle installed or unpacked with it, else this build's
# (tools/render/DefaultBundle.h).
target_compile_definitions(kelmsfold-render PRIVATE KELMSFOLD_DEFAULT_BUNDLE="${KELMSFOLD_VST3_BUNDLE}")
add_dependencies(kelmsfold-render KelmsfoldDelays_VST3)
