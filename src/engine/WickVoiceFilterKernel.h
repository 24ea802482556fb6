// The voice filter's per-sample loop and its helpers, over one instruction set. WickVoiceFilter.cpp
// includes this file once as it is and, where the processor may have them, again under wider targets,
// with SW_FILTER_NS naming the namespace of the helpers, SW_FILTER_COPY the copy (see limitCopy()) and
// SW_FILTER_WIDTH the widest registers the copy uses (4 or 8 floats: the half-band sums, two voices'
// ladders side by side, the noise draws and the per-channel inputs; copy 2 also sums in sixteen-float
// registers). Every copy does the same arithmetic in the same order (the wider sums keep the four-lane
// partial sums apart), and the wide targets leave out fused multiply-adds, so all copies give the same
// samples. No include guard, on purpose.

// The helpers pass vectors by value; they are inlined into the copy of their own target.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace SW_FILTER_NS
{
    using simd::Float4;
    using simd::Int4;
    using simd::select;
    using simd::splat;
    typedef unsigned UInt4 __attribute__((vector_size(16)));

    // Host samples per pass of the per-sample preparation; the arrays it fills live on the stack.
    constexpr int kBlock = 64;
    // Generator draws per host sample: one per sub-sample and channel.
    constexpr int kDrawsPerSample = 4;

    // tan(y) = y + y^3 P(y^2) on |y| <= pi / 4, relative error below 4e-7.
    constexpr float kTanP[] = {9.38540185543e-3f, 3.11992232697e-3f, 2.44301354525e-2f,
                               5.34112807005e-2f, 1.33387994085e-1f, 3.33331568548e-1f};
    constexpr float kQuarterPi = 0.785398163397448f;
    // pi / 2 as a float plus the float nearest its remainder: pi / 2 - x keeps its last bits for x near pi / 2.
    constexpr float kHalfPiHigh = 1.57079637050628662f;
    constexpr float kHalfPiLow = -4.37113900018624283e-8f;

    // Above pi / 4, tan x = 1 / tan(pi / 2 - x); pi / 2 - x is exact there (the two are within a factor 2).
    inline Float4 tan4(Float4 x) noexcept
    {
        const Int4 upper = x > splat(kQuarterPi);
        const Float4 y = select(upper, (splat(kHalfPiHigh) - x) + splat(kHalfPiLow), x);
        const Float4 z = y * y;
        Float4 p = splat(kTanP[0]);
        for (size_t i = 1; i < std::size(kTanP); ++i)
            p = p * z + splat(kTanP[i]);
        const Float4 t = p * z * y + y;
        return select(upper, splat(1.0f) / t, t);
    }

    // The filter's generator, x -> kLcgMultiplier x + kLcgIncrement (mod 2^32), stepped d times at once:
    // x -> kJump[d - 1].first x + kJump[d - 1].second, so the four draws of a sample need no chain.
    using voicerandom::kLcgIncrement;
    using voicerandom::kLcgMultiplier;
    template <size_t steps>
    constexpr std::array<std::pair<uint32_t, uint32_t>, steps> jumps()
    {
        std::array<std::pair<uint32_t, uint32_t>, steps> t{};
        uint32_t a = 1u, c = 0u;
        for (auto& step : t)
        {
            a *= kLcgMultiplier;
            c = c * kLcgMultiplier + kLcgIncrement;
            step = {a, c};
        }
        return t;
    }
    constexpr auto kJump = jumps<kDrawsPerSample>();
    // Two samples' draws (the wide copies make them at once).
    constexpr auto kJump8 = jumps<2 * kDrawsPerSample>();

    // The four draws of one host sample read as noise, in drawing order (first sub-sample channel 0, 1,
    // second sub-sample channel 0, 1).
    inline Float4 noise4(const UInt4& draws) noexcept
    {
        const Int4 top = (Int4) (draws >> 8u);
        const Float4 u = __builtin_convertvector(top, Float4) * splat(1.0f / 8388608.0f) - splat(1.0f);
        return splat(WickVoiceFilter::kNoiseAmplitude) * u;
    }

#if SW_FILTER_WIDTH == 8
    typedef unsigned UInt8 __attribute__((vector_size(32)));
    typedef int Int8 __attribute__((vector_size(32)));
    // noise4() of two samples' draws.
    inline simd::Float8 noise8(const UInt8& draws) noexcept
    {
        const Int8 top = (Int8) (draws >> 8u);
        const simd::Float8 u = __builtin_convertvector(top, simd::Float8) * (1.0f / 8388608.0f) - 1.0f;
        return WickVoiceFilter::kNoiseAmplitude * u;
    }
#endif

    // Lane pairs: the vectors below hold channel 0 and 1 in lanes 0 and 1 and again in lanes 2 and 3, so
    // one instruction stream steps both channels; the ladder's eight states ride packed, two stages a vector.
    inline Float4 lowPair(Float4 v) noexcept
    {
        return __builtin_shufflevector(v, v, 0, 1, 0, 1);
    }
    inline Float4 highPair(Float4 v) noexcept
    {
        return __builtin_shufflevector(v, v, 2, 3, 2, 3);
    }
    inline Float4 joinPairs(Float4 low, Float4 high) noexcept
    {
        return __builtin_shufflevector(low, high, 0, 1, 4, 5);
    }
    inline Float4 pairOf(float a, float b) noexcept
    {
        return Float4{a, b, a, b};
    }
    // std::min and std::max lane by lane, with their NaN behaviour.
    inline Float4 min4(Float4 a, Float4 b) noexcept
    {
        return select(b < a, b, a);
    }
    inline Float4 max4(Float4 a, Float4 b) noexcept
    {
        return select(a < b, b, a);
    }
    inline Float4 clamp01(Float4 v) noexcept
    {
        return select(v < splat(0.0f), splat(0.0f), select(splat(1.0f) < v, splat(1.0f), v));
    }

    typedef float Float2 __attribute__((vector_size(8)));
    typedef double Double2 __attribute__((vector_size(16)));
    typedef long long Long2 __attribute__((vector_size(16)));

    inline Double2 splat2(double x) noexcept
    {
        return Double2{x, x};
    }
    inline bool anyLane(Int4 mask) noexcept
    {
#if defined(__SSE__)
        // The lanes' sign bits in one move; a comparison sets every bit of a lane or none.
        return __builtin_ia32_movmskps((Float4) mask) != 0;
#else
        return ((mask[0] | mask[1]) | (mask[2] | mask[3])) != 0;
#endif
    }
#if SW_FILTER_WIDTH == 8
    // Two voices in one eight-float register, voice a in lanes 0-3 and voice b in lanes 4-7, each half laid
    // out as a Float4 above; the lane pair helpers stay within each half.
    using simd::Float8;
    inline Float8 lowPair(Float8 v) noexcept
    {
        return __builtin_shufflevector(v, v, 0, 1, 0, 1, 4, 5, 4, 5);
    }
    inline Float8 highPair(Float8 v) noexcept
    {
        return __builtin_shufflevector(v, v, 2, 3, 2, 3, 6, 7, 6, 7);
    }
    inline Float8 joinPairs(Float8 low, Float8 high) noexcept
    {
        return __builtin_shufflevector(low, high, 0, 1, 8, 9, 4, 5, 12, 13);
    }
    inline bool anyLane(Int8 mask) noexcept
    {
        return __builtin_ia32_movmskps256((Float8) mask) != 0;
    }
    // Four lanes {a0, a1, b0, b1} as pairs in each half, {a0, a1, a0, a1, b0, b1, b0, b1}, and back.
    inline Float8 twinPairs(Float4 v) noexcept
    {
        return __builtin_shufflevector(v, v, 0, 1, 0, 1, 2, 3, 2, 3);
    }
    inline Float4 quadOfTwins(Float8 v) noexcept
    {
        return __builtin_shufflevector(v, v, 0, 1, 4, 5);
    }
#endif

    // clampOrLow lane by lane: a NaN takes the lower bound.
    inline Float4 clampOrLow4(Float4 v, Float4 lo, Float4 hi) noexcept
    {
        return select(v >= lo, select(v > hi, hi, v), lo);
    }
    inline Double2 clampOrLow2(Double2 v, Double2 lo, Double2 hi) noexcept
    {
        const Long2 inside = v >= lo, above = v > hi;
        const Long2 kept = (above & (Long2) hi) | (~above & (Long2) v);
        return (Double2) ((inside & kept) | (~inside & (Long2) lo));
    }

    inline Float2 lowHalf(Float4 v) noexcept
    {
        return __builtin_shufflevector(v, v, 0, 1);
    }
    inline Float2 highHalf(Float4 v) noexcept
    {
        return __builtin_shufflevector(v, v, 2, 3);
    }
    inline Float4 joinHalves(Float2 low, Float2 high) noexcept
    {
        return __builtin_shufflevector(low, high, 0, 1, 2, 3);
    }
    // std::min lane by lane.
    inline Double2 min2(Double2 a, Double2 b) noexcept
    {
        const Long2 lower = b < a;
        return (Double2) ((lower & (Long2) b) | (~lower & (Long2) a));
    }

    // 2^t for 0 <= t <= 0.1 (the cutoff lift, at most 86 cents), within a float ulp: the series of e^y,
    // y = t ln 2 < 0.07, to the fifth power (the next term is below 2e-10).
    constexpr float kCentsPerOctave = 1200.0f;
    constexpr float kExpSeries[] = {1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f, 1.0f, 1.0f};
    inline Float4 smallExp2(Float4 t) noexcept
    {
        const Float4 y = t * splat((float) simd::kLn2);
        Float4 p = splat(kExpSeries[0]);
        for (size_t i = 1; i < std::size(kExpSeries); ++i)
            p = p * y + splat(kExpSeries[i]);
        return p;
    }

    // A pair (channel 0, channel 1) from memory in both lane pairs, and lanes 0 and 1 to memory.
    inline Float4 loadPair(const float* p) noexcept
    {
        return Float4{p[0], p[1], p[0], p[1]};
    }
    inline void storePair(float* p, Float4 v) noexcept
    {
        std::memcpy(p, &v, 2 * sizeof(float));
    }

    // The taps moved one place, in pairs for interleaved (channel 0, channel 1) lines: entry j holds
    // {taps[2j + 1] twice, taps[2j + 2] twice}, the last tap 0. With it the sum over a line after pushing
    // x is taps[0] x + dotPairs(line before the push), so the loads never read the pair just stored (a
    // wide load over a fresh narrow store stalls the processor).
    const std::array<Float4, WickVoiceFilter::kNumTaps / 2>& pairTaps()
    {
        static const std::array<Float4, WickVoiceFilter::kNumTaps / 2> table = []
        {
            const auto& h = WickVoiceFilter::taps();
            const auto tap = [&](size_t k) { return k < h.size() ? h[k] : 0.0f; };
            std::array<Float4, WickVoiceFilter::kNumTaps / 2> t{};
            for (size_t j = 0; j < t.size(); ++j)
                t[j] = Float4{tap(2 * j + 1), tap(2 * j + 1), tap(2 * j + 2), tap(2 * j + 2)};
            return t;
        }();
        return table;
    }

    // Both channels' sums over 32 pairs of a line, in lanes 0 and 1, from four independent partial sums.
    inline Float4 dotPairs(const float* line, const Float4* t) noexcept
    {
#if SW_FILTER_WIDTH == 8
        // Partial sums 0 and 1 side by side in one register, 2 and 3 in another: the same sums.
        const auto load8 = [](const void* p) noexcept
        {
            simd::Float8 v;
            std::memcpy(&v, p, sizeof v);
            return v;
        };
        simd::Float8 low{}, high{};
        for (int j = 0; j < WickVoiceFilter::kNumTaps / 2; j += 4)
        {
            low += load8(t + j) * load8(line + 4 * j);
            high += load8(t + j + 2) * load8(line + 4 * (j + 2));
        }
        const Float4 all = (__builtin_shufflevector(low, low, 0, 1, 2, 3) + __builtin_shufflevector(low, low, 4, 5, 6, 7)) +
                           (__builtin_shufflevector(high, high, 0, 1, 2, 3) + __builtin_shufflevector(high, high, 4, 5, 6, 7));
#else
        Float4 sum[4] = {};
        for (int j = 0; j < WickVoiceFilter::kNumTaps / 2; j += 4)
            for (int u = 0; u < 4; ++u)
                sum[u] += t[j + u] * simd::load(line + 4 * (j + u));
        const Float4 all = (sum[0] + sum[1]) + (sum[2] + sum[3]);
#endif
        return all + __builtin_shufflevector(all, all, 2, 3, 0, 1);
    }

    // Writes lanes 0 and 1 at the front of a mirrored pair line (newest first); returns the new front.
    inline int32_t pushPair(std::array<float, 4 * WickVoiceFilter::kNumTaps>& line, int32_t index, Float4 v) noexcept
    {
        index = (index + WickVoiceFilter::kNumTaps - 1) & (WickVoiceFilter::kNumTaps - 1);
        storePair(line.data() + 2 * index, v);
        storePair(line.data() + 2 * (index + WickVoiceFilter::kNumTaps), v);
        return index;
    }

    // A vector of any width with every lane x, and lane by lane selection and magnitude for any width.
    template <class V>
    inline V splatAs(float x) noexcept
    {
        return V{} + x;
    }
    template <class M, class V>
    inline V selectAs(M mask, V a, V b) noexcept
    {
        return (V) ((mask & (M) a) | (~mask & (M) b));
    }
    template <class V>
    inline V absAs(V x) noexcept
    {
        using M = decltype(x < x);
        return (V) ((M) x & (M{} + 0x7fffffff));
    }

    // min4(), max4() and clamp01() for any width.
    template <class V>
    inline V minAs(V a, V b) noexcept
    {
        return selectAs(b < a, b, a);
    }
    template <class V>
    inline V maxAs(V a, V b) noexcept
    {
        return selectAs(a < b, b, a);
    }
    template <class V>
    inline V clamp01As(V v) noexcept
    {
        return selectAs(v < splatAs<V>(0.0f), splatAs<V>(0.0f), selectAs(splatAs<V>(1.0f) < v, splatAs<V>(1.0f), v));
    }

    // The saturation factor s(x) = n / d as its two parts, so the division can be merged into a later one.
    template <class V>
    struct SatPartsOf
    {
        V n, d;
    };
    using SatParts = SatPartsOf<Float4>;
    template <class V>
    inline SatPartsOf<V> satParts(V x) noexcept
    {
        const V x2 = x * x;
        const auto inner = x2 < splatAs<V>(9.0f);
        return {selectAs(inner, x2 + splatAs<V>(27.0f), splatAs<V>(1.0f)),
                selectAs(inner, splatAs<V>(9.0f) * x2 + splatAs<V>(27.0f), absAs(x))};
    }

    // Per host sample and channel pair: what the sub-sample steps need beyond the input.
    template <class V>
    struct StepInputsOf
    {
        V g;      // integrator gain
        V q;      // resonance after the channel factor
        V k;      // ladder feedback
        V inGain; // ladder input gain (Low-pass 1 + 0.5 k)
        V noiseA; // noise of the first sub-sample
        V noiseB; // noise of the second sub-sample
    };
    using StepInputs = StepInputsOf<Float4>;

    // For the ladder stages: d and g n of s(x) = n / d, and q = d + g n written out per branch so that it
    // does not wait for the select of d and n.
    template <class V>
    struct LadderPartsOf
    {
        V d, gn, q;
    };
    using LadderParts = LadderPartsOf<Float4>;
    template <class V>
    inline LadderPartsOf<V> ladderParts(V x, V g) noexcept
    {
        const V x2 = x * x;
        const auto inner = x2 < splatAs<V>(9.0f);
        const V g27 = splatAs<V>(27.0f) * g;
        return {selectAs(inner, splatAs<V>(9.0f) * x2 + splatAs<V>(27.0f), absAs(x)), selectAs(inner, g * x2 + g27, g),
                selectAs(inner, (splatAs<V>(9.0f) + g) * x2 + (splatAs<V>(27.0f) + g27), absAs(x) + g)};
    }
    // ladderParts() for |x| < 3 in every lane.
    template <class V>
    inline LadderPartsOf<V> innerLadderParts(V x, V g) noexcept
    {
        const V x2 = x * x;
        const V g27 = splatAs<V>(27.0f) * g;
        return {splatAs<V>(9.0f) * x2 + splatAs<V>(27.0f), g * x2 + g27,
                (splatAs<V>(9.0f) + g) * x2 + (splatAs<V>(27.0f) + g27)};
    }
    // The 24 dB ladder (types 0-2) of both channels. sA holds {s1, s2}, sB {s3, s4}. The loop is solved
    // as y_i = c_i v J + b_i, where b_i (the zero-input outputs) and c_i are known before the loop input,
    // so after J a multiply-add gives the new states. The chain that limits the speed (states, J, states)
    // has one division: with s(s_i) = n_i / d_i and q_i = d_i + g n_i, D_i = d_i / q_i, and multiplying
    // through by Q_i = q_1 ... q_i gives b_i = beta_i d_i / Q_i and c_i = gamma_i d_i / Q_i with
    //   beta_1 = s1, beta_i+1 = g n_i beta_i + s_i+1 Q_i,   gamma_1 = g, gamma_i+1 = g n_i gamma_i,
    // so J = d_v (x Q_4 - k d_4 beta_4) / (d_v Q_4 + k n_v d_4 gamma_4), v = n_v / d_v. The divisions by
    // Q_i run beside J's. The saturators keep the states within a few units, so Q_4 stays below 2e10 and
    // the products stay finite for any input below 1e25.
    // Written over the vector type: Float4 holds one voice, and the wide copies run two voices' steps as
    // one in eight-float registers, voice a in the low four lanes, voice b in the high four, with the lane
    // pair helpers staying within each half.
    template <class V>
    struct LadderOutOf
    {
        V j, y1, y2, y3, y4;
    };
    using LadderOut = LadderOutOf<Float4>;
    template <class V>
    [[gnu::always_inline]] inline LadderOutOf<V> ladderStep(V& sA, V& sB, V x, V g, V k, V halfOffset) noexcept
    {
        // States and input term inside +-3 (the usual case: audio level, the states bounded by the
        // saturators) need none of the selects; the branch follows the signal slowly, so it predicts well.
        const V u = (x + halfOffset) - k * highPair(sB);
        const V u2 = u * u;
        const V nine = splatAs<V>(9.0f);
        const bool outside = anyLane((sA * sA >= nine) | (sB * sB >= nine) | (u2 >= nine));
        const LadderPartsOf<V> pa = outside ? ladderParts(sA, g) : innerLadderParts(sA, g);
        const LadderPartsOf<V> pb = outside ? ladderParts(sB, g) : innerLadderParts(sB, g);
        const SatPartsOf<V> pv =
            outside ? satParts(u) : SatPartsOf<V>{u2 + splatAs<V>(27.0f), splatAs<V>(9.0f) * u2 + splatAs<V>(27.0f)};
        const V gnA = pa.gn, gnB = pb.gn, qA = pa.q, qB = pb.q;
        const V s1 = lowPair(sA), s2 = highPair(sA), s3 = lowPair(sB), s4 = highPair(sB);
        const V q1 = lowPair(qA), q2 = highPair(qA), q3 = lowPair(qB), q4 = highPair(qB);
        const V gn1 = lowPair(gnA), gn2 = highPair(gnA), gn3 = lowPair(gnB);
        const V q12 = q1 * q2, q123 = q12 * q3, q1234 = q12 * (q3 * q4);
        const V beta2 = gn1 * s1 + s2 * q1;
        const V beta3 = gn2 * beta2 + s3 * q12;
        const V beta4 = (gn3 * gn2) * beta2 + q12 * (gn3 * s3 + s4 * q3);
        const V gamma2 = g * gn1, gamma3 = gamma2 * gn2, gamma4 = gamma2 * (gn2 * gn3);
        const V rA = pa.d / joinPairs(q1, q12), rB = pb.d / joinPairs(q123, q1234); // d_i / Q_i
        const V bA = joinPairs(s1, beta2) * rA, bB = joinPairs(beta3, beta4) * rB;
        const V cA = joinPairs(g, gamma2) * rA, cB = joinPairs(gamma3, gamma4) * rB;
        const V kd4 = k * highPair(pb.d);
        const V w = (x * q1234 - kd4 * beta4) / (pv.d * q1234 + (kd4 * pv.n) * gamma4);
        const V vj = pv.n * w;
        const V cnA = cA * pv.n, cnB = cB * pv.n;
        // Each state becomes 2 y - s.
        sA = (cnA + cnA) * w + ((bA + bA) - sA);
        sB = (cnB + cnB) * w + ((bB + bB) - sB);
        return {pv.d * w, lowPair(cA) * vj + lowPair(bA), highPair(cA) * vj + highPair(bA),
                lowPair(cB) * vj + lowPair(bB), highPair(cB) * vj + highPair(bB)};
    }

    template <class V>
    inline V ladderOutput(const LadderOutOf<V>& o, WickVoiceFilter::Type type) noexcept
    {
        switch (type)
        {
            case WickVoiceFilter::bandPass:
                return splatAs<V>(4.0f) * (o.y2 - splatAs<V>(2.0f) * o.y3 + o.y4);
            case WickVoiceFilter::highPass:
                return o.j - splatAs<V>(4.0f) * o.y1 + splatAs<V>(6.0f) * o.y2 - splatAs<V>(4.0f) * o.y3 + o.y4;
            default:
                return o.y4;
        }
    }

    // The Notch coefficients as lane pairs, read once per host sample.
    template <class V>
    struct NotchCoefficientsOf
    {
        V depth, damping, feedback, c1, c2, c3, c4;
    };
    using NotchCoefficients = NotchCoefficientsOf<Float4>;

    // The 24 dB Notch of both channels: a linear ladder around the saturated input xs.
    inline Float4 ladderNotchStep(Float4& sA, Float4& sB, Float4 xs, Float4 g, const NotchCoefficients& nc) noexcept
    {
        const Float4 one = splat(1.0f), two = splat(2.0f);
        const Float4 a = one / (one + g), gg = g * a;
        const Float4 s1 = lowPair(sA), s2 = highPair(sA), s3 = lowPair(sB), s4 = highPair(sB);
        const Float4 gg2 = gg * gg;
        const Float4 j = (xs - nc.feedback * (((a * s1 * gg + a * s2) * gg + a * s3) * gg + a * s4)) /
                         (one + nc.feedback * gg2 * gg2);
        const Float4 y1 = gg * j + a * s1, y2 = gg * y1 + a * s2, y3 = gg * y2 + a * s3, y4 = gg * y3 + a * s4;
        sA = two * joinPairs(y1, y2) - sA;
        sB = two * joinPairs(y3, y4) - sB;
        return nc.depth * xs + (one - nc.depth) * (j + nc.c1 * y1 + nc.c2 * y2 + nc.c3 * y3 + nc.c4 * y4);
    }

    // The 12 dB form of both channels; s1, s2, hp are the integrator states and the last high-pass output.
    template <class V>
    struct SvfStateOf
    {
        V s1, s2, hp;
    };
    using SvfState = SvfStateOf<Float4>;
    // The rest of a 12 dB step once the saturations are known: solves the loop for the high-pass output,
    // moves the states on and gives the type's output. xs is the scaled input, g0 and g1 the integrator
    // gains, r the damping, q the resonance.
    template <class V>
    inline V svfSolve(SvfStateOf<V>& st, V xs, V g0, V g1, V r, V q, WickVoiceFilter::Type type,
                      const NotchCoefficientsOf<V>& nc) noexcept
    {
        const V inScale = splatAs<V>(WickVoiceFilter::kInputScale);
        const V two = splatAs<V>(2.0f);
        const V hp = (xs - (two * r + g1) * st.s1 - st.s2) / (splatAs<V>(1.0f) + two * r * g0 + g0 * g1);
        const V bp = g0 * hp + st.s1;
        const V lp = g1 * bp + st.s2;
        st.s1 = g0 * hp + bp;
        st.s2 = g1 * bp + lp;
        st.hp = hp;
        switch (type)
        {
            case WickVoiceFilter::lowPass:
                return lp / inScale;
            case WickVoiceFilter::highPass:
                return hp / inScale;
            case WickVoiceFilter::bandPass:
                return maxAs(two * (splatAs<V>(1.0f) - splatAs<V>(kDampingSlope) * q), splatAs<V>(1.0f)) * bp / inScale;
            default:
                return hp + lp + two * nc.damping * nc.depth * bp;
        }
    }

    inline Float4 svfStep(SvfState& st, Float4 x, const StepInputs& in, Float4 noise, Float4 offset,
                          WickVoiceFilter::Type type, const NotchCoefficients& nc) noexcept
    {
        const Float4 inScale = splat(WickVoiceFilter::kInputScale);
        // Input term, last high-pass output and first state inside +-3 (the usual case) need no selects.
        const Float4 a = inScale * x + offset, b = joinPairs(st.hp, st.s1);
        const Float4 a2 = a * a, b2 = b * b;
        const bool outside = anyLane((a2 >= splat(9.0f)) | (b2 >= splat(9.0f)));
        const SatParts pin = outside ? satParts(a) : SatParts{a2 + splat(27.0f), splat(9.0f) * a2 + splat(27.0f)};
        const Float4 sIn = pin.n / pin.d;
        Float4 xs, g0, g1, r;
        if (type == WickVoiceFilter::notch)
        {
            xs = x * sIn + noise;
            g0 = g1 = in.g;
            r = nc.damping;
        }
        else
        {
            xs = inScale * x * sIn + noise;
            const SatParts ps = outside ? satParts(b) : SatParts{b2 + splat(27.0f), splat(9.0f) * b2 + splat(27.0f)};
            const Float4 gs = in.g * (ps.n / ps.d);
            g0 = lowPair(gs);
            g1 = highPair(gs);
            r = (splat(1.0f) - splat(kDampingSlope) * in.q) + splat(kDampingLevel) * st.s1 * st.s1;
        }
        return svfSolve(st, xs, g0, g1, r, in.q, type, nc);
    }

    // One voice's per-sample inputs for one block, per channel where the channels differ.
    struct BlockInputs
    {
        alignas(16) std::array<float, kBlock> qIn;                              // clamped resonance
        alignas(16) std::array<std::array<float, kBlock>, 2> gain, res, feedback, inGain; // as StepInputs
        std::array<Float4, kBlock> noise;                                       // as noise4()
    };

    // Two voices side by side: each vector below holds voice a's channels 0 and 1 in lanes 0 and 1 and
    // voice b's in lanes 2 and 3. Every lane does the arithmetic of the single-voice steps above, in the
    // same order, so a voice gives the same samples whichever way it is filtered.
    inline Float4 quadOf(float a0, float a1, float b0, float b1) noexcept
    {
        return Float4{a0, a1, b0, b1};
    }

    // dotPairs() over lines of 32 four-lane entries: the odd taps' terms (lanes 0 and 1 of dotPairs'
    // vectors) and the even taps' (lanes 2 and 3) kept in separate partial sums and added last, as there.
    inline Float4 dotQuads(const float* line, const float* h) noexcept
    {
        Float4 odd[4] = {}, even[4] = {};
        for (int j = 0; j < WickVoiceFilter::kNumTaps / 2; j += 4)
            for (int u = 0; u < 4; ++u)
            {
                const int e = j + u;
                odd[u] += splat(h[2 * e + 1]) * simd::load(line + 8 * e);
                even[u] += splat(2 * e + 2 < WickVoiceFilter::kNumTaps ? h[2 * e + 2] : 0.0f) *
                           simd::load(line + 8 * e + 4);
            }
        return ((odd[0] + odd[1]) + (odd[2] + odd[3])) + ((even[0] + even[1]) + (even[2] + even[3]));
    }

    // Entries i..i+3 of four arrays, turned so that out[k] = {a[i + k], b[i + k], c[i + k], d[i + k]}.
    inline void transpose4(Float4 a, Float4 b, Float4 c, Float4 d, Float4* out) noexcept
    {
        const Float4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
        const Float4 cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5), cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
        out[0] = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
        out[1] = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
        out[2] = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
        out[3] = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
    }
    // The four lanes' values of n samples side by side, from four arrays of at least n rounded up to four.
    inline void interleave4(const float* a, const float* b, const float* c, const float* d, int n, Float4* out) noexcept
    {
        for (int i = 0; i < n; i += simd::kWidth)
            transpose4(simd::load(a + i), simd::load(b + i), simd::load(c + i), simd::load(d + i), out + i);
    }

    // pushPair() for four-lane lines.
    inline int32_t pushQuad(std::array<float, 8 * WickVoiceFilter::kNumTaps>& line, int32_t index, Float4 v) noexcept
    {
        index = (index + WickVoiceFilter::kNumTaps - 1) & (WickVoiceFilter::kNumTaps - 1);
        simd::store(line.data() + 4 * index, v);
        simd::store(line.data() + 4 * (index + WickVoiceFilter::kNumTaps), v);
        return index;
    }

    // ladderStep() with the four stage states in four vectors.
    // Written over the vector type: Float4 holds two voices (see quadOf()); the wide copies run four
    // voices in eight-float registers, a second pair in lanes 4-7.
    template <class V>
    [[gnu::always_inline]] inline LadderOutOf<V> ladderStepQuad(V* s, V x, V g, V k, V halfOffset) noexcept
    {
        const V s1 = s[0], s2 = s[1], s3 = s[2], s4 = s[3];
        const V u = (x + halfOffset) - k * s4;
        const V u2 = u * u;
        const V nine = splatAs<V>(9.0f), twentySeven = splatAs<V>(27.0f);
        const bool outside =
            anyLane((s1 * s1 >= nine) | (s2 * s2 >= nine) | (s3 * s3 >= nine) | (s4 * s4 >= nine) | (u2 >= nine));
        const LadderPartsOf<V> p1 = outside ? ladderParts(s1, g) : innerLadderParts(s1, g);
        const LadderPartsOf<V> p2 = outside ? ladderParts(s2, g) : innerLadderParts(s2, g);
        const LadderPartsOf<V> p3 = outside ? ladderParts(s3, g) : innerLadderParts(s3, g);
        const LadderPartsOf<V> p4 = outside ? ladderParts(s4, g) : innerLadderParts(s4, g);
        const SatPartsOf<V> pv = outside ? satParts(u) : SatPartsOf<V>{u2 + twentySeven, nine * u2 + twentySeven};
        const V q1 = p1.q, q2 = p2.q, q3 = p3.q, q4 = p4.q;
        const V gn1 = p1.gn, gn2 = p2.gn, gn3 = p3.gn;
        const V q12 = q1 * q2, q123 = q12 * q3, q1234 = q12 * (q3 * q4);
        const V beta2 = gn1 * s1 + s2 * q1;
        const V beta3 = gn2 * beta2 + s3 * q12;
        const V beta4 = (gn3 * gn2) * beta2 + q12 * (gn3 * s3 + s4 * q3);
        const V gamma2 = g * gn1, gamma3 = gamma2 * gn2, gamma4 = gamma2 * (gn2 * gn3);
        const V r1 = p1.d / q1, r2 = p2.d / q12, r3 = p3.d / q123, r4 = p4.d / q1234;
        const V b1 = s1 * r1, b2 = beta2 * r2, b3 = beta3 * r3, b4 = beta4 * r4;
        const V c1 = g * r1, c2 = gamma2 * r2, c3 = gamma3 * r3, c4 = gamma4 * r4;
        const V kd4 = k * p4.d;
        const V w = (x * q1234 - kd4 * beta4) / (pv.d * q1234 + (kd4 * pv.n) * gamma4);
        const V vj = pv.n * w;
        const V cn1 = c1 * pv.n, cn2 = c2 * pv.n, cn3 = c3 * pv.n, cn4 = c4 * pv.n;
        s[0] = (cn1 + cn1) * w + ((b1 + b1) - s1);
        s[1] = (cn2 + cn2) * w + ((b2 + b2) - s2);
        s[2] = (cn3 + cn3) * w + ((b3 + b3) - s3);
        s[3] = (cn4 + cn4) * w + ((b4 + b4) - s4);
        return {pv.d * w, c1 * vj + b1, c2 * vj + b2, c3 * vj + b3, c4 * vj + b4};
    }

