# Command-line tools.

# Pictures of the editor, drawn in-process from the plug-in's own library.
add_executable(kelmsfold-snapshot tools/snapshot/SnapshotMain.cpp)
target_link_libraries(kelmsfold-snapshot PRIVATE KelmsfoldDelays kelmsfold_warnings)
target_include_directories(kelmsfold-snapshot PRIVATE $<TARGET_PROPERTY:KelmsfoldDelays,INCLUDE_DIRECTORIES>)
target_compile_definitions(kelmsfold-snapshot PRIVATE $<TARGET_PROPERTY:KelmsfoldDelays,COMPILE_DEFINITIONS>)
