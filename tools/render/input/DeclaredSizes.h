#pragma once

#include "tools/render/Result.h"

#include <juce_core/juce_core.h>

namespace kelmsfold::render
{
// Where a WAV, RF64, W64, AIFF or CAF file's format chunk and samples are and how many frames its header
// promises, from one walk over its chunk headers. libsndfile quietly shortens a size that runs
// past the file, takes a size a streaming writer left unfilled as it stands, cannot say more than
// 4 GB of samples in a 32-bit size, and gives up on a header of many thousands of chunks; the tool
// instead refuses a file cut short and reads an unfilled size to the end of the file. So libsndfile
// is shown only the format chunk (headerAlone) to say how the samples are stored, then reads them
// where this walk found them.
struct DeclaredSizes
{
    juce::String kind; // "WAV", "RF64", "W64", "AIFF", "AIFF-C" or "CAF"; empty for any other file
    juce::MemoryBlock formatChunk; // 'fmt ' (W64's too), 'COMM' or 'desc', its ID and size included
    juce::String compression; // AIFF-C's, e.g. "sowt", or CAF's format ID, e.g. "lpcm"
    juce::int64 dataStart = -1;
    juce::int64 dataBytes = 0; // as declared, or to the end of the file when never filled in
    juce::int64 framesPromised = -1; // AIFF's COMM or CAF's 'pakt' give them; others follow from dataBytes
    bool bigEndianSamples = false; // AIFF and AIFF-C other than 'sowt', CAF unless its flags say not

    // What the tool tells the user about how it read the header.
    juce::StringArray notes;
};

// Walks the chunks of a WAV (RIFF or RF64), W64, AIFF/AIFF-C or CAF file, recognised by its first bytes,
// checking each chunk's size against the file; other files come back with no kind. Time linear in
// the number of chunks. A problem names what is wrong, without the file's path.
Result<DeclaredSizes> readDeclaredSizes (juce::InputStream& stream);

// The file's header with its format chunk alone and no samples: what libsndfile is to read the
// format from.
juce::MemoryBlock headerAlone (const DeclaredSizes& sizes);

// Refuses a file that holds fewer frames than its header promises (a copy that failed, say):
// a reader would quietly render less, or silence.
Status checkNotCutShort (const DeclaredSizes& sizes, int frameBytes, juce::int64 fileSize);
} // namespace kelmsfold::render
