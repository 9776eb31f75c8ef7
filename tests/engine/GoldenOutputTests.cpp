// Bit-exactness guard for the engine's per-sample code.
//
// Each case drives the engine the way the processor does (settings applied once per block of
// 512 frames, then the block's frames) and hashes every output sample's exact float bits. The
// expected hashes are a recorded reference, taken from the engine before any work on its speed:
// they are not derived from first principles, and that is the point. Any change that
// alters a single bit of any output, in any of these situations, fails here. A deliberate change
// of the sound must re-record them; an optimisation never may.
//
// The bits depend on the C library's maths functions and on the processor architecture, so the
// hashes are kept in one table per platform (recordedHashes()); where there is none, the cases
// are skipped with a message naming the platform. To record a table, run
//
//     KELMSFOLD_RECORD_HASHES=1 build/KelmsfoldEngineTests --gtest_filter='GoldenOutputTable.*'
//
// It prints one line per case (its name, then the hash in the default floating-point mode and
// with denormals flushed) as C++ source to paste into recordedHashes(), under a condition on the
// C library and the architecture, and compares nothing against the recorded hashes meanwhile.

#include "EngineTestSupport.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
# include <xmmintrin.h>
# define KELMSFOLD_HAS_MXCSR 1
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
# define KELMSFOLD_HAS_FPCR 1
#endif

using namespace engine_test;

namespace
{
constexpr int blockSize = 512;

// FNV-1a, 64 bits, over the bytes of each sample's float representation.
class OutputHash
{
public:
    void add (float sample) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &sample, sizeof (bits));

        for (int byte = 0; byte < 4; ++byte)
        {
            value ^= (bits >> (8 * byte)) & 0xffu;
            value *= 0x100000001b3ull;
        }
    }

    uint64_t value = 0xcbf29ce484222325ull;
};

std::string hex (uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::setw (16) << std::setfill ('0') << value;
    return text.str();
}

// The processor runs every block with denormals flushed; the engine must give the same bits
// with and without that, so each case is checked both ways.
class FloatingPointMode
{
public:
    explicit FloatingPointMode (bool flushDenormals)
    {
#if KELMSFOLD_HAS_MXCSR
        saved = _mm_getcsr();

        if (flushDenormals)
            _mm_setcsr (saved | 0x8040u); // flush-to-zero and denormals-are-zero
#elif KELMSFOLD_HAS_FPCR
        asm volatile("mrs %0, fpcr" : "=r"(saved));

        if (flushDenormals)
            setFpcr (saved | fpcrFlushToZero);
#else
        (void) flushDenormals;
#endif
    }

    ~FloatingPointMode()
    {
#if KELMSFOLD_HAS_MXCSR
        _mm_setcsr (saved);
#elif KELMSFOLD_HAS_FPCR
        setFpcr (saved);
#endif
    }

private:
#if KELMSFOLD_HAS_MXCSR
    unsigned int saved = 0;
#elif KELMSFOLD_HAS_FPCR
    // FZ, which juce::ScopedNoDenormals sets on aarch64: denormal inputs and results become zero.
    static constexpr uint64_t fpcrFlushToZero = uint64_t { 1 } << 24;

    static void setFpcr (uint64_t value) { asm volatile("msr fpcr, %0" : : "r"(value)); }

    uint64_t saved = 0;
#endif
};

enum class Input
{
    phrases, // the test signal in bursts with rests between them
    burstThenSilence, // a quarter second of signal, then silence while everything decays
    hostile // the test signal with NaN, infinities and out-of-range samples sprinkled in
};

float inputSample (Input kind, int frame, int channel)
{
    const float music = testSignal (frame, channel);

    switch (kind)
    {
        case Input::phrases:
            return frame % 24000 < 9600 ? music : 0.0f;

        case Input::burstThenSilence:
            return frame < 12000 ? music : 0.0f;

        case Input::hostile:
            if (frame % 4099 == 17)
                return std::numeric_limits<float>::quiet_NaN();
            if (frame % 5003 == 29)
                return channel == 0 ? std::numeric_limits<float>::infinity() : -12.0f;
            if (frame % 3001 == 5)
                return channel == 0 ? 11.0f : -std::numeric_limits<float>::infinity();
            return music * 4.0f;
    }

    return 0.0f;
}

