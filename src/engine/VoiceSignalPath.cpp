#include "engine/Float4.h"
#include "engine/VectorMath.h"
#include "engine/WideVectors.h"
#include "engine/LoopEngine.h"
#include "engine/SincBank.h"
#include "engine/SyncTables.h"
#include "engine/VoiceRandom.h"
#include "making/AutoRoot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

// One voice for one chunk: modulation, pitch step, version and row, the band mix into the interpolation
// rings, the onset and its hand-over, movement (free or locked to the clock), envelopes, level, filter
// and pan. Runs on the audio thread or a real-time worker and touches only its own voice, its output
// record and, as lead voice, the display data.
namespace sw
{
namespace
{
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kSqrt2 = 1.41421356237309504880;
    constexpr float kMinLevel = 1.0e-6f; // floor of the onset ratio's denominator
    constexpr int kRingMask = LoopEngine::kRingSize - 1;
    constexpr int kMaxBands = LoopEngine::kMaxBands;
    constexpr double kDefaultBarQuarters = 4.0;
    constexpr double kMaxCycles = 2.0e9; // movement cycles saturate below the int limit
    // Cents whose factor exp2Near0 takes from its series: |cents / 1200| <= 1/16 exactly when |cents| <= 75.
    constexpr float kCentsNear0 = 75.0f;
    static_assert(LoopEngine::kMaxChunk % simd::kWidth == 0, "lanes are filled four samples at a time");
    static_assert(2 * sinc::kMaxHalfWidth <= LoopEngine::kRingSize, "one read's taps fit a ring");

    // One playing band at the chosen version: its channel pointers and their own lengths, and the band
    // number its gains come from. Set in full by addBand: a list leaves the entries past its count as
    // they are, so a voice does not clear the whole list every chunk.
    struct Band
    {
        const float* left;
        const float* right;
        const float* twinLeft;
        const float* twinRight;
        int length, twinLength;
        int index;
    };

    struct BandList
    {
        std::array<Band, kMaxBands> bands;
        int count = 0;
        int commonLength = 1; // length every band shares, or 0 when they differ
    };

    bool usable(const juce::AudioBuffer<float>& b) noexcept
    {
        return b.getNumChannels() >= 1 && b.getNumSamples() >= 1;
    }

    // Adds band `index` of `layers` at version v when the version exists, with its twin when given.
    void addBand(BandList& list, const LoopLayer& layer, const LoopLayer* twin, int version, int index) noexcept
    {
        if ((int) layer.buffers.size() <= version || list.count >= kMaxBands)
            return;
        const auto& b = layer.buffers[(size_t) version];
        if (!usable(b))
            return;
        Band band;
        band.left = b.getReadPointer(0);
        band.right = b.getReadPointer(std::min(1, b.getNumChannels() - 1));
        band.twinLeft = band.twinRight = nullptr;
        band.length = b.getNumSamples();
        band.twinLength = 1;
        band.index = index;
        if (twin != nullptr && (int) twin->buffers.size() > version && usable(twin->buffers[(size_t) version]))
        {
            const auto& t = twin->buffers[(size_t) version];
            band.twinLeft = t.getReadPointer(0);
            band.twinRight = t.getReadPointer(std::min(1, t.getNumChannels() - 1));
            band.twinLength = t.getNumSamples();
        }
        if (list.count == 0)
            list.commonLength = band.length;
        if (band.length != list.commonLength || (band.twinLeft != nullptr && band.twinLength != band.length))
            list.commonLength = 0;
        list.bands[(size_t) list.count++] = band;
    }

    int64_t wrapIndex(int64_t k, int length) noexcept
    {
        const int64_t m = k % length;
        return m < 0 ? m + length : m;
    }

    // A frame table index from a position: floor(position) clamped to 0..frames - 1 (NaN gives 0).
    int frameIndex(double position, int frames) noexcept
    {
        if (!(position >= 0.0))
            return 0;
        return position < (double) (frames - 1) ? (int) position : frames - 1; // truncation is floor here
    }

    // floor(x) as an index, for ring read positions: they are finite, at least 0 and far below 2^63 (the
    // ring is re-aimed before a chunk when they are not), so truncation needs no library call.
    int64_t floorIndex(double x) noexcept
    {
        const auto t = (int64_t) x;
        return t - (int64_t) ((double) t > x);
    }

    // Ring fills are deferred over a run of up to this many output samples and then mixed band by band:
    // each band's streams are read as one contiguous stretch and the mix vectorises, instead of every
    // output sample touching all streams of all bands.
    constexpr int kRunSamples = 32;
    // A run whose gains come from the frame table keeps no per-band gains, so it may run longer: each band's
    // fixed cost (its law, its stretch set-up) spreads over more samples and its streams are read in
    // longer stretches.
    constexpr int kLawRunSamples = 128;
    constexpr int kFloatsPerLine = 16; // floats per 64-byte cache line

    // The ring samples one output sample adds: source indices [from, from + count), kept at `offset` of
    // the run's mix.
    struct FillSpan
    {
        int64_t from = 0;
        int count = 0;
        int offset = 0;
    };

    // A run of deferred fills and reads of one ring: per output sample of the run its span, its gains
    // (indexed by band number), its PHASE amount and its read position. Lives on the stack of the
    // rendering thread for one chunk.
    struct RingRun
    {
        std::array<FillSpan, kLawRunSamples> spans;
        std::array<std::array<float, kMaxBands>, kRunSamples> gainLeft, gainRight;
        // A run of a moving method between two frames (no onset) keeps no per-band gains: each band's gain
        // is worked out in the mix from the two frames' table rows and these per-sample factors.
        bool tableGains = false;
        int frame0 = 0, frame1 = 0;
        std::array<float, kLawRunSamples> frameFraction, steady, chunkFraction;
        std::array<float, kLawRunSamples> phase;
        std::array<double, kLawRunSamples> readPosition;
        std::array<bool, kLawRunSamples> reads;
        int filled = 0;    // ring samples in the spans
        int readCount = 0; // reads in the run
        int64_t firstTap = 0;

