// kelmsfold-snapshot OUTDIR
//
// Opens the plug-in's editor in-process and writes PNG pictures of it in each mode at the
// opening, smallest and largest window sizes, for reviewing the look without a host.

#include "editor/DelaySuiteEditor.h"
#include "processor/ParameterIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <iostream>
#include <memory>

namespace
{
struct SnapshotSize
{
    const char* name;
    int width, height;
};

const std::array<SnapshotSize, 3> sizes {
    { { "default", 1120, 760 }, { "minimum", 840, 570 }, { "maximum", 1600, 1085 } }
};

const std::array<const char*, 3> modeNames { "wispmark", "swellrow", "glimmet" };

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (stream.failedToOpen())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream) && stream.getStatus().wasOk();
}

int writeSnapshots (const juce::File& outputDirectory)
{
    const auto created = outputDirectory.createDirectory();

    if (created.failed())
    {
        std::cerr << "cannot create " << outputDirectory.getFullPathName() << ": " << created.getErrorMessage() << "\n";
        return 1;
    }

    DelaySuiteProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> openedEditor (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<DelaySuiteEditor*> (openedEditor.get());

    if (editor == nullptr)
    {
        std::cerr << "the processor did not open its editor\n";
        return 1;
    }

    auto* mode = processor.parameterState.getParameter (ParameterIds::mode);

    for (int modeIndex = 0; modeIndex < (int) modeNames.size(); ++modeIndex)
    {
        // No message loop runs here, so the refresh tick that picks up the mode is called directly.
        mode->setValueNotifyingHost (mode->convertTo0to1 ((float) modeIndex));
        editor->timerCallback();

        for (const auto& size : sizes)
        {
            editor->setSize (size.width, size.height);
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
            const auto file =
                outputDirectory.getChildFile (juce::String (modeNames[(size_t) modeIndex]) + "-" + size.name + "-"
                                              + juce::String (size.width) + "x" + juce::String (size.height) + ".png");

            if (! writePng (image, file))
            {
                std::cerr << "cannot write " << file.getFullPathName() << "\n";
                return 1;
            }

            std::cout << file.getFullPathName() << "\n";
        }
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: kelmsfold-snapshot OUTDIR\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto outputDirectory = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));
    return writeSnapshots (outputDirectory);
}
