#pragma once

#include <juce_graphics/juce_graphics.h>

#if defined(JUCE_MODULE_AVAILABLE_juce_audio_formats) && JUCE_MODULE_AVAILABLE_juce_audio_formats
# include <juce_audio_formats/juce_audio_formats.h>
#endif

#include <memory>

// The framework's Linux message loop's own step (juce_events), which its plug-in wrappers use and
// a plug-in module running its own message thread needs: JUCE 8 moved it into its detail namespace.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail
#else
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

// The one place where the code base bridges JUCE 7 and JUCE 8. Everything else calls these
// helpers instead of testing JUCE_MAJOR_VERSION itself.
namespace JuceCompat
{
/** Dispatches the next message on the system's queue, returning at once when none is pending;
    false when nothing was dispatched.
*/
inline bool dispatchNextMessageOnSystemQueue()
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::detail::dispatchNextMessageOnSystemQueue (true);
#else
    return juce::dispatchNextMessageOnSystemQueue (true);
#endif
}

/** A plain font of the default typeface with the given height. JUCE 8 builds fonts from
    FontOptions (its Font (float) constructor is deprecated); JUCE 7 has no FontOptions.
*/
inline juce::Font fontOfHeight (float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height));
#else
    return juce::Font (height);
#endif
}

#if defined(JUCE_MODULE_AVAILABLE_juce_audio_formats) && JUCE_MODULE_AVAILABLE_juce_audio_formats
/** A WAV writer that takes ownership of the stream, or nullptr: 32 bits are written as float,
    16 and 24 as PCM. JUCE 8 describes the format with AudioFormatWriterOptions; JUCE 7 takes the
    settings one by one.
*/
inline std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::OutputStream> stream,
                                                                 double sampleRate, int numChannels, int bitsPerSample)
{
    juce::WavAudioFormat wav;
# if JUCE_MAJOR_VERSION >= 8
    using Format = juce::AudioFormatWriterOptions::SampleFormat;
    const auto options = juce::AudioFormatWriterOptions()
                             .withSampleRate (sampleRate)
                             .withNumChannels (numChannels)
                             .withBitsPerSample (bitsPerSample)
                             .withSampleFormat (bitsPerSample == 32 ? Format::floatingPoint : Format::integral);
    return wav.createWriterFor (stream, options);
# else
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), bitsPerSample, {}, 0));

    if (writer != nullptr)
        juce::ignoreUnused (stream.release()); // now owned by the writer

    return writer;
# endif
}
#endif
} // namespace JuceCompat