        void clear() noexcept
        {
            filled = 0;
            readCount = 0;
        }
    };

    // The span a fill at the ring's read position would add: up to the taps the read needs; with `skip`
    // no earlier than the first tap, since anything older would be overwritten before a tap reads it; and
    // never more than one ring's worth, as older samples of a longer fill would be overwritten by the
    // same fill.
    [[gnu::always_inline]] inline FillSpan spanAt(const LoopEngine::Voice::Ring& ring, int halfWidth, bool skip) noexcept
    {
        const int64_t at = floorIndex(ring.readPosition);
        const int64_t last = at + halfWidth;
        int64_t from = skip ? std::max(ring.next, at - halfWidth + 1) : ring.next;
        from = std::max(from, last - LoopEngine::kRingSize + 1);
        FillSpan span;
        span.from = from;
        span.count = from <= last ? (int) (last - from + 1) : 0;
        return span;
    }

    // Whether one more output sample's fill and read fit the run: its fill must not overwrite a tap of
    // an earlier read of the run, and the run's mix holds one ring's worth of samples.
    [[gnu::always_inline]] inline bool fitsRun(const LoopEngine::Voice::Ring& ring, const RingRun& run, int halfWidth,
                                               bool skip) noexcept
    {
        if (run.readCount == 0)
            return true;
        const FillSpan span = spanAt(ring, halfWidth, skip);
        const int64_t last = floorIndex(ring.readPosition) + halfWidth;
        return last - run.firstTap < LoopEngine::kRingSize && run.filled + span.count <= LoopEngine::kRingSize;
    }

    // Records output sample p's fill (gains set by the caller) and read at the ring's position.
    [[gnu::always_inline]] inline void planRead(LoopEngine::Voice::Ring& ring, RingRun& run, int p, int halfWidth,
                                                bool skip) noexcept
    {
        FillSpan span = spanAt(ring, halfWidth, skip);
        span.offset = run.filled;
        run.filled += span.count;
        run.spans[(size_t) p] = span;
        const int64_t at = floorIndex(ring.readPosition);
        ring.next = std::max(ring.next, at + halfWidth + 1);
        if (run.readCount++ == 0)
            run.firstTap = at - halfWidth + 1;
        run.readPosition[(size_t) p] = ring.readPosition;
        run.reads[(size_t) p] = true;
    }

    // Records that output sample p neither fills nor reads the ring.
    void planNothing(RingRun& run, int p) noexcept
    {
        run.spans[(size_t) p] = FillSpan{0, 0, run.filled};
        run.reads[(size_t) p] = false;
    }

    using simd::loadPartial;
    using simd::store;
    using simd::storePartial;

    // acc += gain x (main + phase x twin) over `count` ring samples, four at a time.
    void mixStretch(float* accLeft, float* accRight, const float* gainLeft, const float* gainRight, const float* phase,
                    const float* left, const float* right, const float* twinLeft, const float* twinRight,
                    int count) noexcept
    {
        using simd::load;
        int k = 0;
        for (; k + simd::kWidth <= count; k += simd::kWidth)
        {
            const simd::Float4 ph = load(phase + k);
            const simd::Float4 l = load(left + k) + ph * load(twinLeft + k);
            const simd::Float4 r = load(right + k) + ph * load(twinRight + k);
            store(accLeft + k, load(accLeft + k) + load(gainLeft + k) * l);
            store(accRight + k, load(accRight + k) + load(gainRight + k) * r);
        }
        for (; k < count; ++k)
        {
            accLeft[k] += gainLeft[k] * (left[k] + phase[k] * twinLeft[k]);
            accRight[k] += gainRight[k] * (right[k] + phase[k] * twinRight[k]);
        }
    }

    // acc += gain x main over `count` ring samples (a band without a twin), four at a time.
    void mixStretch(float* accLeft, float* accRight, const float* gainLeft, const float* gainRight, const float* left,
                    const float* right, int count) noexcept
    {
        using simd::load;
        int k = 0;
        for (; k + simd::kWidth <= count; k += simd::kWidth)
        {
            store(accLeft + k, load(accLeft + k) + load(gainLeft + k) * load(left + k));
            store(accRight + k, load(accRight + k) + load(gainRight + k) * load(right + k));
        }
        for (; k < count; ++k)
        {
            accLeft[k] += gainLeft[k] * left[k];
            accRight[k] += gainRight[k] * right[k];
        }
    }

    // A band's gain over a run between two frames: (a + d x frame fraction) x steady, then, when the band
    // fluctuates, times (p + q x chunk fraction).
    struct GainLaw
    {
        float a = 0.0f, d = 0.0f; // the first frame's table value, and the second's minus it
        float p = 1.0f, q = 0.0f; // the fluctuation gain at the chunk's start, and its change over the chunk
    };

    // The gains of a moving method's run between two frames: the two frames' table rows per channel and
    // the chunk's fluctuation gains (previous and current), indexed by band number.
    struct TableGains
    {
        const float* left0 = nullptr;
        const float* left1 = nullptr;
        const float* right0 = nullptr;
        const float* right1 = nullptr;
        const float* previousLeft = nullptr;
        const float* previousRight = nullptr;
        const float* currentLeft = nullptr;
        const float* currentRight = nullptr;
        int fluctuatingBands = 0; // bands below this fluctuate
    };

