#include "engine/SincBank.h"

#include "engine/Float4.h"
#include "engine/WideVectors.h"

#include <algorithm>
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
    // The eight-float copy sets up a run's reads a chunk at a time: each read's first ring slot, the
    // offset of its phase in the row, its interpolation fraction d, and whether it is row 0's sample at a
    // whole position. The phase and d are those of Bank::read: x = the fraction taken into 0..1,
    // phase = min(floor(64 x), 63), d = (float) (64 x - phase).
    constexpr int kChunk = 64;
    // Below 2^51 a position's floor converts to a whole number exactly, four at a time; a chunk with a
    // position beyond it (or NaN) reads one position at a time.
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

    // The first `whole` taps (a multiple of eight) in eight-float steps, reduced to {c, l, r, r}.
    [[gnu::always_inline]] inline V4 sumWholeSteps(const float* a, const float* b, float d, int whole,
                                                   const float* left, const float* right) noexcept
    {
        const V8 dv = d - V8{};
        V8 c{}, l{}, r{};
        for (int t = 0; t < whole; t += 2 * kWidth)
        {
            const V8 a8 = load8(a + t);
            const V8 k = a8 + dv * (load8(b + t) - a8);
            c += k;
            l += k * load8(left + t);
            r += k * load8(right + t);
        }
        return reduceSteps(c, l, r);
    }

    [[gnu::always_inline]] inline TapSums sumTapsWideBody(const float* a, const float* b, float d, int taps,
                                                       const float* left, const float* right) noexcept
    {
        int t = taps / (2 * kWidth) * (2 * kWidth);
        V4 sums = sumWholeSteps(a, b, d, t, left, right);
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
        const int whole = taps - tail;
        V4 sums = sumWholeSteps(a, b, d, whole, left, right);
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
