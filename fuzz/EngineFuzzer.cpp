// The engine under any settings records, sample rates, host tempi and input samples. Whatever it
// is given:
//   - applySettings leaves every field of the record finite and within its range, and the
//     derived tempo, delay time and tone coefficient within theirs;
//   - before preparation a frame hands back its guarded input;
//   - every output sample is finite and within 8 (the input guard) times the largest output
//     gain in force since preparation (the gain only glides between its targets);
//   - everything written into the lines lies within the soft clip's [-1, 1];
//   - a preparation erases every echo: silence in gives exact silence out;
//   - a twin engine given the same calls, but each block's frames through its block loop, gives
//     the same output bits as the frame-by-frame engine.
//
// Input layout: a sample rate, the record applied before preparation, a count of frames to run
// unprepared and their samples; then blocks of: (from the second block on) a byte whose low four
// bits at 0 ask for a new preparation, followed by its rate and record; the block's record, host
// tempo, frame count, signal kind, amplitude, step and raw samples. Reads past the end give zeros.
// fuzz/make_seeds.py writes seeds in this layout.

#include "common/FloatBits.h"
#include "engine/DelayEngine.h"
#include "engine/ParameterTable.h"
#include "fuzz/ByteReader.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <vector>

namespace
{
// Enough to take the feedback round many times at short delays, small enough for thousands of
// inputs a minute.
constexpr int maxBlocks = 32;
constexpr int maxFramesPerInput = 1 << 14;

// The rates hosts use, and the ends the engine clamps to; other bit patterns reach it raw.
constexpr double commonRates[] { 8000.0,  11025.0, 16000.0, 22050.0,  32000.0,  44100.0,
                                 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 };

double takeRate (ByteReader& reader)
{
    const auto choice = reader.byte();

    if (choice < 0xc0)
        return commonRates[choice % std::size (commonRates)];

    return reader.take<double>();
}

double takeHostTempo (ByteReader& reader)
{
    const auto choice = reader.byte();

    if (choice < 0x40)
        return 0.0; // the host reports no tempo

    if (choice < 0x80)
        return 20.0 + 5.0 * (choice - 0x40); // 20 to 335 BPM, across both ends of the usable range

    return reader.take<double>();
}

// A settings record's layout: its fields in the order they are read, an int32_t, a float or a
// byte whose low bit is the flag each. This is EngineSettings' declaration order, in which tempo
// comes before output (the parameters' order has them the other way round); the committed seeds
// are written in it. fuzz/make_seeds.py reads this list.
constexpr auto recordLayout = std::make_tuple (
    &EngineSettings::mode, &EngineSettings::time, &EngineSettings::repeats, &EngineSettings::character,
    &EngineSettings::drift, &EngineSettings::spread, &EngineSettings::mix, &EngineSettings::sync,
    &EngineSettings::division, &EngineSettings::direction, &EngineSettings::age, &EngineSettings::pattern,
    &EngineSettings::rate, &EngineSettings::tempo, &EngineSettings::output, &EngineSettings::bypass);

template <typename Field, typename Other>
constexpr bool sameField (Field EngineSettings::*, Other EngineSettings::*) noexcept
{
    return false;
}

template <typename Field>
constexpr bool sameField (Field EngineSettings::*a, Field EngineSettings::*b) noexcept
{
    return a == b;
}

template <typename Field>
constexpr std::size_t timesInLayout (Field EngineSettings::*field) noexcept
{
    const auto countIn = [field] (auto... entries)
    { return (std::size_t { 0 } + ... + (sameField (entries, field) ? 1u : 0u)); };

    return std::apply (countIn, recordLayout);
}

constexpr std::size_t timesFedInLayout (const ParameterSpec& parameter) noexcept
{
    if (parameter.kind == ParameterKind::continuous)
        return timesInLayout (parameter.number);

    if (parameter.kind == ParameterKind::choice)
        return timesInLayout (parameter.index);

    return timesInLayout (parameter.flag);
}

constexpr bool layoutHoldsEveryParameterOnce() noexcept
{
    for (const auto& parameter : parameterTable)
        if (timesFedInLayout (parameter) != 1)
            return false;

    return std::tuple_size_v<decltype (recordLayout)> == parameterCount;
}

static_assert (layoutHoldsEveryParameterOnce(), "the record holds every parameter's field once and nothing else");

template <typename Field>
void takeField (ByteReader& reader, EngineSettings& s, Field EngineSettings::*field)
{
    if constexpr (std::is_same_v<Field, bool>)
        s.*field = reader.flag();
    else
        s.*field = reader.take<Field>();
}

EngineSettings takeSettings (ByteReader& reader)
{
    EngineSettings s;
    std::apply ([&] (auto... fields) { (takeField (reader, s, fields), ...); }, recordLayout);
    return s;
}

bool within (float value, float lowest, float highest) { return value >= lowest && value <= highest; }

bool within (int32_t value, int32_t lowest, int32_t highest) { return value >= lowest && value <= highest; }

float guarded (float sample) { return std::isfinite (sample) ? std::clamp (sample, -8.0f, 8.0f) : 0.0f; }

// Applies a record and checks what the engine made of it. Returns the output gain it aims for.
double applyAndCheck (DelayEngine& engine, const EngineSettings& raw, double hostBpm)
{
    auto s = raw;
    engine.applySettings (s, hostBpm);

    const auto replaced = [] (float in, float out, float replacement)
    { return std::isfinite (in) || out == replacement; };

    FUZZ_CHECK (within (s.mode, 0, 2), "mode %d", s.mode);
    FUZZ_CHECK (within (s.time, 40.0f, 2000.0f) && replaced (raw.time, s.time, 375.0f), "time %g", s.time);
    FUZZ_CHECK (within (s.repeats, 0.0f, 0.9f) && replaced (raw.repeats, s.repeats, 0.0f), "repeats %g", s.repeats);
    FUZZ_CHECK (within (s.character, 0.0f, 1.0f) && replaced (raw.character, s.character, 0.0f), "character %g",
                s.character);
    FUZZ_CHECK (within (s.drift, 0.0f, 1.0f) && replaced (raw.drift, s.drift, 0.0f), "drift %g", s.drift);
    FUZZ_CHECK (within (s.spread, 0.0f, 1.0f) && replaced (raw.spread, s.spread, 0.0f), "spread %g", s.spread);
    FUZZ_CHECK (within (s.mix, 0.0f, 1.0f) && replaced (raw.mix, s.mix, 0.0f), "mix %g", s.mix);
    FUZZ_CHECK (within (s.output, -24.0f, 6.0f) && replaced (raw.output, s.output, 0.0f), "output %g", s.output);
    FUZZ_CHECK (within (s.tempo, 30.0f, 300.0f) && replaced (raw.tempo, s.tempo, 90.0f), "tempo %g", s.tempo);
    FUZZ_CHECK (within (s.direction, 0, 2) && within (s.pattern, 0, 3) && within (s.rate, 0, 4)
                    && within (s.division, 0, 11),
                "direction %d pattern %d rate %d division %d", s.direction, s.pattern, s.rate, s.division);

    FUZZ_CHECK (engine.state().tempoInUse >= 30.0 && engine.state().tempoInUse <= 300.0, "tempo in use %g",
                engine.state().tempoInUse);
    FUZZ_CHECK (engine.state().delayTimeMs >= 20.0 && engine.state().delayTimeMs <= 4000.0, "delay time %g",
                engine.state().delayTimeMs);
    FUZZ_CHECK (engine.state().toneCoefficient > 0.0f && engine.state().toneCoefficient < 1.0f, "tone coefficient %g",
                static_cast<double> (engine.state().toneCoefficient));

    if (s.bypass || std::abs (s.output) < 0.00001f)
        return 1.0;

    return std::pow (10.0, static_cast<double> (s.output) / 20.0);
}

class Input
{
public:
    explicit Input (ByteReader& source) :
        reader (source)
    {
    }

