#include "tools/render/output/HeldFrames.h"

namespace kelmsfold::render
{
namespace
{
// Frames moved to and from the file at a time.
constexpr int framesPerMove = 8192;
} // namespace

HeldFrames::HeldFrames (const juce::File& outputFile, int numChannels) :
    output (outputFile),
    block (numChannels, framesPerMove),
    interleaved (static_cast<size_t> (numChannels) * framesPerMove)
{
}

HeldFrames::~HeldFrames()
{
    if (file == nullptr)
        return;

    const auto name = file->getFile();
    file.reset();
    name.deleteFile();
    mark.forget();
}

Status HeldFrames::writeFailed() const
{
    const auto reason = file->getError();
    return failureProblem ("cannot write " + file->getFile().getFullPathName()
                           + (reason.isEmpty() ? "" : ": " + reason));
}

Status HeldFrames::hold (const juce::AudioBuffer<float>& source, int offset, int count)
{
    if (count <= 0)
        return done();

    if (file == nullptr)
    {
        auto created = HiddenFile::createBeside (output);

        if (! created.ok())
            return created.problem();

        file = std::move (created.value());
        mark = UnfinishedFile (file->getFile());
    }

    const auto numChannels = block.getNumChannels();

    for (int start = 0; start < count; start += framesPerMove)
    {
        const auto frames = std::min (framesPerMove, count - start);

        for (int frame = 0; frame < frames; ++frame)
            for (int channel = 0; channel < numChannels; ++channel)
                interleaved[frame * numChannels + channel] = source.getSample (channel, offset + start + frame);

        if (! file->write (interleaved.get(), sizeof (float) * static_cast<size_t> (frames * numChannels)))
            return writeFailed();
    }

    heldFrames += count;
    return done();
}

Status HeldFrames::release (juce::int64 count, const Sink& sink)
{
    const auto wanted = std::min (count, heldFrames);
    heldFrames = 0;

    if (file == nullptr)
        return done();

    if (wanted > 0)
        if (auto moved = readBack (wanted, sink); ! moved.ok())
            return moved;

    // The next quiet stretch is written over this one.
    if (! file->setPosition (0))
        return writeFailed();

    return done();
}

Status HeldFrames::readBack (juce::int64 count, const Sink& sink)
{
    if (! file->setPosition (0))
        return failureProblem ("cannot read " + file->getFile().getFullPathName() + ": " + file->getError());

    const auto numChannels = block.getNumChannels();
    const auto bytesPerFrame = static_cast<int> (sizeof (float)) * numChannels;

    for (juce::int64 start = 0; start < count; start += framesPerMove)
    {
        const auto frames = static_cast<int> (std::min<juce::int64> (framesPerMove, count - start));

        if (! file->read (interleaved.get(), static_cast<size_t> (frames) * static_cast<size_t> (bytesPerFrame)))
            return failureProblem ("cannot read " + file->getFile().getFullPathName() + ": " + file->getError());

        for (int frame = 0; frame < frames; ++frame)
            for (int channel = 0; channel < numChannels; ++channel)
                block.setSample (channel, frame, interleaved[frame * numChannels + channel]);

        if (auto taken = sink (block, frames); ! taken.ok())
            return taken;
    }

    return done();
}
} // namespace kelmsfold::render
