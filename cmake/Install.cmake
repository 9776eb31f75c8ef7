# What `cmake --install` copies, and where.
#
# By default everything goes under CMAKE_INSTALL_PREFIX (and DESTDIR), for every user of the
# machine, as a package or `sudo cmake --install build` wants it. On Linux these are the folders
# the VST3 SDK names for plug-ins and factory presets that all users' hosts scan:
#   <prefix>/lib/vst3/KelmsfoldDelays.vst3
#   <prefix>/share/vst3/presets/Quillmere Audio/KelmsfoldDelays/*.vstpreset
#   <prefix>/lib/lv2/KelmsfoldDelays.lv2 (Linux)
#   <prefix>/lib/clap/KelmsfoldDelays.clap (Linux; <prefix>/CLAP on Windows)
#   <prefix>/bin/kelmsfold-render
#   <prefix>/bin/kelmsfold-delays (the application, KELMSFOLD_BUILD_STANDALONE), with its menu entry
#   in <prefix>/share/applications and its icon in <prefix>/share/icons/hicolor (on Windows
#   <prefix>/bin/KelmsfoldDelays.exe, its icon inside)
# Hosts look there under /usr (where the .deb puts them) and /usr/local (the default prefix).
# lib/lv2 is where LV2 hosts and lilv look on every distribution, whatever their library folder;
# lib/clap likewise for CLAP hosts (CLAP's entry.h names /usr/lib/clap; hosts such as Qtractor
# look in /usr/local/lib/clap too).
# lib/vst3 is not GNUInstallDirs' library folder on purpose: with the /usr prefix on Debian that
# one is lib/x86_64-linux-gnu, where no host looks for VST3 bundles.
#
# `cmake --install build --component per-user` installs the plug-in and its presets for the user
# who runs it instead, where that user's hosts look (Linux: ~/.vst3,
# ~/.vst3/presets/Quillmere Audio/KelmsfoldDelays/, ~/.lv2 and ~/.clap). The home folder is read from the environment
# when the install runs, not when the build is configured, so one build serves any user; the
# prefix does not apply. The default install leaves this component out.

include(GNUInstallDirs)

# Earlier configurations cached the per-user folders under these names; nothing reads them now.
unset(KELMSFOLD_VST3_INSTALL_DIR CACHE)
unset(KELMSFOLD_PRESET_INSTALL_DIR CACHE)

if(WIN32)
    # A staging tree under the prefix laid out as the Windows installer places the files: VST3\
    # into Common Files\VST3 and VST3 Presets\ into ProgramData\VST3 Presets, the SDK's folders for
    # all users. Nothing here reads the build machine's environment: a cross build's would be Linux's.
    set(system_vst3_dir "VST3")
    set(system_preset_dir "VST3 Presets")
    set(per_user_platform Windows)
elseif(APPLE)
    set(system_vst3_dir "Library/Audio/Plug-Ins/VST3")
    set(system_preset_dir "Library/Audio/Presets")
    set(per_user_platform macOS)
else()
    set(system_vst3_dir "lib/vst3")
    set(system_preset_dir "${CMAKE_INSTALL_DATADIR}/vst3/presets")
    set(per_user_platform Linux)
endif()

set(KELMSFOLD_INSTALL_VST3DIR "${system_vst3_dir}" CACHE STRING
    "Folder for the VST3 bundle, relative to the install prefix")
set(KELMSFOLD_INSTALL_PRESETDIR "${system_preset_dir}" CACHE STRING
    "VST3 presets folder, relative to the install prefix; the presets go into <vendor>/<plug-in>/ below it")

# Hosts look for a plug-in's presets in <presets folder>/<vendor>/<plug-in>/.
set(preset_subdir "${KELMSFOLD_COMPANY_NAME}/${KELMSFOLD_PRODUCT_NAME}")

install(DIRECTORY "${KELMSFOLD_VST3_BUNDLE}" DESTINATION "${KELMSFOLD_INSTALL_VST3DIR}"
        USE_SOURCE_PERMISSIONS)