// Changes the settings (and the host tempo) for the given block, before they are applied.
using BlockChange = void (*) (int block, EngineSettings& settings, double& hostBpm);

struct GoldenCase
{
    std::string name;
    EngineSettings settings;
    double sampleRate;
    double hostBpm;
    int blocks;
    Input input;
    BlockChange change;
};

EngineSettings standard (int mode, int direction, bool age)
{
    auto s = plainSettings();
    s.mode = mode;
    s.time = 250.0f;
    s.repeats = 0.6f;
    s.character = 0.55f;
    s.drift = 0.12f;
    s.spread = 0.65f;
    s.mix = 0.5f;
    s.direction = direction;
    s.age = age;
    s.pattern = 1;
    s.rate = 0;
    return s;
}

// How the frames reach the engine: one processSample() call each, or the block loop over uneven
// slices of every block (the settings applied again before each slice, as a host's smaller
// blocks would), whose work done once per call must not show in a single bit.
enum class Drive
{
    frameByFrame,
    blockLoop
};

constexpr int sliceLengths[] { 1, 100, 411 };
static_assert (sliceLengths[0] + sliceLengths[1] + sliceLengths[2] == blockSize);

uint64_t renderHash (const GoldenCase& c, bool flushDenormals, Drive drive)
{
    const FloatingPointMode mode (flushDenormals);

    DelayEngine engine;
    auto settings = c.settings;
    auto hostBpm = c.hostBpm;

    // As prepareToPlay: settings without a host tempo, then preparation.
    auto atPreparation = settings;
    engine.applySettings (atPreparation, 0.0);
    engine.prepare (c.sampleRate);

    OutputHash hash;
    std::array<float, 2> output {};

    for (int block = 0; block < c.blocks; ++block)
    {
        if (c.change != nullptr)
            c.change (block, settings, hostBpm);

        auto forBlock = settings;
        engine.applySettings (forBlock, hostBpm);

        if (drive == Drive::frameByFrame)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const int frame = block * blockSize + i;
                engine.processSample (output, inputSample (c.input, frame, 0), inputSample (c.input, frame, 1));
                hash.add (output[0]);
                hash.add (output[1]);
            }

            continue;
        }

        int frame = block * blockSize;

        for (const int length : sliceLengths)
        {
            auto forSlice = settings;
            engine.applySettings (forSlice, hostBpm);

            std::array<float, blockSize> left {}, right {};

            for (int i = 0; i < length; ++i)
            {
                left[static_cast<std::size_t> (i)] = inputSample (c.input, frame + i, 0);
                right[static_cast<std::size_t> (i)] = inputSample (c.input, frame + i, 1);
            }

            engine.processBlock (left.data(), right.data(), length);

            for (int i = 0; i < length; ++i)
            {
                hash.add (left[static_cast<std::size_t> (i)]);
                hash.add (right[static_cast<std::size_t> (i)]);
            }

            frame += length;
        }
    }

    return hash.value;
}

//==============================================================================
// The recorded reference of each platform family.

struct RecordedHash
{
    const char* name;
    uint64_t plain; // default floating-point mode
    uint64_t flushed; // denormals flushed, as in the processor
};

