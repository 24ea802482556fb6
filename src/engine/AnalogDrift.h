#pragma once

#include <cstdint>

namespace sw
{
// ANALOG's slow random drift of one voice: two values A (pitch) and B (cutoff) in -1..1 that glide
// along raised-cosine segments of 0.5 to 1.5 s toward new random targets, plus the laws that turn the
// ANALOG amount, the voice's fixed detunes and the drift into cents and octaves. Owned by its voice;
// touched only by the task that renders it.
struct AnalogDrift
{
    static constexpr float kDetuneCents = 40.0f;                        // fixed pitch detune at ANALOG 100 %
    static constexpr float kDriftCents = 15.0f;                         // pitch drift at ANALOG 100 %
    static constexpr float kHeadroomCents = kDetuneCents + kDriftCents; // the loop version choice reserves this
    static constexpr float kDetuneOctaves = 0.5f;                       // fixed cutoff detune at ANALOG 100 %
    static constexpr float kDriftOctaves = 0.25f;                       // cutoff drift at ANALOG 100 %
    static constexpr double kSegmentSpread = 0.5;                       // a segment lasts (1 +- 0.5) s
    static constexpr double kFallbackSampleRate = 44100.0;

    // The drift values at a chunk's start and end; sample j of n takes start + (end - start)(j + 1) / n.
    struct Span
    {
        float aStart = 0.0f, aEnd = 0.0f, bStart = 0.0f, bEnd = 0.0f;
        float a(int j, int n) const noexcept { return aStart + (aEnd - aStart) * (float) (j + 1) / (float) n; }
        float b(int j, int n) const noexcept { return bStart + (bEnd - bStart) * (float) (j + 1) / (float) n; }
    };

    // Voice task, at note start: drift values 0 and the segment phase 1, so the first chunk with ANALOG on
    // begins a segment; the generator takes seed with its lowest bit set.
    void start(uint32_t seed) noexcept;

    // Voice task, once per chunk of n samples while ANALOG is above 0: the drift across the chunk. When
    // the segment ends in this chunk a new one begins at the chunk end (three draws: A's target, B's
    // target, the segment length).
    Span advance(int n, double sampleRate) noexcept;

    // Any thread: pitch offset in cents, a^2 (40 pitchDetune + 15 A).
    static float pitchCents(float analog, float pitchDetune, float driftA) noexcept
    {
        return analog * analog * (kDetuneCents * pitchDetune + kDriftCents * driftA);
    }
    // Any thread: cutoff offset in octaves, a^2 (0.5 cutoffDetune + 0.25 B).
    static float cutoffOctaves(float analog, float cutoffDetune, float driftB) noexcept
    {
        return analog * analog * (kDetuneOctaves * cutoffDetune + kDriftOctaves * driftB);
    }
    // Any thread: the step headroom factor the version choice reserves, 2^(a^2 x 55 / 1200).
    static double headroom(float analog) noexcept;

    double phase = 0.0; // 0..1 along the segment
    double step = 0.0;  // phase per sample
    float aFrom = 0.0f, aTo = 0.0f, bFrom = 0.0f, bTo = 0.0f;
    uint32_t random = 1;
};
} // namespace sw
