#include "engine/SincBank.h"

#include "engine/Float4.h"
#include "engine/WideVectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sw::sinc
{
namespace
{
    constexpr double kPi = 3.14159265358979323846;
    constexpr int kMaxBesselTerms = 64;
    constexpr double kBesselTolerance = 1.0e-12;
    constexpr double kSincZero = 1.0e-12; // below this x, sinc(x) is taken as 1
    using simd::kWidth;
    using simd::load;
    using V4 = simd::Float4;

    // Zeroth-order modified Bessel function of the first kind, summed as a series in (z / 2)^2.
    double besselI0(double z)
    {
        const double y = 0.25 * z * z;
        double term = 1.0, sum = 1.0;
        for (int k = 1; k <= kMaxBesselTerms; ++k)
        {
            term *= y / ((double) k * (double) k);
            sum += term;
            if (term < kBesselTolerance * sum)
                break;
        }
        return sum;
    }

    std::vector<float> buildKernel()
    {
        std::vector<float> k((size_t) kKernelSize, 0.0f);
        const double norm = 1.0 / besselI0(kKaiserBeta);
        for (int j = 0; j < kKernelSize; ++j)
        {
            const double x = (double) j / kPointsPerCrossing;
            if (x >= kZeroCrossings)
                continue;
            const double sinc = x < kSincZero ? 1.0 : std::sin(kPi * x) / (kPi * x);
            const double r = x / kZeroCrossings;
            k[(size_t) j] = (float) (sinc * besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) * norm);
        }
        return k;
    }
} // namespace

const std::vector<float>& kernel()
{
    static const std::vector<float> table = buildKernel();
    return table;
}

const Bank& Bank::get()
{
    static const Bank bank;
    return bank;
}

Bank::Bank()
{
    const std::vector<float>& k = kernel();
    constexpr int kLastIndex = kKernelSize - 3; // 8191: the last entry with a successor inside the kernel
    int64_t offset = 0;
    for (int i = 0; i < kNumRows; ++i)
    {
        Row& r = rows[(size_t) i];
        r.bandwidth = std::exp2(-kOctavesSpanned * i / (kNumRows - 1));
        r.halfWidth = (int) std::ceil(kZeroCrossings / r.bandwidth) + 1;
        r.taps = 2 * r.halfWidth;
        r.offset = offset;
        offset += (int64_t) kNumPhases * r.taps;
    }
    coefficients.assign((size_t) offset, 0.0f);
    for (const Row& r : rows)
    {
        float* out = coefficients.data() + r.offset;
        for (int p = 0; p < kNumPhases; ++p)
            for (int o = 1 - r.halfWidth; o <= r.halfWidth; ++o)
            {
                const double u = r.bandwidth * std::abs(o - (double) p / kPhaseSteps) * kPointsPerCrossing;
                const double q = std::floor(u);
                float c = 0.0f;
                if (q <= kLastIndex)
                {
                    const auto j = (size_t) q;
                    c = (float) (k[j] + (k[j + 1] - k[j]) * (u - q));
                }
                *out++ = c;
            }
    }
}

Bank::~Bank() = default;

int Bank::rowFor(double bandwidth) noexcept
{
    if (!(bandwidth > 0.0)) // NaN or not above 0
        return kNumRows - 1;
    if (bandwidth >= 1.0)
        return 0;
    const double v = std::ceil(std::log2(bandwidth) * (-(kNumRows - 1) / kOctavesSpanned) - 1.0e-9);
    return (int) std::clamp(v, 0.0, (double) (kNumRows - 1));
}

namespace
{
    using detail::TapSums;

    // Taps from..taps-1 one at a time (the tail after the vector steps).
    inline void addTaps(TapSums& s, const float* a, const float* b, float d, int from, int taps, const float* left,
                        const float* right) noexcept
    {
        for (int t = from; t < taps; ++t)
        {
            const float k = a[t] + d * (b[t] - a[t]);
            s.c += k;
            s.l += k * left[t];
            s.r += k * right[t];
        }
    }