    // The arguments of one stretch of a band's mix by gain laws.
    struct LawStretch
    {
        float* accLeft;
        float* accRight;
        GainLaw gl, gr;
        const float* frameFraction;
        const float* steady;
        const float* chunkFraction;
        const float* phase;
        const float* left;
        const float* right;
        const float* twinLeft;
        const float* twinRight;
    };

    // `count` ring samples of a run's mix from `offset`, read from index `index` of every band's streams.
    struct LawSegment
    {
        int offset, count;
        int64_t index;
    };

    // A run's mix by gain laws over bands of one length: the bands and their gains, the partial sums of
    // even and odd bands, the segments (no band's wrap splits one), the per-ring-sample values, and the
    // samples of each band's streams to ask for once it is mixed (where the next run will likely read).
    struct LawRun
    {
        const Band* bands;
        int numBands;
        const TableGains* table;
        float* left0;
        float* left1;
        float* right0;
        float* right1;
        const LawSegment* segments;
        int numSegments;
        const float* frameFraction;
        const float* steady;
        const float* chunkFraction;
        const float* phase;
        int64_t prefetchFrom;
        int prefetchCount;
        // Every ring sample's PHASE amount is 0: the twins add nothing (0 x a finite sample) and are not read.
        bool noPhase;
    };

    // The band mix by gain laws, compiled once for four-float vectors and, where the processor may have
    // them, once more for eight-float vectors (see WideVectors.h).
    namespace narrow
    {
#define SW_KERNEL_VECTOR simd::Float4
#include "engine/KernelVector.h"
#include "engine/BandMixKernel.h"
#undef SW_KERNEL_VECTOR
    } // namespace narrow
#if SW_WIDE_VECTORS
    #pragma GCC push_options
    #pragma GCC target("avx2")
    namespace wide
    {
    #define SW_KERNEL_VECTOR simd::Float8
    #include "engine/KernelVector.h"
    #include "engine/BandMixKernel.h"
    #undef SW_KERNEL_VECTOR
    } // namespace wide
    #pragma GCC pop_options
#endif

    // A span's per-ring-sample values are written a whole vector or two at a time when the span is short
    // (it mostly holds one or two ring samples); the lanes past its end are rewritten by the next span or
    // lie past the run's last ring sample, where nothing reads them.
    constexpr int kSplatSamples = 2 * simd::kWidth;

    // Working memory of a run's mix, one ring's worth of samples (stack of the rendering thread); the
    // per-ring-sample values have room for a short span's whole vectors at the end.
    struct MixScratch
    {
        static constexpr size_t kSpanRoom = LoopEngine::kRingSize + kSplatSamples;
        // The sums have room for a law mix's last stretch rounded up to whole vectors (see mixBands).
        std::array<float, kSpanRoom> left0, left1, right0, right1;
        std::array<float, LoopEngine::kRingSize> gainLeft, gainRight;
        std::array<float, kSpanRoom> phase, frameFraction, steady, chunkFraction;
        std::array<int, kSpanRoom> sample; // output sample of the run each ring sample is for
        std::array<sinc::StereoSample, kLawRunSamples> loopRead, onsetRead; // the run's sinc reads of each ring
        bool acrossBands = true; // see LoopEngine::acrossBands
    };

    // x[0 .. count) = value; for a short span also some of the lanes after it (see kSplatSamples).
    template <typename T> [[gnu::always_inline]] inline void fillSpan(T* x, int count, T value) noexcept
    {
        if (count > kSplatSamples)
        {
            std::fill_n(x, count, value);
            return;
        }
        const T v[simd::kWidth] = {value, value, value, value};
        std::memcpy(x, v, sizeof v);
        if (count > simd::kWidth)
            std::memcpy(x + simd::kWidth, v, sizeof v);
    }

    // x[0 .. kSplatSamples) = value: a span's first lanes and some after it (see kSplatSamples).
    [[gnu::always_inline]] inline void splatLanes(float* x, float value) noexcept
    {
        const simd::Float4 v = simd::splat(value);
        store(x, v);
        store(x + simd::kWidth, v);
    }

    // Asks for the lines of `count` samples of a band's streams from index i (t in the twin), up to their
    // ends.
    void prefetchBand(const Band& band, int64_t i, int64_t t, int64_t count, bool twins = true) noexcept
    {
        const int64_t mainEnd = std::min<int64_t>(count, band.length - i);
        twins = twins && band.twinLeft != nullptr;
        if (twins && t == i && band.twinLength == band.length)
        {
            // The usual band: its twin at the same index, all four streams in one loop.
            for (int64_t x = 0; x < mainEnd; x += kFloatsPerLine)
            {
                __builtin_prefetch(band.left + i + x);
                __builtin_prefetch(band.right + i + x);
                __builtin_prefetch(band.twinLeft + i + x);
                __builtin_prefetch(band.twinRight + i + x);
            }
            return;
        }
        for (int64_t x = 0; x < mainEnd; x += kFloatsPerLine)
        {
            __builtin_prefetch(band.left + i + x);
            __builtin_prefetch(band.right + i + x);
        }
        const int64_t twinEnd = twins ? std::min<int64_t>(count, band.twinLength - t) : 0;
        for (int64_t x = 0; x < twinEnd; x += kFloatsPerLine)
        {
            __builtin_prefetch(band.twinLeft + t + x);
            __builtin_prefetch(band.twinRight + t + x);
        }
    }