// This platform's table, in the order of allCases(); empty where none has been recorded.
std::vector<RecordedHash> recordedHashes()
{
#if defined(__GLIBC__) && defined(__x86_64__)
    return {
        { "WispmarkForwardAgeOff", 0x1cd8bf590f9c3fd2, 0x1cd8bf590f9c3fd2 },
        { "WispmarkForwardAgeOn", 0x16746307d99e79e1, 0x16746307d99e79e1 },
        { "WispmarkReverseAgeOff", 0xac9b8aced870d0dd, 0xac9b8aced870d0dd },
        { "WispmarkReverseAgeOn", 0x585f37f2fcf0b729, 0x585f37f2fcf0b729 },
        { "WispmarkAlternatingAgeOff", 0x201d32d6175047af, 0x201d32d6175047af },
        { "WispmarkAlternatingAgeOn", 0x57cd43c8d0ee3c0e, 0x57cd43c8d0ee3c0e },
        { "SwellrowForwardAgeOff", 0x4c17686fd4a49191, 0x4c17686fd4a49191 },
        { "SwellrowForwardAgeOn", 0xfcc92c32a8557cf7, 0xfcc92c32a8557cf7 },
        { "SwellrowReverseAgeOff", 0xc5b7f91bd6be9069, 0xc5b7f91bd6be9069 },
        { "SwellrowReverseAgeOn", 0xe719f6bb36d55ef5, 0xe719f6bb36d55ef5 },
        { "SwellrowAlternatingAgeOff", 0x0da7df09ca0a860f, 0x0da7df09ca0a860f },
        { "SwellrowAlternatingAgeOn", 0xda2950a27eb21585, 0xda2950a27eb21585 },
        { "GlimmetForwardAgeOff", 0x4e7332380686fb5b, 0x4e7332380686fb5b },
        { "GlimmetForwardAgeOn", 0x9eb937244fdb7260, 0x9eb937244fdb7260 },
        { "GlimmetReverseAgeOff", 0xef51adc929f1c2e1, 0xef51adc929f1c2e1 },
        { "GlimmetReverseAgeOn", 0xd56b4421ba68ba98, 0xd56b4421ba68ba98 },
        { "GlimmetAlternatingAgeOff", 0xc34afb7f17a7cd26, 0xc34afb7f17a7cd26 },
        { "GlimmetAlternatingAgeOn", 0x17c7787f313e71a3, 0x17c7787f313e71a3 },
        { "SyncedToHostTempoWithTrim", 0xc0e9ea38376eb3a3, 0xc0e9ea38376eb3a3 },
        { "SyncedToManualTempo", 0x6d5e0f7e99bf5aa5, 0x6d5e0f7e99bf5aa5 },
        { "HostTempoChanges", 0x84c45e1a4b86e491, 0x84c45e1a4b86e491 },
        { "BypassOnAndOffMidRun", 0x7791732fd7964b7b, 0x7791732fd7964b7b },
        { "PreparedBypassedThenReleased", 0xf04b30c79ef4b5ca, 0xf04b30c79ef4b5ca },
        { "TimeSweepReverseCrossfades", 0x46fe232161a794e3, 0x46fe232161a794e3 },
        { "TimeTogglesAlternating", 0x007d1c466eaea9e1, 0x007d1c466eaea9e1 },
        { "ModeDirectionAgeChanges", 0xa09cf0904b5d2d7d, 0xa09cf0904b5d2d7d },
        { "WispmarkAtTheExtremes", 0x40e0ef98b883faad, 0x40e0ef98b883faad },
        { "GlimmetLongTimePlainControls", 0xa4497de6bc0c7629, 0xa4497de6bc0c7629 },
        { "LongestSyncedTimeAt44100", 0x9e357a260374aeca, 0x9e357a260374aeca },
        { "ReverseAt96000", 0x4a0fe511aca2ded9, 0x4a0fe511aca2ded9 },
        { "DecayIntoSilence", 0x1ae9ea5378db0195, 0x3dbfff5f838f0977 },
        { "DecayIntoSilenceAged", 0xee39734c74fa6b4b, 0x9d3822f2b1115801 },
        { "HostileInput", 0x931a5cadebff3330, 0x931a5cadebff3330 },
        { "SanitisedSettingsAndNearZeroTrim", 0xebaddd03c7bf2ba2, 0xebaddd03c7bf2ba2 },
        { "TrimAutomation", 0x65bff44cf6cddd8c, 0x65bff44cf6cddd8c },
        { "ControlsAutomated", 0x9fa6f0cda68033da, 0x9fa6f0cda68033da },
    };
#elif defined(__GLIBC__) && defined(__aarch64__)
    // Recorded under qemu-aarch64 7.2, which computes arm64's floating-point instructions bit for
    // bit. Most differ from x86-64's: glibc's tanhf rounds a few inputs in ten thousand the other
    // way on arm64, and the feedback carries each one on.
    return {
        { "WispmarkForwardAgeOff", 0xa85ef107afc4b2a5, 0xa85ef107afc4b2a5 },
        { "WispmarkForwardAgeOn", 0x6d38c0cfa51194f7, 0x6d38c0cfa51194f7 },
        { "WispmarkReverseAgeOff", 0x40530e4c2e5f98ca, 0x40530e4c2e5f98ca },
        { "WispmarkReverseAgeOn", 0xb5384611a75ae8f3, 0xb5384611a75ae8f3 },
        { "WispmarkAlternatingAgeOff", 0x850c27b4a6c26747, 0x850c27b4a6c26747 },
        { "WispmarkAlternatingAgeOn", 0x81cc57784ec30109, 0x81cc57784ec30109 },
        { "SwellrowForwardAgeOff", 0x5cb55bce42dce05e, 0x5cb55bce42dce05e },
        { "SwellrowForwardAgeOn", 0x43a36226985fbd06, 0x43a36226985fbd06 },
        { "SwellrowReverseAgeOff", 0x709261d35c1fdf60, 0x709261d35c1fdf60 },
        { "SwellrowReverseAgeOn", 0x04a5521b2782c75c, 0x04a5521b2782c75c },
        { "SwellrowAlternatingAgeOff", 0x3a698ff3c6e339b0, 0x3a698ff3c6e339b0 },
        { "SwellrowAlternatingAgeOn", 0xb6233bdeeb9cf091, 0xb6233bdeeb9cf091 },
        { "GlimmetForwardAgeOff", 0x9ab006fc4c31bfca, 0x9ab006fc4c31bfca },
        { "GlimmetForwardAgeOn", 0x030ad35e71dea663, 0x030ad35e71dea663 },
        { "GlimmetReverseAgeOff", 0x211e5c1ce1d50b80, 0x211e5c1ce1d50b80 },
        { "GlimmetReverseAgeOn", 0x0f79e4b1ae5a8058, 0x0f79e4b1ae5a8058 },
        { "GlimmetAlternatingAgeOff", 0xb6a0f140f9432706, 0xb6a0f140f9432706 },
        { "GlimmetAlternatingAgeOn", 0xce2afd52ebe53efa, 0xce2afd52ebe53efa },
        { "SyncedToHostTempoWithTrim", 0xbb597fc209d99acd, 0xbb597fc209d99acd },
        { "SyncedToManualTempo", 0x4cc5756d5ae12bdc, 0x4cc5756d5ae12bdc },
        { "HostTempoChanges", 0xadc4b6f89e61e8c1, 0xadc4b6f89e61e8c1 },
        { "BypassOnAndOffMidRun", 0x8b3beb3740e71cc4, 0x8b3beb3740e71cc4 },
        { "PreparedBypassedThenReleased", 0xbcf87d2a13f369db, 0xbcf87d2a13f369db },
        { "TimeSweepReverseCrossfades", 0x9cf62d9161e3b372, 0x9cf62d9161e3b372 },
        { "TimeTogglesAlternating", 0x166f4c3572d8ee9e, 0x166f4c3572d8ee9e },
        { "ModeDirectionAgeChanges", 0xed02f371522da62a, 0xed02f371522da62a },
        { "WispmarkAtTheExtremes", 0x1c9edf706e72b3ad, 0x1c9edf706e72b3ad },
        { "GlimmetLongTimePlainControls", 0xa5cd0a21ef9b6ef2, 0xa5cd0a21ef9b6ef2 },
        { "LongestSyncedTimeAt44100", 0x3b252cb3e71eac69, 0x3b252cb3e71eac69 },
        { "ReverseAt96000", 0x6d0f1f51b99e895e, 0x6d0f1f51b99e895e },
        { "DecayIntoSilence", 0x417c020c3ac5f526, 0x494f8f5040df967b },
        { "DecayIntoSilenceAged", 0x88ec7149bb1427a5, 0xc62a572ace8a8da9 },
        { "HostileInput", 0xb5cc84885ca7087b, 0xb5cc84885ca7087b },
        { "SanitisedSettingsAndNearZeroTrim", 0xebaddd03c7bf2ba2, 0xebaddd03c7bf2ba2 },
        { "TrimAutomation", 0xcb30274e61dd083a, 0xcb30274e61dd083a },
        { "ControlsAutomated", 0xbc76dd037219104a, 0xbc76dd037219104a },
    };
#else
    return {};
#endif
}