    // Four-float copy: two groups of four taps per step in vector registers (plain compiler vectors: SSE
    // on x86, NEON on arm64), six independent partial sums, then a scalar tail. Kept out of line so that
    // the choice in sumTaps stays a test and a jump (a voice reads once per output sample).
    [[gnu::always_inline]] inline TapSums sumTapsNarrowBody(const float* a, const float* b, float d, int taps,
                                                         const float* left, const float* right) noexcept
    {
        const V4 dv = {d, d, d, d};
        V4 c0{}, c1{}, l0{}, l1{}, r0{}, r1{};
        int t = 0;
        for (; t + 2 * kWidth <= taps; t += 2 * kWidth)
        {
            const V4 a0 = load(a + t), a1 = load(a + t + kWidth);
            const V4 k0 = a0 + dv * (load(b + t) - a0);
            const V4 k1 = a1 + dv * (load(b + t + kWidth) - a1);
            c0 += k0;
            c1 += k1;
            l0 += k0 * load(left + t);
            l1 += k1 * load(left + t + kWidth);
            r0 += k0 * load(right + t);
            r1 += k1 * load(right + t + kWidth);
        }
        const V4 c = c0 + c1, l = l0 + l1, rr = r0 + r1;
        TapSums s{simd::sum(c), simd::sum(l), simd::sum(rr)};
        addTaps(s, a, b, d, t, taps, left, right);
        return s;
    }

    [[gnu::noinline]] TapSums sumTapsNarrow(const float* a, const float* b, float d, int taps, const float* left,
                                            const float* right) noexcept
    {
        return sumTapsNarrowBody(a, b, d, taps, left, right);
    }

    int64_t floorIndex(double x) noexcept
    {
        const auto t = (int64_t) x;
        return t - (int64_t) ((double) t > x);
    }

    // Bank::read at each position of a run, with the tap sums of one vector copy inlined (see readRing).
    template <typename SumTaps>
    [[gnu::always_inline]] inline void readRun(const Bank& bank, int rowIndex, const double* positions,
                                               const bool* which, int count, const float* ringLeft,
                                               const float* ringRight, int ringSize, StereoSample* out,
                                               SumTaps sumTaps) noexcept
    {
        const Row& r = bank.row(rowIndex);
        const float* const row = bank.phase(rowIndex, 0);
        const int taps = r.taps;
        const int64_t mask = ringSize - 1;
        for (int q = 0; q < count; ++q)
        {
            if (which != nullptr && !which[q])
            {
                out[q] = {};
                continue;
            }
            const double position = positions[q];
            const int64_t at = floorIndex(position);
            const auto first = (size_t) ((at - r.halfWidth + 1) & mask);
            const float* const left = ringLeft + first;
            const float* const right = ringRight + first;
            const double fraction = position - (double) at;
            const double x = fraction > 0.0 ? std::min(fraction, 1.0) : 0.0;
            if (rowIndex == 0 && x <= 0.0)
            {
                out[q] = {left[r.halfWidth - 1], right[r.halfWidth - 1]};
                continue;
            }
            const int ph = std::min((int) (kPhaseSteps * x), kPhaseSteps - 1);
            const auto d = (float) (kPhaseSteps * x - ph);
            const float* a = row + (int64_t) ph * taps;
            const TapSums sums = sumTaps(a, a + taps, d, taps, left, right);
            if (sums.c <= kMinCoefficientSum)
            {
                out[q] = {};
                continue;
            }
            const float g = 1.0f / sums.c;
            out[q] = {sums.l * g, sums.r * g};
        }
    }

    void readRunNarrow(const Bank& bank, int rowIndex, const double* positions, const bool* which, int count,
                       const float* ringLeft, const float* ringRight, int ringSize, StereoSample* out) noexcept
    {
        readRun(bank, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out,
                [](const float* a, const float* b, float d, int taps, const float* left, const float* right) noexcept
                { return sumTapsNarrowBody(a, b, d, taps, left, right); });
    }

#if SW_WIDE_VECTORS
    #pragma GCC push_options
    #pragma GCC target("avx2")
    // Eight-float copy: the same two groups of four taps side by side in one register, so the partial sums,
    // and with them the result, are those of the four-float copy.
    using V8 = simd::Float8;