#if SW_FILTER_WIDTH == 8
    inline Float4 lowHalf8(Float8 v) noexcept
    {
        return __builtin_shufflevector(v, v, 0, 1, 2, 3);
    }
    inline Float4 highHalf8(Float8 v) noexcept
    {
        return __builtin_shufflevector(v, v, 4, 5, 6, 7);
    }
    inline Float8 join8(Float4 low, Float4 high) noexcept
    {
        return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    }

    // dotQuads() with an odd tap's term and the next even tap's side by side in one register: entry e of
    // the table holds {taps[2e + 1] four times, taps[2e + 2] four times}, the last tap 0.
    const std::array<Float8, WickVoiceFilter::kNumTaps / 2>& quadTaps()
    {
        static const std::array<Float8, WickVoiceFilter::kNumTaps / 2> table = []
        {
            const auto& h = WickVoiceFilter::taps();
            const auto tap = [&](size_t k) { return k < h.size() ? h[k] : 0.0f; };
            std::array<Float8, WickVoiceFilter::kNumTaps / 2> t{};
            for (size_t e = 0; e < t.size(); ++e)
                t[e] = join8(splat(tap(2 * e + 1)), splat(tap(2 * e + 2)));
            return t;
        }();
        return table;
    }
    inline Float4 dotQuads8(const float* line, const Float8* t) noexcept
    {
        Float8 sum[4] = {};
        for (int j = 0; j < WickVoiceFilter::kNumTaps / 2; j += 4)
            for (int u = 0; u < 4; ++u)
            {
                Float8 v;
                std::memcpy(&v, line + 8 * (j + u), sizeof v);
                sum[u] += t[j + u] * v;
            }
        const Float8 all = (sum[0] + sum[1]) + (sum[2] + sum[3]);
        return lowHalf8(all) + highHalf8(all);
    }
    #if SW_FILTER_COPY == 2
    // dotQuads8() two table entries at a time in sixteen-float registers: partial sums 0 and 1 side by
    // side in one register, 2 and 3 in another, each lane adding the same terms in the same order.
    typedef float Float16 __attribute__((vector_size(64)));
    inline Float4 dotQuads16(const float* line, const Float8* t) noexcept
    {
        const auto load16 = [](const void* p) noexcept
        {
            Float16 v;
            std::memcpy(&v, p, sizeof v);
            return v;
        };
        const auto low = [](Float16 v) noexcept { return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7); };
        const auto high = [](Float16 v) noexcept
        { return __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15); };
        Float16 sum01{}, sum23{};
        for (int j = 0; j < WickVoiceFilter::kNumTaps / 2; j += 4)
        {
            sum01 += load16(t + j) * load16(line + 8 * j);
            sum23 += load16(t + j + 2) * load16(line + 8 * (j + 2));
        }
        const Float8 all = (low(sum01) + high(sum01)) + (low(sum23) + high(sum23));
        return lowHalf8(all) + highHalf8(all);
    }
    #endif