    // At a chunk's start: asks for what the chunk's first run of the ring will likely mix, so that it
    // arrives during the run's control work (the previous chunk's requests are long gone by then). The
    // twins only when the chunk's PHASE amounts are not all 0: otherwise the mix does not read them, and
    // their lines would only take the place of those it does read.
    void prefetchFirstRun(const BandList& list, const LoopEngine::Voice::Ring& ring, double ringStep, int samples,
                          int halfWidth, bool twins) noexcept
    {
        const double reach = ringStep * samples + 2.0 * halfWidth + kFloatsPerLine;
        if (!(reach < (double) LoopEngine::kRingSize) || !(reach > 0.0))
            return;
        const int64_t from = std::max(ring.next, floorIndex(ring.readPosition) - halfWidth + 1);
        for (int b = 0; b < list.count; ++b)
        {
            const Band& band = list.bands[(size_t) b];
            const int64_t i = wrapIndex(from, band.length);
            const int64_t t = band.twinLeft != nullptr ? wrapIndex(from, band.twinLength) : 0;
            prefetchBand(band, i, t, (int64_t) reach, twins);
        }
    }

    // The stretches of a run's mix: consecutive spans of consecutive source indices joined, in the order
    // the fills were asked for.
    struct Stretches
    {
        // Left as it is on construction (a run writes what it uses).
        struct Span
        {
            int64_t from;
            int count, offset;
        };
        std::array<Span, kLawRunSamples> at;
        int count = 0;

        // Adds a span of ring samples from `from`, kept at `offset` of the run's mix.
        [[gnu::always_inline]] void add(int64_t from, int samples, int offset) noexcept
        {
            if (samples <= 0)
                return;
            if (count > 0)
            {
                Span& last = at[(size_t) count - 1];
                if (last.from + last.count == from && last.offset + last.count == offset)
                {
                    last.count += samples;
                    return;
                }
            }
            at[(size_t) count++] = Span{from, samples, offset};
        }
    };

    // The per-ring-sample values of a law mix past the run's last ring sample, up to a whole wide vector,
    // made 0: the last stretch is mixed in whole vectors, and those lanes must hold plain numbers.
    void clearLawTail(MixScratch& m, int total) noexcept
    {
        const auto at = (size_t) total;
        std::fill_n(m.phase.begin() + at, kSplatSamples, 0.0f);
        std::fill_n(m.frameFraction.begin() + at, kSplatSamples, 0.0f);
        std::fill_n(m.steady.begin() + at, kSplatSamples, 0.0f);
        std::fill_n(m.chunkFraction.begin() + at, kSplatSamples, 0.0f);
    }

    // What one mix of a run works on: the bands, the stretches, the ring samples (`padded`: the law mix's
    // whole vectors past `total`), the gains (by law from `table`, else the run's rows) and the sums.
    struct BandMix
    {
        const BandList& list;
        const Stretches& stretches;
        int total, padded;
        const TableGains* table;
        const RingRun* run;
        bool stereoGains, wideVectors;
        MixScratch& m;
    };

    // Whether x[0 .. count) are all 0 (either sign).
    bool allZero(const float* x, int count) noexcept
    {
        simd::Float4 any = simd::splat(0.0f);
        int k = 0;
        for (; k + simd::kWidth <= count; k += simd::kWidth)
            any = any + simd::abs(simd::load(x + k));
        float rest = any[0] + any[1] + any[2] + any[3];
        for (; k < count; ++k)
            rest += std::abs(x[k]);
        return rest == 0.0f;
    }

    // By law over bands of one length (the usual sound): every band's wraps split the stretches at the
    // same places, so the segments are worked out once and the run is mixed in one call. A stretch holds
    // at most one ring's worth, so a band's wrap splits it at most once.
    [[gnu::always_inline]] inline void mixCommonLengthByLaw(const BandMix& x) noexcept
    {
        const BandList& list = x.list;
        const Stretches& stretches = x.stretches;
        const int total = x.total, padded = x.padded, numStretches = stretches.count;
        const TableGains* const table = x.table;
        [[maybe_unused]] const bool wideVectors = x.wideVectors;
        MixScratch& m = x.m;
        const int length = list.commonLength;
        std::array<LawSegment, 2 * kLawRunSamples> segments;
        int numSegments = 0;
        int64_t end = 0;
        for (int g = 0; g < numStretches; ++g)
        {
            const auto& s = stretches.at[(size_t) g];
            int64_t i = wrapIndex(s.from, length);
            int done = 0;
            while (done < s.count)
            {
                const int len = (int) std::min((int64_t) (s.count - done), (int64_t) length - i);
                segments[(size_t) numSegments++] = LawSegment{s.offset + done, len, i};
                done += len;
                i += len;
                if (i >= length)
                    i = 0;
            }
            end = i;
        }
        // The last segment in whole vectors when the layers hold the samples it reads.
        LawSegment& last = segments[(size_t) numSegments - 1];
        if (last.offset + last.count == total && last.index + (padded - last.offset) <= length)
            last.count = padded - last.offset;
        const LawRun run{list.bands.data(),
                         list.count,
                         table,
                         m.left0.data(),
                         m.left1.data(),
                         m.right0.data(),
                         m.right1.data(),
                         segments.data(),
                         numSegments,
                         m.frameFraction.data(),
                         m.steady.data(),
                         m.chunkFraction.data(),
                         m.phase.data(),
                         end,
                         (int) std::min<int64_t>(total, length - end),
                         m.acrossBands && allZero(m.phase.data(), padded)};
        const bool across = m.acrossBands;
#if SW_WIDE_VECTORS
        if (wideVectors)
        {
            if (!across || !wide::mixBandsAcross(run))
                wide::mixBandsByLaw(run);
        }
        else
#endif
            if (!across || !narrow::mixBandsAcross(run))
            narrow::mixBandsByLaw(run);
    }

