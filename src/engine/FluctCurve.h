#pragma once

#include <array>
#include <cstdint>

namespace sw
{
// A FLUCTUATIONS curve: a smooth random value in -1..1, a cubic Hermite through random points 2 to 4 s
// apart. A voice has one for its movement speed and two per band (level, balance), all drawing from the
// voice's one xorshift state, which the caller passes in. Owned by its voice; touched only by the task
// that renders it.
struct FluctCurve
{
    static constexpr float kPointRange = 0.9f;  // points lie in -0.9..0.9
    static constexpr float kMeanSeconds = 3.0f; // segments last 3 +- 1 s
    static constexpr float kSecondsSpread = 1.0f;
    static constexpr int kDrawsPerStart = 7;

    // Voice task, at note start: seven draws (four points, three durations); value p1, position 0.
    void start(uint32_t& random, double sampleRate) noexcept;
    // Voice task: advances n samples (drawing a point and a duration at every segment change) and sets
    // value.
    void advance(int n, uint32_t& random, double sampleRate) noexcept;
    // Voice task: advances one sample at a time for n samples and writes each sample's value to out: the
    // same as n calls of advance(1), evaluated per segment as one polynomial.
    void fill(float* out, int n, uint32_t& random, double sampleRate) noexcept;

    float p0 = 0.0f, p1 = 0.0f, p2 = 0.0f, p3 = 0.0f; // -0.9..0.9
    float d0 = 0.0f, d1 = 0.0f, d2 = 0.0f;            // seconds; d1 is the current segment
    float value = 0.0f;                               // -1..1
    int32_t position = 0;                             // samples into the current segment
    int32_t length = 1;                               // samples of the current segment

private:
    void nextSegment(uint32_t& random, double sampleRate) noexcept;
    void setPolynomial() noexcept;
    float evaluate() const noexcept;

    // The current segment's Hermite as ((a t + b) t + c) t + d with t = position x invLength, set when
    // the segment begins, so a step costs no division.
    float polyA = 0.0f, polyB = 0.0f, polyC = 0.0f, polyD = 0.0f, invLength = 1.0f;
};

// FLUCTUATIONS laws for the bands and the movement speed.
namespace fluct
{
    constexpr int kMaxBands = 48;
    constexpr float kLevelDb = 16.0f;       // band level swing at FLUCTUATIONS 100 %
    constexpr float kSpeedDepth = 0.5f;     // movement speed swing at FLUCTUATIONS 100 %
    constexpr float kSeriesLimit = 1.0e-4f; // below this the normaliser's terms are taken as 1

    struct BandGain
    {
        float left = 1.0f, right = 1.0f;
    };

    // Any thread: z = clamp(f, 0, 1)^2 (a NaN gives 0).
    float amount(float fluctuations) noexcept;
    // Any thread: the power normaliser N for amount z (1 at z = 0).
    float powerNormaliser(float z) noexcept;
    // Any thread: a band's two gains from its level and balance curve values.
    BandGain bandGain(float z, float levelValue, float balanceValue, float normaliser) noexcept;
    // Any thread: the movement speed factor 1 + 0.5 f^2 x curve value (1 at f = 0).
    inline float speedFactor(float fluctuations, float curveValue) noexcept
    {
        return 1.0f + kSpeedDepth * fluctuations * fluctuations * curveValue;
    }

    // Voice task, once per chunk of n samples: for each of the first `bands` bands (at most 48) its level
    // then its balance curve advances, and its gains go to gains[b].
    void advanceBands(std::array<FluctCurve, kMaxBands>& levelCurves, std::array<FluctCurve, kMaxBands>& balanceCurves,
                      int bands, int n, uint32_t& random, double sampleRate, float fluctuations,
                      std::array<BandGain, kMaxBands>& gains) noexcept;
} // namespace fluct
} // namespace sw