#endif

    // ladderNotchStep() with the four stage states in four vectors.
    inline Float4 ladderNotchStepQuad(Float4* s, Float4 xs, Float4 g, const NotchCoefficients& nc) noexcept
    {
        const Float4 one = splat(1.0f), two = splat(2.0f);
        const Float4 a = one / (one + g), gg = g * a;
        const Float4 s1 = s[0], s2 = s[1], s3 = s[2], s4 = s[3];
        const Float4 gg2 = gg * gg;
        const Float4 j = (xs - nc.feedback * (((a * s1 * gg + a * s2) * gg + a * s3) * gg + a * s4)) /
                         (one + nc.feedback * gg2 * gg2);
        const Float4 y1 = gg * j + a * s1, y2 = gg * y1 + a * s2, y3 = gg * y2 + a * s3, y4 = gg * y3 + a * s4;
        s[0] = two * y1 - s1;
        s[1] = two * y2 - s2;
        s[2] = two * y3 - s3;
        s[3] = two * y4 - s4;
        return nc.depth * xs + (one - nc.depth) * (j + nc.c1 * y1 + nc.c2 * y2 + nc.c3 * y3 + nc.c4 * y4);
    }

    // svfStep() for two voices: the high-pass and first-state saturations in separate vectors.
    // Over the vector type as ladderStepQuad().
    template <class V>
    inline V svfStepQuad(SvfStateOf<V>& st, V x, const StepInputsOf<V>& in, V noise, V offset,
                         WickVoiceFilter::Type type, const NotchCoefficientsOf<V>& nc) noexcept
    {
        const V inScale = splatAs<V>(WickVoiceFilter::kInputScale);
        const V a = inScale * x + offset;
        const V a2 = a * a, h2 = st.hp * st.hp, f2 = st.s1 * st.s1;
        const V nine = splatAs<V>(9.0f), twentySeven = splatAs<V>(27.0f);
        const bool outside = anyLane((a2 >= nine) | (h2 >= nine) | (f2 >= nine));
        const SatPartsOf<V> pin = outside ? satParts(a) : SatPartsOf<V>{a2 + twentySeven, nine * a2 + twentySeven};
        const V sIn = pin.n / pin.d;
        V xs, g0, g1, r;
        if (type == WickVoiceFilter::notch)
        {
            xs = x * sIn + noise;
            g0 = g1 = in.g;
            r = nc.damping;
        }
        else
        {
            xs = inScale * x * sIn + noise;
            const SatPartsOf<V> ph =
                outside ? satParts(st.hp) : SatPartsOf<V>{h2 + twentySeven, nine * h2 + twentySeven};
            const SatPartsOf<V> pf =
                outside ? satParts(st.s1) : SatPartsOf<V>{f2 + twentySeven, nine * f2 + twentySeven};
            g0 = in.g * (ph.n / ph.d);
            g1 = in.g * (pf.n / pf.d);
            r = (splatAs<V>(1.0f) - splatAs<V>(kDampingSlope) * in.q) + splatAs<V>(kDampingLevel) * st.s1 * st.s1;
        }
        return svfSolve(st, xs, g0, g1, r, in.q, type, nc);
    }
} // namespace SW_FILTER_NS