    // Band by band, over stretches of consecutive source indices that no band's wrap splits: by law, or
    // with each ring sample's gains from the run's row of the output sample that asked for it.
    [[gnu::always_inline]] inline void mixEachBand(const BandMix& x) noexcept
    {
        const BandList& list = x.list;
        const Stretches& stretches = x.stretches;
        const int total = x.total, padded = x.padded, numStretches = stretches.count;
        const TableGains* const table = x.table;
        const RingRun* const run = x.run;
        const bool byLaw = table != nullptr, stereoGains = x.stereoGains;
        [[maybe_unused]] const bool wideVectors = x.wideVectors;
        MixScratch& m = x.m;
        // Where each stretch starts in the layers, worked out once when all bands share one length (a
        // 64-bit remainder per band and stretch would cost as much as mixing a few samples).
        std::array<int64_t, kLawRunSamples> commonStart;
        const bool common = list.commonLength > 0; // then every twin has the band's length too
        if (common)
            for (int g = 0; g < numStretches; ++g)
                commonStart[(size_t) g] = wrapIndex(stretches.at[(size_t) g].from, list.commonLength);

        for (int b = 0; b < list.count; ++b)
        {
            const Band& band = list.bands[(size_t) b];
            const auto column = (size_t) band.index;
            GainLaw lawLeft, lawRight;
            bool fluctuates = false;
            if (byLaw)
            {
                lawLeft.a = table->left0[column];
                lawLeft.d = table->left1[column] - lawLeft.a;
                lawRight.a = table->right0[column];
                lawRight.d = table->right1[column] - lawRight.a;
                fluctuates = band.index < table->fluctuatingBands;
                if (fluctuates)
                {
                    lawLeft.p = table->previousLeft[column];
                    lawLeft.q = table->currentLeft[column] - lawLeft.p;
                    lawRight.p = table->previousRight[column];
                    lawRight.q = table->currentRight[column] - lawRight.p;
                }
            }
            else
            {
                const auto& gr = stereoGains ? run->gainRight : run->gainLeft;
                for (int t = 0; t < total; ++t)
                {
                    const auto p = (size_t) m.sample[(size_t) t];
                    m.gainLeft[(size_t) t] = run->gainLeft[p][column];
                    m.gainRight[(size_t) t] = gr[p][column];
                }
            }
            float* const accLeft = (b & 1) == 0 ? m.left0.data() : m.left1.data();
            float* const accRight = (b & 1) == 0 ? m.right0.data() : m.right1.data();
            const bool twin = band.twinLeft != nullptr;
            const auto mixSegment = [&](int o, int64_t i, int64_t t, int len) noexcept
            {
                if (byLaw)
                {
                    // The run's last segment in whole vectors when the layers hold the samples it reads.
                    if (o + len == total && i + (padded - o) <= band.length &&
                        (!twin || t + (padded - o) <= band.twinLength))
                        len = padded - o;
                    const LawStretch a{accLeft + o,
                                       accRight + o,
                                       lawLeft,
                                       lawRight,
                                       m.frameFraction.data() + o,
                                       m.steady.data() + o,
                                       m.chunkFraction.data() + o,
                                       m.phase.data() + o,
                                       band.left + i,
                                       band.right + i,
                                       twin ? band.twinLeft + t : nullptr,
                                       twin ? band.twinRight + t : nullptr};
#if SW_WIDE_VECTORS
                    if (wideVectors)
                        wide::mixStretchByLaw(twin, fluctuates, a, len);
                    else
#endif
                        narrow::mixStretchByLaw(twin, fluctuates, a, len);
                }
                else if (twin)
                    mixStretch(accLeft + o, accRight + o, m.gainLeft.data() + o, m.gainRight.data() + o,
                               m.phase.data() + o, band.left + i, band.right + i, band.twinLeft + t, band.twinRight + t,
                               len);
                else
                    mixStretch(accLeft + o, accRight + o, m.gainLeft.data() + o, m.gainRight.data() + o, band.left + i,
                               band.right + i, len);
            };
            int64_t endI = -1, endT = -1;
            for (int g = 0; g < numStretches; ++g)
            {
                const auto& s = stretches.at[(size_t) g];
                int64_t i = common ? commonStart[(size_t) g] : wrapIndex(s.from, band.length);
                int64_t t = !twin ? 0 : (common ? i : wrapIndex(s.from, band.twinLength));
                int done = 0;
                while (done < s.count)
                {
                    int64_t seg = std::min((int64_t) (s.count - done), (int64_t) band.length - i);
                    if (twin)
                        seg = std::min(seg, (int64_t) band.twinLength - t);
                    const int len = (int) seg;
                    mixSegment(s.offset + done, i, t, len);
                    done += len;
                    i += seg;
                    if (i >= band.length)
                        i = 0;
                    if (twin)
                    {
                        t += seg;
                        if (t >= band.twinLength)
                            t = 0;
                    }
                }
                endI = i;
                endT = t;
            }
            // So many streams defeat the hardware prefetcher: the lines the next run will likely read are
            // asked for now, so they arrive while the other bands and the next run's control work go on.
            if (endI >= 0)
                prefetchBand(band, endI, endT, total);
        }
    }

    // The run's sums into the ring in the order asked for, so a slot asked for twice keeps the later
    // sample: stretch by stretch (a stretch is consecutive spans in order, and holds no slot twice as the
    // run's mix holds at most one ring's worth). A stretch's slots run on to the ring's end and, at most
    // once, on from its start.
    [[gnu::always_inline]] inline void putIntoRing(LoopEngine::Voice::Ring& ring, const Stretches& stretches,
                                                   const MixScratch& m) noexcept
    {
        const int numStretches = stretches.count;
        const auto put = [](float* slots, const float* even, const float* odd, int count) noexcept
        {
            float* const mirror = slots + LoopEngine::kRingSize;
            int k = 0;
            for (; k + simd::kWidth <= count; k += simd::kWidth)
            {
                const simd::Float4 x = simd::load(even + k) + simd::load(odd + k);
                store(slots + k, x);
                store(mirror + k, x);
            }
            for (; k < count; ++k)
                slots[k] = mirror[k] = even[k] + odd[k];
        };
        for (int g = 0; g < numStretches; ++g)
        {
            const auto& s = stretches.at[(size_t) g];
            int done = 0;
            while (done < s.count)
            {
                const int slot = (int) ((s.from + done) & kRingMask);
                const int len = std::min(s.count - done, LoopEngine::kRingSize - slot);
                const int o = s.offset + done;
                put(ring.left.data() + slot, m.left0.data() + o, m.left1.data() + o, len);
                put(ring.right.data() + slot, m.right0.data() + o, m.right1.data() + o, len);
                done += len;
            }
        }
    }

