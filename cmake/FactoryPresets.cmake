# Factory presets: presets/factory-presets.txt made into VST3 preset files by the project's own
# host, which loads the built bundle, sets the values and saves what the plug-in gives through the
# VST3 interfaces, the same path a DAW's preset browser takes back. `cmake --install` puts them
# where hosts' preset browsers look.

# Hosts look for a plug-in's presets in <presets folder>/<vendor>/<plug-in>/.
if(WIN32)
    set(KELMSFOLD_PRESET_INSTALL_DIR "$ENV{USERPROFILE}/Documents/VST3 Presets" CACHE PATH "")
else()
    set(KELMSFOLD_PRESET_INSTALL_DIR "$ENV{HOME}/.vst3/presets" CACHE PATH "")
endif()
set(preset_destination "${KELMSFOLD_PRESET_INSTALL_DIR}/${KELMSFOLD_COMPANY_NAME}/${PROJECT_NAME}")

# A cross build cannot run the tool; the files are the same on every platform, so it installs
# those of the Linux build that KELMSFOLD_LINUX_BUILD_DIR names (cmake/WindowsTests.cmake).
if(CMAKE_CROSSCOMPILING)
    if(KELMSFOLD_LINUX_BUILD_DIR)
        install(DIRECTORY "${KELMSFOLD_LINUX_BUILD_DIR}/presets/" DESTINATION "${preset_destination}"
                FILES_MATCHING PATTERN "*.vstpreset")
    endif()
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

install(FILES ${KELMSFOLD_FACTORY_PRESET_FILES} DESTINATION "${preset_destination}")