template <>
struct WickVoiceFilter::Kernel<SW_FILTER_COPY>
{
    // Filters at most one block of host samples (the length of the arrays it keeps on the stack).
    template <bool slope24, Type type>
    static void run(WickVoiceFilter& f, float* ch0, float* ch1, const float* cutoffHz, const float* resonance, int n,
                    PairLines& lines) noexcept;
    // One voice's per-sample inputs for at most one block: steps its drift and generator.
    template <bool slope24, Type type>
    static void prepareBlock(WickVoiceFilter& f, const float* cutoffHz, const float* resonance, int n,
                             SW_FILTER_NS::BlockInputs& in) noexcept;
    // run() for `pairs` (1 or 2) pairs of voices at once (f[2p] and f[2p + 1] the voices of pair p, in lanes
    // 0 and 1 and lanes 2 and 3 of the pair's vectors; ch holds each voice's channels 0 and 1, voice by
    // voice). With two pairs the wide copies run both pairs' sub-sample steps as one in eight-float
    // registers, which fills lanes that one pair leaves idle; every lane does the single voice's arithmetic.
    template <bool slope24, Type type, int pairs>
    static void runPairs(WickVoiceFilter* const* f, float* const* ch, const float* const* cutoffHz,
                         const float* const* resonance, int n, QuadLines* lines) noexcept;

