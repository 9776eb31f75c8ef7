// The application: the plug-in in JUCE's standalone window (StandaloneFilterWindow, with its
// options menu, audio settings dialog, muted-input notice and saved settings), run by an
// application class of ours in place of JUCE's own (JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP, set in
// cmake/Standalone.cmake). It does what JUCE's does, and one thing more: it closes whatever is
// still open over the window before the window goes, taking the audio device manager with it
// (application/OpenWindowsClosing.h).

#include "application/OpenWindowsClosing.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

namespace
{
/** JUCE's window, whose close button quits through the application, which closes what is open
    over the window before it saves the state and quits. JUCE's own saves and quits at once.
*/
class ApplicationWindow final : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

    void closeButtonPressed() override { juce::JUCEApplicationBase::getInstance()->systemRequestedQuit(); }
};

class KelmsfoldApplication final : public juce::JUCEApplication
{
public:
    KelmsfoldApplication()
    {
        // The settings file where JUCE's own application class keeps it, so that an update finds
        // the device, the mute choice and the plug-in's state saved before:
        // ~/.config/KelmsfoldDelays.settings, on Windows
        // %APPDATA%\KelmsfoldDelays\KelmsfoldDelays.settings.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto background =
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        // JUCE's own choices: no preferred device, every channel layout the plug-in takes, MIDI
        // devices left closed.
        window =
            std::make_unique<ApplicationWindow> (getApplicationName(), background, properties.getUserSettings(), false);
        window->setVisible (true);
    }

    // The close button, the desktop's quit request: what is open over the window is dismissed
    // and, a turn of the message loop later, deleted by JUCE while the window and its audio
    // device manager are still there; then the state is saved and the application quits.
    void systemRequestedQuit() override
    {
        if (dismissOpenWindows())
        {
            const auto askAgain = []
            {
                if (auto* application = juce::JUCEApplicationBase::getInstance())
                    application->systemRequestedQuit();
            };
            juce::Timer::callAfterDelay (100, askAgain);
            return;
        }

        if (window != nullptr)
            window->pluginHolder->savePluginState();

        quit();
    }

    void shutdown() override
    {
        // A quit that came some other way (JUCE's own on Ctrl+C in a terminal) leaves no turn of
        // the loop: what is still open is deleted here, before the window. The file chooser
        // first, which owns its dialog although it hands it to JUCE's modal manager to delete.
        if (window != nullptr)
        {
            window->pluginHolder->stateFileChooser.reset();
            deleteOpenWindowsNow();
        }

        window = nullptr;
        properties.saveIfNeeded();
    }

private:
    juce::ApplicationProperties properties;
    std::unique_ptr<ApplicationWindow> window;
};
} // namespace

// JUCE's standalone wrapper declares this and starts the application it returns.
juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication() { return new KelmsfoldApplication(); }
