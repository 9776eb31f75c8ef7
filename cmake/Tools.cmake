# Command-line tools.

# Pictures of the editor, drawn in-process from the plug-in's own library.
add_executable(kelmsfold-snapshot tools/snapshot/SnapshotMain.cpp)
target_link_libraries(kelmsfold-snapshot PRIVATE KelmsfoldPluginCode kelmsfold_warnings)

# The command-line host: renders audio through the built plug-in or any other VST3 effect.
add_executable(kelmsfold-render tools/render/RenderMain.cpp)
target_link_libraries(kelmsfold-render PRIVATE KelmsfoldHost kelmsfold_warnings)
target_compile_definitions(kelmsfold-render PRIVATE KELMSFOLD_DEFAULT_BUNDLE="${KELMSFOLD_VST3_BUNDLE}")
add_dependencies(kelmsfold-render KelmsfoldDelays_VST3)