    // prepareBlock()'s cutoff drift factors of both channels and the noise draws for n samples.
    using DriftFactors = std::array<std::array<float, SW_FILTER_NS::kBlock + simd::kWidth>, 2>;
    static void driftAndNoise(WickVoiceFilter& f, int n, DriftFactors& factor,
                              std::array<SW_FILTER_NS::Float4, SW_FILTER_NS::kBlock>& noise) noexcept;
    // runPair()'s ends: the four lanes' outputs back into the channels, the states back into the voices.
    static void storePairOutputs(const SW_FILTER_NS::Float4* yq, int n, float* const* ch) noexcept;
    template <bool slope24>
    static void storePairStates(WickVoiceFilter& fa, WickVoiceFilter& fb, const SW_FILTER_NS::Float4 (&ls)[4],
                                const SW_FILTER_NS::SvfState& svf) noexcept;
};



// Cutoff drift and the noise draws, in the generator's order: a sample's drift update comes before its four
// noise draws. Inline into prepareBlock().
[[gnu::always_inline]] inline void WickVoiceFilter::Kernel<SW_FILTER_COPY>::driftAndNoise(
    WickVoiceFilter& f, int n, DriftFactors& factor, std::array<SW_FILTER_NS::Float4, SW_FILTER_NS::kBlock>& noise) noexcept
{
    using namespace SW_FILTER_NS;
    Channel& left = f.channels[0];
    Channel& right = f.channels[1];
    for (int i = 0; i < n;)
    {
        if (++f.sampleCounter >= kDriftInterval)
        {
            f.sampleCounter = 0;
            for (Channel& ch : f.channels)
            {
                ch.driftPhase += (float) kDriftInterval * f.driftRate;
                if (ch.driftPhase >= 1.0f)
                {
                    ch.driftPhase -= 1.0f;
                    f.random = voicerandom::lcgStep(f.random);
                    ch.driftTarget = kDriftDepth * voicerandom::lcgBipolar(f.random);
                }
                ch.drift += (ch.driftTarget - ch.drift) * kDriftFollow;
                ch.cutoffFactor = ch.baseCutoffFactor * std::exp2(ch.drift);
            }
        }
        // This sample and the ones before the next drift update share the factors, and their draws
        // follow one another with nothing drawn between.
        const int run = std::min(n - i, kDriftInterval - f.sampleCounter);
        f.sampleCounter += run - 1;
        // Four at a time, the last group reaching past the run into the next one's place (or the spare
        // entries), which the next run or the tail below writes over.
        for (int k = i; k < i + run; k += simd::kWidth)
        {
            simd::store(factor[0].data() + k, splat(left.cutoffFactor));
            simd::store(factor[1].data() + k, splat(right.cutoffFactor));
        }
        uint32_t x = f.random;
        int k = i;
#if SW_FILTER_WIDTH == 8
        // Two samples' eight draws at once.
        for (; k + 2 <= i + run; k += 2)
        {
            const Float8 v = noise8(UInt8{kJump8[0].first, kJump8[1].first, kJump8[2].first, kJump8[3].first,
                                          kJump8[4].first, kJump8[5].first, kJump8[6].first, kJump8[7].first} * x +
                                    UInt8{kJump8[0].second, kJump8[1].second, kJump8[2].second, kJump8[3].second,
                                          kJump8[4].second, kJump8[5].second, kJump8[6].second, kJump8[7].second});
            std::memcpy(&noise[(size_t) k], &v, sizeof v);
            x = kJump8[7].first * x + kJump8[7].second;
        }
#endif
        for (; k < i + run; ++k)
        {
            noise[(size_t) k] = noise4(UInt4{kJump[0].first, kJump[1].first, kJump[2].first, kJump[3].first} * x +
                                       UInt4{kJump[0].second, kJump[1].second, kJump[2].second, kJump[3].second});
            x = kJump[3].first * x + kJump[3].second;
        }
        f.random = x;
        i += run;
    }
}

