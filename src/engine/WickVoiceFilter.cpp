/*
 * Filters the channels of one, two or four voices at twice the host rate, through a four-stage
 * ladder or a two-integrator form. prepare() sets the rates; startVoice() resets the channels and
 * draws their small differences. The process calls pass their channels as lanes to runBlocks(),
 * which interleaves the delay lines, runs a kernel over short blocks and writes the lines back.
 * responseDb() works out the drawn curve separately and reads no voice state.
 */
#include "engine/WickVoiceFilter.h"

#include "engine/Float4.h"
#include "engine/VectorMath.h"
#include "engine/VoiceRandom.h"
#include "engine/WideVectors.h"

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>

namespace sw
{
namespace
{
    constexpr double kPi = 3.14159265358979323846;

    // Cutoff lift near self-oscillation: cents = -min(a + b C / F, 0) x e, per slope.
    constexpr float kLift24A = -86.0f, kLift24B = 989.0f;
    constexpr float kLift12A = -61.7f, kLift12B = 395.0f;

    // Ladder feedback law: 4 at resonance 0.98, then 1.5 more over the last 0.02.
    constexpr float kFeedbackKnee = 0.98f;
    constexpr float kFeedbackAtKnee = 4.0f;
    constexpr float kFeedbackTop = 1.5f;

    // The 12 dB form: damping 1 - 1.02 q (floored at 0.03 in the drawn curve) plus a level-dependent term.
    constexpr float kDampingSlope = 1.02f;
    constexpr float kDampingLevel = 0.16f;
    constexpr float kDrawnMinDamping = 0.03f;

    double tapsBesselI0(double z)
    {
        // Power series of the modified Bessel function I0: each term is the one before times y /
        // k^2, which avoids computing factorials.
        const double y = 0.25 * z * z;
        double term = 1.0, sum = 1.0;
        for (int k = 1; k < WickVoiceFilter::kTapsBesselTerms; ++k)
        {
            term *= y / ((double) k * (double) k);
            sum += term;
        }
        return sum;
    }

    // Kaiser-windowed sinc at the odd offsets of a half-band filter; its even offsets are zero
    // except for the centre.
    std::array<float, WickVoiceFilter::kNumTaps> buildTaps()
    {
        constexpr int last = WickVoiceFilter::kNumTaps - 1;
        std::array<double, WickVoiceFilter::kNumTaps> raw{};
        double sum = 0.0;
        const double norm = 1.0 / tapsBesselI0(WickVoiceFilter::kTapsKaiserBeta);
        for (int i = 0; i < WickVoiceFilter::kNumTaps; ++i)
        {
            // With 32 taps d runs -31, -29 up to 31. It is odd for an even number of taps, so the
            // division by d below cannot meet zero.
            const double d = 2.0 * i - last;
            const double r = d / last;
            const double w =
                tapsBesselI0(WickVoiceFilter::kTapsKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) * norm;
            raw[(size_t) i] = std::sin(kPi * d / 2.0) / (kPi * d) * w;
            sum += raw[(size_t) i];
        }
        std::array<float, WickVoiceFilter::kNumTaps> taps{};
        // The taps add up to 0.5; with the centre tap of 0.5 that a half-band filter has, a
        // constant input keeps its level.
        for (int i = 0; i < WickVoiceFilter::kNumTaps; ++i)
            taps[(size_t) i] = (float) (raw[(size_t) i] * 0.5 / sum);
        return taps;
    }

