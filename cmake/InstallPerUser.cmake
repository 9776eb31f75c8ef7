# Run by `cmake --install <build> --component per-user` (cmake/Install.cmake sets the
# KELMSFOLD_USER_* variables before it): copies the bundle and the factory presets into the
# folders where the hosts of the user running the install look, taken from that user's
# environment now. DESTDIR still applies, so a packager or a test can stage it.

if(KELMSFOLD_USER_PLATFORM STREQUAL "Windows")
    set(needed LOCALAPPDATA USERPROFILE)
else()
    set(needed HOME)
endif()

foreach(variable IN LISTS needed)
    if("$ENV{${variable}}" STREQUAL "")
        message(FATAL_ERROR "The per-user install of the ${KELMSFOLD_USER_PLATFORM} build needs ${variable}, "
                            "which is not set: run it as the user it is for, on ${KELMSFOLD_USER_PLATFORM}.")
    endif()
    # Windows' own paths come with backslashes.
    file(TO_CMAKE_PATH "$ENV{${variable}}" user_${variable})
endforeach()

if(KELMSFOLD_USER_PLATFORM STREQUAL "Windows")
    set(vst3_dir "${user_LOCALAPPDATA}/Programs/Common/VST3")
    set(preset_dir "${user_USERPROFILE}/Documents/VST3 Presets")
elseif(KELMSFOLD_USER_PLATFORM STREQUAL "macOS")
    set(vst3_dir "${user_HOME}/Library/Audio/Plug-Ins/VST3")
    set(preset_dir "${user_HOME}/Library/Audio/Presets")
else()
    set(vst3_dir "${user_HOME}/.vst3")
    set(preset_dir "${user_HOME}/.vst3/presets")
endif()

file(INSTALL "${KELMSFOLD_USER_BUNDLE}" DESTINATION "${vst3_dir}" USE_SOURCE_PERMISSIONS)

# LV2 hosts on Linux look in ~/.lv2 for the user's own bundles.
if(KELMSFOLD_USER_LV2_BUNDLE)
    file(INSTALL "${KELMSFOLD_USER_LV2_BUNDLE}" DESTINATION "${user_HOME}/.lv2" USE_SOURCE_PERMISSIONS)
endif()

# CLAP hosts look in ~/.clap on Linux, in %LOCALAPPDATA%\Programs\Common\CLAP on Windows
# (CLAP's entry.h).
if(KELMSFOLD_USER_CLAP_MODULE)
    if(KELMSFOLD_USER_PLATFORM STREQUAL "Windows")
        file(INSTALL "${KELMSFOLD_USER_CLAP_MODULE}" DESTINATION "${user_LOCALAPPDATA}/Programs/Common/CLAP")
    else()
        file(INSTALL "${KELMSFOLD_USER_CLAP_MODULE}" DESTINATION "${user_HOME}/.clap")
    endif()
endif()

# A cross build names the Linux build's presets by a pattern, as the files are made after it is
# configured; a native build names each file, and a missing one is an error.
set(presets "")
foreach(entry IN LISTS KELMSFOLD_USER_PRESETS)
    if(entry MATCHES "[*]")
        file(GLOB matched LIST_DIRECTORIES false "${entry}")
        list(APPEND presets ${matched})
    else()
        list(APPEND presets "${entry}")
    endif()
endforeach()
if(presets)
    file(INSTALL ${presets} DESTINATION "${preset_dir}/${KELMSFOLD_USER_PRESET_SUBDIR}")
endif()