template <bool slope24, WickVoiceFilter::Type type>
void WickVoiceFilter::Kernel<SW_FILTER_COPY>::prepareBlock(WickVoiceFilter& f, const float* cutoffHz,
                                                           const float* resonance, int n, SW_FILTER_NS::BlockInputs& in) noexcept
{
    using namespace SW_FILTER_NS;
    const auto F = f.filterRate;
    const auto maxCutoff = kMaxCutoffRatio * F;
    const float liftA = slope24 ? kLift24A : kLift12A, liftB = slope24 ? kLift24B : kLift12B;

    // Per host sample, four at a time over zero-padded copies of the inputs: clamped resonance, lift weight
    // e and the warped cutoff tan(pi C / F), C in double as the clamps give it.
    alignas(16) std::array<float, kBlock> cutIn{}, resIn{}, lift, warped;
    auto& qIn = in.qIn;
    std::copy_n(cutoffHz, n, cutIn.begin());
    std::copy_n(resonance, n, resIn.begin());
    const Double2 lowCut = splat2(kMinCutoff), highCut = splat2(maxCutoff), rate2 = splat2(F), pi2 = splat2(kPi);
    for (int i = 0; i < n; i += simd::kWidth)
    {
        const Float4 q = clampOrLow4(simd::load(resIn.data() + i), splat(0.0f), splat(1.0f));
        const Float4 e = type == notch
                             ? splat(0.0f)
                             : clamp01((q - splat(kSelfOscillationStart)) / splat(1.0f - kSelfOscillationStart));
        const Float4 cut = simd::load(cutIn.data() + i);
        Double2 cLow = clampOrLow2(__builtin_convertvector(lowHalf(cut), Double2), lowCut, highCut);
        Double2 cHigh = clampOrLow2(__builtin_convertvector(highHalf(cut), Double2), lowCut, highCut);
        if (anyLane(e > splat(0.0f)))
        {
            // The lift in cents, -min(a + b C / F, 0) e, as a factor 2^(cents / 1200) on C (1 where e is 0).
            const Float4 ratio = joinHalves(__builtin_convertvector(cLow / rate2, Float2),
                                            __builtin_convertvector(cHigh / rate2, Float2));
            const Float4 cents = -min4(splat(liftA) + splat(liftB) * ratio, splat(0.0f)) * e;
            const Float4 factor = smallExp2(cents / splat(kCentsPerOctave));
            cLow = min2(cLow * __builtin_convertvector(lowHalf(factor), Double2), highCut);
            cHigh = min2(cHigh * __builtin_convertvector(highHalf(factor), Double2), highCut);
        }
        simd::store(qIn.data() + i, q);
        simd::store(lift.data() + i, e);
        simd::store(warped.data() + i, tan4(joinHalves(__builtin_convertvector(pi2 * cLow / rate2, Float2),
                                                  __builtin_convertvector(pi2 * cHigh / rate2, Float2))));
    }

    alignas(16) DriftFactors factor;
    driftAndNoise(f, n, factor, in.noise);
    // The lanes past n of the last group of four are computed below and never used: give them a value.
    for (int i = n; i % simd::kWidth != 0; ++i)
        factor[0][(size_t) i] = factor[1][(size_t) i] = 1.0f;

    // Four samples at a time: integrator gain, resonance, ladder feedback and input gain, of one channel
    // in four-float vectors or, on the wide copies, of both side by side (channel 0 in lanes 0-3).
    auto &gain = in.gain, &res = in.res, &feedback = in.feedback, &inGain = in.inGain;
    const auto channelInputs = [&](auto w, auto fac, auto qi, auto li, auto rf, auto&& put) noexcept
    {
        using V = decltype(rf);
        const V one = splatAs<V>(1.0f);
        put(gain, minAs(w * fac, splatAs<V>(kMaxG)));
        const V q = clamp01As(qi * (one + rf * (one - li)));
        put(res, q);
        if constexpr (slope24)
        {
            const V knee = splatAs<V>(kFeedbackKnee);
            const V k = minAs(q, knee) * splatAs<V>(kFeedbackAtKnee) / knee +
                        maxAs(q - knee, splatAs<V>(0.0f)) * splatAs<V>(kFeedbackTop) / splatAs<V>(1.0f - kFeedbackKnee);
            put(feedback, k);
            put(inGain, type == lowPass ? one + splatAs<V>(0.5f) * k : one);
        }
    };
#if SW_FILTER_WIDTH == 8
    const Float8 rf = join8(splat(f.channels[0].resonanceFactor) - splat(1.0f),
                            splat(f.channels[1].resonanceFactor) - splat(1.0f));
    for (int i = 0; i < n; i += simd::kWidth)
    {
        const size_t at = (size_t) i;
        const Float4 w = simd::load(warped.data() + at), qi = simd::load(qIn.data() + at),
                     li = simd::load(lift.data() + at);
        channelInputs(join8(w, w), join8(simd::load(factor[0].data() + at), simd::load(factor[1].data() + at)),
                      join8(qi, qi), join8(li, li), rf,
                      [&](std::array<std::array<float, kBlock>, 2>& to, Float8 v) noexcept
                      {
                          simd::store(to[0].data() + at, lowHalf8(v));
                          simd::store(to[1].data() + at, highHalf8(v));
                      });
    }
#else
    for (size_t c = 0; c < 2; ++c)
    {
        const Float4 rf = splat(f.channels[c].resonanceFactor) - splat(1.0f);
        for (int i = 0; i < n; i += simd::kWidth)
        {
            const size_t at = (size_t) i;
            channelInputs(simd::load(warped.data() + at), simd::load(factor[c].data() + at),
                          simd::load(qIn.data() + at), simd::load(lift.data() + at), rf,
                          [&](std::array<std::array<float, kBlock>, 2>& to, Float4 v) noexcept
                          { simd::store(to[c].data() + at, v); });
        }
    }
#endif
}

template <bool slope24, WickVoiceFilter::Type type>
void WickVoiceFilter::Kernel<SW_FILTER_COPY>::run(WickVoiceFilter& f, float* ch0, float* ch1, const float* cutoffHz,
                                                  const float* resonance, int n, PairLines& lines) noexcept
{
    using namespace SW_FILTER_NS;
    BlockInputs in;
    prepareBlock<slope24, type>(f, cutoffHz, resonance, n, in);
    const auto& qIn = in.qIn;
    const auto &gain = in.gain, &res = in.res, &feedback = in.feedback, &inGain = in.inGain;
    const auto& noise = in.noise;
    Channel& left = f.channels[0];
    Channel& right = f.channels[1];

    const Float4 offset = pairOf(left.inputOffset, right.inputOffset);
    const Float4 halfOffset = splat(0.5f) * offset;
    Float4 sA = Float4{left.ladder[0], right.ladder[0], left.ladder[1], right.ladder[1]};
    Float4 sB = Float4{left.ladder[2], right.ladder[2], left.ladder[3], right.ladder[3]};
    SvfState svf{pairOf(left.svf1, right.svf1), pairOf(left.svf2, right.svf2),
                 pairOf(left.lastHighPass, right.lastHighPass)};
    NotchCoefficients nc{};
    const Float4 t0 = splat(taps()[0]);
    const Float4* pt = pairTaps().data();

    for (int i = 0; i < n; ++i)
    {
        if (type == notch)
        {
            f.updateNotch(qIn[(size_t) i]);
            nc = {splat(f.notchDepth), splat(f.notchDamping), splat(f.notchFeedback), splat(f.c1), splat(f.c2), splat(f.c3),
                  splat(f.c4)};
        }
        const Float4 x = pairOf(ch0[i], ch1[i]);
        const float* before = lines.input.data() + 2 * lines.inputIndex;
        const Float4 xFirst = splat(2.0f) * (t0 * x + dotPairs(before, pt));
        const Float4 xSecond = loadPair(before + 2 * (kCentreTap - 1));
        lines.inputIndex = pushPair(lines.input, lines.inputIndex, x);
        const size_t at = (size_t) i;
        StepInputs s;
        s.g = pairOf(gain[0][at], gain[1][at]);
        s.q = pairOf(res[0][at], res[1][at]);
        if constexpr (slope24)
        {
            s.k = pairOf(feedback[0][at], feedback[1][at]);
            s.inGain = pairOf(inGain[0][at], inGain[1][at]);
        }
        s.noiseA = lowPair(noise[at]);
        s.noiseB = highPair(noise[at]);
        Float4 yFirst, ySecond;
        if constexpr (slope24)
        {
            if (type == notch)
            {
                const Float4 xsFirst = xFirst * saturation4(splat(kInputScale) * xFirst + offset) + s.noiseA;
                yFirst = ladderNotchStep(sA, sB, xsFirst, s.g, nc);
                const Float4 xsSecond = xSecond * saturation4(splat(kInputScale) * xSecond + offset) + s.noiseB;
                ySecond = ladderNotchStep(sA, sB, xsSecond, s.g, nc);
            }
            else
            {
                yFirst = ladderOutput(ladderStep(sA, sB, xFirst * s.inGain + s.noiseA, s.g, s.k, halfOffset), type);
                ySecond = ladderOutput(ladderStep(sA, sB, xSecond * s.inGain + s.noiseB, s.g, s.k, halfOffset), type);
            }
        }
        else
        {
            yFirst = svfStep(svf, xFirst, s, s.noiseA, offset, type, nc);
            ySecond = svfStep(svf, xSecond, s, s.noiseB, offset, type, nc);
        }
        const float* older = lines.second.data() + 2 * lines.outputIndex;
        const Float4 y = t0 * ySecond + dotPairs(older, pt) +
                         splat(0.5f) * loadPair(lines.first.data() + 2 * (lines.outputIndex + kCentreTap - 1));
        ch0[i] = y[0];
        ch1[i] = y[1];
        lines.outputIndex = pushPair(lines.second, lines.outputIndex, ySecond);
        storePair(lines.first.data() + 2 * lines.outputIndex, yFirst);
        storePair(lines.first.data() + 2 * (lines.outputIndex + kNumTaps), yFirst);
    }

    if constexpr (slope24)
    {
        for (int k = 0; k < 2; ++k)
        {
            Channel& ch = f.channels[(size_t) k];
            ch.ladder = {sA[k], sA[k + 2], sB[k], sB[k + 2]};
        }
    }
    else
    {
        for (int k = 0; k < 2; ++k)
        {
            Channel& ch = f.channels[(size_t) k];
            ch.svf1 = svf.s1[k];
            ch.svf2 = svf.s2[k];
            ch.lastHighPass = svf.hp[k];
        }
    }
}




