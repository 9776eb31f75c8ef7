#pragma once

#include "tools/render/Result.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <memory>

namespace kelmsfold::render
{
// Opens a mono or stereo input file through libsndfile, which recognises its format by content:
// WAV (RIFF or RF64, plain or extensible), W64, AIFF/AIFF-C and CAF holding PCM or float samples,
// FLAC, Ogg Vorbis, Opus and MP3. A file must hold every frame its header promises. The
// problem of a file it refuses names what is wrong, then the path. A header whose sizes a
// streaming writer never filled in is read to the end of the file, as other tools do; notes, if
// given, then receive a line saying so.
Result<std::unique_ptr<juce::AudioFormatReader>> openAudioFile (const juce::File& file,
                                                                juce::StringArray* notes = nullptr);

// The same for the bytes of a stream; the problem names what is wrong, without a path.
Result<std::unique_ptr<juce::AudioFormatReader>> openAudioStream (std::unique_ptr<juce::InputStream> stream,
                                                                  juce::StringArray* notes = nullptr);
// Why a read of a reader that these opened failed, when more is known than that it did: a file
// that decoded to fewer frames than its header promised ("the FLAC file is cut short: ..."),
// without a path. Empty otherwise.
juce::String whyReadFailed (const juce::AudioFormatReader& reader);
} // namespace kelmsfold::render
