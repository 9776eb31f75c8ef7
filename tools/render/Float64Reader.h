#pragma once

#include "tools/render/AudioFileLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kelmsfold::render
{
// A reader of 64-bit float samples, which JUCE's own readers refuse; it converts them to float as
// it reads. Takes ownership of source.
std::unique_ptr<juce::AudioFormatReader> createFloat64Reader (juce::InputStream* source, const AudioFileLayout& layout);
} // namespace kelmsfold::render
