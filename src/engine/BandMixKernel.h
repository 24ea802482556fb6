// The inner loop of a voice's band mix by gain laws (VoiceSignalPath.cpp), over one vector type. This
// file is included inside a namespace of VoiceSignalPath.cpp once per vector type, after KernelVector.h,
// with the processor target of the wide copy set around it, so that every function here is compiled for
// that target. No include guard, on purpose.
//
// Needs, from the including file: Vector, kVectorWidth, loadVector and storeVector (KernelVector.h),
// simd::Float4 with its load and store, simd::kWidth, Band, TableGains, GainLaw, LawStretch, LawSegment and
// LawRun.

// The helpers pass vectors by value; they are inlined into the copy of their own target.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// The laws' numbers in every lane.
template <typename V> struct LawVectors
{
    explicit LawVectors(const LawStretch& a) noexcept
        : al(a.gl.a - V{}), dl(a.gl.d - V{}), pl(a.gl.p - V{}), ql(a.gl.q - V{}), ar(a.gr.a - V{}),
          dr(a.gr.d - V{}), pr(a.gr.p - V{}), qr(a.gr.q - V{})
    {
    }
    V al, dl, pl, ql, ar, dr, pr, qr;
};

// The gains of the ring samples from k (one vector) from their laws and each ring sample's frame
// fraction, steady level and chunk fraction, then acc += gain x (main + phase x twin): the same products,
// in the same order, as gains worked out one output sample at a time.
template <typename V, bool twin, bool fluctuates, typename Load, typename Store>
[[gnu::always_inline]] inline void mixByLawAt(const LawStretch& a, const LawVectors<V>& c, int k, Load load,
                                              Store store) noexcept
{
    const V ft = load(a.frameFraction + k), st = load(a.steady + k);
    V gainLeft = (c.al + c.dl * ft) * st;
    V gainRight = (c.ar + c.dr * ft) * st;
    if constexpr (fluctuates)
    {
        const V f = load(a.chunkFraction + k);
        gainLeft *= c.pl + c.ql * f;
        gainRight *= c.pr + c.qr * f;
    }
    V l = load(a.left + k), r = load(a.right + k);
    if constexpr (twin)
    {
        const V ph = load(a.phase + k);
        l = l + ph * load(a.twinLeft + k);
        r = r + ph * load(a.twinRight + k);
    }
    store(a.accLeft + k, load(a.accLeft + k) + gainLeft * l);
    store(a.accRight + k, load(a.accRight + k) + gainRight * r);
}

// One stretch of `count` ring samples: full vectors, then (for a wide vector) one of four floats, then one
// at a time.
template <bool twin, bool fluctuates> [[gnu::always_inline]] inline void mixByLaw(const LawStretch& in, int count) noexcept
{
    const LawStretch a = in; // a local copy: stores to the accumulators cannot change it
    int k = 0;
    if (k + kVectorWidth <= count)
    {
        const LawVectors<Vector> c(a);
        for (; k + kVectorWidth <= count; k += kVectorWidth)
            mixByLawAt<Vector, twin, fluctuates>(a, c, k, loadVector, storeVector);
    }
    if constexpr (kVectorWidth > simd::kWidth)
        if (k + simd::kWidth <= count)
        {
            mixByLawAt<simd::Float4, twin, fluctuates>(a, LawVectors<simd::Float4>(a), k, simd::load, simd::store);
            k += simd::kWidth;
        }
    for (; k < count; ++k)
    {
        float gainLeft = (a.gl.a + a.gl.d * a.frameFraction[k]) * a.steady[k];
        float gainRight = (a.gr.a + a.gr.d * a.frameFraction[k]) * a.steady[k];
        if constexpr (fluctuates)
        {
            gainLeft *= a.gl.p + a.gl.q * a.chunkFraction[k];
            gainRight *= a.gr.p + a.gr.q * a.chunkFraction[k];
        }
        float l = a.left[k], r = a.right[k];
        if constexpr (twin)
        {
            l = l + a.phase[k] * a.twinLeft[k];
            r = r + a.phase[k] * a.twinRight[k];
        }
        a.accLeft[k] += gainLeft * l;
        a.accRight[k] += gainRight * r;
    }
}

// Any rendering thread: acc += gain x (main + phase x twin) over one stretch of a band, the PHASE twin and
// the fluctuation gains when given.
inline void mixStretchByLaw(bool twin, bool fluctuates, const LawStretch& a, int count) noexcept
{
    if (twin && fluctuates)
        mixByLaw<true, true>(a, count);
    else if (twin)
        mixByLaw<true, false>(a, count);
    else if (fluctuates)
        mixByLaw<false, true>(a, count);
    else
        mixByLaw<false, false>(a, count);
}

