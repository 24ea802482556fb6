#include "engine/FluctCurve.h"

#include "engine/Float4.h"
#include "engine/VoiceRandom.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sw
{
namespace
{
    constexpr double kFallbackSampleRate = 44100.0;
    constexpr double kLn10 = 2.302585092994046;
    constexpr double kNormaliserSpread = 1.44; // S(x) with x = 1.44 z ln 10
    constexpr double kBalanceSpread = 0.9;     // P(c) with c = 0.9 z

    float drawPoint(uint32_t& random) noexcept
    {
        return FluctCurve::kPointRange * voicerandom::xorshiftBipolar(random);
    }
    float drawSeconds(uint32_t& random) noexcept
    {
        return FluctCurve::kSecondsSpread * voicerandom::xorshiftBipolar(random) + FluctCurve::kMeanSeconds;
    }

    int32_t segmentLength(double sampleRate, float seconds) noexcept
    {
        const double rate = sampleRate > 0.0 ? sampleRate : kFallbackSampleRate;
        const double samples = clampOrLow(rate * (double) seconds, 0.0, (double) std::numeric_limits<int32_t>::max());
        const auto length = (int32_t) samples;
        return length < 2 ? 1 : length;
    }
} // namespace

void FluctCurve::setPolynomial() noexcept
{
    // Tangents d1 (p2 - p0) / (d0 + d1) and d1 (p3 - p1) / (d1 + d2); 0 for a never-started curve.
    const float span1 = d0 + d1, span2 = d1 + d2;
    const float m1 = span1 > 0.0f ? d1 * (p2 - p0) / span1 : 0.0f;
    const float m2 = span2 > 0.0f ? d1 * (p3 - p1) / span2 : 0.0f;
    // h00 p1 + h10 m1 + h01 p2 + h11 m2 gathered by powers of t.
    polyA = 2.0f * p1 + m1 - 2.0f * p2 + m2;
    polyB = -3.0f * p1 - 2.0f * m1 + 3.0f * p2 - m2;
    polyC = m1;
    polyD = p1;
    invLength = 1.0f / (float) length;
}

float FluctCurve::evaluate() const noexcept
{
    const float t = (float) position * invLength;
    return std::clamp(((polyA * t + polyB) * t + polyC) * t + polyD, -1.0f, 1.0f);
}

void FluctCurve::start(uint32_t& random, double sampleRate) noexcept
{
    p0 = drawPoint(random);
    p1 = drawPoint(random);
    p2 = drawPoint(random);
    p3 = drawPoint(random);
    d0 = drawSeconds(random);
    d1 = drawSeconds(random);
    d2 = drawSeconds(random);
    value = p1;
    position = 0;
    length = segmentLength(sampleRate, d1);
    setPolynomial();
}

void FluctCurve::nextSegment(uint32_t& random, double sampleRate) noexcept
{
    p0 = p1;
    p1 = p2;
    p2 = p3;
    d0 = d1;
    d1 = d2;
    p3 = drawPoint(random);
    d2 = drawSeconds(random);
    length = segmentLength(sampleRate, d1);
    setPolynomial();
}

void FluctCurve::advance(int n, uint32_t& random, double sampleRate) noexcept
{
    position += std::max(n, 0);
    while (position >= length)
    {
        position -= length;
        nextSegment(random, sampleRate);
    }
    value = evaluate();
}

void FluctCurve::fill(float* out, int n, uint32_t& random, double sampleRate) noexcept
{
    using simd::Float4;
    int i = 0;
    while (i < n)
    {
        // The samples left in this segment go four at a time, each lane the same sums as evaluate(); the
        // sample after them begins the next segment.
        const int inSegment = std::max(std::min(n - i, length - 1 - position), 0);
        const int end = i + inSegment;
        if (inSegment >= simd::kWidth)
        {
            const Float4 a = simd::splat(polyA), b = simd::splat(polyB), c = simd::splat(polyC);
            const Float4 d = simd::splat(polyD), inv = simd::splat(invLength);
            const Float4 lo = simd::splat(-1.0f), hi = simd::splat(1.0f);
            simd::Int4 at = simd::splat4i(position) + simd::Int4{1, 2, 3, 4};
            for (; i + simd::kWidth <= end; i += simd::kWidth)
            {
                const Float4 t = __builtin_convertvector(at, Float4) * inv;
                Float4 x = ((a * t + b) * t + c) * t + d;
                x = simd::select(x < lo, lo, x); // as std::clamp: a NaN stays
                x = simd::select(hi < x, hi, x);
                simd::store(out + i, x);
                at += simd::splat4i(simd::kWidth);
            }
            position += inSegment - (end - i);
            value = out[i - 1];
        }
        for (; i < end; ++i)
        {
            ++position;
            value = evaluate();
            out[i] = value;
        }
        if (i < n)
        {
            if (++position >= length)
            {
                position -= length;
                nextSegment(random, sampleRate);
            }
            value = evaluate();
            out[i++] = value;
        }
    }
}

namespace fluct
{
    float amount(float fluctuations) noexcept
    {
        const float f = clampOrLow(fluctuations, 0.0f, 1.0f);
        return f * f;
    }

    float powerNormaliser(float z) noexcept
    {
        const double x = kNormaliserSpread * z * kLn10;
        const double s = x <= kSeriesLimit ? 1.0 : std::sinh(x) / x;
        const double c = kBalanceSpread * z;
        const double p = c <= kSeriesLimit ? 1.0 : ((1.0 - std::pow(1.0 - c, 3.0)) / (3.0 * c) + 1.0) / 2.0;
        return (float) (1.0 / std::sqrt(s * p));
    }

    BandGain bandGain(float z, float levelValue, float balanceValue, float normaliser) noexcept
    {
        // 10^(16 z level / 20) as an exponential.
        const float gain = std::exp(kLevelDb * z * levelValue * (float) (kLn10 / 20.0)) * normaliser;
        const float k = z * balanceValue;
        return {gain * (k > 0.0f ? 1.0f - k : 1.0f), gain * (k < 0.0f ? 1.0f + k : 1.0f)};
    }

    void advanceBands(std::array<FluctCurve, kMaxBands>& levelCurves, std::array<FluctCurve, kMaxBands>& balanceCurves,
                      int bands, int n, uint32_t& random, double sampleRate, float fluctuations,
                      std::array<BandGain, kMaxBands>& gains) noexcept
    {
        const float z = amount(fluctuations);
        const float norm = powerNormaliser(z);
        const int count = std::clamp(bands, 0, kMaxBands);
        for (int b = 0; b < count; ++b)
        {
            FluctCurve& level = levelCurves[(size_t) b];
            FluctCurve& balance = balanceCurves[(size_t) b];
            level.advance(n, random, sampleRate);
            balance.advance(n, random, sampleRate);
            gains[(size_t) b] = bandGain(z, level.value, balance.value, norm);
        }
    }
} // namespace fluct
} // namespace sw
