/*
 * Smooth random curves are evaluated as one cubic polynomial per segment and turned into stereo
 * gains per band. A curve has to be started first, which draws its points and durations and sets
 * the polynomial; after that it can be moved on either in one jump or sample by sample into a
 * buffer. Both ways draw a new point and duration only where a segment ends. Curves that share one
 * random state depend on each other's order of calls, since each draw moves that state on.
 */
#include "engine/FluctCurve.h"

#include "engine/Float4.h"
#include "engine/WideVectors.h"
#include "engine/VoiceRandom.h"

#include <algorithm>
#include <cstring>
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
        // The product is limited before the cast, because converting a double beyond the int32_t
        // range is undefined. At 44100 Hz, 3 s gives 132300 samples.
        const double samples = clampOrLow(rate * (double) seconds, 0.0, (double) std::numeric_limits<int32_t>::max());
        const auto length = (int32_t) samples;
        // At least 1, so that invLength stays finite and the loop in advance() always makes
        // progress.
        return length < 2 ? 1 : length;
    }

    // A segment's polynomial, and the position of output sample i as i + offset.
    struct Polynomial
    {
        float a, b, c, d, invLength;
        int offset;
    };

    // The samples i..end of one segment over whole vectors, each lane the sums of FluctCurve::evaluate;
    // returns where it stopped. Compiled for four-float vectors and, where the processor may have them,
    // for eight-float ones (see WideVectors.h).
    template <typename V, typename I> [[gnu::always_inline]] inline int fillVectors(float* out, int i, int end,
                                                                                 const Polynomial& p) noexcept
    {
        constexpr int width = (int) (sizeof(V) / sizeof(float));
        // Subtracting a zero vector spreads the scalar over all lanes and, unlike adding one,
        // keeps a negative zero.
        const V a = p.a - V{}, b = p.b - V{}, c = p.c - V{}, d = p.d - V{}, inv = p.invLength - V{};
        const V lo = -1.0f - V{}, hi = 1.0f - V{};
        I at;
        for (int k = 0; k < width; ++k)
            at[k] = p.offset + i + k;
        for (; i + width <= end; i += width)
        {
            const V t = __builtin_convertvector(at, V) * inv;
            V x = ((a * t + b) * t + c) * t + d;
            const I below = x < lo;
            x = (V) ((below & (I) lo) | (~below & (I) x)); // as std::clamp: a NaN stays
            const I above = hi < x;
            x = (V) ((above & (I) hi) | (~above & (I) x));
            std::memcpy(out + i, &x, sizeof x);
            at += width;
        }
        return i;
    }

    namespace narrow
    {
        int fillSegment(float* out, int i, int end, const Polynomial& p) noexcept
        {
            return fillVectors<simd::Float4, simd::Int4>(out, i, end, p);
        }
    } // namespace narrow
#if SW_WIDE_VECTORS
    #pragma GCC push_options
    #pragma GCC target("avx2")
    namespace wide
    {
        typedef int Int8 __attribute__((vector_size(32)));
        int fillSegment(float* out, int i, int end, const Polynomial& p) noexcept
        {
            return fillVectors<simd::Float8, Int8>(out, i, end, p);
        }
    } // namespace wide
    #pragma GCC pop_options
#endif
} // namespace

void FluctCurve::setPolynomial() noexcept
{
    // Tangents d1 (p2 - p0) / (d0 + d1) and d1 (p3 - p1) / (d1 + d2); 0 for a never-started curve.
    const float span1 = d0 + d1, span2 = d1 + d2;
    // The tangents are scaled by d1 because t runs 0..1 over the segment. This segment's end slope
    // per second, (p3 - p1) / (d1 + d2), becomes the next one's start slope, so the joins have no
    // kink.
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
    // The cubic can overshoot its points: with p1 = p2 = 0.9, p0 = p3 = -0.9 and equal durations
    // it reaches 1.125 at t = 0.5.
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
    // Shifted oldest first, so that no value is overwritten before it is copied. The new point is
    // drawn before the new duration, and position is left to the caller.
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
        // The old length must come off before nextSegment() replaces it. One large n can cross
        // several segments.
        position -= length;
        nextSegment(random, sampleRate);
    }
    value = evaluate();
}

void FluctCurve::fill(float* out, int n, uint32_t& random, double sampleRate) noexcept
{
    int i = 0;
    while (i < n)
    {
        // The samples left in this segment go four at a time, each lane the same sums as evaluate(); the
        // sample after them begins the next segment.
        const int inSegment = std::max(std::min(n - i, length - 1 - position), 0);
        const int end = i + inSegment;
        if (inSegment >= simd::kWidth)
        {
            // The offset makes sample i fall on position + 1, as position names the sample already
            // written.
            const Polynomial poly{polyA, polyB, polyC, polyD, invLength, position + 1 - i};
            const int from = i;
#if SW_WIDE_VECTORS
            if (simd::wideVectors())
                i = wide::fillSegment(out, i, end, poly);
#endif
            // Takes the group of four that the wide loop may leave: 14 samples go as 8, then 4,
            // then 2 in the scalar loop below.
            i = narrow::fillSegment(out, i, end, poly);
            position += i - from;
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
            // A single step lands at most on length, so one segment change is enough and the new
            // segment starts at position 0, on its p1.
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
        // The mean power of the level swing, for level values spread evenly over -0.9..0.9. Near 0
        // the quotient would become 0 / 0, hence the limit.
        const double s = x <= kSeriesLimit ? 1.0 : std::sinh(x) / x;
        const double c = kBalanceSpread * z;
        // The mean power of both sides under the balance: one side stays at 1 while the other is
        // lowered by up to c. At z = 1, s is about 4.15 and p is 0.685, which gives a normaliser
        // of about 0.59.
        const double p = c <= kSeriesLimit ? 1.0 : ((1.0 - std::pow(1.0 - c, 3.0)) / (3.0 * c) + 1.0) / 2.0;
        return (float) (1.0 / std::sqrt(s * p));
    }

    BandGain bandGain(float z, float levelValue, float balanceValue, float normaliser) noexcept
    {
        // 10^(16 z level / 20) as an exponential.
        const float gain = std::exp(kLevelDb * z * levelValue * (float) (kLn10 / 20.0)) * normaliser;
        const float k = z * balanceValue;
        // Balance only lowers one side: k = 0.5 halves the left gain and leaves the right, k =
        // -0.5 does the reverse.
        return {gain * (k > 0.0f ? 1.0f - k : 1.0f), gain * (k < 0.0f ? 1.0f + k : 1.0f)};
    }

    void advanceBands(std::array<FluctCurve, kMaxBands>& levelCurves, std::array<FluctCurve, kMaxBands>& balanceCurves,
                      int bands, int n, uint32_t& random, double sampleRate, float fluctuations,
                      std::array<BandGain, kMaxBands>& gains) noexcept
    {
        const float z = amount(fluctuations);
        const float norm = powerNormaliser(z);
        // Entries of gains from count upwards keep their previous values.
        const int count = std::clamp(bands, 0, kMaxBands);
        for (int b = 0; b < count; ++b)
        {
            FluctCurve& level = levelCurves[(size_t) b];
            FluctCurve& balance = balanceCurves[(size_t) b];
            // Level before balance, band by band: both draw from the same state, so another order
            // would give different curves. They advance even when z is 0 and the gains are all 1.
            level.advance(n, random, sampleRate);
            balance.advance(n, random, sampleRate);
            gains[(size_t) b] = bandGain(z, level.value, balance.value, norm);
        }
    }
} // namespace fluct
} // namespace sw
