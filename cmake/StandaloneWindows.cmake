# What the Windows build adds to the application: KelmsfoldDelays.exe, a windowed program (no
# console), playing through WASAPI or DirectSound, with the product's icon. ASIO would need
# Steinberg's ASIO SDK, which no Debian package has, so it is left out; WASAPI's exclusive mode
# gives low latencies without it.

target_compile_definitions(KelmsfoldDelays PUBLIC JUCE_WASAPI=1 JUCE_DIRECTSOUND=1 JUCE_ASIO=0)

set_target_properties(KelmsfoldDelays_Standalone PROPERTIES OUTPUT_NAME KelmsfoldDelays)

# The icon (cmake/AppIcon.cmake) as the program's icon resources. Explorer, the Start-menu
# shortcut and the list of installed apps show a program's first icon, and JUCE's windows take
# theirs from it too. JUCE's own icon support would want the pictures when the build is
# configured; this one is made while it builds, as on Linux.
if(NOT KELMSFOLD_ICON_ICO)
    message(FATAL_ERROR "The application's icon needs rsvg-convert (librsvg2-bin) and icotool (icoutils)")
endif()
set(app_icon_rc "${CMAKE_CURRENT_BINARY_DIR}/AppIcon.rc")
configure_file(cmake/windows/AppIcon.rc.in "${app_icon_rc}" @ONLY)
target_sources(KelmsfoldDelays_Standalone PRIVATE "${app_icon_rc}")
set_source_files_properties("${app_icon_rc}" PROPERTIES OBJECT_DEPENDS "${KELMSFOLD_ICON_ICO}")