    // Mixes `total` ring samples into the ring: each ring sample is the sum over the bands of gain x (main
    // + phase x twin), even and odd bands in two partial sums per channel (the same sums in the same order
    // as one sample at a time). Band by band, over stretches of consecutive source indices that no band's
    // wrap splits. By law (`table` given), the per-ring-sample phase, frame fraction, steady level and chunk
    // fraction are in `m` (cleared past `total`, see clearLawTail); otherwise the phase and, per ring
    // sample, the output sample of the run whose gains it takes.
    void mixBands(LoopEngine::Voice::Ring& ring, const BandList& list, const Stretches& stretches, int total,
                  const TableGains* table, const RingRun* run, bool stereoGains, MixScratch& m) noexcept
    {
        const bool byLaw = table != nullptr;
        const bool wideVectors = simd::wideVectors();
        // The law mix runs its last segment on in whole vectors past `total` (lanes nothing keeps), so
        // that no band pays for a tail one sample at a time.
        const int vectorWidth = SW_WIDE_VECTORS && wideVectors ? kSplatSamples : simd::kWidth;
        const int padded = byLaw ? (total + vectorWidth - 1) / vectorWidth * vectorWidth : total;
        std::fill_n(m.left0.begin(), padded, 0.0f);
        std::fill_n(m.left1.begin(), padded, 0.0f);
        std::fill_n(m.right0.begin(), padded, 0.0f);
        std::fill_n(m.right1.begin(), padded, 0.0f);
        const BandMix x{list, stretches, total, padded, table, run, stereoGains, wideVectors, m};
        if (byLaw && list.commonLength >= LoopEngine::kRingSize)
            mixCommonLengthByLaw(x);
        else
            mixEachBand(x);
        putIntoRing(ring, stretches, m);
    }

    // Mixes the run's spans into the ring (see mixBands), with the gains of the output sample that asked
    // for each ring sample: by law when the run keeps table gains and `table` is given, else per band from
    // the run's rows.
    void mixRun(LoopEngine::Voice::Ring& ring, const BandList& list, const RingRun& run, int samples, bool stereoGains,
                const TableGains* table, MixScratch& m) noexcept
    {
        const int total = run.filled;
        if (total <= 0)
            return;
        const bool byLaw = run.tableGains && table != nullptr;
        Stretches stretches;
        for (int p = 0; p < samples; ++p)
        {
            const FillSpan& s = run.spans[(size_t) p];
            if (s.count <= 0)
                continue;
            const auto at = (size_t) s.offset;
            fillSpan(m.phase.data() + at, s.count, run.phase[(size_t) p]);
            if (!byLaw)
                fillSpan(m.sample.data() + at, s.count, p);
            else
            {
                fillSpan(m.frameFraction.data() + at, s.count, run.frameFraction[(size_t) p]);
                fillSpan(m.steady.data() + at, s.count, run.steady[(size_t) p]);
                fillSpan(m.chunkFraction.data() + at, s.count, run.chunkFraction[(size_t) p]);
            }
            stretches.add(s.from, s.count, s.offset);
        }
        if (byLaw)
            clearLawTail(m, total);
        mixBands(ring, list, stretches, total, byLaw ? table : nullptr, &run, stereoGains, m);
    }

    // Points the ring at version v of a position in method samples when the version changed, the ring is
    // new, or its position left the range a 64-bit index holds exactly.
    void aimRing(LoopEngine::Voice::Ring& ring, double position, int version) noexcept
    {
        const bool lost = !(ring.readPosition >= 0.0 && ring.readPosition < LoopEngine::kMaxRingPosition);
        if (ring.valid && ring.version == version && !lost)
            return;
        ring.readPosition = position / std::ldexp(1.0, version);
        ring.version = version;
        ring.next = (int64_t) std::floor(ring.readPosition) - LoopEngine::kRingLead;
        ring.valid = true;
    }

    // Wraps a position into [0, length) by floor arithmetic; a value that is not finite restarts at 0.
    double wrapPosition(double p, double length) noexcept
    {
        if (p >= 0.0 && p < length) // the common case; a NaN fails it
            return p;
        if (!std::isfinite(p))
            return 0.0;
        const double w = p - length * std::floor(p / length);
        return w >= 0.0 && w < length ? w : 0.0;
    }

    double frac(double x) noexcept
    {
        return x - std::floor(x);
    }

    const MethodLoops* methodOf(const LoopSet* sound, int method) noexcept
    {
        if (sound == nullptr || method < 0 || method >= made::kNumMethods)
            return nullptr;
        const auto& m = sound->methods[(size_t) method];
        if (!m.available || m.layers.empty() || m.length < 1 || !std::isfinite(m.sampleRate) || m.sampleRate <= 0.0)
            return nullptr;
        return &m;
    }

    // Linear interpolation of a frames x bands table between two frames.
    float tableAt(const std::vector<float>& table, int bands, int f0, int f1, float t, int b) noexcept
    {
        const float a = table[(size_t) (f0 * bands + b)];
        const float c = table[(size_t) (f1 * bands + b)];
        return a + (c - a) * t;
    }

