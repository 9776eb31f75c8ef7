# Factory presets: presets/factory-presets.txt made into VST3 preset files by the project's own
# host, which loads the built bundle, sets the values and saves what the plug-in gives through the
# VST3 interfaces, the same path a DAW's preset browser takes back. cmake/Install.cmake installs
# them where hosts' preset browsers look.

# A cross build for Windows does not run the tool; it installs the Linux build's files instead
# (cmake/Install.cmake). A Linux cross build runs it under its emulator, as it runs the tests.
if(CMAKE_CROSSCOMPILING AND WIN32)
    return()
endif()

set(KELMSFOLD_PRESET_TABLE "${PROJECT_SOURCE_DIR}/presets/factory-presets.txt")
set(KELMSFOLD_PRESET_DIR "${CMAKE_CURRENT_BINARY_DIR}/presets")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KELMSFOLD_PRESET_TABLE}")

file(STRINGS "${KELMSFOLD_PRESET_TABLE}" preset_lines REGEX "^[^#].*\\|")
set(KELMSFOLD_FACTORY_PRESET_FILES "")

foreach(line IN LISTS preset_lines)
    string(REGEX REPLACE "^([^|]*)\\|.*$" "\\1" name "${line}")
    string(REGEX REPLACE "^[^|]*\\|(.*)$" "\\1" settings "${line}")
    string(STRIP "${name}" name)
    string(REPLACE "," ";" settings "${settings}")

    set(arguments "")
    foreach(setting IN LISTS settings)
        string(STRIP "${setting}" setting)
        list(APPEND arguments --set "${setting}")
    endforeach()

    set(preset_file "${KELMSFOLD_PRESET_DIR}/${name}.vstpreset")
    add_custom_command(OUTPUT "${preset_file}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${KELMSFOLD_PRESET_DIR}"
        COMMAND kelmsfold-render --plugin "${KELMSFOLD_VST3_BUNDLE}" ${arguments} --save-preset "${preset_file}"
        DEPENDS kelmsfold-render KelmsfoldDelays_VST3 "${KELMSFOLD_PRESET_TABLE}"
        COMMENT "Factory preset ${name}"
        VERBATIM)
    list(APPEND KELMSFOLD_FACTORY_PRESET_FILES "${preset_file}")
endforeach()

add_custom_target(kelmsfold_factory_presets ALL DEPENDS ${KELMSFOLD_FACTORY_PRESET_FILES})

# The same presets for LV2 hosts, in the LV2 bundle (cmake/lv2/add_presets.py): each one's state
# taken from its .vstpreset, so that both formats restore the same state. JUCE writes the bundle's
# manifest afresh at every link of the LV2 plug-in, so the step runs again after each link.
if(TARGET KelmsfoldDelays_LV2)
    set(lv2_presets_script "${PROJECT_SOURCE_DIR}/cmake/lv2/add_presets.py")
    # The bundle's path names its configuration, which an output may not: a stamp stands for it.
    set(lv2_presets_stamp "${CMAKE_CURRENT_BINARY_DIR}/lv2-presets.stamp")
    add_custom_command(OUTPUT "${lv2_presets_stamp}"
        COMMAND /usr/bin/python3 "${lv2_presets_script}" "${KELMSFOLD_LV2_BUNDLE}" "${KELMSFOLD_LV2_URI}"
                "${KELMSFOLD_PRESET_TABLE}" "${KELMSFOLD_PRESET_DIR}"
        COMMAND "${CMAKE_COMMAND}" -E touch "${lv2_presets_stamp}"
        DEPENDS KelmsfoldDelays_LV2 ${KELMSFOLD_FACTORY_PRESET_FILES} "${KELMSFOLD_PRESET_TABLE}" "${lv2_presets_script}"
        COMMENT "Factory presets for LV2 hosts"
        VERBATIM)
    add_custom_target(kelmsfold_lv2_presets ALL DEPENDS "${lv2_presets_stamp}")
endif()
