// kelmsfold-snapshot [--scale S] OUTDIR
//
// Opens the plug-in's editor in-process and writes PNG pictures of it in each mode at the
// opening, smallest and largest window sizes, for reviewing the look without a host. With a
// display scale (2 for a high-density display) the pictures have that many pixels per point and
// everything in them is drawn at that resolution.

#include "common/XDisplay.h"
#include "editor/DelaySuiteEditor.h"
#include "processor/ParameterIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <iostream>
#include <memory>

namespace
{
// The name ends up in the picture's file name; width and height are in points, before the display
// scale multiplies them.
struct SnapshotSize
{
    const char* name;
    int width, height;
};

const std::array<SnapshotSize, 3> sizes {
    { { "default", 1120, 760 }, { "minimum", 840, 570 }, { "maximum", 1600, 1085 } }
};

// The order matters: an entry's index is the value given to the mode parameter, so a swapped name
// would label the wrong mode's pictures.
const std::array<const char*, 3> modeNames { "wispmark", "swellrow", "glimmet" };

bool writePng (const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream opens an existing file at its end, so without this a second run would
    // append the new PNG behind the old one.
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (stream.failedToOpen())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream) && stream.getStatus().wasOk();
}

// Returns main's exit code: 0 once all nine pictures (three modes by three sizes) are written, 1
// at the first failure, leaving earlier pictures in place. JUCE's GUI must already be initialised.
int writeSnapshots (const juce::File& outputDirectory, float scale)
{
    const auto created = outputDirectory.createDirectory();

    if (created.failed())
    {
        std::cerr << "cannot create " << outputDirectory.getFullPathName() << ": " << created.getErrorMessage() << "\n";
        return 1;
    }

    DelaySuiteProcessor processor;
    // Declared after the processor so that it is destroyed first, while the processor it refers to
    // still exists.
    std::unique_ptr<juce::AudioProcessorEditor> openedEditor (processor.createEditorIfNeeded());
    // Null both when no editor was made and when it is of another type; openedEditor keeps the
    // ownership.
    auto* editor = dynamic_cast<DelaySuiteEditor*> (openedEditor.get());

    if (editor == nullptr)
    {
        std::cerr << "the processor did not open its editor\n";
        return 1;
    }

    // The parameter is set with values from 0 to 1, so each mode index goes through its own range
    // conversion first.
    auto* mode = processor.parameterState.getParameter (ParameterIds::mode);

    for (int modeIndex = 0; modeIndex < (int) modeNames.size(); ++modeIndex)
    {
        // No message loop runs here, so the refresh tick that picks up the mode is called directly.
        mode->setValueNotifyingHost (mode->convertTo0to1 ((float) modeIndex));
        editor->timerCallback();

        for (const auto& size : sizes)
        {
            editor->setSize (size.width, size.height);
            // The scale multiplies the pixels but not the layout: 1120 x 760 at scale 2 gives an
            // image of 2240 x 1520.
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
            const auto suffix =
                std::equal_to<float>() (scale, 1.0f) ? juce::String() : "@" + juce::String (scale) + "x";
            const auto file = outputDirectory.getChildFile (juce::String (modeNames[(size_t) modeIndex]) + "-"
                                                            + size.name + "-" + juce::String (size.width) + "x"
                                                            + juce::String (size.height) + suffix + ".png");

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

constexpr const char* usage = "usage: kelmsfold-snapshot [--scale S] OUTDIR\n"
                              "  Writes PNG pictures of the editor in each mode at its opening, smallest and\n"
                              "  largest sizes into OUTDIR (created if need be).\n"
                              "  --scale S   display scale from 1 to 4, e.g. 2 for a high-density display\n"
                              "              (pictures of S times the pixels, named ...@2x.png)\n"
                              "example: kelmsfold-snapshot --scale 2 pictures\n";

// Returns 2 for a wrong command line, distinct from the 1 of a failed run, so main can return the
// result directly.
int refuse (const juce::String& message)
{
    std::cerr << "kelmsfold-snapshot: error: " << message << "\n" << usage;
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    // The pictures are drawn into images, on no screen.
    kelmsfold::withholdXDisplay();

    float scale = 1.0f;
    juce::String outputPath;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--help" || argument == "-h")
        {
            std::cout << usage;
            return 0;
        }

        if (argument == "--scale")
        {
            // Steps past the value so the loop doesn't take it for the folder. With no value left,
            // the empty string reads as 0 and fails the range check below.
            const auto value = i + 1 < argc ? juce::String (argv[++i]) : juce::String();
            scale = value.getFloatValue();

            // getFloatValue stops at the first character it can't use, so "2x" would read as 2;
            // the character check refuses it.
            if (! value.containsOnly ("0123456789.") || ! (scale >= 1.0f && scale <= 4.0f))
                return refuse ("--scale takes a display scale from 1 to 4, not '" + value + "'");
        }
        else if (argument.startsWith ("-"))
        {
            return refuse ("unknown option '" + argument + "'");
        }
        else if (outputPath.isNotEmpty())
        {
            return refuse ("one output folder only");
        }
        else
        {
            outputPath = argument;
        }
    }

    if (outputPath.isEmpty())
        return refuse ("the output folder is missing");

    // Has to outlive the processor and editor, which writeSnapshots creates and destroys within
    // its own call.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    // A relative path is resolved against the working directory; an absolute one is taken as it
    // is.
    const auto outputDirectory = juce::File::getCurrentWorkingDirectory().getChildFile (outputPath);
    return writeSnapshots (outputDirectory, scale);
}