// The platform as far as it decides the bits: the C library and the architecture.
std::string platformName()
{
#if defined(__GLIBC__)
    const std::string library = "glibc " + std::to_string (__GLIBC__) + "." + std::to_string (__GLIBC_MINOR__);
#elif defined(__APPLE__)
    const std::string library = "Apple's C library";
#elif defined(_WIN32)
    const std::string library = "the Microsoft C runtime";
#elif defined(__BIONIC__)
    const std::string library = "Bionic";
#else
    const std::string library = "an unidentified C library";
#endif

#if defined(__x86_64__) || defined(_M_X64)
    const std::string architecture = "x86-64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    const std::string architecture = "arm64";
#elif defined(__i386__) || defined(_M_IX86)
    const std::string architecture = "x86";
#elif defined(__arm__) || defined(_M_ARM)
    const std::string architecture = "arm";
#else
    const std::string architecture = "an unidentified architecture";
#endif

    return library + " on " + architecture;
}

const char* const howToRecord = "record a table with KELMSFOLD_RECORD_HASHES=1 (see the top of GoldenOutputTests.cpp)";

bool recording()
{
    const char* const value = std::getenv ("KELMSFOLD_RECORD_HASHES");
    return value != nullptr && ! std::string (value).empty() && std::string (value) != "0";
}