    // Equal-power pan of n samples by their positions P in -1..1: the angle (P + 1) pi / 4 gives channel 0
    // cos x sqrt 2 and channel 1 sin x sqrt 2; P = 0 is exactly unity.
    simd::Float4 panGains(simd::Float4 u, simd::Float4 pan) noexcept
    {
        const simd::Float4 gain = simd::sinQuarterTurn(u) * simd::splat((float) kSqrt2);
        return simd::select(pan == simd::splat(0.0f), simd::splat(1.0f), gain);
    }

    // What the cutoff pass reads.
    struct CutoffLanes
    {
        const float *cutoffBase, *filterVelocity, *transpose, *keyTrack, *envAmount, *filterLevel, *cutoffOffset,
            *analog;
        float velocity, noteOffset, cutoffDetune, bStart, bEnd;
    };

    // The output passes over whole vectors, in the same two copies as the band mix, with its vector type.
    namespace narrow
    {
#include "engine/VoicePassKernel.h"
    } // namespace narrow
#if SW_WIDE_VECTORS
    #pragma GCC push_options
    #pragma GCC target("avx2")
    namespace wide
    {
    #include "engine/VoicePassKernel.h"
    } // namespace wide
    #pragma GCC pop_options
#endif

    // x = 2^x over n values (log2 Hz to Hz).
    void exp2InPlace(float* x, int n) noexcept
    {
        int j = 0;
#if SW_WIDE_VECTORS
        if (simd::wideVectors())
            j = wide::exp2Vectors(x, n);
#endif
        for (; j + simd::kWidth <= n; j += simd::kWidth)
            store(x + j, simd::exp2(simd::load(x + j)));
        if (j < n)
            storePartial(x + j, simd::exp2(loadPartial(x + j, n - j)), n - j);
    }

    void applyPan(float* out0, float* out1, const float* pan, int n) noexcept
    {
        const auto both = [](simd::Float4 p, simd::Float4& g0, simd::Float4& g1) noexcept
        {
            const simd::Float4 u = (p + simd::splat(1.0f)) * simd::splat(0.5f); // 0..1 across the field
            g0 = panGains(simd::splat(1.0f) - u, p);
            g1 = panGains(u, p);
        };
        int j = 0;
#if SW_WIDE_VECTORS
        if (simd::wideVectors())
            j = wide::panVectors(out0, out1, pan, n);
#endif
        j += narrow::panVectors(out0 + j, out1 + j, pan + j, n - j);
        simd::Float4 g0, g1;
        if (j < n)
        {
            const int rest = n - j;
            both(loadPartial(pan + j, rest), g0, g1);
            storePartial(out0 + j, loadPartial(out0 + j, rest) * g0, rest);
            storePartial(out1 + j, loadPartial(out1 + j, rest) * g1, rest);
        }
    }

    // A voice that cannot play its chunk ends: nothing rendered.
    bool endsSilent(LoopEngine::VoiceOutput& out) noexcept
    {
        out.finished = true;
        return false;
    }

