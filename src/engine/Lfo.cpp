/*
 * Turns LFO settings into per-sample numbers and steps LFO states in chunks. configure does the
 * unit work once, so the chunk functions only multiply and wrap. The global LFO takes beginChunk,
 * the voices' reads of its output, then endChunk; a voice LFO takes voiceValue before
 * advanceVoice, so a value belongs to the chunk's start. Both kinds share waveValue and
 * stepRandom, and a phase wrap is what draws new random values.
 */
#include "engine/Lfo.h"

#include "engine/SyncTables.h"
#include "engine/VoiceRandom.h"

#include <algorithm>
#include <cmath>

namespace sw::lfo
{
namespace
{
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kPercent = 100.0;
    constexpr double kQuartersPerBar = 4.0; // a division's bars are counted in 4 quarter notes
    static_assert(kNumDivisions == (int) kBeatDivisions.size());

    // Runs the phase on by `delta` cycles, stepping the random values once per wrap.
    template <typename State> void runPhase(State& s, double& phase, double delta) noexcept
    {
        // From phase 0.9 a delta of 0.25 gives 1.15, which wraps to 0.15 with one random step; a
        // delta spanning several cycles steps once for each.
        phase += delta;
        while (phase >= 1.0)
        {
            phase -= 1.0;
            stepRandom(s.random, s.current, s.next, s.cycles);
        }
    }