std::optional<RecordedHash> recordedHashOf (const std::string& name)
{
    for (const auto& recorded : recordedHashes())
        if (name == recorded.name)
            return recorded;

    return std::nullopt;
}

//==============================================================================
// Every mode with every direction, age off and on, at the control defaults.
const char* const modeNames[] { "Wispmark", "Swellrow", "Glimmet" };
const char* const directionNames[] { "Forward", "Reverse", "Alternating" };

std::vector<GoldenCase> gridCases()
{
    std::vector<GoldenCase> cases;

    for (int mode = 0; mode < 3; ++mode)
        for (int direction = 0; direction < 3; ++direction)
            for (int age = 0; age < 2; ++age)
                cases.push_back (
                    { std::string (modeNames[mode]) + directionNames[direction] + (age ? "AgeOn" : "AgeOff"),
                      standard (mode, direction, age != 0), 48000.0, 0.0, 120, Input::phrases, nullptr });

    return cases;
}

//==============================================================================
// Situations beyond the grid: sync, bypass, cross-fades, mode changes, trims, rates, extremes.
std::vector<GoldenCase> situationCases()
{
    std::vector<GoldenCase> cases;

    {
        auto s = standard (2, 2, true);
        s.sync = true;
        s.division = 4;
        s.pattern = 2;
        s.rate = 1;
        s.output = -6.0f;
        cases.push_back ({ "SyncedToHostTempoWithTrim", s, 48000.0, 128.0, 140, Input::phrases, nullptr });
    }
    {
        auto s = standard (1, 1, false);
        s.sync = true;
        s.division = 9;
        s.tempo = 97.3f;
        s.rate = 4;
        s.output = 3.5f;
        cases.push_back ({ "SyncedToManualTempo", s, 48000.0, 0.0, 140, Input::phrases, nullptr });
    }
    {
        // The host tempo comes and goes and strays out of range; the synced time follows.
        auto s = standard (1, 2, false);
        s.sync = true;
        s.division = 5;
        s.tempo = 100.0f;
        const BlockChange change = [] (int block, EngineSettings&, double& hostBpm)
        {
            const double tempos[] { 140.0, 0.0, 320.0, 92.5, 30.0, 300.0 };
            hostBpm = tempos[(block / 20) % 6];
        };
        cases.push_back ({ "HostTempoChanges", s, 48000.0, 140.0, 130, Input::phrases, change });
    }
    {
        auto s = standard (0, 0, true);
        s.output = -3.0f;
        const BlockChange change = [] (int block, EngineSettings& settings, double&)
        { settings.bypass = block >= 30 && block < 70; };
        cases.push_back ({ "BypassOnAndOffMidRun", s, 48000.0, 0.0, 120, Input::phrases, change });
    }
    {
        auto s = standard (2, 1, false);
        s.bypass = true;
        s.output = 2.0f;
        const BlockChange change = [] (int block, EngineSettings& settings, double&) { settings.bypass = block < 25; };
        cases.push_back ({ "PreparedBypassedThenReleased", s, 48000.0, 0.0, 100, Input::phrases, change });
    }
    {
        // A new time every block: one cross-fade follows the other, with reverse reads in both.
        auto s = standard (2, 1, true);
        s.output = -6.0f;
        const BlockChange change = [] (int block, EngineSettings& settings, double&)
        { settings.time = 300.0f + 3.0f * static_cast<float> (block % 60); };
        cases.push_back ({ "TimeSweepReverseCrossfades", s, 48000.0, 0.0, 160, Input::phrases, change });
    }
    {
        auto s = standard (1, 2, true);
        const BlockChange change = [] (int block, EngineSettings& settings, double&)
        {
            settings.time = (block / 12) % 2 == 0 ? 180.0f : 260.0f;

            // Changes of half a sample or less start no cross-fade.
            if (block % 7 == 3)
                settings.time += 0.01f;
        };
        cases.push_back ({ "TimeTogglesAlternating", s, 48000.0, 0.0, 140, Input::phrases, change });
    }
    {
        // Mode, direction and age all change mid-run and cross-fade.
        auto s = standard (0, 0, false);
        const BlockChange change = [] (int block, EngineSettings& settings, double&)
        {
            const int modes[] { 0, 2, 1, 0, 1, 2 };
            settings.mode = modes[(block / 20) % 6];
            settings.direction = (block / 15) % 3;
            settings.age = (block / 25) % 2 == 1;
            settings.pattern = (block / 30) % 4;
        };
        cases.push_back ({ "ModeDirectionAgeChanges", s, 48000.0, 0.0, 150, Input::phrases, change });
    }
    {
        auto s = standard (0, 0, true);
        s.time = 40.0f;
        s.repeats = 0.9f;
        s.character = 1.0f;
        s.drift = 1.0f;
        s.spread = 0.0f;
        s.mix = 1.0f;
        s.output = 6.0f;
        cases.push_back ({ "WispmarkAtTheExtremes", s, 48000.0, 0.0, 100, Input::phrases, nullptr });
    }
    {
        auto s = standard (2, 0, false);
        s.time = 2000.0f;
        s.character = 0.0f;
        s.drift = 0.0f;
        s.spread = 1.0f;
        s.pattern = 3;
        s.rate = 3;
        cases.push_back ({ "GlimmetLongTimePlainControls", s, 48000.0, 0.0, 260, Input::phrases, nullptr });
    }
    {
        // 1 bar at 30 BPM is clamped to 4000 ms; at 44.1 kHz.
        auto s = standard (1, 0, true);
        s.sync = true;
        s.division = 11;
        cases.push_back ({ "LongestSyncedTimeAt44100", s, 44100.0, 30.0, 400, Input::phrases, nullptr });
    }
    {
        auto s = standard (2, 1, true);
        s.time = 120.0f;
        cases.push_back ({ "ReverseAt96000", s, 96000.0, 0.0, 150, Input::phrases, nullptr });
    }
    {
        // Short, faint repeats die away into the denormal range within the run.
        auto s = standard (0, 1, false);
        s.time = 40.0f;
        s.repeats = 0.05f;
        s.mix = 1.0f;
        cases.push_back ({ "DecayIntoSilence", s, 48000.0, 0.0, 400, Input::burstThenSilence, nullptr });
    }
    {
        auto s = standard (2, 2, true);
        s.time = 40.0f;
        s.repeats = 0.05f;
        s.mix = 1.0f;
        s.output = -6.0f;
        cases.push_back ({ "DecayIntoSilenceAged", s, 48000.0, 0.0, 400, Input::burstThenSilence, nullptr });
    }
    {
        auto s = standard (1, 2, true);
        cases.push_back ({ "HostileInput", s, 48000.0, 0.0, 100, Input::hostile, nullptr });
    }
    {
        // Out-of-range and non-finite settings are sanitised; a trim this close to 0 dB is unity.
        auto s = standard (2, 2, false);
        s.repeats = 0.95f;
        s.mix = std::numeric_limits<float>::quiet_NaN();
        s.tempo = std::numeric_limits<float>::infinity();
        s.output = 0.000001f;
        s.sync = true;
        s.mode = 7;
        s.division = -3;
        cases.push_back ({ "SanitisedSettingsAndNearZeroTrim", s, 48000.0, 0.0, 100, Input::phrases, nullptr });
    }
    {
        // The trim moves every block, over its whole range.
        auto s = standard (1, 0, false);
        const BlockChange change = [] (int block, EngineSettings& settings, double&)
        { settings.output = -24.0f + 0.25f * static_cast<float> (block % 121); };
        cases.push_back ({ "TrimAutomation", s, 48000.0, 0.0, 130, Input::phrases, change });
    }
    {
        // Continuous controls automated every block.
        auto s = standard (2, 2, true);
        const BlockChange change = [] (int block, EngineSettings& settings, double&)
        {
            const auto t = static_cast<float> (block % 50) / 49.0f;
            settings.repeats = 0.9f * t;
            settings.character = 1.0f - t;
            settings.drift = t;
            settings.spread = 0.5f + 0.5f * t;
            settings.mix = t;
        };
        cases.push_back ({ "ControlsAutomated", s, 48000.0, 0.0, 150, Input::phrases, change });
    }

    return cases;
}

