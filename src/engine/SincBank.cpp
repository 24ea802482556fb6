#include "engine/SincBank.h"

#include "engine/Float4.h"
#include "engine/WideVectors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if SW_WIDE_VECTORS
    #include <immintrin.h>
#endif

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
    // The vector copies of a run set up its reads a chunk at a time: each read's first ring slot, the
    // offset of its phase in the row, its interpolation fraction d, and whether it is row 0's sample at a
    // whole position. The phase and d are those of Bank::read: x = the fraction taken into 0..1,
    // phase = min(floor(64 x), 63), d = (float) (64 x - phase).
    constexpr int kChunk = 64;
    // Below 2^51 a position's floor converts to a whole number exactly in every copy; a chunk with a position
    // beyond it (or NaN) reads one position at a time.
    constexpr double kExactIndex = 2251799813685248.0;

    constexpr std::array<int, kChunk> kEveryRead = []
    {
        std::array<int, kChunk> list{};
        for (int i = 0; i < kChunk; ++i)
            list[(size_t) i] = i;
        return list;
    }();

    struct RunSetUp
    {
        alignas(64) int32_t first[kChunk];
        alignas(64) int32_t phase[kChunk];
        alignas(64) float d[kChunk];
        uint64_t wholeSample = 0; // bit i: read i is row 0 at a whole position
    };

    // The run in chunks: setUp(positions, n, set) fills `set` for n <= kChunk reads or returns false;
    // readList(set, list, m, out) writes out[list[j]] for the m reads that sum taps; readEach(from, n) reads
    // n positions one at a time.
    template <typename SetUp, typename ReadList, typename ReadEach>
    [[gnu::always_inline]] inline void readRunInChunks(const Row& row, const double* positions, const bool* which,
                                                      int count, const float* ringLeft, const float* ringRight,
                                                      StereoSample* out, SetUp setUp, ReadList readList,
                                                      ReadEach readEach) noexcept
    {
        RunSetUp set;
        int list[kChunk];
        for (int base = 0; base < count; base += kChunk)
        {
            const int n = std::min(kChunk, count - base);
            if (!setUp(positions + base, n, set))
            {
                readEach(base, n);
                continue;
            }
            if (which == nullptr && set.wholeSample == 0)
            {
                readList(set, kEveryRead.data(), n, out + base);
                continue;
            }
            int m = 0;
            for (int i = 0; i < n; ++i)
            {
                StereoSample& o = out[base + i];
                if (which != nullptr && !which[base + i])
                    o = {};
                else if ((set.wholeSample >> i) & 1)
                {
                    const int at = set.first[i] + row.halfWidth - 1;
                    o = {ringLeft[at], ringRight[at]};
                }
                else
                    list[m++] = i;
            }
            readList(set, list, m, out + base);
        }
    }

    inline StereoSample divided(float c, float l, float r) noexcept
    {
        if (c <= kMinCoefficientSum)
            return {};
        const float g = 1.0f / c;
        return {l * g, r * g};
    }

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
        const auto m = (__m256) v;
        return (V4) _mm256_castps256_ps128(m) + (V4) _mm256_extractf128_ps(m, 1);
    }

    using I4 = int __attribute__((vector_size(16)));

    // Adds tap by tap, in tap order, the {k, k x left, k x right} of four taps (each a lane) to the sums
    // {c, l, r, r}, as one tap at a time would.
    inline V4 addFourTaps(V4 sums, V4 k, V4 kl, V4 kr) noexcept
    {
        const V4 low = __builtin_shuffle(k, kl, I4{0, 4, 1, 5}), high = __builtin_shuffle(k, kl, I4{2, 6, 3, 7});
        sums += __builtin_shuffle(low, kr, I4{0, 1, 4, 4});
        sums += __builtin_shuffle(low, kr, I4{2, 3, 5, 5});
        sums += __builtin_shuffle(high, kr, I4{0, 1, 6, 6});
        sums += __builtin_shuffle(high, kr, I4{2, 3, 7, 7});
        return sums;
    }

    // The eight-lane sums c, l, r of the whole steps reduced to {c, l, r, r}: each (x0 + x1) + (x2 + x3) of
    // the low four lanes plus the high four. A horizontal add gives {a0 + a1, a2 + a3, b0 + b1, b2 + b3}.
    inline V4 reduceSteps(V8 c, V8 l, V8 r) noexcept
    {
        const __m128 hc = halves(c), hl = halves(l), hr = halves(r);
        const __m128 pairs = _mm_hadd_ps(hc, hl), pairsR = _mm_hadd_ps(hr, hr);
        return (V4) _mm_hadd_ps(pairs, pairsR);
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
        V4 sums = reduceSteps(c, l, r);
        if (t + kWidth <= taps)
        {
            // Four taps of the tail in vectors, then added one after another in tap order.
            const V4 a4 = load(a + t);
            const V4 k = a4 + (d - V4{}) * (load(b + t) - a4);
            sums = addFourTaps(sums, k, k * load(left + t), k * load(right + t));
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

    // One position at a time: the eight-float copy for runs that the set-up in chunks does not take.
    void readRunWideEach(const Bank& bank, int rowIndex, const double* positions, const bool* which, int count,
                         const float* ringLeft, const float* ringRight, int ringSize, StereoSample* out) noexcept
    {
        readRun(bank, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out,
                [](const float* a, const float* b, float d, int taps, const float* left, const float* right) noexcept
                { return sumTapsWideBody(a, b, d, taps, left, right); });
    }

    // Two floats from p in lanes 0 and 1, the others 0.
    inline V4 loadTwo(const float* p) noexcept
    {
        double two;
        std::memcpy(&two, p, sizeof two);
        return (V4) _mm_castpd_ps(_mm_set_sd(two));
    }

    // The set-up of n reads, four at a time (see RunSetUp).
    bool setUpWide(const double* positions, int n, int rowIndex, const Row& row, int ringSize, RunSetUp& set) noexcept
    {
        const __m256d limit = _mm256_set1_pd(kExactIndex), zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
        const __m256d steps = _mm256_set1_pd(kPhaseSteps);
        // Adding 1.5 x 2^52 to a whole number below 2^51 leaves it, in two's complement, in the low bits.
        const __m256d toBits = _mm256_set1_pd(6755399441055744.0);
        const __m128i firstOffset = _mm_set1_epi32(1 - row.halfWidth), mask = _mm_set1_epi32(ringSize - 1);
        const __m128i lastPhase = _mm_set1_epi32(kPhaseSteps - 1), taps = _mm_set1_epi32(row.taps);
        const __m256d signBit = _mm256_set1_pd(-0.0);
        set.wholeSample = 0;
        for (int g = 0; g < n; g += 4)
        {
            __m256d position;
            if (n - g >= 4)
                position = _mm256_loadu_pd(positions + g);
            else
            {
                alignas(32) double rest[4] = {};
                std::memcpy(rest, positions + g, sizeof(double) * (size_t) (n - g));
                position = _mm256_load_pd(rest);
            }
            if (_mm256_movemask_pd(_mm256_cmp_pd(_mm256_andnot_pd(signBit, position), limit, _CMP_LT_OQ)) != 0xF)
                return false;
            const __m256d at = _mm256_floor_pd(position);
            // The low 32 bits of each lane's whole number, then its ring slot.
            const __m256 bits = _mm256_castpd_ps(_mm256_add_pd(at, toBits));
            const __m128i low = _mm_castps_si128(
                _mm_shuffle_ps(_mm256_castps256_ps128(bits), _mm256_extractf128_ps(bits, 1), _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_store_si128((__m128i*) (set.first + g), _mm_and_si128(_mm_add_epi32(low, firstOffset), mask));
            const __m256d fraction = _mm256_sub_pd(position, at);
            const __m256d x =
                _mm256_and_pd(_mm256_cmp_pd(fraction, zero, _CMP_GT_OQ), _mm256_min_pd(fraction, one));
            const __m256d scaled = _mm256_mul_pd(steps, x);
            const __m128i ph = _mm_min_epi32(_mm256_cvttpd_epi32(scaled), lastPhase);
            _mm_store_ps(set.d + g, _mm256_cvtpd_ps(_mm256_sub_pd(scaled, _mm256_cvtepi32_pd(ph))));
            _mm_store_si128((__m128i*) (set.phase + g), _mm_mullo_epi32(ph, taps));
            if (rowIndex == 0)
                set.wholeSample |= (uint64_t) _mm256_movemask_pd(_mm256_cmp_pd(x, zero, _CMP_LE_OQ)) << g;
        }
        return true;
    }

    // Bank::read of the eight-float copy, its tail of `tail` taps (taps mod 8) known.
    template <int tail>
    [[gnu::always_inline]] inline StereoSample readWide(const float* a, float d, int taps, const float* left,
                                                        const float* right) noexcept
    {
        const float* const b = a + taps;
        const V8 dv = d - V8{};
        V8 c{}, l{}, r{};
        const int whole = taps - tail;
        for (int t = 0; t < whole; t += 2 * kWidth)
        {
            const V8 a8 = load8(a + t);
            const V8 k = a8 + dv * (load8(b + t) - a8);
            c += k;
            l += k * load8(left + t);
            r += k * load8(right + t);
        }
        V4 sums = reduceSteps(c, l, r);
        const V4 d4 = d - V4{};
        if constexpr (tail >= 4)
        {
            const V4 a4 = load(a + whole);
            const V4 k = a4 + d4 * (load(b + whole) - a4);
            sums = addFourTaps(sums, k, k * load(left + whole), k * load(right + whole));
        }
        if constexpr (tail % 4 == 2)
        {
            // The last two taps, as four lanes of which two are added.
            const int t = taps - 2;
            const V4 a2 = loadTwo(a + t);
            const V4 k = a2 + d4 * (loadTwo(b + t) - a2);
            const V4 kl = k * loadTwo(left + t), kr = k * loadTwo(right + t);
            const V4 low = __builtin_shuffle(k, kl, I4{0, 4, 1, 5});
            sums += __builtin_shuffle(low, kr, I4{0, 1, 4, 4});
            sums += __builtin_shuffle(low, kr, I4{2, 3, 5, 5});
        }
        return divided(sums[0], sums[1], sums[2]);
    }

    template <int tail>
    void readRunWideTail(const Bank& bank, int rowIndex, const double* positions, const bool* which, int count,
                         const float* ringLeft, const float* ringRight, int ringSize, StereoSample* out) noexcept
    {
        const Row& row = bank.row(rowIndex);
        const float* const phase0 = bank.phase(rowIndex, 0);
        const int taps = row.taps;
        readRunInChunks(
            row, positions, which, count, ringLeft, ringRight, out,
            [&](const double* p, int n, RunSetUp& set) noexcept
            { return setUpWide(p, n, rowIndex, row, ringSize, set); },
            [&](const RunSetUp& set, const int* list, int m, StereoSample* o) noexcept
            {
                for (int j = 0; j < m; ++j)
                {
                    const int i = list[j];
                    o[i] = readWide<tail>(phase0 + set.phase[i], set.d[i], taps, ringLeft + set.first[i],
                                          ringRight + set.first[i]);
                }
            },
            [&](int from, int n) noexcept
            {
                readRunWideEach(bank, rowIndex, positions + from, which == nullptr ? nullptr : which + from, n,
                                ringLeft, ringRight, ringSize, out + from);
            });
    }

    // The eight-float copy of a run, its tail length chosen once.
    void readRunWide(const Bank& bank, int rowIndex, const double* positions, const bool* which, int count,
                     const float* ringLeft, const float* ringRight, int ringSize, StereoSample* out) noexcept
    {
        switch (bank.row(rowIndex).taps % (2 * kWidth))
        {
            case 0: readRunWideTail<0>(bank, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out); break;
            case 2: readRunWideTail<2>(bank, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out); break;
            case 4: readRunWideTail<4>(bank, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out); break;
            default: readRunWideTail<6>(bank, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out); break;
        }
    }
    #pragma GCC pop_options

    #pragma GCC push_options
    #pragma GCC target("avx2,avx512f,avx512vl,avx512dq")
    // The sub, multiply and add of the interpolation stay three roundings, as in the other copies.
    #pragma GCC optimize("fp-contract=off")
    // Several 512-bit intrinsics start from a deliberately undefined register, which the uninitialised-value
    // warnings would report at every use.
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wuninitialized"
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    // Sixteen-float copy: two reads of a run side by side, the first in the low eight lanes and the second
    // in the high eight, each lane adding the same taps in the same order as the eight-float copy.

    // Eight floats from a and eight from b, side by side.
    inline __m512 pair8(const float* a, const float* b) noexcept
    {
        return _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(a)), _mm256_loadu_ps(b), 1);
    }

    // Four or two floats (mask 0xF or 0x3) from a into lanes 0.., and from b into lanes 8.., the rest 0.
    inline __m512 pair4(__mmask8 m, const float* a, const float* b) noexcept
    {
        return _mm512_insertf32x4(_mm512_castps128_ps512(_mm_maskz_loadu_ps(m, a)), _mm_maskz_loadu_ps(m, b), 2);
    }

    struct PairRead
    {
        const float *a, *left, *right; // the read's phase and its first tap in each channel
        float d;
    };

    // Adds tap by tap, in tap order, the {k, k x left, k x right} of `n` (2 or 4) taps to the sums in lanes
    // 0..2 (first read) and 8..10 (second read): every 128-bit block sums the taps in its own lanes.
    template <int n>
    inline __m512 addTail(__m512 sums, const PairRead& x, const PairRead& y, __m512 dv, int taps, int t) noexcept
    {
        constexpr __mmask8 m = n == 4 ? 0xF : 0x3;
        const __m512 a = pair4(m, x.a + t, y.a + t);
        const __m512 k = _mm512_add_ps(a, _mm512_mul_ps(dv, _mm512_sub_ps(pair4(m, x.a + taps + t, y.a + taps + t), a)));
        const __m512 kl = _mm512_mul_ps(k, pair4(m, x.left + t, y.left + t));
        const __m512 kr = _mm512_mul_ps(k, pair4(m, x.right + t, y.right + t));
        const __m512 low = _mm512_unpacklo_ps(k, kl); // k0 kl0 k1 kl1
        sums = _mm512_add_ps(sums, _mm512_shuffle_ps(low, kr, _MM_SHUFFLE(0, 0, 1, 0)));
        sums = _mm512_add_ps(sums, _mm512_shuffle_ps(low, kr, _MM_SHUFFLE(1, 1, 3, 2)));
        if constexpr (n == 4)
        {
            const __m512 high = _mm512_unpackhi_ps(k, kl); // k2 kl2 k3 kl3
            sums = _mm512_add_ps(sums, _mm512_shuffle_ps(high, kr, _MM_SHUFFLE(2, 2, 1, 0)));
            sums = _mm512_add_ps(sums, _mm512_shuffle_ps(high, kr, _MM_SHUFFLE(3, 3, 3, 2)));
        }
        return sums;
    }

    // The tap sums of two reads of one row: {c, l, r} in lanes 0..2 and in lanes 8..10.
    template <int tail>
    inline __m512 pairSums(const PairRead& x, const PairRead& y, int taps) noexcept
    {
        const __m512 dv = _mm512_insertf32x8(_mm512_set1_ps(x.d), _mm256_set1_ps(y.d), 1);
        __m512 c = _mm512_setzero_ps(), l = c, r = c;
        const int whole = taps - tail;
        for (int t = 0; t < whole; t += 2 * kWidth)
        {
            const __m512 a = pair8(x.a + t, y.a + t);
            const __m512 k = _mm512_add_ps(a, _mm512_mul_ps(dv, _mm512_sub_ps(pair8(x.a + taps + t, y.a + taps + t), a)));
            c = _mm512_add_ps(c, k);
            l = _mm512_add_ps(l, _mm512_mul_ps(k, pair8(x.left + t, y.left + t)));
            r = _mm512_add_ps(r, _mm512_mul_ps(k, pair8(x.right + t, y.right + t)));
        }
        // Each read's low four lanes plus its high four, then (x0 + x1) + (x2 + x3) of c, l and r at once.
        constexpr int kSwapHalves = _MM_SHUFFLE(2, 3, 0, 1);
        const __m512 hc = _mm512_add_ps(c, _mm512_shuffle_f32x4(c, c, kSwapHalves));
        const __m512 hl = _mm512_add_ps(l, _mm512_shuffle_f32x4(l, l, kSwapHalves));
        const __m512 hr = _mm512_add_ps(r, _mm512_shuffle_f32x4(r, r, kSwapHalves));
        const __m512 pairs = _mm512_add_ps(_mm512_shuffle_ps(hc, hl, _MM_SHUFFLE(2, 0, 2, 0)),
                                           _mm512_shuffle_ps(hc, hl, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m512 pairsR = _mm512_add_ps(_mm512_shuffle_ps(hr, hr, _MM_SHUFFLE(2, 0, 2, 0)),
                                            _mm512_shuffle_ps(hr, hr, _MM_SHUFFLE(3, 1, 3, 1)));
        __m512 sums = _mm512_add_ps(_mm512_shuffle_ps(pairs, pairsR, _MM_SHUFFLE(2, 0, 2, 0)),
                                    _mm512_shuffle_ps(pairs, pairsR, _MM_SHUFFLE(3, 1, 3, 1)));
        if constexpr (tail >= 4)
            sums = addTail<4>(sums, x, y, dv, taps, whole);
        if constexpr (tail % 4 == 2)
            sums = addTail<2>(sums, x, y, dv, taps, taps - 2);
        return sums;
    }

    inline StereoSample finish(__m128 sums) noexcept
    {
        alignas(16) float s[4];
        _mm_store_ps(s, sums);
        return divided(s[0], s[1], s[2]);
    }

    // The set-up of n reads, eight at a time (see RunSetUp).
    bool setUpWidest(const double* positions, int n, int rowIndex, const Row& row, int ringSize, RunSetUp& set) noexcept
    {
        const __m512i firstOffset = _mm512_set1_epi64(1 - row.halfWidth), mask = _mm512_set1_epi64(ringSize - 1);
        const __m256i lastPhase = _mm256_set1_epi32(kPhaseSteps - 1), taps = _mm256_set1_epi32(row.taps);
        const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0), steps = _mm512_set1_pd(kPhaseSteps);
        const __m512d limit = _mm512_set1_pd(kExactIndex);
        set.wholeSample = 0;
        for (int g = 0; g < n; g += 8)
        {
            const auto lanes = (__mmask8) (n - g >= 8 ? 0xFF : (1u << (n - g)) - 1);
            const __m512d position = _mm512_maskz_loadu_pd(lanes, positions + g);
            if ((_mm512_cmp_pd_mask(_mm512_abs_pd(position), limit, _CMP_LT_OQ) & lanes) != lanes)
                return false;
            const __m512d at = _mm512_roundscale_pd(position, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
            const __m512i first = _mm512_and_si512(_mm512_add_epi64(_mm512_cvttpd_epi64(at), firstOffset), mask);
            _mm256_store_si256((__m256i*) (set.first + g), _mm512_cvtepi64_epi32(first));
            const __m512d fraction = _mm512_sub_pd(position, at);
            const __m512d x = _mm512_maskz_min_pd(_mm512_cmp_pd_mask(fraction, zero, _CMP_GT_OQ), fraction, one);
            const __m512d scaled = _mm512_mul_pd(steps, x);
            const __m256i ph = _mm256_min_epi32(_mm512_cvttpd_epi32(scaled), lastPhase);
            _mm256_store_ps(set.d + g, _mm512_cvtpd_ps(_mm512_sub_pd(scaled, _mm512_cvtepi32_pd(ph))));
            _mm256_store_si256((__m256i*) (set.phase + g), _mm256_mullo_epi32(ph, taps));
            if (rowIndex == 0)
                set.wholeSample |= (uint64_t) _mm512_cmp_pd_mask(x, zero, _CMP_LE_OQ) << g;
        }
        return true;
    }

    template <int tail>
    void readRunWidestTail(const Bank& bank, int rowIndex, const double* positions, const bool* which, int count,
                           const float* ringLeft, const float* ringRight, int ringSize, StereoSample* out) noexcept
    {
        const Row& row = bank.row(rowIndex);
        const float* const phase0 = bank.phase(rowIndex, 0);
        const int taps = row.taps;
        readRunInChunks(
            row, positions, which, count, ringLeft, ringRight, out,
            [&](const double* p, int n, RunSetUp& set) noexcept
            { return setUpWidest(p, n, rowIndex, row, ringSize, set); },
            [&](const RunSetUp& set, const int* list, int m, StereoSample* o) noexcept
            {
                const auto readAt = [&](int i) noexcept {
                    return PairRead{phase0 + set.phase[i], ringLeft + set.first[i], ringRight + set.first[i],
                                    set.d[i]};
                };
                for (int j = 0; j < m; j += 2)
                {
                    const int i = list[j], k = list[std::min(j + 1, m - 1)]; // an odd last read pairs with itself
                    const __m512 sums = pairSums<tail>(readAt(i), readAt(k), taps);
                    o[i] = finish(_mm512_castps512_ps128(sums));
                    o[k] = finish(_mm512_extractf32x4_ps(sums, 2));
                }
            },
            [&](int from, int n) noexcept
            {
                readRunWideEach(bank, rowIndex, positions + from, which == nullptr ? nullptr : which + from, n,
                                ringLeft, ringRight, ringSize, out + from);
            });
    }

    void readRunWidest(const Bank& bank, int rowIndex, const double* positions, const bool* which, int count,
                       const float* ringLeft, const float* ringRight, int ringSize, StereoSample* out) noexcept
    {
        switch (bank.row(rowIndex).taps % (2 * kWidth))
        {
            case 0: readRunWidestTail<0>(bank, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out); break;
            case 2: readRunWidestTail<2>(bank, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out); break;
            case 4: readRunWidestTail<4>(bank, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out); break;
            default: readRunWidestTail<6>(bank, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out); break;
        }
    }
    #pragma GCC diagnostic pop
    #pragma GCC pop_options

    // 0 not yet known, 1 no, 2 yes; tests set 1 to compare the copies.
    std::atomic<int> widestState{0};

    bool widestVectors() noexcept
    {
        int state = widestState.load(std::memory_order_relaxed);
        if (state == 0)
        {
            // The processor check also covers the system's saving of the 512-bit registers.
            __builtin_cpu_init();
            state = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
                            && __builtin_cpu_supports("avx512dq")
                        ? 2
                        : 1;
            widestState.store(state, std::memory_order_relaxed);
        }
        return state == 2;
    }

    [[maybe_unused]] const bool kWidestSettledAtLoad = widestVectors();
#endif
} // namespace

void detail::allowWidestVectors(bool allowed) noexcept
{
#if SW_WIDE_VECTORS
    widestState.store(allowed ? 0 : 1, std::memory_order_relaxed);
#else
    (void) allowed;
#endif
}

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
        if (widestVectors())
        {
            readRunWidest(*this, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out);
            return;
        }
        readRunWide(*this, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out);
        return;
    }
#endif
    readRunNarrow(*this, rowIndex, positions, which, count, ringLeft, ringRight, ringSize, out);
}
} // namespace sw::sinc
