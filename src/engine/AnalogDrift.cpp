/*
 * Glides a voice's two drift values between random targets, working once per chunk instead of per
 * sample. start() must come first; advance() then moves the phase and draws new targets when a
 * segment ends. The generator state belongs to the voice, so a given seed repeats the same drift.
 */
#include "engine/AnalogDrift.h"

#include "engine/VoiceRandom.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    constexpr double kDriftPi = 3.14159265358979323846;

    float blend(float from, float to, double phase) noexcept
    {
        const double w = 0.5 - 0.5 * std::cos(kDriftPi * std::min(phase, 1.0));
        return (float) (from + (to - from) * w);
    }
} // namespace

void AnalogDrift::start(uint32_t seed) noexcept
{
    phase = 1.0;
    step = 0.0;
    aFrom = aTo = bFrom = bTo = 0.0f;
    // A xorshift generator stays at 0 forever once it is 0; the set bit rules that out.
    random = seed | 1u;
}

AnalogDrift::Span AnalogDrift::advance(int n, double sampleRate) noexcept
{
    Span span;
    span.aStart = blend(aFrom, aTo, phase);
    span.bStart = blend(bFrom, bTo, phase);
    phase += step * std::max(n, 0);
    if (phase < 1.0)
    {
        span.aEnd = blend(aFrom, aTo, phase);
        span.bEnd = blend(bFrom, bTo, phase);
        return span;
    }
    span.aEnd = aTo;
    span.bEnd = bTo;
    aFrom = aTo;
    bFrom = bTo;
    aTo = voicerandom::xorshiftBipolar(random);
    bTo = voicerandom::xorshiftBipolar(random);
    const double r = voicerandom::xorshiftBipolar(random);
    const double rate = sampleRate > 0.0 ? sampleRate : kFallbackSampleRate;
    // At 48000 Hz, r = 1 gives a segment of 72000 samples, or 1.5 s.
    step = 1.0 / (rate * (1.0 + kSegmentSpread * r));
    phase = 0.0;
    return span;
}

double AnalogDrift::headroom(float analog) noexcept
{
    return std::exp2((double) analog * analog * kHeadroomCents / 1200.0);
}
} // namespace sw