    float smoothOver(float value, float& smoothed, float coefficient, int n) noexcept
    {
        // Raising the per-sample factor to n makes the result independent of chunking: for a
        // steady value, two chunks of 32 samples end where one of 64 does.
        const auto sn = (float) std::pow((double) coefficient, (double) n);
        smoothed = smoothed * sn + (1.0f - sn) * value;
        return smoothed;
    }
} // namespace

Config configure(int wave, double rateHz, float smoothSeconds, float fadePercent, bool retrig, bool sync, int division,
                 double sampleRate, double bpm) noexcept
{
    Config c;
    const double invRate = sampleRate > 0.0 ? 1.0 / sampleRate : 1.0 / kFallbackSampleRate;
    const double spq = bpm > 1.0 ? 60.0 / bpm : kFallbackSecondsPerQuarter;
    const double fadeShare = clampOrLow((double) fadePercent / kPercent, 0.0, 1.0);
    double fadeSeconds;
    c.wave = std::clamp(wave, 0, kNumWaves - 1);
    c.sync = sync;
    c.retrig = retrig;
    if (sync)
    {
        const double bars = kBeatDivisions[(size_t) std::clamp(division, 0, kNumDivisions - 1)].bars;
        c.cycleQuarters = bars * kQuartersPerBar;
        const double length = spq * c.cycleQuarters;
        // At 120 bpm a one-bar division is 4 quarters of 0.5 s, so at 48000 Hz the rate is 1/96000
        // cycle per sample.
        c.rate = length > 0.0 ? (float) (invRate / length) : 0.0f;
        fadeSeconds = spq * fadeShare * kMaxSyncedFadeQuarters;
    }
    else
    {
        c.rate = (float) (invRate * clampOrLow(rateHz, kMinRateHz, kMaxRateHz));
        fadeSeconds = fadeShare * kMaxFreeFadeSeconds;
    }
    c.fadeLength = (float) std::max(fadeSeconds * sampleRate, 0.0);
    const double ms = clampOrLow((double) smoothSeconds * 1000.0, 0.0, kMaxSmoothMs);
    // The time constant is the smoothing time in samples: 10 ms at 48000 Hz is 480 samples, after
    // which about 63 % of a step is covered.
    c.smooth =
        sampleRate > 0.0 && ms > kMinSmoothMs ? (float) std::exp(-1.0 / std::max(ms * 0.001 * sampleRate, 1.0)) : 0.0f;
    return c;
}

double freeRate(double hz, double sampleRate) noexcept
{
    const double invRate = sampleRate > 0.0 ? 1.0 / sampleRate : 1.0 / kFallbackSampleRate;
    return clampOrLow(hz, kMinRateHz, kMaxRateHz) * invRate;
}

float waveValue(int wave, double x, float current, float next) noexcept
{
    switch (wave)
    {
        case sine:
            return (float) std::sin(kTwoPi * x);
        case triangle:
        {
            // The quarter-cycle shift starts the triangle at 0 and rising, like the sine: 0 at x =
            // 0, 1 at 0.25, -1 at 0.75.
            const double y = x + 0.25;
            return (float) (1.0 - 4.0 * std::abs(y - std::floor(y) - 0.5));
        }
        case saw:
            return (float) (2.0 * x - 1.0);
        case ramp:
            return (float) (1.0 - 2.0 * x);
        case square:
            return x < 0.5 ? 1.0f : -1.0f;
        case sampleHold:
            return current;
        case randomGlide:
            return (float) (current + x * (next - current));
        default:
            return 0.0f;
    }
}

void stepRandom(uint32_t& random, float& current, float& next, int32_t& cycles) noexcept
{
    current = next;
    next = voicerandom::xorshiftSigned(random);
    ++cycles;
}

void startVoice(VoiceState& s, int voiceIndex, uint32_t startStamp, int lfoIndex, bool fades) noexcept
{
    uint32_t seed = ((uint32_t) voiceIndex * kVoiceSeedMultiplier) ^ (startStamp << 4) ^
                    kSeedKeys[(size_t) std::clamp(lfoIndex, 0, kNumLfos - 1)];
    // A xorshift state of 0 stays 0 for good, so the seed must not be 0.
    if (seed <= 1)
        seed = 1;
    s.phase = 0.0;
    s.fadeGain = fades ? 0.0f : 1.0f;
    s.random = seed;
    s.current = voicerandom::xorshiftSigned(s.random);
    s.next = voicerandom::xorshiftSigned(s.random);
    s.cycles = 0;
    s.smoothed = 0.0f;
}

void GlobalState::reset(int lfoIndex) noexcept
{
    VoiceState v;
    startVoice(v, 0, 0, lfoIndex, false);
    *this = GlobalState{};
    random = v.random;
    current = v.current;
    next = v.next;
}

void beginChunk(GlobalState& s, const Config& c, bool hostPlaying, double chunkQuarters, double quartersPerSample,
                int n) noexcept
{
    s.syncedThisChunk = false;
    if (c.sync && hostPlaying && std::abs(chunkQuarters) <= kMaxHostQuarters)
    {
        const double cycle = chunkQuarters / c.cycleQuarters;
        // Looks one sample ahead: when the cycle boundary falls inside the first sample, the chunk
        // counts as the new cycle and its phase becomes 0, not 0.99999.
        const double firstSample =
            std::floor((chunkQuarters + quartersPerSample - kBoundaryTolerance) / c.cycleQuarters);
        if (std::abs(firstSample) < kMaxHostCycle) // also false for NaN
        {
            const double whole = std::floor(cycle);
            s.phase = firstSample > whole ? 0.0 : cycle - whole;
            s.runningPhase = s.phase;
            const auto k = (int64_t) firstSample;
            // The first synced position is only recorded; without an earlier index there is no
            // jump to measure.
            if (!s.seen)
                s.seen = true;
            else if (k != s.lastHostCycle)
            {
                const int64_t d = k - s.lastHostCycle;
                // From cycle 3, moving to 10 draws 7 times, to 40 draws 8 times, and back to 1
                // draws once.
                const int64_t steps = d < 0 ? 1 : std::min<int64_t>(d, kMaxJumpSteps);
                for (int64_t i = 0; i < steps; ++i)
                    stepRandom(s.random, s.current, s.next, s.cycles);
            }
            s.lastHostCycle = k;
            s.syncedThisChunk = true;
        }
    }
    float value = waveValue(c.wave, s.runningPhase, s.current, s.next);
    if (c.smooth > 0.0f)
        value = smoothOver(value, s.smoothed, c.smooth, n);
    s.output = value * s.fadeGain;
}

void endChunk(GlobalState& s, const Config& c, int n) noexcept
{
    if (s.syncedThisChunk)
        return;
    s.fadeGain = 1.0f;
    if (c.rate > 0.0f && n > 0)
        runPhase(s, s.runningPhase, (double) c.rate * n);
    // phase mirrors the free-running phase, while a synced chunk returned earlier with the phase
    // the host position gave it.
    s.phase = s.runningPhase - std::floor(s.runningPhase);
}

float voiceValue(VoiceState& s, const Config& c, int n) noexcept
{
    float value = waveValue(c.wave, s.phase, s.current, s.next);
    // With n = 0 the raw wave is returned and the smoothing state stays as it was, which suits a
    // read at note start.
    if (n >= 1 && c.smooth > 0.0f)
        value = smoothOver(value, s.smoothed, c.smooth, n);
    return s.fadeGain * value;
}

void advanceVoice(VoiceState& s, const Config& c, bool perVoice, float fadeOverride, double rate, int n) noexcept
{
    const float fade = fadeOverride >= 0.0f ? fadeOverride : c.fadeLength;
    // The fade moves on for shared LFOs too, since a voice scales the global output by its own
    // gain. A 48000-sample fade gains 0.01 per 480 samples.
    s.fadeGain = fade > 0.0f ? std::min(s.fadeGain + (float) n / fade, 1.0f) : 1.0f;
    if (perVoice && rate > 0.0 && n > 0)
        runPhase(s, s.phase, rate * n);
}
} // namespace sw::lfo
