# The layers between the hosts and JUCE's format wrappers (formats/): the module's entry points
# are the project's own, which hand the hosts JUCE's wrappers with a check in front of every place
# where the wrappers decode a host's state. JUCE's sources are compiled as they are; only their
# entry points are renamed in their own compilation units, so that the project's take their names.

set(KELMSFOLD_PLUGIN_CLIENT_DIR "${JUCE_MODULES_DIR}/juce_audio_plugin_client")

# LV2: JUCE's lv2_descriptor becomes juce_lv2_descriptor (formats/lv2/GuardedDescriptor.cpp).
if(TARGET KelmsfoldDelays_LV2)
    set_property(SOURCE "${KELMSFOLD_PLUGIN_CLIENT_DIR}/juce_audio_plugin_client_LV2.cpp"
                 APPEND PROPERTY COMPILE_DEFINITIONS lv2_descriptor=juce_lv2_descriptor)
    set(KELMSFOLD_LV2_LAYER_SOURCES
        formats/lv2/StateStringCheck.h
        formats/lv2/StateStringCheck.cpp
        formats/lv2/GuardedDescriptor.cpp
        processor/Programs.h)
    target_sources(KelmsfoldDelays_LV2 PRIVATE ${KELMSFOLD_LV2_LAYER_SOURCES})
    set_source_files_properties(${KELMSFOLD_LV2_LAYER_SOURCES} PROPERTIES COMPILE_OPTIONS "${KELMSFOLD_WERROR}")
endif()

# VST3: JUCE's GetPluginFactory becomes juceGetPluginFactory (formats/vst3/GuardedFactory.cpp). On
# Windows the SDK marks it dllexport; a header read first keeps it out of the module's exports.
set(KELMSFOLD_VST3_CLIENT_SOURCE "${KELMSFOLD_PLUGIN_CLIENT_DIR}/juce_audio_plugin_client_VST3.cpp")
set_property(SOURCE "${KELMSFOLD_VST3_CLIENT_SOURCE}"
             APPEND PROPERTY COMPILE_DEFINITIONS GetPluginFactory=juceGetPluginFactory)
if(WIN32)
    set_property(SOURCE "${KELMSFOLD_VST3_CLIENT_SOURCE}" APPEND PROPERTY COMPILE_OPTIONS
                 -include "${PROJECT_SOURCE_DIR}/formats/vst3/FrameworkFactoryUnexported.h")
endif()
set(KELMSFOLD_VST3_LAYER_SOURCES
    formats/vst3/ComObject.h
    formats/vst3/StateTrailerCheck.h
    formats/vst3/StateTrailerCheck.cpp
    formats/vst3/GuardedComponent.h
    formats/vst3/GuardedComponent.cpp
    formats/vst3/GuardedFactory.cpp)
target_sources(KelmsfoldDelays_VST3 PRIVATE ${KELMSFOLD_VST3_LAYER_SOURCES} formats/vst3/FrameworkFactoryUnexported.h)
set_source_files_properties(${KELMSFOLD_VST3_LAYER_SOURCES} PROPERTIES COMPILE_OPTIONS "${KELMSFOLD_WERROR}")
# The SDK's headers are third-party code: their warnings are not the project's.
target_include_directories(KelmsfoldDelays_VST3 SYSTEM PRIVATE "${KELMSFOLD_VST3_SDK_DIR}")