// One band of a run: its segments, then the lines of its streams the next run will likely read.
template <bool twin, bool fluctuates>
[[gnu::always_inline]] inline void mixBandByLaw(const LawRun& run, const Band& band, const GainLaw& gl,
                                                const GainLaw& gr, float* accLeft, float* accRight) noexcept
{
    for (int g = 0; g < run.numSegments; ++g)
    {
        const LawSegment& s = run.segments[g];
        const int o = s.offset;
        const int64_t i = s.index;
        const LawStretch a{accLeft + o,
                           accRight + o,
                           gl,
                           gr,
                           run.frameFraction + o,
                           run.steady + o,
                           run.chunkFraction + o,
                           run.phase + o,
                           band.left + i,
                           band.right + i,
                           twin ? band.twinLeft + i : nullptr,
                           twin ? band.twinRight + i : nullptr};
        mixByLaw<twin, fluctuates>(a, s.count);
    }
    const int64_t p = run.prefetchFrom;
    for (int x = 0; x < run.prefetchCount; x += 16) // floats per 64-byte line
    {
        __builtin_prefetch(band.left + p + x);
        __builtin_prefetch(band.right + p + x);
        if constexpr (twin)
        {
            __builtin_prefetch(band.twinLeft + p + x);
            __builtin_prefetch(band.twinRight + p + x);
        }
    }
}

// The bands of a run whose mix goes vector by vector across all of them: each band's law numbers and
// stream starts in arrays of their own, so a vector of ring samples loads its per-ring-sample values once
// and keeps its four partial sums in registers while every band adds to them.
struct AcrossBands
{
    int numBands = 0;
    std::array<float, kMaxBands> al, dl, pl, ql, ar, dr, pr, qr;
    std::array<const float*, kMaxBands> left, right, twinLeft, twinRight;
};

// The sums of the ring samples from `at` (one vector, V) over every band, read from index i of the bands'
// streams: for each band its gains from its laws, then sum += gain x (main + phase x twin), even bands
// into one partial sum and odd bands into the other, bands in list order. The very products and sums of
// mixByLawAt() band after band, in the same order for every ring sample.
template <typename V, bool twin, bool fluctuates, typename Load, typename Store>
[[gnu::always_inline]] inline void acrossBandsAt(const AcrossBands& x, const LawRun& run, int at, int64_t i, Load load,
                                                 Store store) noexcept
{
    const V ft = load(run.frameFraction + at), st = load(run.steady + at);
    V f{}, ph{};
    if constexpr (fluctuates)
        f = load(run.chunkFraction + at);
    if constexpr (twin)
        ph = load(run.phase + at);
    V sums[4] = {V{}, V{}, V{}, V{}}; // left even, left odd, right even, right odd
    const auto add = [&](int b, V& sumLeft, V& sumRight) noexcept [[gnu::always_inline]]
    {
        const auto k = (size_t) b;
        V gainLeft = (x.al[k] - V{} + (x.dl[k] - V{}) * ft) * st;
        V gainRight = (x.ar[k] - V{} + (x.dr[k] - V{}) * ft) * st;
        if constexpr (fluctuates)
        {
            gainLeft *= x.pl[k] - V{} + (x.ql[k] - V{}) * f;
            gainRight *= x.pr[k] - V{} + (x.qr[k] - V{}) * f;
        }
        V l = load(x.left[k] + i), r = load(x.right[k] + i);
        if constexpr (twin)
        {
            l = l + ph * load(x.twinLeft[k] + i);
            r = r + ph * load(x.twinRight[k] + i);
        }
        sumLeft = sumLeft + gainLeft * l;
        sumRight = sumRight + gainRight * r;
    };
    int b = 0;
    for (; b + 1 < x.numBands; b += 2)
    {
        add(b, sums[0], sums[2]);
        add(b + 1, sums[1], sums[3]);
    }
    if (b < x.numBands)
        add(b, sums[0], sums[2]);
    store(run.left0 + at, sums[0]);
    store(run.left1 + at, sums[1]);
    store(run.right0 + at, sums[2]);
    store(run.right1 + at, sums[3]);
}

// How far ahead of the vector being mixed (floats) the loop asks for the bands' lines. The lines of a
// whole run asked for at the end of the one before it outnumber the first-level cache, so by the time the
// mix reaches them many have moved out again; asked for again a few lines ahead, they are back in time.
constexpr int kMixAhead = 32;

// Asks for the line that holds index i of every band's streams (a band's channels once where they are one
// copy).
template <bool twin>
[[gnu::always_inline]] inline void prefetchAcross(const AcrossBands& x, int64_t i) noexcept
{
    for (int b = 0; b < x.numBands; ++b)
    {
        const auto k = (size_t) b;
        __builtin_prefetch(x.left[k] + i);
        if (x.right[k] != x.left[k])
            __builtin_prefetch(x.right[k] + i);
        if constexpr (twin)
        {
            __builtin_prefetch(x.twinLeft[k] + i);
            if (x.twinRight[k] != x.twinLeft[k])
                __builtin_prefetch(x.twinRight[k] + i);
        }
    }
}

