#pragma once

#include <cstdint>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
# include <xmmintrin.h>
# define KELMSFOLD_BENCH_HAS_MXCSR 1
#endif

namespace kelmsfold::bench
{
/** Uniform noise within +-0.25, the same level as the command-line host's bench signal, from
    a fixed seed so that every run measures the same audio.
*/
inline std::vector<float> makeNoise (std::size_t samples, uint32_t seed)
{
    std::vector<float> noise (samples);
    uint32_t state = seed;

    for (auto& sample : noise)
    {
        state = state * 1664525u + 1013904223u;
        sample = (static_cast<float> (state >> 8) / 16777216.0f - 0.5f) * 0.5f;
    }

    return noise;
}

/** The floating-point mode the processor runs every block in: denormals flushed to zero and
    treated as zero. The engine benchmarks use it too, so they measure what the plug-in does;
    with `flush` false the mode stays as it is.
*/
class FlushDenormals
{
public:
    explicit FlushDenormals (bool flush = true)
    {
#if KELMSFOLD_BENCH_HAS_MXCSR
        saved = _mm_getcsr();

        if (flush)
            _mm_setcsr (saved | 0x8040u);
#else
        (void) flush;
#endif
    }

    ~FlushDenormals()
    {
#if KELMSFOLD_BENCH_HAS_MXCSR
        _mm_setcsr (saved);
#endif
    }

    FlushDenormals (const FlushDenormals&) = delete;
    FlushDenormals& operator= (const FlushDenormals&) = delete;

private:
#if KELMSFOLD_BENCH_HAS_MXCSR
    unsigned int saved = 0;
#endif
};
} // namespace kelmsfold::bench
