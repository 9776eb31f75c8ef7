#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kelmsfold::render
{
// A writer of 16 or 24-bit FLAC through libsndfile, into the stream it is given (a hidden file
// that PendingFiles renames over the destination). It takes samples as JUCE's PCM writers do
// (whole numbers scaled to 32 bits), so a FLAC render decodes to the samples of the same render in
// PCM WAV. flush() completes the file: FLAC writes its summary at the end. Null if libsndfile
// refuses the format.
std::unique_ptr<juce::AudioFormatWriter> createFlacWriter (std::unique_ptr<juce::OutputStream> stream,
                                                           double sampleRate, int numChannels, int bitsPerSample);
} // namespace kelmsfold::render