[[gnu::always_inline]] inline void WickVoiceFilter::Kernel<SW_FILTER_COPY>::storePairOutputs(
    const SW_FILTER_NS::Float4* yq, int n, float* const* ch) noexcept
{
    using namespace SW_FILTER_NS;
    float *xa0 = ch[0], *xa1 = ch[1], *xb0 = ch[2], *xb1 = ch[3];
    const int whole = n & ~(simd::kWidth - 1);
    for (int i = 0; i < whole; i += simd::kWidth)
    {
        Float4 out[4];
        transpose4(yq[(size_t) i], yq[(size_t) i + 1], yq[(size_t) i + 2], yq[(size_t) i + 3], out);
        simd::store(xa0 + i, out[0]);
        simd::store(xa1 + i, out[1]);
        simd::store(xb0 + i, out[2]);
        simd::store(xb1 + i, out[3]);
    }
    for (int i = whole; i < n; ++i)
    {
        const Float4 y = yq[(size_t) i];
        xa0[i] = y[0];
        xa1[i] = y[1];
        xb0[i] = y[2];
        xb1[i] = y[3];
    }
}

template <bool slope24>
[[gnu::always_inline]] inline void WickVoiceFilter::Kernel<SW_FILTER_COPY>::storePairStates(
    WickVoiceFilter& fa, WickVoiceFilter& fb, const SW_FILTER_NS::Float4 (&ls)[4], const SW_FILTER_NS::SvfState& svf) noexcept
{
    for (int k = 0; k < 4; ++k)
    {
        Channel& c = (k < 2 ? fa : fb).channels[(size_t) (k & 1)];
        if constexpr (slope24)
            c.ladder = {ls[0][k], ls[1][k], ls[2][k], ls[3][k]};
        else
        {
            c.svf1 = svf.s1[k];
            c.svf2 = svf.s2[k];
            c.lastHighPass = svf.hp[k];
        }
    }
}

