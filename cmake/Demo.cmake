# What scripts/demo.sh renders with and tells how to install for one user: the plug-in's bundles,
# kelmsfold-render and the factory presets. Not the test programs, the application or the
# benchmarks, which would keep a newcomer waiting many minutes for three renders.

if(NOT TARGET kelmsfold_factory_presets)
    return()
endif()

add_custom_target(kelmsfold-demo)
add_dependencies(kelmsfold-demo KelmsfoldDelays_VST3 kelmsfold-render kelmsfold_factory_presets)
if(TARGET KelmsfoldDelays_LV2)
    add_dependencies(kelmsfold-demo KelmsfoldDelays_LV2)
endif()