std::vector<GoldenCase> allCases()
{
    auto cases = gridCases();

    for (auto& c : situationCases())
        cases.push_back (std::move (c));

    return cases;
}

void PrintTo (const GoldenCase& c, std::ostream* stream) { *stream << c.name; }

class GoldenOutput : public ::testing::TestWithParam<GoldenCase>
{
};
} // namespace

TEST_P (GoldenOutput, MatchesTheRecordedReferenceBitForBit)
{
    const auto& c = GetParam();

    if (recording())
        GTEST_SKIP() << "recording: GoldenOutputTable.* prints the table, nothing is compared";

    if (recordedHashes().empty())
        GTEST_SKIP() << "no output hashes recorded for " << platformName() << "; " << howToRecord;

    const auto recorded = recordedHashOf (c.name);
    ASSERT_TRUE (recorded.has_value()) << "no recorded hash for " << c.name << "; " << howToRecord;

    for (const auto drive : { Drive::frameByFrame, Drive::blockLoop })
    {
        const char* const driveName = drive == Drive::frameByFrame ? "frame by frame" : "block loop";

        EXPECT_EQ (hex (renderHash (c, false, drive)), hex (recorded->plain))
            << "default floating-point mode, " << driveName << ", " << platformName();
#if KELMSFOLD_HAS_MXCSR
        EXPECT_EQ (hex (renderHash (c, true, drive)), hex (recorded->flushed))
            << "denormals flushed, " << driveName << ", " << platformName();
#endif
    }
}