template <bool slope24, WickVoiceFilter::Type type, int pairs>
void WickVoiceFilter::Kernel<SW_FILTER_COPY>::runPairs(WickVoiceFilter* const* f, float* const* ch,
                                                       const float* const* cutoffHz, const float* const* resonance,
                                                       int n, QuadLines* lines) noexcept
{
    using namespace SW_FILTER_NS;
    BlockInputs in[2 * pairs];
    for (int v = 0; v < 2 * pairs; ++v)
        prepareBlock<slope24, type>(*f[v], cutoffHz[v], resonance[v], n, in[v]);

    Float4 offset[pairs], halfOffset[pairs];
    Float4 ls[pairs][4];
    SvfState svf[pairs];
    NotchCoefficients nc[pairs]{};
    // The per-sample inputs and outputs of all four lanes of a pair side by side, so a step reads each in
    // one load.
    alignas(16) std::array<Float4, kBlock> gq[pairs], qq[pairs], kq[pairs], inq[pairs], xq[pairs], yq[pairs];
    for (int p = 0; p < pairs; ++p)
    {
        const Channel &a0 = f[2 * p]->channels[0], &a1 = f[2 * p]->channels[1], &b0 = f[2 * p + 1]->channels[0],
                      &b1 = f[2 * p + 1]->channels[1];
        offset[p] = quadOf(a0.inputOffset, a1.inputOffset, b0.inputOffset, b1.inputOffset);
        halfOffset[p] = splat(0.5f) * offset[p];
        for (size_t k = 0; k < 4; ++k)
            ls[p][k] = quadOf(a0.ladder[k], a1.ladder[k], b0.ladder[k], b1.ladder[k]);
        svf[p] = SvfState{quadOf(a0.svf1, a1.svf1, b0.svf1, b1.svf1), quadOf(a0.svf2, a1.svf2, b0.svf2, b1.svf2),
                          quadOf(a0.lastHighPass, a1.lastHighPass, b0.lastHighPass, b1.lastHighPass)};
        const BlockInputs &ia = in[2 * p], &ib = in[2 * p + 1];
        interleave4(ia.gain[0].data(), ia.gain[1].data(), ib.gain[0].data(), ib.gain[1].data(), n, gq[p].data());
        if constexpr (!slope24)
            interleave4(ia.res[0].data(), ia.res[1].data(), ib.res[0].data(), ib.res[1].data(), n, qq[p].data());
        if constexpr (slope24 && type != notch)
        {
            interleave4(ia.feedback[0].data(), ia.feedback[1].data(), ib.feedback[0].data(), ib.feedback[1].data(),
                        n, kq[p].data());
            interleave4(ia.inGain[0].data(), ia.inGain[1].data(), ib.inGain[0].data(), ib.inGain[1].data(), n,
                        inq[p].data());
        }
        const float *xa0 = ch[4 * p], *xa1 = ch[4 * p + 1], *xb0 = ch[4 * p + 2], *xb1 = ch[4 * p + 3];
        const int whole = n & ~(simd::kWidth - 1);
        for (int i = 0; i < whole; i += simd::kWidth)
            transpose4(simd::load(xa0 + i), simd::load(xa1 + i), simd::load(xb0 + i), simd::load(xb1 + i),
                       xq[p].data() + i);
        for (int i = whole; i < n; ++i)
            xq[p][(size_t) i] = quadOf(xa0[i], xa1[i], xb0[i], xb1[i]);
    }
    const Float4 t0 = splat(taps()[0]);
#if SW_FILTER_WIDTH == 8
    const Float8* h = quadTaps().data();
    #if SW_FILTER_COPY == 2
    const auto dot = [](const float* line, const Float8* t) noexcept { return dotQuads16(line, t); };
    #else
    const auto dot = [](const float* line, const Float8* t) noexcept { return dotQuads8(line, t); };
    #endif
    // The ladders as two single-voice ladders side by side (see twinPairs()).
    Float8 lA[pairs], lB[pairs], halfTwin[pairs];
    for (int p = 0; p < pairs; ++p)
    {
        lA[p] = __builtin_shufflevector(ls[p][0], ls[p][1], 0, 1, 4, 5, 2, 3, 6, 7);
        lB[p] = __builtin_shufflevector(ls[p][2], ls[p][3], 0, 1, 4, 5, 2, 3, 6, 7);
        halfTwin[p] = twinPairs(halfOffset[p]);
    }
    const auto ladderBoth = [&](int p, Float4 x, Float4 g, Float4 k) noexcept [[gnu::always_inline]]
    {
        return quadOfTwins(
            ladderOutput(ladderStep(lA[p], lB[p], twinPairs(x), twinPairs(g), twinPairs(k), halfTwin[p]), type));
    };
#else
    const float* h = taps().data();
    const auto dot = [](const float* line, const float* t) noexcept { return dotQuads(line, t); };
    const auto ladderBoth = [&](int p, Float4 x, Float4 g, Float4 k) noexcept [[gnu::always_inline]]
    { return ladderOutput(ladderStepQuad(ls[p], x, g, k, halfOffset[p]), type); };
#endif

#if SW_FILTER_WIDTH == 8
    // Two pairs' sub-sample steps (all but the Notch) run as one in eight-float registers, pair 0 in lanes
    // 0-3 and pair 1 in lanes 4-7, each lane doing the arithmetic of the four-float steps; the ladder then
    // keeps its four stage states in four vectors (see ladderStepQuad()) rather than two voices' packed.
    [[maybe_unused]] constexpr bool joined = pairs == 2 && type != notch;
#else
    [[maybe_unused]] constexpr bool joined = false;
#endif
    [[maybe_unused]] Float4 xFirst[pairs], xSecond[pairs], yFirst[pairs], ySecond[pairs];
    [[maybe_unused]] StepInputs steps[pairs];
#if SW_FILTER_WIDTH == 8
    [[maybe_unused]] Float8 joinedLadder[4], joinedHalfOffset{}, joinedOffset{};
    [[maybe_unused]] SvfStateOf<Float8> joinedSvf{};
    if constexpr (joined)
    {
        for (size_t k = 0; k < 4; ++k)
            joinedLadder[k] = join8(ls[0][k], ls[1][k]);
        joinedSvf = {join8(svf[0].s1, svf[1].s1), join8(svf[0].s2, svf[1].s2), join8(svf[0].hp, svf[1].hp)};
        joinedOffset = join8(offset[0], offset[1]);
        joinedHalfOffset = join8(halfOffset[0], halfOffset[1]);
    }
#endif

    for (int i = 0; i < n; ++i)
    {
        const size_t at = (size_t) i;
        // The inputs of each pair's two sub-samples.
#pragma GCC unroll 2
        for (int p = 0; p < pairs; ++p)
        {
            WickVoiceFilter &fa = *f[2 * p], &fb = *f[2 * p + 1];
            const BlockInputs &ia = in[2 * p], &ib = in[2 * p + 1];
            QuadLines& line = lines[p];
            if (type == notch)
            {
                fa.updateNotch(ia.qIn[at]);
                fb.updateNotch(ib.qIn[at]);
                const auto both = [&](float WickVoiceFilter::* m) noexcept
                { return quadOf(fa.*m, fa.*m, fb.*m, fb.*m); };
                nc[p] = {both(&WickVoiceFilter::notchDepth), both(&WickVoiceFilter::notchDamping),
                         both(&WickVoiceFilter::notchFeedback), both(&WickVoiceFilter::c1), both(&WickVoiceFilter::c2),
                         both(&WickVoiceFilter::c3), both(&WickVoiceFilter::c4)};
            }
            const Float4 x = xq[p][at];
            const float* before = line.input.data() + 4 * line.inputIndex;
            xFirst[p] = splat(2.0f) * (t0 * x + dot(before, h));
            xSecond[p] = simd::load(before + 4 * (kCentreTap - 1));
            line.inputIndex = pushQuad(line.input, line.inputIndex, x);
            StepInputs& s = steps[p];
            s.g = gq[p][at];
            if constexpr (!slope24)
                s.q = qq[p][at];
            if constexpr (slope24 && type != notch)
            {
                s.k = kq[p][at];
                s.inGain = inq[p][at];
            }
            s.noiseA = __builtin_shufflevector(ia.noise[at], ib.noise[at], 0, 1, 4, 5);
            s.noiseB = __builtin_shufflevector(ia.noise[at], ib.noise[at], 2, 3, 6, 7);
        }
        // The steps.
#if SW_FILTER_WIDTH == 8
        if constexpr (joined)
        {
            const auto both = [&](Float4 StepInputs::* m) noexcept { return join8(steps[0].*m, steps[1].*m); };
            StepInputsOf<Float8> s8;
            s8.g = both(&StepInputs::g);
            s8.noiseA = both(&StepInputs::noiseA);
            s8.noiseB = both(&StepInputs::noiseB);
            const Float8 xF = join8(xFirst[0], xFirst[1]), xS = join8(xSecond[0], xSecond[1]);
            Float8 yF, yS;
            if constexpr (slope24)
            {
                s8.k = both(&StepInputs::k);
                s8.inGain = both(&StepInputs::inGain);
                const auto step = [&](Float8 x) noexcept
                { return ladderOutput(ladderStepQuad(joinedLadder, x, s8.g, s8.k, joinedHalfOffset), type); };
                yF = step(xF * s8.inGain + s8.noiseA);
                yS = step(xS * s8.inGain + s8.noiseB);
            }
            else
            {
                s8.q = both(&StepInputs::q);
                const NotchCoefficientsOf<Float8> none{};
                yF = svfStepQuad(joinedSvf, xF, s8, s8.noiseA, joinedOffset, type, none);
                yS = svfStepQuad(joinedSvf, xS, s8, s8.noiseB, joinedOffset, type, none);
            }
            yFirst[0] = lowHalf8(yF);
            yFirst[1] = highHalf8(yF);
            ySecond[0] = lowHalf8(yS);
            ySecond[1] = highHalf8(yS);
        }
        else
#endif
        {
#pragma GCC unroll 2
            for (int p = 0; p < pairs; ++p)
            {
                const StepInputs& s = steps[p];
                if constexpr (slope24)
                {
                    if (type == notch)
                    {
                        const Float4 xsFirst =
                            xFirst[p] * saturation4(splat(kInputScale) * xFirst[p] + offset[p]) + s.noiseA;
                        yFirst[p] = ladderNotchStepQuad(ls[p], xsFirst, s.g, nc[p]);
                        const Float4 xsSecond =
                            xSecond[p] * saturation4(splat(kInputScale) * xSecond[p] + offset[p]) + s.noiseB;
                        ySecond[p] = ladderNotchStepQuad(ls[p], xsSecond, s.g, nc[p]);
                    }
                    else
                    {
                        yFirst[p] = ladderBoth(p, xFirst[p] * s.inGain + s.noiseA, s.g, s.k);
                        ySecond[p] = ladderBoth(p, xSecond[p] * s.inGain + s.noiseB, s.g, s.k);
                    }
                }
                else
                {
                    yFirst[p] = svfStepQuad(svf[p], xFirst[p], s, s.noiseA, offset[p], type, nc[p]);
                    ySecond[p] = svfStepQuad(svf[p], xSecond[p], s, s.noiseB, offset[p], type, nc[p]);
                }
            }
        }
        // Each pair's outputs at the host rate.
#pragma GCC unroll 2
        for (int p = 0; p < pairs; ++p)
        {
            QuadLines& line = lines[p];
            const float* older = line.second.data() + 4 * line.outputIndex;
            const Float4 y = t0 * ySecond[p] + dot(older, h) +
                             splat(0.5f) * simd::load(line.first.data() + 4 * (line.outputIndex + kCentreTap - 1));
            yq[p][at] = y;
            line.outputIndex = pushQuad(line.second, line.outputIndex, ySecond[p]);
            simd::store(line.first.data() + 4 * line.outputIndex, yFirst[p]);
            simd::store(line.first.data() + 4 * (line.outputIndex + kNumTaps), yFirst[p]);
        }
    }

#if SW_FILTER_WIDTH == 8
    if constexpr (joined)
        for (int p = 0; p < 2; ++p)
        {
            const auto half = [&](Float8 v) noexcept { return p == 0 ? lowHalf8(v) : highHalf8(v); };
            for (size_t k = 0; k < 4; ++k)
                ls[p][k] = half(joinedLadder[k]);
            svf[p] = {half(joinedSvf.s1), half(joinedSvf.s2), half(joinedSvf.hp)};
        }
#endif
    for (int p = 0; p < pairs; ++p)
    {
        storePairOutputs(yq[p].data(), n, ch + 4 * p);
#if SW_FILTER_WIDTH == 8
        if (type != notch && !joined) // the Notch and the joined steps step ls themselves
        {
            ls[p][0] = __builtin_shufflevector(lA[p], lA[p], 0, 1, 4, 5);
            ls[p][1] = __builtin_shufflevector(lA[p], lA[p], 2, 3, 6, 7);
            ls[p][2] = __builtin_shufflevector(lB[p], lB[p], 0, 1, 4, 5);
            ls[p][3] = __builtin_shufflevector(lB[p], lB[p], 2, 3, 6, 7);
        }
#endif
        storePairStates<slope24>(*f[2 * p], *f[2 * p + 1], ls[p], svf[p]);
    }
}

#pragma GCC diagnostic pop