    // saturation() of four values at once.
    inline simd::Float4 saturation4(simd::Float4 x) noexcept
    {
        // Approximates tanh(x) / x, a gain that is 27 / 27 = 1 at x = 0. At |x| = 3 both forms
        // give 1/3, so the curve has no step there.
        const simd::Float4 x2 = x * x;
        const simd::Int4 inner = x2 < simd::splat(9.0f);
        const simd::Float4 num = simd::select(inner, x2 + simd::splat(27.0f), simd::splat(1.0f));
        const simd::Float4 den = simd::select(inner, simd::splat(9.0f) * x2 + simd::splat(27.0f), simd::abs(x));
        return num / den;
    }

} // namespace

// Delay lines of `lanes` channels interleaved lane by lane (entry k holds every lane's k-th value), newest
// first from the index, each entry written twice (at p and p + 32) so 32 entries from any index need no
// wrap. Lives for one process(), processPair() or processQuad() call; the channels' own lines hold the same
// between calls.
template <int lanes>
struct WickVoiceFilter::Lines
{
    alignas(16) std::array<float, 2 * lanes * kNumTaps> input, first, second; // filled by runBlocks() before use
    int32_t inputIndex = 0, outputIndex = 0;
};

const std::array<float, WickVoiceFilter::kNumTaps>& WickVoiceFilter::taps()
{
    static const std::array<float, kNumTaps> table = buildTaps();
    return table;
}

void WickVoiceFilter::prepare(double hostRate) noexcept
{
    filterRate = 2.0 * (hostRate > 0.0 ? hostRate : kDefaultHostRate);
    driftRate = (float) (kDriftRateTimesF / filterRate);
    channels = {};
    sampleCounter = 0;
    // Outside the 0..1 that clampResonance() gives, so the next updateNotch() cannot return early.
    notchResonance = -1.0f;
}

void WickVoiceFilter::startVoice(int voiceIndex) noexcept
{
    // The seed depends on the index alone, so a voice gets the same differences at each start.
    uint32_t x = (uint32_t) voiceIndex * 93762557u + 181391425u;
    bool first = true;
    const auto next = [&]() noexcept
    {
        if (!first)
            x = voicerandom::lcgStep(x);
        first = false;
        return voicerandom::lcgBipolar(x);
    };
    for (Channel& ch : channels)
    {
        // The draws follow a fixed order, four per channel; swapping two would change the voices.
        // A draw of 1 gives a cutoff 3 cents up (2^0.0025), a resonance factor of 1.012 and an
        // offset of 0.17.
        ch = Channel{};
        ch.baseCutoffFactor = ch.cutoffFactor = std::exp2(0.0025f * next());
        ch.resonanceFactor = 1.0f + 0.012f * next();
        ch.driftTarget = kDriftDepth * next();
        ch.inputOffset = 0.12f + 0.05f * next();
    }
    random = x;
    sampleCounter = 0;
}

double WickVoiceFilter::clampCutoff(double hz, double rate) noexcept
{
    return clampOrLow(hz, kMinCutoff, kMaxCutoffRatio * rate);
}

float WickVoiceFilter::clampResonance(float q) noexcept
{
    return clampOrLow(q, 0.0f, 1.0f);
}

float WickVoiceFilter::ladderFeedback(float q) noexcept
{
    // 0.49 gives 2, 0.98 gives 4, 0.99 gives 4.75 and 1 gives 5.5. Without saturation, four equal
    // stages begin to oscillate at a feedback of 4.
    return std::min(q, kFeedbackKnee) * kFeedbackAtKnee / kFeedbackKnee +
           std::max(q - kFeedbackKnee, 0.0f) * kFeedbackTop / (1.0f - kFeedbackKnee);
}

float WickVoiceFilter::noise() noexcept
{
    random = voicerandom::lcgStep(random);
    return kNoiseAmplitude * voicerandom::lcgBipolar(random);
}

void WickVoiceFilter::updateNotch(float q) noexcept
{
    if (q == notchResonance)
        return;
    notchResonance = q;
    // The share of the input left at the notch centre: 0.316 (-10 dB) at q = 0, 0.01 (-40 dB) at q
    // = 1.
    notchDepth = std::pow(10.0f, (-30.0f * q - 10.0f) / 20.0f);
    notchDamping = std::pow(0.07f, q);
    notchFeedback = 3.0f * q;
    const float b = std::sqrt(2.0f) * std::pow(notchFeedback, 0.25f) + 2.0f;
    const float c = b - 2.0f, e = notchFeedback + 2.0f - b;
    // Weights that turn the stage outputs into a notch. With h = 1 / (1 + s) per stage, the
    // weighted sum has the numerator (s^2 + 1)(s^2 + b s + 1 + notchFeedback), which is 0 at the
    // cutoff (s = i) whatever b is. At q = 0 the weights are -2, 2, 0 and 0.
    c1 = c - 2.0f;
    c2 = e - 2.0f * c + 2.0f;
    c3 = 2.0f * c - 2.0f * e;
    c4 = 2.0f * e;
}

float WickVoiceFilter::ladder(Channel& ch, float x, float g, float q, Type type) noexcept
{
    float& s1 = ch.ladder[0];
    float& s2 = ch.ladder[1];
    float& s3 = ch.ladder[2];
    float& s4 = ch.ladder[3];
    if (type == notch)
    {
        const float xs = x * saturation(kInputScale * x + ch.inputOffset) + noise();
        const float a = 1.0f / (1.0f + g), gg = g * a;
        const float e3 = notchFeedback;
        const float gg2 = gg * gg;
        // j and y4 depend on each other within the sample. The bracket is y4 for j = 0 and gg^4
        // the gain from j, so j = xs - e3 y4 is solved directly, with no delay in the loop.
        const float j = (xs - e3 * (((a * s1 * gg + a * s2) * gg + a * s3) * gg + a * s4)) / (1.0f + e3 * gg2 * gg2);
        const float y1 = gg * j + a * s1, y2 = gg * y1 + a * s2, y3 = gg * y2 + a * s3, y4 = gg * y3 + a * s4;
        // Trapezoidal integrators: the new state is twice the output less the old state, so this
        // must follow the last read of s1 to s4.
        s1 = 2.0f * y1 - s1;
        s2 = 2.0f * y2 - s2;
        s3 = 2.0f * y3 - s3;
        s4 = 2.0f * y4 - s4;
        return notchDepth * xs + (1.0f - notchDepth) * (j + c1 * y1 + c2 * y2 + c3 * y3 + c4 * y4);
    }

    const float k = ladderFeedback(q);
    // Feedback k lowers the level far below the cutoff to 1 / (1 + k). The raised Low-pass input
    // makes up for part of that: k = 4 leaves 3/5 instead of 1/5.
    const float xi = x * (type == lowPass ? 1.0f + 0.5f * k : 1.0f) + noise();
    // The four stage saturations and their one-pole divisors, all four lanes at once.
    const simd::Float4 sat = saturation4(simd::Float4{s1, s2, s3, s4});
    // The second stage solves y2 = s2 + g (sat(s1) y1 - sat(s2) y2), the others likewise.
    // Saturations taken from the stored states keep this linear in the new outputs, so no
    // iteration is needed.
    const simd::Float4 den = simd::splat(1.0f) / (simd::splat(1.0f) + simd::splat(g) * sat);
    const float d1 = den[0], d2 = den[1], d3 = den[2], d4 = den[3];
    const float a2 = g * sat[0] * d2, a3 = g * sat[1] * d3, a4 = g * sat[2] * d4;
    const float p = ((s1 * d1 * a2 + s2 * d2) * a3 + s3 * d3) * a4 + s4 * d4;
    const float v = saturation(xi - k * s4 + 0.5f * ch.inputOffset);
    // Solved as in the notch branch: p is y4 for j = 0, and v g d1 a2 a3 a4 is the gain from j.
    const float j = (xi - k * p) / (1.0f + k * v * g * d1 * a2 * a3 * a4);
    const float y1 = v * g * d1 * j + s1 * d1;
    const float y2 = a2 * y1 + s2 * d2;
    const float y3 = a3 * y2 + s3 * d3;
    const float y4 = a4 * y3 + s4 * d4;
    s1 = 2.0f * y1 - s1;
    s2 = 2.0f * y2 - s2;
    s3 = 2.0f * y3 - s3;
    s4 = 2.0f * y4 - s4;
    // With h for one stage, High-pass is (1 - h)^4, hence the weights 1, -4, 6, -4, 1. Band-pass
    // is 4 h^2 (1 - h)^2, of size 1 at the cutoff without feedback.
    switch (type)
    {
        case bandPass:
            return 4.0f * (y2 - 2.0f * y3 + y4);
        case highPass:
            return j - 4.0f * y1 + 6.0f * y2 - 4.0f * y3 + y4;
        default:
            return y4;
    }
}

float WickVoiceFilter::stateVariable(Channel& ch, float x, float g, float q, Type type) noexcept
{
    // The high-pass gain comes from the last sample's value, since this sample's is not known
    // before the gain is used. The fourth lane is padding.
    float xs, g0, g1, r;
    // The input, high-pass and first-integrator saturations in one vector division.
    const simd::Float4 sat =
        saturation4(simd::Float4{kInputScale * x + ch.inputOffset, ch.lastHighPass, ch.svf1, 0.0f});
    if (type == notch)
    {
        xs = x * sat[0] + noise();
        g0 = g1 = g;
        r = notchDamping;
    }
    else
    {
        xs = kInputScale * x * sat[0] + noise();
        g0 = g * sat[1];
        g1 = g * sat[2];
        // Above q of about 0.98 the first part is negative (-0.02 at q = 1) and the filter
        // oscillates. The squared term grows with the level and brings r back to 0 at svf1 of
        // about 0.35, which bounds the oscillation.
        r = (1.0f - kDampingSlope * q) + kDampingLevel * ch.svf1 * ch.svf1;
    }
    // Solves hp = xs - 2 r bp - lp for hp, as bp and lp depend on hp within the same sample.
    const float hp = (xs - (2.0f * r + g1) * ch.svf1 - ch.svf2) / (1.0f + 2.0f * r * g0 + g0 * g1);
    const float bp = g0 * hp + ch.svf1;
    const float lp = g1 * bp + ch.svf2;
    ch.svf1 = g0 * hp + bp;
    ch.svf2 = g1 * bp + lp;
    ch.lastHighPass = hp;
    switch (type)
    {
        case lowPass:
            return lp / kInputScale;
        case highPass:
            return hp / kInputScale;
        case bandPass:
            // Up to q of about 0.49 the factor matches the damping and holds the small-signal peak
            // at 1; beyond that it stays 1 and the peak grows.
            return std::max(2.0f * (1.0f - kDampingSlope * q), 1.0f) * bp / kInputScale;
        default:
            return hp + lp + 2.0f * notchDamping * notchDepth * bp;
    }
}

// The kernel is compiled up to three times, each in its own namespace. The copy numbers 0, 1 and 2
// must agree with what copyInUse() returns and runBlocks() passes on as tags.
#define SW_FILTER_NS narrow
#define SW_FILTER_COPY 0
#define SW_FILTER_WIDTH 4
#include "engine/WickVoiceFilterKernel.h"
#undef SW_FILTER_WIDTH
#undef SW_FILTER_COPY
#undef SW_FILTER_NS

#if SW_WIDE_VECTORS
    // The loop is bound by the latency of its chain (states, division, states); the sixteen registers of
    // the narrower sets do not hold its values, and every value the compiler parks on the stack and reads
    // back lengthens the chain. Contraction into fused multiply-adds stays off so the samples do not change.
    #pragma GCC push_options
    #pragma GCC target("avx2")
    #pragma GCC optimize("fp-contract=off")
    #define SW_FILTER_NS wide
    #define SW_FILTER_COPY 1
    #define SW_FILTER_WIDTH 8
    #include "engine/WickVoiceFilterKernel.h"
    #undef SW_FILTER_WIDTH
    #undef SW_FILTER_COPY
    #undef SW_FILTER_NS
    #pragma GCC pop_options