// A whole run by acrossBandsAt(), segment by segment: full vectors, then (for a wide vector) one of four
// floats, then one ring sample at a time; then the lines the next run will likely read.
template <bool twin, bool fluctuates>
[[gnu::always_inline]] inline void mixAcrossBands(const AcrossBands& x, const LawRun& run) noexcept
{
    const auto loadOne = [](const float* p) noexcept { return *p; };
    const auto storeOne = [](float* p, float v) noexcept { *p = v; };
    const auto load = [](const float* p) noexcept { return loadVector(p); };
    const auto store = [](float* p, Vector v) noexcept { storeVector(p, v); };
    const auto load4 = [](const float* p) noexcept { return simd::load(p); };
    const auto store4 = [](float* p, simd::Float4 v) noexcept { simd::store(p, v); };
    for (int g = 0; g < run.numSegments; ++g)
    {
        const LawSegment& s = run.segments[g];
        int k = 0;
        for (; k + kVectorWidth <= s.count; k += kVectorWidth)
        {
            if (k % 16 == 0 && k + kMixAhead < s.count) // once per 64-byte line
                prefetchAcross<twin>(x, s.index + k + kMixAhead);
            acrossBandsAt<Vector, twin, fluctuates>(x, run, s.offset + k, s.index + k, load, store);
        }
        if constexpr (kVectorWidth > simd::kWidth)
            if (k + simd::kWidth <= s.count)
            {
                acrossBandsAt<simd::Float4, twin, fluctuates>(x, run, s.offset + k, s.index + k, load4, store4);
                k += simd::kWidth;
            }
        for (; k < s.count; ++k)
            acrossBandsAt<float, twin, fluctuates>(x, run, s.offset + k, s.index + k, loadOne, storeOne);
    }
    for (int q = 0; q < run.prefetchCount; q += 16) // floats per 64-byte line
        prefetchAcross<twin>(x, run.prefetchFrom + q);
}

// Any rendering thread: a whole run's mix across the bands (see AcrossBands) when they all have a twin or
// none has, and all fluctuate or none does; false, with nothing mixed, otherwise. The sums are written
// whole (from 0), over every segment.
inline bool mixBandsAcross(const LawRun& run) noexcept
{
    const TableGains& t = *run.table;
    AcrossBands x;
    x.numBands = run.numBands;
    bool twins = false, fluctuating = false;
    for (int b = 0; b < run.numBands; ++b)
    {
        const Band& band = run.bands[b];
        const auto column = (size_t) band.index;
        const bool twin = band.twinLeft != nullptr && !run.noPhase, fluctuates = band.index < t.fluctuatingBands;
        if (b == 0)
        {
            twins = twin;
            fluctuating = fluctuates;
        }
        else if (twin != twins || fluctuates != fluctuating)
            return false;
        const auto k = (size_t) b;
        x.al[k] = t.left0[column];
        x.dl[k] = t.left1[column] - x.al[k];
        x.ar[k] = t.right0[column];
        x.dr[k] = t.right1[column] - x.ar[k];
        x.pl[k] = x.pr[k] = 1.0f;
        x.ql[k] = x.qr[k] = 0.0f;
        if (fluctuates)
        {
            x.pl[k] = t.previousLeft[column];
            x.ql[k] = t.currentLeft[column] - x.pl[k];
            x.pr[k] = t.previousRight[column];
            x.qr[k] = t.currentRight[column] - x.pr[k];
        }
        x.left[k] = band.left;
        x.right[k] = band.right;
        x.twinLeft[k] = band.twinLeft;
        x.twinRight[k] = band.twinRight;
    }
    if (twins && fluctuating)
        mixAcrossBands<true, true>(x, run);
    else if (twins)
        mixAcrossBands<true, false>(x, run);
    else if (fluctuating)
        mixAcrossBands<false, true>(x, run);
    else
        mixAcrossBands<false, false>(x, run);
    return true;
}

// Any rendering thread: a whole run's mix by gain laws, band by band, in one call. A band's gain law is
// (a + d x frame fraction) x steady, times (p + q x chunk fraction) when it fluctuates.
inline void mixBandsByLaw(const LawRun& run) noexcept
{
    const TableGains& t = *run.table;
    for (int b = 0; b < run.numBands; ++b)
    {
        const Band& band = run.bands[b];
        const auto column = (size_t) band.index;
        GainLaw gl, gr;
        gl.a = t.left0[column];
        gl.d = t.left1[column] - gl.a;
        gr.a = t.right0[column];
        gr.d = t.right1[column] - gr.a;
        const bool fluctuates = band.index < t.fluctuatingBands;
        float* const accLeft = (b & 1) == 0 ? run.left0 : run.left1;
        float* const accRight = (b & 1) == 0 ? run.right0 : run.right1;
        if (fluctuates)
        {
            gl.p = t.previousLeft[column];
            gl.q = t.currentLeft[column] - gl.p;
            gr.p = t.previousRight[column];
            gr.q = t.currentRight[column] - gr.p;
        }
        if (band.twinLeft != nullptr && !run.noPhase)
        {
            if (fluctuates)
                mixBandByLaw<true, true>(run, band, gl, gr, accLeft, accRight);
            else
                mixBandByLaw<true, false>(run, band, gl, gr, accLeft, accRight);
        }
        else if (fluctuates)
            mixBandByLaw<false, true>(run, band, gl, gr, accLeft, accRight);
        else
            mixBandByLaw<false, false>(run, band, gl, gr, accLeft, accRight);
    }
}

#pragma GCC diagnostic pop