    // The signal of one block: raw samples, a sine or impulses of any amplitude, or silence.
    void startBlock (double sampleRate)
    {
        kind = reader.byte() % 4;
        amplitude = reader.take<float>();
        step = 1 + reader.byte();
        phaseIncrement = 2.0 * 3.141592653589793 * (40.0 + 40.0 * step) / sampleRate;
        frame = 0;
    }

    std::array<float, 2> next()
    {
        const auto n = frame++;

        switch (kind)
        {
            case 0:
            {
                const auto left = reader.take<float>();
                return { left, reader.take<float>() };
            }
            case 1:
            {
                const auto sine = static_cast<float> (std::sin (phaseIncrement * n));
                return { amplitude * sine, -amplitude * sine };
            }
            case 2:
                return { 0.0f, 0.0f };
            default:
                return n % (16 * step) == 0 ? std::array<float, 2> { amplitude, amplitude } : std::array<float, 2> {};
        }
    }

    bool isSilent() const noexcept { return kind == 2; }

private:
    ByteReader& reader;
    int kind = 2;
    float amplitude = 0.0f;
    int step = 1;
    double phaseIncrement = 0.0;
    int frame = 0;
};

// The slot that the frame just processed wrote, in both lines.
void checkLastWrite (const DelayEngine& engine)
{
    const auto length = engine.state().delayBufferLeft.size();
    const auto slot = (engine.state().writeIndex + length - 1) % length;

    for (const auto* line : { &engine.state().delayBufferLeft, &engine.state().delayBufferRight })
    {
        const auto value = (*line)[slot];
        FUZZ_CHECK (std::isfinite (value) && std::abs (value) <= 1.0f, "line holds %g", static_cast<double> (value));
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // One engine for every input, as a processor keeps one for its whole life: each input starts
    // with a preparation, which has to leave nothing behind of the inputs before. (A new engine
    // per input would also cost a new pair of lines every time.)
    static DelayEngine engine;
    static DelayEngine twin;
    static std::vector<float> twinLeft (2048), twinRight (2048), expectedLeft (2048), expectedRight (2048);

    const auto applyToTwin = [] (EngineSettings settings, double hostBpm) { twin.applySettings (settings, hostBpm); };

    ByteReader reader (data, size);
    std::array<float, 2> out {};

    auto rate = takeRate (reader);
    const auto initialSettings = takeSettings (reader);
    auto largestGain = applyAndCheck (engine, initialSettings, 0.0);
    applyToTwin (initialSettings, 0.0);

    // Unprepared, a frame only guards its input.
    DelayEngine unprepared;
    applyAndCheck (unprepared, initialSettings, 0.0);

    for (int i = reader.byte() % 8; i > 0; --i)
    {
        const auto left = reader.take<float>();
        const auto right = reader.take<float>();
        unprepared.processSample (out, left, right);
        FUZZ_CHECK (out[0] == guarded (left) && out[1] == guarded (right), "unprepared frame gave %g, %g",
                    static_cast<double> (out[0]), static_cast<double> (out[1]));
    }

    int framesLeft = maxFramesPerInput;
    bool silentSincePreparation = false;
    Input input (reader);

    for (int block = 0; block < maxBlocks && framesLeft > 0 && (block == 0 || ! reader.empty()); ++block)
    {
        // The first block is always prepared for, with the record applied above.
        const bool prepareNow = block == 0 || (reader.byte() & 0x0f) == 0;

        if (prepareNow)
        {
            // As the processor does: the parameters of the moment first, then the preparation.
            if (block > 0)
            {
                rate = takeRate (reader);
                const auto settings = takeSettings (reader);
                largestGain = applyAndCheck (engine, settings, 0.0);
                applyToTwin (settings, 0.0);
            }

            engine.prepare (rate);
            twin.prepare (rate);
            FUZZ_CHECK (engine.state().sampleRate >= 8000.0 && engine.state().sampleRate <= 192000.0, "rate %g",
                        engine.state().sampleRate);
            silentSincePreparation = true;
        }

        const auto blockSettings = takeSettings (reader);
        const auto hostTempo = takeHostTempo (reader);
        largestGain = std::max (largestGain, applyAndCheck (engine, blockSettings, hostTempo));
        applyToTwin (blockSettings, hostTempo);
        const auto bound = 8.0 * largestGain * (1.0 + 1e-5);

        const int frames = std::min (static_cast<int> (reader.take<uint16_t>() % 2049), framesLeft);
        framesLeft -= frames;
        input.startBlock (engine.state().sampleRate);

        // Nothing of the earlier material may sound after a preparation, whatever the settings.
        silentSincePreparation = silentSincePreparation && input.isSilent();

        for (int i = 0; i < frames; ++i)
        {
            const auto in = input.next();
            engine.processSample (out, in[0], in[1]);
            checkLastWrite (engine);

            const auto index = static_cast<std::size_t> (i);
            twinLeft[index] = in[0];
            twinRight[index] = in[1];
            expectedLeft[index] = out[0];
            expectedRight[index] = out[1];

            for (const auto sample : out)
                FUZZ_CHECK (std::isfinite (sample) && std::abs (static_cast<double> (sample)) <= bound,
                            "output %g beyond %g (block %d, frame %d)", static_cast<double> (sample), bound, block, i);

            if (silentSincePreparation)
                FUZZ_CHECK (out[0] == 0.0f && out[1] == 0.0f, "echo after preparation: %g, %g (block %d, frame %d)",
                            static_cast<double> (out[0]), static_cast<double> (out[1]), block, i);
        }

        twin.processBlock (twinLeft.data(), twinRight.data(), frames);

        for (std::size_t i = 0; i < static_cast<std::size_t> (frames); ++i)
            FUZZ_CHECK (sameBits (twinLeft[i], expectedLeft[i]) && sameBits (twinRight[i], expectedRight[i]),
                        "block loop gave %a, %a where frame by frame gave %a, %a (block %d, frame %zu)",
                        static_cast<double> (twinLeft[i]), static_cast<double> (twinRight[i]),
                        static_cast<double> (expectedLeft[i]), static_cast<double> (expectedRight[i]), block, i);
    }

    return 0;
}
