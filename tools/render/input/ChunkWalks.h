#pragma once

#include "tools/render/input/DeclaredSizes.h"
#include "tools/render/input/HeaderBytes.h"

namespace kelmsfold::render
{
// The walks over the chunks of the formats with 64-bit chunk sizes, each called once the file's
// first bytes have named its format. Like the WAV walk, each keeps the format chunk for libsndfile
// to read and says where the samples are and how many bytes of them the header promises.

// W64: GUID-named chunks, sizes that count their own 24-byte header, each chunk at a multiple of
// 8. Its format chunk is WAV's, kept as a RIFF 'fmt ' chunk.
Result<DeclaredSizes> walkW64 (header_bytes::Bytes& bytes);

// CAF: big-endian chunks with signed sizes, the 'desc' chunk first; a 'data' size of -1 runs to
// the end of the file, as the format allows for its last chunk.
Result<DeclaredSizes> walkCaf (header_bytes::Bytes& bytes);

// W64's GUIDs for its container, form and chunks.
extern const uint8_t w64RiffGuid[16];
extern const uint8_t w64WaveGuid[16];
} // namespace kelmsfold::render