    inline V8 load8(const float* p) noexcept
    {
        V8 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    // The low four lanes plus the high four.
    inline V4 halves(V8 v) noexcept
    {
        float x[8];
        std::memcpy(x, &v, sizeof x);
        return load(x) + load(x + kWidth);
    }

    [[gnu::always_inline]] inline TapSums sumTapsWideBody(const float* a, const float* b, float d, int taps,
                                                       const float* left, const float* right) noexcept
    {
        const V8 dv = d - V8{};
        V8 c{}, l{}, r{};
        int t = 0;
        for (; t + 2 * kWidth <= taps; t += 2 * kWidth)
        {
            const V8 a8 = load8(a + t);
            const V8 k = a8 + dv * (load8(b + t) - a8);
            c += k;
            l += k * load8(left + t);
            r += k * load8(right + t);
        }
        // The three sums (x0 + x1) + (x2 + x3) of the halves at once: lanes c, l, r (and r again).
        using I4 = int __attribute__((vector_size(16)));
        const V4 hc = halves(c), hl = halves(l), hr = halves(r);
        const V4 pairs = __builtin_shuffle(hc, hl, I4{0, 2, 4, 6}) + __builtin_shuffle(hc, hl, I4{1, 3, 5, 7});
        const V4 pairsR = __builtin_shuffle(hr, I4{0, 2, 0, 2}) + __builtin_shuffle(hr, I4{1, 3, 1, 3});
        V4 sums = __builtin_shuffle(pairs, pairsR, I4{0, 2, 4, 6}) + __builtin_shuffle(pairs, pairsR, I4{1, 3, 5, 7});
        if (t + kWidth <= taps)
        {
            // Four taps of the tail in vectors, then added one after another in tap order, as one at a
            // time would: each step adds {k, k x left, k x right} lane by lane.
            const V4 a4 = load(a + t);
            const V4 k = a4 + (d - V4{}) * (load(b + t) - a4);
            const V4 kl = k * load(left + t), kr = k * load(right + t);
            const V4 low = __builtin_shuffle(k, kl, I4{0, 4, 1, 5}), high = __builtin_shuffle(k, kl, I4{2, 6, 3, 7});
            sums += __builtin_shuffle(low, kr, I4{0, 1, 4, 4});
            sums += __builtin_shuffle(low, kr, I4{2, 3, 5, 5});
            sums += __builtin_shuffle(high, kr, I4{0, 1, 6, 6});
            sums += __builtin_shuffle(high, kr, I4{2, 3, 7, 7});
            t += kWidth;
        }
        TapSums s{sums[0], sums[1], sums[2]};
        addTaps(s, a, b, d, t, taps, left, right);
        return s;
    }

    TapSums sumTapsWide(const float* a, const float* b, float d, int taps, const float* left,
                        const float* right) noexcept
    {
        return sumTapsWideBody(a, b, d, taps, left, right);
    }

    void readRunWide(const Bank& bank, int rowIndex, const double* positions, const bool* which, int count,
                     const float* ringLeft, const float* ringRight, int ringSize, StereoSample* out) noexcept
    {
        readRun(bank, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out,
                [](const float* a, const float* b, float d, int taps, const float* left, const float* right) noexcept
                { return sumTapsWideBody(a, b, d, taps, left, right); });
    }
    #pragma GCC pop_options
#endif
} // namespace

detail::TapSums detail::sumTaps(const float* a, const float* b, float d, int taps, const float* left,
                                const float* right) noexcept
{
#if SW_WIDE_VECTORS
    if (simd::wideVectors())
        return sumTapsWide(a, b, d, taps, left, right);
#endif
    return sumTapsNarrow(a, b, d, taps, left, right);
}

void Bank::readRing(int rowIndex, const double* positions, const bool* which, int count, const float* ringLeft,
                    const float* ringRight, int ringSize, StereoSample* out) const noexcept
{
#if SW_WIDE_VECTORS
    if (simd::wideVectors())
    {
        readRunWide(*this, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out);
        return;
    }
#endif
    readRunNarrow(*this, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out);
}
} // namespace sw::sinc
