#include "tools/render/AudioFiles.h"

#include "tools/render/PendingFiles.h"

#include "tools/render/AudioFileLayout.h"
#include "tools/render/Float64Reader.h"

namespace kelmsfold::render
{
namespace
{
// The file as the reader is to see it: its own bytes, with the size fields that a streaming
// writer left unfilled written in (AudioFileLayout::patches).
class PatchedInputStream final : public juce::InputStream
{
public:
    PatchedInputStream (std::unique_ptr<juce::InputStream> source, std::vector<AudioFileLayout::SizePatch> sizes) :
        stream (std::move (source)),
        patches (std::move (sizes))
    {
    }

    juce::int64 getTotalLength() override { return stream->getTotalLength(); }
    bool isExhausted() override { return stream->isExhausted(); }
    juce::int64 getPosition() override { return stream->getPosition(); }
    bool setPosition (juce::int64 position) override { return stream->setPosition (position); }

    int read (void* destination, int maxBytes) override
    {
        const auto start = stream->getPosition();
        const auto count = stream->read (destination, maxBytes);
        auto* bytes = static_cast<juce::uint8*> (destination);

        for (const auto& patch : patches)
        {
            for (int i = 0; i < patch.bytes; ++i)
            {
                const auto at = patch.position + i - start;

                if (at >= 0 && at < count)
                {
                    const auto shift = 8 * (patch.littleEndian ? i : patch.bytes - 1 - i);
                    bytes[at] = static_cast<juce::uint8> (patch.value >> shift);
                }
            }
        }

        return count;
    }

private:
    std::unique_ptr<juce::InputStream> stream;
    std::vector<AudioFileLayout::SizePatch> patches;
};

std::unique_ptr<juce::AudioFormatReader> readerFor (std::unique_ptr<juce::InputStream> stream,
                                                    const AudioFileLayout& layout)
{
    if (! layout.patches.empty())
        stream = std::make_unique<PatchedInputStream> (std::move (stream), layout.patches);

    if (layout.isFloat && layout.bits == 64)
        return createFloat64Reader (stream.release(), layout);

    if (layout.isAiff)
        return std::unique_ptr<juce::AudioFormatReader> (
            juce::AiffAudioFormat().createReaderFor (stream.release(), true));

    return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (stream.release(), true));
}

// JUCE's readers walk the header their own way: a reading that disagrees with the one checked
// here would render something else than the file holds.
bool agrees (const juce::AudioFormatReader& reader, const AudioFileLayout& layout)
{
    return static_cast<int> (reader.numChannels) == layout.channels && reader.lengthInSamples == framesPromised (layout)
        && static_cast<int> (reader.bitsPerSample) == layout.bits && reader.usesFloatingPointData == layout.isFloat;
}

Problem about (const juce::File& file, const juce::String& what)
{
    return failureProblem (what + ": " + file.getFullPathName());
}
} // namespace

Result<std::unique_ptr<juce::AudioFormatReader>> openAudioFile (const juce::File& file, juce::StringArray* notes)
{
    if (! file.existsAsFile())
        return failureProblem ("input file not found: " + file.getFullPathName());

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return failureProblem ("cannot read input file: " + file.getFullPathName());

    auto opened = openAudioStream (std::move (stream), notes);

    if (! opened.ok())
        return about (file, opened.problem().message);

    return opened;
}

Result<std::unique_ptr<juce::AudioFormatReader>> openAudioStream (std::unique_ptr<juce::InputStream> stream,
                                                                  juce::StringArray* notes)
{
    const auto inspected = inspectAudioFile (*stream);

    if (! inspected.ok())
        return inspected.problem();

    const auto& layout = inspected.value();

    if (auto status = checkRenderable (layout, stream->getTotalLength()); ! status.ok())
        return status.problem();

    stream->setPosition (0);
    auto reader = readerFor (std::move (stream), layout);

    if (reader == nullptr || ! agrees (*reader, layout))
        return failureProblem ("cannot make sense of the " + layout.kind + " file's header");

    if (notes != nullptr)
        notes->addArray (layout.notes);

    return reader;
}

Status folderFor (const juce::File& destination)
{
    if (! destination.getParentDirectory().isDirectory())
        return failureProblem ("no such folder for " + destination.getFullPathName());

    return done();
}

Status replaceFileWith (const juce::File& destination, const std::function<bool (juce::OutputStream&)>& write)
{
    PendingFiles files;

    if (auto written = files.write (destination, write); ! written.ok())
        return written;

    return files.commit();
}
} // namespace kelmsfold::render