    // The stages of one voice's chunk, in the order renderVoiceFront calls them.
#include "engine/voice/VoiceChunk.h"
#include "engine/voice/VoiceSetupStages.h"
#include "engine/voice/VoiceEnvelopeStages.h"
#include "engine/voice/VoiceLaneStages.h"
#include "engine/voice/VoiceMotion.h"
#include "engine/voice/VoiceLawRuns.h"
#include "engine/voice/VoiceSampleRuns.h"
#include "engine/voice/VoiceChunkEnd.h"
} // namespace

bool LoopEngine::renderVoiceFront(unsigned long index) noexcept
{
    if (index >= (unsigned long) kMaxVoices)
        return false;
    Voice& v = voiceSlots[index];
    VoiceOutput& out = outputs[index];
    out.filterWaits = out.panUsed = out.lead = false;
    VoiceScratch& w = scratch[index];
    const int n = context.n;
    out.count = 0;
    out.finished = false;
    if (n < 1)
        return false;

    const LoopSet* sound = context.sound;
    const MethodLoops* methodLoops = methodOf(sound, v.method);
    if (methodLoops == nullptr)
        return endsSilent(out);

    // The control stages (voice/VoiceControls.cpp).
    VoiceControls controls;
    voiceModulation(index, n, controls);
    voiceTargetValues(v, controls);
    voiceControlLanes(v, w, n, controls);

    // The stages of the sound (voice/*.h), inline here beside the vector kernels they call.
    ChunkWork work;
    work.mix.acrossBands = acrossBands;
    VoiceChunk c{.engine = *this,
                 .v = v,
                 .out = out,
                 .w = w,
                 .work = work,
                 .sound = *sound,
                 .m = *methodLoops,
                 .onset = sound->onset,
                 .index = (int) index,
                 .n = n,
                 .modulated = controls.modulated,
                 .filterPath = controls.filterPath,
                 .previous = controls.previous,
                 .current = controls.current,
                 .lane = controls.lane,
                 .cutoffOffset = controls.cutoffOffset,
                 .speedLane = controls.speedLane,
                 .transposeLane = controls.transposeLane};
    if (!voicePitch(c))
        return endsSilent(out);
    voiceShape(c);
    if (!voiceVersion(c))
        return endsSilent(out);
    voiceMovementSetup(c);

    voiceStartDelay(c);
    voiceEnvelopes(c);
    c.first = std::min(c.j0, c.count);
    voiceLevelPanSpeed(c);
    voiceAdvance(c);
    voiceCutoff(c);

    voicePositions(c);
    const bool lawRuns = c.positionsFirst && c.moving && wholeRuns;
    if (lawRuns)
        voiceLawRuns(c);
    voiceSampleRuns(c, lawRuns);

    voiceKeepState(c);
    voiceOutputs(c, voiceShowBands(c));
    return true;
}

void LoopEngine::filterVoice(unsigned long index, int from) noexcept
{
    auto& L = outputs[index].lanes;
    const int count = outputs[index].count;
    if (from < count)
        voiceFilters[index].process(L[outFiltered0].data() + from, L[outFiltered1].data() + from,
                                    L[outCutoff].data() + from, L[outResonance].data() + from, count - from,
                                    (WickVoiceFilter::Type) context.filterType, settings.filterSlope24);
}

void LoopEngine::renderVoiceTail(unsigned long index) noexcept
{
    Voice& v = voiceSlots[index];
    VoiceOutput& out = outputs[index];
    auto& L = out.lanes;
    const auto& s = settings;
    const int count = out.count;
    if (out.filterWaits)
    {
        out.filterWaits = false;
        if (out.lead)
        {
            liveFilter.cutoffHz.store(L[outCutoff][(size_t) count - 1], std::memory_order_relaxed);
            liveFilter.resonance.store(WickVoiceFilter::clampResonance(L[outResonance][(size_t) count - 1]),
                                       std::memory_order_relaxed);
            liveFilter.fresh.store(true, std::memory_order_relaxed);
        }
        const float target = s.filterOn ? 1.0f : 0.0f;
        float mix = v.filterMix;
        int j = 0;
        if (std::memcmp(&mix, &target, sizeof mix) == 0 && filterMixStep >= 0.0f)
        {
            // A settled mix (the very bits of its target) stays where it is: the chunk over whole vectors.
            float* const final0 = L[outFinal0].data();
            float* const final1 = L[outFinal1].data();
            const float* const amplitude = L[outAmplitude].data();
            const float* const dry0 = L[outDry0].data();
            const float* const dry1 = L[outDry1].data();
            const float* const filtered0 = L[outFiltered0].data();
            const float* const filtered1 = L[outFiltered1].data();
#if SW_WIDE_VECTORS
            if (simd::wideVectors())
                j = wide::filterMixVectors(final0, final1, amplitude, dry0, dry1, filtered0, filtered1, mix, j, count);
#endif
            j = narrow::filterMixVectors(final0, final1, amplitude, dry0, dry1, filtered0, filtered1, mix, j, count);
        }
        for (; j < count; ++j)
        {
            mix = mix < target ? std::min(mix + filterMixStep, target) : std::max(mix - filterMixStep, target);
            const float d0 = L[outDry0][(size_t) j], d1 = L[outDry1][(size_t) j];
            L[outFinal0][(size_t) j] = L[outAmplitude][(size_t) j] * (d0 + mix * (L[outFiltered0][(size_t) j] - d0));
            L[outFinal1][(size_t) j] = L[outAmplitude][(size_t) j] * (d1 + mix * (L[outFiltered1][(size_t) j] - d1));
        }
        v.filterMix = mix;
    }

    if (out.panUsed)
        applyPan(L[outFinal0].data(), L[outFinal1].data(), L[outPan].data(), count);
}

void LoopEngine::renderVoice(unsigned long index) noexcept
{
    if (!renderVoiceFront(index))
        return;
    if (outputs[index].filterWaits)
        filterVoice(index, 0);
    renderVoiceTail(index);
}

void LoopEngine::renderVoiceGroup(const uint64_t* ids, int count) noexcept
{
    count = std::clamp(count, 0, kMaxVoicesPerTask);
    std::array<unsigned long, kMaxVoicesPerTask> rendered{}, waiting{};
    int numRendered = 0, numWaiting = 0;
    for (int k = 0; k < count; ++k)
    {
        const auto v = (unsigned long) ids[k];
        if (!renderVoiceFront(v))
            continue;
        rendered[(size_t) numRendered++] = v;
        if (outputs[v].filterWaits)
            waiting[(size_t) numWaiting++] = v;
    }
    // The waiting filters together over the samples they all have, each alone over the rest: four at a
    // time when four wait, else the first two as a pair.
    std::array<int, kMaxVoicesPerTask> from{};
    const auto type = (WickVoiceFilter::Type) context.filterType;
    const int together = numWaiting == 4 ? 4 : numWaiting >= 2 ? 2 : 0;
    if (together > 0)
    {
        int common = kMaxChunk;
        std::array<WickVoiceFilter*, 4> filters{};
        std::array<float*, 8> ch{};
        std::array<const float*, 4> cutoff{}, resonance{};
        for (int k = 0; k < together; ++k)
        {
            const unsigned long v = waiting[(size_t) k];
            auto& L = outputs[v].lanes;
            common = std::min(common, outputs[v].count);
            filters[(size_t) k] = &voiceFilters[v];
            ch[(size_t) (2 * k)] = L[outFiltered0].data();
            ch[(size_t) (2 * k + 1)] = L[outFiltered1].data();
            cutoff[(size_t) k] = L[outCutoff].data();
            resonance[(size_t) k] = L[outResonance].data();
        }
        if (together == 4)
            WickVoiceFilter::processQuad(filters.data(), ch.data(), cutoff.data(), resonance.data(), common, type,
                                         settings.filterSlope24);
        else
            WickVoiceFilter::processPair(*filters[0], *filters[1], ch.data(), cutoff.data(), resonance.data(), common,
                                         type, settings.filterSlope24);
        for (int k = 0; k < together; ++k)
            from[(size_t) k] = common;
    }
    for (int k = 0; k < numWaiting; ++k)
        filterVoice(waiting[(size_t) k], from[(size_t) k]);
    for (int k = 0; k < numRendered; ++k)
        renderVoiceTail(rendered[(size_t) k]);
}
} // namespace sw