set(per_user_lv2_bundle "")
if(KELMSFOLD_LV2_BUNDLE)
    set(KELMSFOLD_INSTALL_LV2DIR "lib/lv2" CACHE STRING "Folder for the LV2 bundle, relative to the install prefix")
    install(DIRECTORY "${KELMSFOLD_LV2_BUNDLE}" DESTINATION "${KELMSFOLD_INSTALL_LV2DIR}" USE_SOURCE_PERMISSIONS)
    set(per_user_lv2_bundle "${KELMSFOLD_LV2_BUNDLE}")
endif()

if(KELMSFOLD_BUILD_TOOLS)
    install(TARGETS kelmsfold-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

if(TARGET KelmsfoldDelays_Standalone)
    install(TARGETS KelmsfoldDelays_Standalone RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
# The menu entry and icons of freedesktop desktops; the Windows program carries its icon inside,
# and its installer makes the Start-menu shortcut.
if(TARGET KelmsfoldDelays_Standalone AND NOT WIN32)
    install(FILES packaging/linux/kelmsfold-delays.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    install(FILES "${KELMSFOLD_ICON_SVG}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
    if(KELMSFOLD_ICON_PNGS)
        install(DIRECTORY "${KELMSFOLD_ICON_DIR}/hicolor" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons"
                FILES_MATCHING PATTERN "*.png")
    endif()
endif()

set(per_user_clap_module "")
if(TARGET KelmsfoldDelays_CLAP AND (WIN32 OR CMAKE_SYSTEM_NAME STREQUAL "Linux"))
    # On Windows the staging tree's CLAP\ is for Common Files\CLAP, where the installer puts it.
    if(WIN32)
        set(system_clap_dir "CLAP")
    else()
        set(system_clap_dir "lib/clap")
    endif()
    set(KELMSFOLD_INSTALL_CLAPDIR "${system_clap_dir}" CACHE STRING "Folder for the CLAP module, relative to the install prefix")
    # A shared object, as the VST3 and LV2 bundles' modules are: not executable (Debian's policy).
    install(FILES "${KELMSFOLD_CLAP_MODULE}" DESTINATION "${KELMSFOLD_INSTALL_CLAPDIR}")
    set(per_user_clap_module "${KELMSFOLD_CLAP_MODULE}")
endif()

# The Windows cross build does not run the tool that makes the presets; the files are the same on
# every platform, so it installs those of the Linux build that KELMSFOLD_LINUX_BUILD_DIR names.
set(per_user_presets "")
if(KELMSFOLD_FACTORY_PRESET_FILES)
    install(FILES ${KELMSFOLD_FACTORY_PRESET_FILES} DESTINATION "${KELMSFOLD_INSTALL_PRESETDIR}/${preset_subdir}")
    set(per_user_presets "${KELMSFOLD_FACTORY_PRESET_FILES}")
elseif(CMAKE_CROSSCOMPILING AND KELMSFOLD_LINUX_BUILD_DIR)
    install(DIRECTORY "${KELMSFOLD_LINUX_BUILD_DIR}/presets/"
            DESTINATION "${KELMSFOLD_INSTALL_PRESETDIR}/${preset_subdir}"
            FILES_MATCHING PATTERN "*.vstpreset")
    set(per_user_presets "${KELMSFOLD_LINUX_BUILD_DIR}/presets/*.vstpreset")
endif()

install(CODE "set(KELMSFOLD_USER_PLATFORM \"${per_user_platform}\")
set(KELMSFOLD_USER_BUNDLE \"${KELMSFOLD_VST3_BUNDLE}\")
set(KELMSFOLD_USER_LV2_BUNDLE \"${per_user_lv2_bundle}\")
set(KELMSFOLD_USER_CLAP_MODULE \"${per_user_clap_module}\")
set(KELMSFOLD_USER_PRESETS \"${per_user_presets}\")
set(KELMSFOLD_USER_PRESET_SUBDIR \"${preset_subdir}\")"
        COMPONENT per-user EXCLUDE_FROM_ALL)
install(SCRIPT "${CMAKE_CURRENT_LIST_DIR}/InstallPerUser.cmake" COMPONENT per-user EXCLUDE_FROM_ALL)