INSTANTIATE_TEST_SUITE_P (Situations, GoldenOutput, ::testing::ValuesIn (allCases()),
                          [] (const ::testing::TestParamInfo<GoldenCase>& test)
                          { return testNameFrom (test.param.name); });

// The table holds one line for every case, in their order and under their names, so that no case
// goes unchecked and no stale line is kept. With KELMSFOLD_RECORD_HASHES=1 it prints this
// platform's table instead, each line once the block loop has given the same bits as the frames
// one by one.
TEST (GoldenOutputTable, HoldsEveryCaseOnceInOrder)
{
    const auto cases = allCases();

    if (recording())
    {
        std::ostringstream table;

        for (const auto& c : cases)
        {
            const auto plain = renderHash (c, false, Drive::frameByFrame);
            const auto flushed = renderHash (c, true, Drive::frameByFrame);
            EXPECT_EQ (hex (renderHash (c, false, Drive::blockLoop)), hex (plain)) << c.name << ", default mode";
            EXPECT_EQ (hex (renderHash (c, true, Drive::blockLoop)), hex (flushed)) << c.name << ", denormals flushed";
            table << "        { \"" << c.name << "\", " << hex (plain) << ", " << hex (flushed) << " },\n";
        }

        std::cout << "// Output hashes, " << platformName() << ":\n" << table.str() << std::flush;
        return;
    }

    const auto recorded = recordedHashes();

    if (recorded.empty())
        GTEST_SKIP() << "no output hashes recorded for " << platformName() << "; " << howToRecord;

    std::vector<std::string> caseNames, recordedNames;

    for (const auto& c : cases)
        caseNames.push_back (c.name);

    for (const auto& r : recorded)
        recordedNames.push_back (r.name);

    EXPECT_EQ (recordedNames, caseNames);
}
