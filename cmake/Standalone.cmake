# The application (KELMSFOLD_BUILD_STANDALONE): the plug-in in JUCE's standalone window, built as
# kelmsfold-delays on Linux and KelmsfoldDelays.exe on Windows (cmake/StandaloneWindows.cmake).
# JUCE keeps its settings (audio device, input mute, the plug-in's state) in
# ~/.config/KelmsfoldDelays.settings, on Windows in
# %APPDATA%\KelmsfoldDelays\KelmsfoldDelays.settings.

# JUCE's standalone wrapper starts the application class of application/KelmsfoldApplication.cpp
# instead of its own, which would delete the window and its audio device manager while a dialog
# still open over it is deleted later, at shutdown, and reads the freed device manager.
set(KELMSFOLD_APPLICATION_SOURCES
    application/KelmsfoldApplication.cpp
    application/OpenWindowsClosing.h
    application/OpenWindowsClosing.cpp)
target_sources(KelmsfoldDelays_Standalone PRIVATE ${KELMSFOLD_APPLICATION_SOURCES})
set_source_files_properties(${KELMSFOLD_APPLICATION_SOURCES} PROPERTIES COMPILE_OPTIONS "${KELMSFOLD_WERROR}")
target_compile_definitions(KelmsfoldDelays_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

# The standalone wrapper is compiled against the shared code's modules; these two carry the audio
# devices and the settings dialog.
target_link_libraries(KelmsfoldDelays PRIVATE juce::juce_audio_devices juce::juce_audio_utils)
# juce_audio_utils brings juce_audio_formats along; the application reads no audio files, and
# Debian's JUCE would link the system's FLAC and Ogg Vorbis libraries for them.
target_compile_definitions(KelmsfoldDelays PUBLIC JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_USE_MP3AUDIOFORMAT=0)

# ALSA is linked; JACK is compiled in and Debian's JUCE loads libjack.so.0 when the application
# starts, so a machine without JACK still runs it on ALSA.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_compile_definitions(KelmsfoldDelays PUBLIC JUCE_ALSA=1 JUCE_JACK=1)
endif()

# Its icon, rendered from the product's SVG; on Linux installed with its menu entry as desktops
# look for them (cmake/Install.cmake), on Windows compiled into the program.
include(AppIcon)
add_dependencies(KelmsfoldDelays_Standalone kelmsfold_app_icons)

if(WIN32)
    include(StandaloneWindows)
else()
    set_target_properties(KelmsfoldDelays_Standalone PROPERTIES OUTPUT_NAME kelmsfold-delays)
endif()
