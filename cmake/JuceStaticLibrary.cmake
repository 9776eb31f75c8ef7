# kelmsfold_juce_static_library(<target> MODULES <module>... SOURCES <file>... DEFINITIONS <def>...)
#
# A static library that compiles the given JUCE modules once. JUCE modules are interface libraries
# whose sources are compiled into every target that links them, so they are linked privately here
# and their include folders and definitions are passed on to the library's users.
function(kelmsfold_juce_static_library target)
    cmake_parse_arguments(ARG "" "" "MODULES;SOURCES;DEFINITIONS" ${ARGN})

    add_library(${target} STATIC ${ARG_SOURCES})
    set_source_files_properties(${ARG_SOURCES} PROPERTIES COMPILE_OPTIONS "${KELMSFOLD_WERROR}")
    target_link_libraries(${target}
        PRIVATE ${ARG_MODULES}
        PUBLIC kelmsfold_juce_settings)

    # Debian's JUCE package links the system image codecs instead of JUCE's own copies; its
    # juce_add_* functions add them, so a plain library has to as well.
    if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
        target_link_libraries(${target} PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_compile_definitions(${target} PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        ${ARG_DEFINITIONS})
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    set_target_properties(${target} PROPERTIES
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()