    #pragma GCC push_options
    #pragma GCC target("avx2,avx512f,avx512vl")
    #pragma GCC optimize("fp-contract=off")
    #define SW_FILTER_NS manyRegisters
    #define SW_FILTER_COPY 2
    #define SW_FILTER_WIDTH 8
    #include "engine/WickVoiceFilterKernel.h"
    #undef SW_FILTER_WIDTH
    #undef SW_FILTER_COPY
    #undef SW_FILTER_NS
    #pragma GCC pop_options
#endif

namespace
{
#if SW_WIDE_VECTORS
    // Whether the processor and the system offer AVX-512 with its 32 registers at four-float width.
    bool detectManyRegisters() noexcept
    {
        // Has to come first, because this runs as a static initialiser, possibly before the
        // runtime has filled in the processor data.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0;
    }
    // Worked out when the library loads, so the audio thread only reads it.
    const bool kManyRegisters = detectManyRegisters();
#endif
    std::atomic<int> widestCopy{2};
} // namespace

void WickVoiceFilter::limitCopy(int widest) noexcept
{
    widestCopy.store(widest, std::memory_order_relaxed);
}

int WickVoiceFilter::copyInUse() noexcept
{
#if SW_WIDE_VECTORS
    if (!simd::wideVectors())
        return 0;
    // The smaller of the cap and what the processor offers: a cap of 2 still gives 1 without
    // AVX-512.
    return std::min(widestCopy.load(std::memory_order_relaxed), kManyRegisters ? 2 : 1);
#else
    return 0;
#endif
}

void WickVoiceFilter::tangents(const float* x, float* y, int n) noexcept
{
    int i = 0;
    for (; i + simd::kWidth <= n; i += simd::kWidth)
        simd::store(y + i, narrow::tan4(simd::load(x + i)));
    if (i < n)
        simd::storePartial(y + i, narrow::tan4(simd::loadPartial(x + i, n - i)), n - i);
}

template <int lanes, class Step>
void WickVoiceFilter::runBlocks(Channel* const (&lane)[lanes], int n, Type type, bool slope24, Step&& step) noexcept
{
    // 2 lanes form one group of 2, 4 lanes one group of 4, and 8 lanes two groups of 4.
    constexpr int width = lanes <= 4 ? lanes : 4, groups = lanes / width;
    static_assert(groups * width == lanes);
    std::array<Lines<width>, groups> group;
    for (size_t l = 0; l < lanes; ++l)
    {
        const Channel& c = *lane[l];
        Lines<width>& lines = group[l / width];
        for (size_t k = 0; k < kNumTaps; ++k)
        {
            // With 32 taps, entry 3 of lane 5 of 8 goes into group 1 at 4 x 3 + 1 = 13 and again
            // at 141. Reading from the channel's own index puts its newest entry first, so all
            // lanes line up.
            const size_t at = width * k + l % width, mirror = at + width * kNumTaps;
            lines.input[at] = lines.input[mirror] = c.input[(size_t) c.inputIndex + k];
            lines.first[at] = lines.first[mirror] = c.first[(size_t) c.outputIndex + k];
            lines.second[at] = lines.second[mirror] = c.second[(size_t) c.outputIndex + k];
        }
    }
    // Read once, so a limitCopy() from another thread cannot change the kernel between the blocks
    // of one call.
    [[maybe_unused]] const int copy = copyInUse();
    for (int start = 0; start < n; start += narrow::kBlock)
    {
        const int m = std::min(narrow::kBlock, n - start);
        // The copy, the slope and the type as compile-time constants (an unknown type filters as Low-pass).
        const auto run = [&](auto copyTag) noexcept
        {
            const auto withType = [&](auto slopeTag) noexcept
            {
                const auto call = [&](auto typeTag) noexcept
                {
                    if constexpr (groups == 1)
                        step(copyTag, slopeTag, typeTag, group[0], start, m);
                    else
                        step(copyTag, slopeTag, typeTag, group, start, m);
                };
                switch (type)
                {
                    case bandPass:
                        return call(std::integral_constant<Type, bandPass>{});
                    case highPass:
                        return call(std::integral_constant<Type, highPass>{});
                    case notch:
                        return call(std::integral_constant<Type, notch>{});
                    default:
                        return call(std::integral_constant<Type, lowPass>{});
                }
            };
            if (slope24)
                withType(std::true_type{});
            else
                withType(std::false_type{});
        };
#if SW_WIDE_VECTORS
        if (copy == 2)
        {
            run(std::integral_constant<int, 2>{});
            continue;
        }
        if (copy == 1)
        {
            run(std::integral_constant<int, 1>{});
            continue;
        }
#endif
        run(std::integral_constant<int, 0>{});
    }
    for (size_t l = 0; l < lanes; ++l)
    {
        Channel& c = *lane[l];
        const Lines<width>& lines = group[l / width];
        const size_t w = l % width;
        // The lines go back turned so that the newest entry is first, which is why both indexes
        // restart at 0.
        c.inputIndex = c.outputIndex = 0;
        for (size_t k = 0; k < kNumTaps; ++k)
        {
            c.input[k] = c.input[k + kNumTaps] = lines.input[width * ((size_t) lines.inputIndex + k) + w];
            c.first[k] = c.first[k + kNumTaps] = lines.first[width * ((size_t) lines.outputIndex + k) + w];
            c.second[k] = c.second[k + kNumTaps] = lines.second[width * ((size_t) lines.outputIndex + k) + w];
        }
    }
}

void WickVoiceFilter::process(float* ch0, float* ch1, const float* cutoffHz, const float* resonance, int n, Type type,
                              bool slope24) noexcept
{
    Channel* const lane[2] = {&channels[0], &channels[1]};
    runBlocks(lane, n, type, slope24,
              [&](auto copy, auto slope, auto kind, PairLines& lines, int start, int m) noexcept
              {
                  Kernel<decltype(copy)::value>::template run<decltype(slope)::value, decltype(kind)::value>(
                      *this, ch0 + start, ch1 + start, cutoffHz + start, resonance + start, m, lines);
              });
}

void WickVoiceFilter::processPair(WickVoiceFilter& a, WickVoiceFilter& b, float* const ch[4],
                                  const float* const cutoffHz[2], const float* const resonance[2], int n, Type type,
                                  bool slope24) noexcept
{
    // ch, cutoffHz and resonance must follow this order, a before b. a and b must be different
    // filters: the lines are copied out and back, and with one filter the later copy would win.
    Channel* const lane[4] = {&a.channels[0], &a.channels[1], &b.channels[0], &b.channels[1]};
    runBlocks(lane, n, type, slope24,
              [&](auto copy, auto slope, auto kind, QuadLines& lines, int start, int m) noexcept
              {
                  float* const x[4] = {ch[0] + start, ch[1] + start, ch[2] + start, ch[3] + start};
                  const float* const c[2] = {cutoffHz[0] + start, cutoffHz[1] + start};
                  const float* const r[2] = {resonance[0] + start, resonance[1] + start};
                  WickVoiceFilter* const f[2] = {&a, &b};
                  Kernel<decltype(copy)::value>::template runPairs<decltype(slope)::value, decltype(kind)::value, 1>(
                      f, x, c, r, m, &lines);
              });
}

void WickVoiceFilter::processQuad(WickVoiceFilter* const f[4], float* const ch[8], const float* const cutoffHz[4],
                                  const float* const resonance[4], int n, Type type, bool slope24) noexcept
{
    Channel* const lane[8] = {&f[0]->channels[0], &f[0]->channels[1], &f[1]->channels[0], &f[1]->channels[1],
                              &f[2]->channels[0], &f[2]->channels[1], &f[3]->channels[0], &f[3]->channels[1]};
    runBlocks(lane, n, type, slope24,
              [&](auto copy, auto slope, auto kind, std::array<QuadLines, 2>& lines, int start, int m) noexcept
              {
                  float* x[8];
                  for (size_t k = 0; k < 8; ++k)
                      x[k] = ch[k] + start;
                  const float* c[4];
                  const float* r[4];
                  for (size_t v = 0; v < 4; ++v)
                  {
                      c[v] = cutoffHz[v] + start;
                      r[v] = resonance[v] + start;
                  }
                  Kernel<decltype(copy)::value>::template runPairs<decltype(slope)::value, decltype(kind)::value, 2>(
                      f, x, c, r, m, lines.data());
              });
}

float WickVoiceFilter::responseDb(Type type, bool slope24, float resonance, double ratio) noexcept
{
    using C = std::complex<double>;
    const double q = clampResonance(resonance);
    const double r = clampOrLow(ratio, kMinResponseRatio, std::numeric_limits<double>::max());
    const C h1 = 1.0 / C(1.0, r);
    C h;
    if (slope24)
    {
        const C h2 = h1 * h1, h4 = h2 * h2;
        if (type == notch)
        {
            const double e3 = 3.0 * q;
            const C a = 1.0 / (1.0 + e3 * h4);
            const double b = std::sqrt(2.0) * std::pow(e3, 0.25) + 2.0;
            const double depth = std::pow(10.0, (-30.0 * q - 10.0) / 20.0);
            const double c = b - 2.0, e = e3 + 2.0 - b;
            // The weights of updateNotch() in double. At r = 1 p is 0, so h equals depth: -10 dB
            // at q = 0, -40 dB at q = 1.
            const C p = 1.0 + (c - 2.0) * h1 + (e - 2.0 * c + 2.0) * h2 + (2.0 * c - 2.0 * e) * h2 * h1 + 2.0 * e * h4;
            h = depth + (1.0 - depth) * a * p;
        }
        else
        {
            // At r = 1 h4 is -0.25, so a feedback of exactly 4 would make the divisor below 0.
            // ladder() takes k without this limit.
            const double k = std::min((double) ladderFeedback((float) q), (double) kDrawnFeedbackLimit);
            const C a = 1.0 / (1.0 + k * h4);
            const C one(1.0, 0.0);
            if (type == bandPass)
                h = 4.0 * a * h2 * (one - h1) * (one - h1);
            else if (type == highPass)
                h = a * std::pow(one - h1, 4);
            else
                h = (1.0 + 0.5 * k) * a * h4;
        }
    }
    else
    {
        const C s(0.0, r);
        // At q = 1 the floor gives d = 0.06, so the Low-pass response at r = 1 is 1 / 0.06, about
        // 24.4 dB.
        const double d = 2.0 * std::max(1.0 - (double) kDampingSlope * q, (double) kDrawnMinDamping);
        const C den = 1.0 - r * r + d * s;
        if (type == notch)
        {
            const double v = std::pow(0.07, q);
            const double depth = std::pow(10.0, (-30.0 * q - 10.0) / 20.0);
            h = (1.0 - r * r + 2.0 * v * depth * s) / (1.0 - r * r + 2.0 * v * s);
        }
        else if (type == highPass)
            h = -r * r / den;
        else if (type == bandPass)
            h = std::max(d, 1.0) * s / den;
        else
            h = 1.0 / den;
    }
    // The floor keeps the logarithm finite where h comes to 0.
    return (float) (20.0 * std::log10(std::max(std::abs(h), (double) kMinResponse)));
}
} // namespace sw
