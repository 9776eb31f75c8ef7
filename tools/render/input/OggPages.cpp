#include "tools/render/input/StreamChecks.h"

#include <ogg/ogg.h>

#include <cstring>

namespace kelmsfold::render
{
namespace
{
// The codec of an Ogg stream, from the first packet at the start of its first page (or as much of
// it as the file holds).
juce::String codecOf (const uint8_t* start, size_t size)
{
    const auto holds = [start, size] (const char* magic, size_t length)
    {
        const auto from = 27 + static_cast<size_t> (size > 26 ? start[26] : 0); // after the segment table
        return size >= from + length && std::memcmp (start + from, magic, length) == 0;
    };

    if (holds ("\x01vorbis", 7))
        return "Ogg Vorbis";

    return holds ("OpusHead", 8) ? "Opus" : "Ogg";
}

// libogg's state for one walk, cleared however the walk ends.
struct Sync
{
    Sync() { ogg_sync_init (&state); }
    ~Sync() { ogg_sync_clear (&state); }
    Sync (const Sync&) = delete;
    Sync& operator= (const Sync&) = delete;

    ogg_sync_state state;
};
} // namespace

// Every page through libogg, which checks its checksum: the first stream's pages must all be whole
// and its last must carry the end-of-stream flag (a writer sets it on the page it ends with, so a
// file cut on a page's edge lacks it). What follows that page (another stream, a tag) is left to
// libsndfile.
Result<StreamFacts> checkOggPages (juce::InputStream& stream)
{
    constexpr int blockBytes = 1 << 16;
    Sync sync;
    StreamFacts facts;
    juce::int64 position = 0; // of the next page
    long serial = 0;
    bool first = true, ended = false;

    stream.setPosition (0);

    while (! ended)
    {
        auto* buffer = ogg_sync_buffer (&sync.state, blockBytes);

        if (buffer == nullptr)
            return failureProblem ("cannot read the Ogg file");

        const auto got = stream.read (buffer, blockBytes);

        if (first && facts.kind.isEmpty())
            facts.kind = codecOf (reinterpret_cast<const uint8_t*> (buffer), static_cast<size_t> (juce::jmax (0, got)));

        if (got <= 0)
            break;

        ogg_sync_wrote (&sync.state, got);
        ogg_page page;

        for (long step; ! ended && (step = ogg_sync_pageseek (&sync.state, &page)) != 0;)
        {
            if (step < 0)
                return failureProblem ("the " + facts.kind + " file is damaged: the page at byte "
                                       + juce::String (position) + " fails its checksum or is not a page");

            if (first)
                serial = ogg_page_serialno (&page);

            if (ogg_page_serialno (&page) == serial)
                ended = ogg_page_eos (&page) != 0;

            first = false;
            position += step;
        }
    }

    if (ended)
    {
        // The last granule position is what libsndfile reads the length from.
        facts.lengthPromised = true;
        return facts;
    }

    if (sync.state.fill > sync.state.returned)
        return failureProblem ("the " + facts.kind + " file is cut short: it ends at byte "
                               + juce::String (position + sync.state.fill - sync.state.returned)
                               + ", inside the page at byte " + juce::String (position));

    return failureProblem ("the " + facts.kind + " file is cut short: it ends at byte " + juce::String (position)
                           + ", after a page that does not end the stream");
}
} // namespace kelmsfold::render
