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
    void prefetchBand(const Band& band, int64_t i, int64_t t, int64_t count) noexcept
    {
        const int64_t mainEnd = std::min<int64_t>(count, band.length - i);
        if (band.twinLeft != nullptr && t == i && band.twinLength == band.length)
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
        const int64_t twinEnd = band.twinLeft != nullptr ? std::min<int64_t>(count, band.twinLength - t) : 0;
        for (int64_t x = 0; x < twinEnd; x += kFloatsPerLine)
        {
            __builtin_prefetch(band.twinLeft + t + x);
            __builtin_prefetch(band.twinRight + t + x);
        }
    }

    // At a chunk's start: asks for what the chunk's first run of the ring will likely mix, so that it
    // arrives during the run's control work (the previous chunk's requests are long gone by then).
    void prefetchFirstRun(const BandList& list, const LoopEngine::Voice::Ring& ring, double ringStep, int samples,
                          int halfWidth) noexcept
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
            prefetchBand(band, i, t, (int64_t) reach);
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
        [[maybe_unused]] const bool wideVectors = simd::wideVectors();
        // The law mix runs its last segment on in whole vectors past `total` (lanes nothing keeps), so
        // that no band pays for a tail one sample at a time.
        const int vectorWidth = SW_WIDE_VECTORS && wideVectors ? kSplatSamples : simd::kWidth;
        const int padded = byLaw ? (total + vectorWidth - 1) / vectorWidth * vectorWidth : total;
        std::fill_n(m.left0.begin(), padded, 0.0f);
        std::fill_n(m.left1.begin(), padded, 0.0f);
        std::fill_n(m.right0.begin(), padded, 0.0f);
        std::fill_n(m.right1.begin(), padded, 0.0f);
        const int numStretches = stretches.count;

        if (byLaw && list.commonLength >= LoopEngine::kRingSize)
        {
            // By law over bands of one length (the usual sound): every band's wraps split the stretches at
            // the same places, so the segments are worked out once and the run is mixed in one call. A
            // stretch holds at most one ring's worth, so a band's wrap splits it at most once.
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
                             (int) std::min<int64_t>(total, length - end)};
#if SW_WIDE_VECTORS
            if (wideVectors)
                wide::mixBandsByLaw(run);
            else
#endif
                narrow::mixBandsByLaw(run);
        }
        else
        {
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
                                   m.phase.data() + o, band.left + i, band.right + i, band.twinLeft + t,
                                   band.twinRight + t, len);
                    else
                        mixStretch(accLeft + o, accRight + o, m.gainLeft.data() + o, m.gainRight.data() + o,
                                   band.left + i, band.right + i, len);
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

        // Into the ring in the order asked for, so a slot asked for twice keeps the later sample: stretch by
        // stretch (a stretch is consecutive spans in order, and holds no slot twice as the run's mix holds at
        // most one ring's worth). A stretch's slots run on to the ring's end and, at most once, on from its
        // start.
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
    {
        out.finished = true;
        return false;
    }
    const MethodLoops& m = *methodLoops;
    const auto& s = settings;
    const double sr = sampleRate;

    // The control stages (voice/VoiceControls.cpp); what follows reads their results from locals.
    VoiceControls controls;
    voiceModulation(index, n, controls);
    voiceTargetValues(v, controls);
    voiceControlLanes(v, w, n, controls);
    const bool modulated = controls.modulated, filterPath = controls.filterPath;
    const Voice::Modulated previous = controls.previous, current = controls.current;
    const std::array<const float*, kNumLanes> lane = controls.lane;
    const float* const cutoffOffset = controls.cutoffOffset;
    const float* const speedLane = controls.speedLane;
    const float* const transposeLane = controls.transposeLane;

    // Root note and step.
    const int hint = std::clamp((int) s.nameRootNote, -1, 127);
    const bool rootKnown = std::isfinite(m.rootHz) && m.rootHz > 0.0;
    const int root = autoroot::rootNote(s.rootAuto, (int) s.rootNote, hint, autoroot::isPitched(*sound), m.rootHz);
    double snapFactor = 1.0;
    if (s.snap && rootKnown)
    {
        const int k = (int) std::round(69.0 + 12.0 * std::log2(m.rootHz / 440.0));
        if (hint < 0 || ((k % 12) + 12) % 12 == hint % 12)
            snapFactor = std::exp2((k - 69) / 12.0) * 440.0 / m.rootHz;
    }
    const double rateRatio = m.sampleRate / sr;
    const auto stepFor = [&](const Voice::Modulated& x)
    { return std::exp2((v.note - root + x.coarse + x.fine / 100.0 + x.bendSemis) / 12.0) * snapFactor * rateRatio; };
    const double previousStep = stepFor(previous), currentStep = stepFor(current);
    const double peak = std::max(previousStep, currentStep);
    if (!std::isfinite(peak) || !(peak > 0.0))
    {
        out.finished = true;
        return false;
    }

    // Moving or static, and the onset.
    const bool frameTimeOk = std::isfinite(m.frameSeconds) && m.frameSeconds > 0.0;
    const int frames = m.numFrames;
    const int tableBands = frames > 0 ? (int) (m.envelope.size() / (size_t) frames) : 0;
    const bool moving = m.banded && frames > 0 && tableBands >= 1 && frameTimeOk &&
                        m.envelope.size() == (size_t) frames * (size_t) tableBands;
    const bool stereoTable =
        moving && m.envelopeLeft.size() == m.envelope.size() && m.envelopeRight.size() == m.envelope.size();
    const std::vector<float>& tableLeft = stereoTable ? m.envelopeLeft : m.envelope;
    const std::vector<float>& tableRight = stereoTable ? m.envelopeRight : m.envelope;

    const auto& onset = sound->onset;
    const int onsetFrames = onset.numFrames;
    const bool onsetTimeOk = std::isfinite(onset.frameSeconds) && onset.frameSeconds > 0.0;
    const bool onsetPlays = onset.available && onsetFrames > 0 && !onset.layers.empty() && onset.length >= 1 &&
                            onsetTimeOk && v.onsetFramePosition < onsetFrames;
    const int shapeBands = onsetFrames > 0 ? (int) (onset.shape.size() / (size_t) onsetFrames) : 0;
    const bool shapeOk = shapeBands >= 1 && onset.shape.size() == (size_t) onsetFrames * (size_t) shapeBands;
    const int gainBands = onsetFrames > 0 ? (int) (onset.gains.size() / (size_t) onsetFrames) : 0;
    const bool gainsOk = gainBands >= 1 && onset.gains.size() == (size_t) onsetFrames * (size_t) gainBands;
    const bool followsPitch = moving && sound->pitched && m.pitchCents.size() == (size_t) frames;
    const bool onsetCents = onsetPlays && sound->pitched && onset.cents.size() == (size_t) onsetFrames;

    // Headroom for the version choice.
    double headroomStep = peak;
    if (followsPitch && std::isfinite(m.wobbleCents))
        headroomStep *= std::exp2(std::min(std::abs((double) m.wobbleCents), kMaxWobbleCents) / 1200.0);
    if (onsetCents && std::isfinite(onset.maxCents))
    {
        const float ratio = current.onset / std::max({current.onset, current.steady, kMinLevel});
        const double cents = std::min((double) ratio * onset.maxCents, kMaxWobbleCents);
        headroomStep *= std::exp2(std::max(cents, 0.0) / 1200.0);
    }
    const float analogPeak = std::max(previous.analog, current.analog);
    const float analogNow = modulated ? analogPeak : std::max(lane[laneAnalog][0], lane[laneAnalog][n - 1]);
    if (analogNow > 0.0f)
        headroomStep *= AnalogDrift::headroom(analogNow);

    const VersionChoice choice = chooseVersion(headroomStep, (int) m.layers[0].buffers.size());
    if (m.layers[0].buffers.empty())
    {
        out.finished = true;
        return false;
    }
    const int version = choice.version;
    const int row = choice.row;
    const sinc::Bank& bank = sinc::Bank::get();
    const int halfWidth = bank.row(row).halfWidth;
    const double nyquist = m.sampleRate / 2.0;
    const double limit =
        std::min(kBandLimitFactor * nyquist / std::max(headroomStep, kMinStep), nyquist / std::ldexp(1.0, version));

    // Playing bands.
    BandList loopBands, onsetBands;
    const bool twins = m.phaseLayers.size() == m.layers.size();
    if (moving)
    {
        const int count = std::min({(int) m.layers.size(), kMaxBands, tableBands});
        for (int b = 0; b < count; ++b)
            if (b >= (int) m.bandLowHz.size() || m.bandLowHz[(size_t) b] < limit)
                addBand(loopBands, m.layers[(size_t) b], twins ? &m.phaseLayers[(size_t) b] : nullptr, version, b);
    }
    else
        addBand(loopBands, m.layers[0], twins ? &m.phaseLayers[0] : nullptr, version, 0);
    if (onsetPlays)
    {
        const int count = std::min((int) onset.layers.size(), kMaxBands);
        for (int b = 0; b < count; ++b)
            if (b >= (int) onset.bandLowHz.size() || onset.bandLowHz[(size_t) b] < limit)
                addBand(onsetBands, onset.layers[(size_t) b], nullptr, version, b);
    }

    aimRing(v.mainRing, v.loopPosition, version);
    if (onsetPlays)
        aimRing(v.onsetRing, v.onsetPosition, version);
    {
        const double ringStep = headroomStep / std::ldexp(1.0, version);
        const int firstRun = std::min(n, moving ? kLawRunSamples : kRunSamples);
        prefetchFirstRun(loopBands, v.mainRing, ringStep, firstRun, halfWidth);
        if (onsetPlays)
            prefetchFirstRun(onsetBands, v.onsetRing, ringStep, std::min(n, kRunSamples), halfWidth);
    }

    // Fluctuations of the bands (per chunk) and of the movement speed (per sample).
    const float fluctNow = modulated ? current.fluctuations : lane[laneFluctuations][n - 1];
    std::array<fluct::BandGain, kMaxBands> fluctCurrent{};
    const int fluctBands = std::min(std::max((int) onset.layers.size(), (int) m.layers.size()), kMaxBands);
    const bool fluctuating = moving && fluctNow > 0.0f;
    if (fluctuating)
    {
        fluct::advanceBands(v.bandLevelCurves, v.bandBalanceCurves, fluctBands, n, v.curveRandom, sr, fluctNow,
                            fluctCurrent);
        if (v.fluctuationFirstChunk)
            for (int b = 0; b < fluctBands; ++b)
            {
                v.previousGainsLeft[(size_t) b] = fluctCurrent[(size_t) b].left;
                v.previousGainsRight[(size_t) b] = fluctCurrent[(size_t) b].right;
            }
        v.fluctuationFirstChunk = false;
    }
    else
        v.fluctuationFirstChunk = true;
    bool speedFluctuates = false;
    for (int j = 0; j < n && !speedFluctuates; ++j)
        speedFluctuates = lane[laneFluctuations][j] > 0.0f;
    if (speedFluctuates)
        v.speedCurve.fill(w.speedCurve.data(), n, v.curveRandom, sr);

    const bool drifting = analogNow > 0.0f;
    const AnalogDrift::Span drift = drifting ? v.drift.advance(n, sr) : AnalogDrift::Span{};

    // Movement sync for this voice.
    const bool synced = clock.active && moving;
    double voiceQuarters = clock.syncQuarters;
    if (synced)
    {
        if (v.syncLengthIndex < 0 || v.snapToClock || context.beatStarts)
            v.syncLengthIndex = std::clamp(current.syncIndex, 0, (int) movesync::kLengths.size() - 1);
        const auto& len = movesync::kLengths[(size_t) v.syncLengthIndex];
        const double bar = std::isfinite(s.barQuarters) && s.barQuarters > 0.0 ? s.barQuarters : kDefaultBarQuarters;
        voiceQuarters = len.bars ? len.length * bar : len.length;
    }
    const double voiceCycles = synced ? clock.quartersPerSample / voiceQuarters : 0.0;

    // Per-sample work.
    const double versionScale = 1.0 / std::ldexp(1.0, version);
    const double loopLength = (double) m.length;
    const double onsetLength = (double) std::max(onset.length, 1);
    const double framesD = (double) frames;
    const float velocity = clampOrLow(v.noteVelocity, 0.0f, 1.0f);
    const float methodGain = std::isfinite(m.gain) ? m.gain : 0.0f;
    const float taper = (float) std::max(onset.taperFrames, 1);
    const float* const cutoffBase = cutoffLane.data();
    auto& L = out.lanes;
    std::array<float, kMaxBands> fluctLeft{}, fluctRight{};
    for (int b = 0; b < fluctBands; ++b)
    {
        fluctLeft[(size_t) b] = fluctCurrent[(size_t) b].left;
        fluctRight[(size_t) b] = fluctCurrent[(size_t) b].right;
    }
    // Gains are worked out for bands 0 up to the last playing one.
    const int gainBands0 = loopBands.count > 0 ? loopBands.bands[(size_t) loopBands.count - 1].index + 1 : 0;
    const float stepDelta = (float) (currentStep - previousStep);
    const double framesPerSample = moving ? 1.0 / (m.frameSeconds * sr) : 0.0; // frames per sample at speed 1
    const float inverseN = 1.0f / (float) n;
    bool panUsed = false;
    bool finished = false;
    int count = n;

    // The rings' fills and reads wait for a run of output samples (see mixRun); the dry outputs follow
    // when the run is mixed.
    RingRun mainRun, onsetRun;
    MixScratch mix;
    std::array<int, kLawRunSamples> pendingSample;
    std::array<float, kLawRunSamples> pendingSteady;
    int pending = 0;
    // The gains of a run by law between frames f0 and f1.
    const auto lawTable = [&](int f0, int f1) noexcept
    {
        TableGains table;
        table.left0 = tableLeft.data() + (size_t) f0 * (size_t) tableBands;
        table.left1 = tableLeft.data() + (size_t) f1 * (size_t) tableBands;
        table.right0 = tableRight.data() + (size_t) f0 * (size_t) tableBands;
        table.right1 = tableRight.data() + (size_t) f1 * (size_t) tableBands;
        table.previousLeft = v.previousGainsLeft.data();
        table.previousRight = v.previousGainsRight.data();
        table.currentLeft = fluctLeft.data();
        table.currentRight = fluctRight.data();
        table.fluctuatingBands = fluctuating ? fluctBands : 0;
        return table;
    };
    const auto flush = [&]() noexcept
    {
        if (pending == 0)
            return;
        TableGains table;
        if (mainRun.tableGains)
            table = lawTable(mainRun.frame0, mainRun.frame1);
        mixRun(v.mainRing, loopBands, mainRun, pending, true, mainRun.tableGains ? &table : nullptr, mix);
        if (onsetRun.readCount > 0)
            mixRun(v.onsetRing, onsetBands, onsetRun, pending, false, nullptr, mix);
        // The run's reads, each ring in one pass (silence where the onset does not read).
        bank.readRing(row, mainRun.readPosition.data(), nullptr, pending, v.mainRing.left.data(),
                      v.mainRing.right.data(), LoopEngine::kRingSize, mix.loopRead.data());
        const bool onsetReads = onsetRun.readCount > 0;
        if (onsetReads)
            bank.readRing(row, onsetRun.readPosition.data(), onsetRun.reads.data(), pending, v.onsetRing.left.data(),
                          v.onsetRing.right.data(), LoopEngine::kRingSize, mix.onsetRead.data());
        for (int q = 0; q < pending; ++q)
        {
            const auto jq = (size_t) pendingSample[(size_t) q];
            sinc::StereoSample loop = mix.loopRead[(size_t) q];
            if (!moving)
            {
                loop.left *= pendingSteady[(size_t) q];
                loop.right *= pendingSteady[(size_t) q];
            }
            sinc::StereoSample onsetSample;
            if (onsetReads)
                onsetSample = mix.onsetRead[(size_t) q];
            const float dry0 = loop.left * methodGain + onsetSample.left;
            const float dry1 = loop.right * methodGain + onsetSample.right;
            if (filterPath)
            {
                L[outDry0][jq] = dry0;
                L[outDry1][jq] = dry1;
            }
            else
            {
                L[outFinal0][jq] = dry0 * L[outAmplitude][jq];
                L[outFinal1][jq] = dry1 * L[outAmplitude][jq];
            }
        }
        mainRun.clear();
        onsetRun.clear();
        pending = 0;
    };

    // Samples before the voice starts (its start delay): silence, while a postponed release counts on.
    int j0 = 0;
    for (; j0 < n && v.startCountdown >= 1; ++j0)
    {
        if (v.releaseCountdown > 0 && --v.releaseCountdown == 0)
        {
            v.ampEnvelope.noteOff();
            v.filterEnvelope.noteOff();
        }
        L[outDry0][(size_t) j0] = L[outDry1][(size_t) j0] = 0.0f;
        L[outAmplitude][(size_t) j0] = 0.0f;
        L[outFinal0][(size_t) j0] = L[outFinal1][(size_t) j0] = 0.0f;
        L[outPan][(size_t) j0] = 0.0f;
        L[outCutoff][(size_t) j0] = cutoffBase[j0]; // log2 Hz until the chunk's end
        L[outResonance][(size_t) j0] = lane[laneResonance][j0];
        --v.startCountdown;
        if (v.fading)
        {
            finished = true;
            count = j0 + 1;
            break;
        }
    }

    // The sounding samples' control values, each a pass over the chunk: the fade, the envelopes (which
    // also find where the voice ends), then level, pan, speed factor, pitch drift and cutoff four samples
    // at a time. The movement loop below keeps only what carries from sample to sample.
    alignas(16) std::array<float, kMaxChunk> ampLevel, filterLevel, fadeLevel, speedFactor, driftCents;
    alignas(16) std::array<double, kMaxChunk> advanceLane;
    int ageBefore = v.age; // the voice's age before its first sounding sample
    bool unfaded = false;  // no fade, fadeLevel not written
    if (!finished)
    {
        // The envelopes run up to and including the sample that ends the voice.
        int limit = n;
        float fade = v.fadeLevel;
        if (v.fading)
        {
            for (int j = j0; j < n; ++j)
            {
                fade -= fadeStep;
                fadeLevel[(size_t) j] = fade;
                // Half a step of slack: the summed steps may leave a rounding crumb above 0.
                if (fade <= 0.5f * fadeStep)
                {
                    limit = j + 1;
                    finished = true;
                    break;
                }
            }
            v.fadeLevel = fade;
        }
        else if (fade == 1.0f)
            unfaded = true; // the level pass leaves out the factor 1
        else
            std::fill(fadeLevel.begin() + j0, fadeLevel.begin() + n, fade);

        int j = j0;
        while (j < limit)
        {
            if (v.releaseCountdown == 1)
            {
                v.releaseCountdown = 0;
                v.ampEnvelope.noteOff();
                v.filterEnvelope.noteOff();
            }
            // A postponed release starts at the sample where its countdown reaches 0.
            const int end = v.releaseCountdown > 1 ? std::min(limit, j + v.releaseCountdown - 1) : limit;
            const int made = v.ampEnvelope.fill(ampLevel.data() + j, end - j);
            const int filtered = v.filterEnvelope.fill(filterLevel.data() + j, made);
            std::fill(filterLevel.begin() + j + filtered, filterLevel.begin() + j + made, 0.0f); // idle stays 0
            if (v.releaseCountdown > 1)
                v.releaseCountdown -= made;
            j += made;
            if (made < end - (j - made))
            {
                finished = true; // the amplitude envelope went idle
                break;
            }
        }
        const int ran = j - j0;
        ageBefore = v.age;
        v.age += ran;
        if (finished)
            count = j - 1; // the sample that ended the voice gives no output
        if (v.fading && ran > 0)
            v.fadeLevel = fadeLevel[(size_t) j - 1];
        if (ran > 0)
        {
            float slew = v.ampSlew;
            // A chunk whose levels all hold the settled slew's very bits (the sustain) is left as it is.
            bool settled = slew == slew; // a NaN never settles
            if (settled)
            {
                const simd::Int4 held = (simd::Int4) simd::splat(slew);
                simd::Int4 differs = simd::splat4i(0);
                int k = j0;
                for (; k + simd::kWidth <= j; k += simd::kWidth)
                    differs |= (simd::Int4) simd::load(ampLevel.data() + k) ^ held;
                for (; k < j; ++k)
                    settled = settled && std::memcmp(&ampLevel[(size_t) k], &slew, sizeof slew) == 0;
                settled = settled && (differs[0] | differs[1] | differs[2] | differs[3]) == 0;
            }
            for (int k = settled ? j : j0; k < j; ++k)
            {
                const float raw = ampLevel[(size_t) k];
                if (raw != slew) // a settled level stays as it is
                    slew += std::clamp(raw - slew, -slewLimit, slewLimit);
                ampLevel[(size_t) k] = slew;
            }
            v.ampSlew = v.ampValue = slew;
            v.filterValue = filterLevel[(size_t) j - 1];
        }
    }

    // Level, pan, the movement speed factor, the pitch drift's step factor and the cutoff.
    const int first = std::min(j0, count);
    {
        using simd::Float4;
        using simd::load;
#if SW_WIDE_VECTORS
        const bool wide = simd::wideVectors();
#endif
        // Each pass runs over eight-float vectors where it may, then four-float ones, then the last few
        // samples one at a time; lane by lane the same sums.
        const float startGain = v.startGain;
        const float* const volume = lane[laneVolume];
        float* const amplitude = L[outAmplitude].data();
        const float* const fade = unfaded ? nullptr : fadeLevel.data(); // x 1 changes no product
        int j = first;
#if SW_WIDE_VECTORS
        if (wide)
            j = wide::levelVectors(amplitude, volume, ampLevel.data(), fade, startGain, j, count);
#endif
        j = narrow::levelVectors(amplitude, volume, ampLevel.data(), fade, startGain, j, count);
        if (unfaded)
            for (; j < count; ++j)
                amplitude[j] = volume[j] * ampLevel[(size_t) j] * startGain;
        for (; j < count; ++j)
            amplitude[j] = volume[j] * ampLevel[(size_t) j] * fadeLevel[(size_t) j] * startGain;

        const float* const panLane = lane[lanePan];
        const float* const spreadLane = lane[laneSpread];
        float* const panOut = L[outPan].data();
        const float position = v.spreadPosition;
        j = first;
#if SW_WIDE_VECTORS
        if (wide)
            j = wide::panLaneVectors(panOut, panLane, spreadLane, position, j, count, panUsed);
#endif
        j = narrow::panLaneVectors(panOut, panLane, spreadLane, position, j, count, panUsed);
        for (; j < count; ++j)
        {
            float pan = panLane[j];
            const float spread = spreadLane[j];
            if (spread > 0.0f)
                pan = std::clamp(pan + position * spread, -1.0f, 1.0f);
            panOut[j] = pan;
            panUsed = panUsed || pan != 0.0f;
        }

        const float* const fluctLane = lane[laneFluctuations];
        j = first;
        if (speedFluctuates)
        {
#if SW_WIDE_VECTORS
            if (wide)
                j = wide::speedFactorVectors(speedFactor.data(), fluctLane, w.speedCurve.data(), j, count);
#endif
            j = narrow::speedFactorVectors(speedFactor.data(), fluctLane, w.speedCurve.data(), j, count);
            for (; j < count; ++j)
            {
                const float fl = fluctLane[j];
                speedFactor[(size_t) j] = fl > 0.0f ? fluct::speedFactor(fl, w.speedCurve[(size_t) j]) : 1.0f;
            }
        }
        else
            std::fill(speedFactor.begin() + first, speedFactor.begin() + count, 1.0f);

        // The drift's pitch in cents (0 without ANALOG), and whether every one lies within the range
        // exp2Near0 takes from its series.
        const float* const analogLane = lane[laneAnalog];
        bool far = false;
        {
            const float detune = AnalogDrift::kDetuneCents * v.pitchDetune;
            j = first;
#if SW_WIDE_VECTORS
            if (wide)
                j = wide::driftCentsVectors(driftCents.data(), analogLane, detune, drift.aStart, drift.aEnd, n, j,
                                                count, far);
#endif
            j = narrow::driftCentsVectors(driftCents.data(), analogLane, detune, drift.aStart, drift.aEnd, n, j,
                                              count, far);
            for (; j < count; ++j)
            {
                const float analog = analogLane[j];
                const float cents = analog > 0.0f ? AnalogDrift::pitchCents(analog, v.pitchDetune, drift.a(j, n)) : 0.0f;
                driftCents[(size_t) j] = cents;
                far = far || !(std::abs(cents) <= kCentsNear0);
            }
        }

        // The position advance of each sample, its step times the drift's factor; a sample that follows a
        // pitch track or the onset's cents works its own out below.
        {
            using simd::Double2;
            const auto d2 = [](double x) { return Double2{x, x}; };
            const bool steady = previousStep == currentStep;
            j = first;
            if (!far)
            {
                // exp2Near0's series for every sample, 1 exactly for no cents.
#if SW_WIDE_VECTORS
                if (wide)
                    j = wide::advanceVectors(advanceLane.data(), driftCents.data(), steady, peak, previousStep,
                                                 stepDelta, inverseN, j, count);
#endif
                j = narrow::advanceVectors(advanceLane.data(), driftCents.data(), steady, peak, previousStep,
                                               stepDelta, inverseN, j, count);
            }
            for (; j + 2 <= count; j += 2)
            {
                const float fa = (float) (j + 1) * inverseN, fb = (float) (j + 2) * inverseN;
                const Double2 step = steady ? d2(peak)
                                            : d2(previousStep) + Double2{(double) (stepDelta * fa), (double) (stepDelta * fb)};
                const Double2 cents = {(double) driftCents[(size_t) j], (double) driftCents[(size_t) j + 1]};
                const Double2 correction = (Double2) ((simd::Long2) simd::exp2Near0(cents / d2(1200.0)) & (cents != d2(0.0))) +
                                           (Double2) ((simd::Long2) d2(1.0) & (cents == d2(0.0)));
                Double2 advance = step * correction;
                advance = (Double2) ((simd::Long2) advance & ((advance - advance) == d2(0.0))); // not finite: 0
                advanceLane[(size_t) j] = advance[0];
                advanceLane[(size_t) j + 1] = advance[1];
            }
            for (; j < count; ++j)
            {
                const float f = (float) (j + 1) * inverseN;
                const double step = steady ? peak : previousStep + stepDelta * f;
                const double cents = driftCents[(size_t) j];
                const double advance = step * (cents != 0.0 ? simd::exp2Near0(cents / 1200.0) : 1.0);
                advanceLane[(size_t) j] = std::isfinite(advance) ? advance : 0.0;
            }
        }

        if (filterPath)
        {
            float* const cutoffOut = L[outCutoff].data();
            const float* const envAmount = lane[laneEnvAmount];
            const float* const filterVelocity = lane[laneFilterVelocity];
            const float* const keyTrack = lane[laneKeyTrack];
            const CutoffLanes in{cutoffBase,   filterVelocity,       transposeLane, keyTrack,
                                 envAmount,    filterLevel.data(),   cutoffOffset,  analogLane,
                                 velocity,     (float) (v.note - 60), v.cutoffDetune, drift.bStart,
                                 drift.bEnd};
            j = first;
#if SW_WIDE_VECTORS
            if (wide)
                j = wide::cutoffVectors(cutoffOut, in, n, j, count);
#endif
            j = narrow::cutoffVectors(cutoffOut, in, n, j, count);
            for (; j < count; ++j)
            {
                float octaves = 4.0f * filterVelocity[j] * velocity +
                                (float) (v.note - 60 + transposeLane[j]) * keyTrack[j] / 12.0f +
                                envAmount[j] * 10.0f * filterLevel[(size_t) j] + cutoffOffset[j];
                const float analog = analogLane[j];
                if (analog > 0.0f)
                    octaves += AnalogDrift::cutoffOctaves(analog, v.cutoffDetune, drift.b(j, n));
                cutoffOut[j] = cutoffBase[j] + octaves; // log2 Hz until the chunk's end
            }
            std::copy(lane[laneResonance] + first, lane[laneResonance] + count, L[outResonance].begin() + first);
        }
    }

    // The movement of one sample outside the onset: the frame position, free or locked to the clock, and
    // the movement time, on a copy the loops keep in registers.
    struct Motion
    {
        double frame, time, syncOffset;
        int cycles;
        bool snap;
    };
    Motion motion{v.framePosition, v.movementTime, v.syncOffset, v.movementCycles, v.snapToClock};
    // A frame position that left 0..frames: wrapped back, the wraps counted (a value that is not finite
    // restarts at 0).
    const auto wrapFrame = [framesD](double pos, int& cycles) noexcept
    {
        if (!std::isfinite(pos))
            pos = 0.0;
        if (pos < 0.0)
            pos += framesD * std::ceil(-pos / framesD);
        if (pos >= framesD)
        {
            const double wraps = std::floor(pos / framesD);
            // Saturates: a runaway frame rate from bad file data must not overflow the count.
            cycles = (int) std::min((double) cycles + wraps, kMaxCycles);
            pos -= framesD * wraps;
            if (!(pos >= 0.0 && pos < framesD))
                pos = 0.0;
        }
        return pos;
    };
    const auto move = [&](Motion& mo, int j, double speed, float me) noexcept
    {
        if (moving)
        {
            double pos = mo.frame;
            if (synced)
            {
                const double phase = clock.beatSplit ? frac(clock.positionLane[(size_t) j] / voiceQuarters)
                                                     : clock.phaseLane[(size_t) j];
                if (mo.snap)
                {
                    pos = phase * framesD;
                    mo.snap = false;
                }
                else
                {
                    const double rate = framesD * voiceCycles;
                    if (lane[laneFluctuations][j] > 0.0f)
                        mo.syncOffset = wrapPosition(mo.syncOffset + (me - 1.0) * rate, framesD);
                    double e = phase * framesD + mo.syncOffset - pos;
                    e -= framesD * std::round(e / framesD);
                    pos += rate * me + laneCoefficient * e;
                }
            }
            else
                pos += speed * framesPerSample * me;
            if (!(pos >= 0.0 && pos < framesD)) // the common case needs no wrap; a NaN fails it
                pos = wrapFrame(pos, mo.cycles);
            mo.frame = pos;
        }
        mo.time += speed * me;
    };

    // Without the onset nothing the runs do feeds back into the positions: they go first, in a loop of
    // their own, and the runs read each sample's ring position and frame from there.
    const bool positionsFirst = !onsetPlays;
    alignas(16) std::array<double, kMaxChunk> readAt, frameAt;
    double readEnd = v.mainRing.readPosition;
    // A sample's advance along a pitch track (with the drift's cents).
    const auto pitchAdvance = [&](int j, double frame) noexcept
    {
        const int f0 = frameIndex(frame, frames);
        const int f1 = f0 + 1 < frames ? f0 + 1 : 0;
        const float ft = (float) (frame - f0);
        const float a = m.pitchCents[(size_t) f0], b = m.pitchCents[(size_t) f1];
        double cents = 0.0;
        cents += a + (b - a) * ft;
        cents += driftCents[(size_t) j];
        const float f = (float) (j + 1) * inverseN;
        const double step = previousStep == currentStep ? peak : previousStep + stepDelta * f;
        const double advance = step * (cents != 0.0 ? simd::exp2Near0(cents / 1200.0) : 1.0);
        return std::isfinite(advance) ? advance : 0.0;
    };
    // The positions of a free-running moving voice: the loop, ring and frame positions and the movement
    // time, each its own sum, as move() and the general loop below take them.
    const auto freePositions = [&](auto withPitch) noexcept
    {
        double loopPosition = v.loopPosition, read = v.mainRing.readPosition;
        double frame = motion.frame, time = motion.time;
        int cycles = motion.cycles;
        for (int j = first; j < count; ++j)
        {
            readAt[(size_t) j] = read;
            frameAt[(size_t) j] = frame;
            double advance;
            if constexpr (decltype(withPitch)::value)
                advance = pitchAdvance(j, frame);
            else
                advance = advanceLane[(size_t) j];
            loopPosition = wrapPosition(loopPosition + advance, loopLength);
            read += advance * versionScale;
            const double speed = speedLane[j];
            const float me = speedFactor[(size_t) j];
            double pos = frame + speed * framesPerSample * me;
            if (!(pos >= 0.0 && pos < framesD))
                pos = wrapFrame(pos, cycles);
            frame = pos;
            time += speed * me;
        }
        v.loopPosition = loopPosition;
        readEnd = read;
        motion.frame = frame;
        motion.time = time;
        motion.cycles = cycles;
    };
    if (positionsFirst && moving && !synced)
    {
        if (followsPitch)
            freePositions(std::true_type{});
        else
            freePositions(std::false_type{});
    }
    else if (positionsFirst)
    {
        double loopPosition = v.loopPosition, read = v.mainRing.readPosition;
        for (int j = first; j < count; ++j)
        {
            readAt[(size_t) j] = read;
            frameAt[(size_t) j] = motion.frame;
            const double advance = followsPitch ? pitchAdvance(j, motion.frame) : advanceLane[(size_t) j];
            loopPosition = wrapPosition(loopPosition + advance, loopLength);
            read += advance * versionScale;
            move(motion, j, speedLane[j], speedFactor[(size_t) j]);
        }
        v.loopPosition = loopPosition;
        readEnd = read;
    }

    // Without the onset a moving method's runs all take their gains by law, and every sample's ring
    // position and frame are known before them: each run is cut and its per-ring-sample values written in
    // one pass, straight into the mix's working memory. The same runs, spans and reads as the loop below.
    const bool lawRuns = positionsFirst && moving && wholeRuns;
    if (lawRuns)
    {
        Voice::Ring& ring = v.mainRing;
        const float* const phaseLane = lane[lanePhase];
        const float* const steadyLane = lane[laneSteady];
        int j = first;
        while (j < count)
        {
            const int runStart = j;
            const int end = std::min(count, j + kLawRunSamples);
            const int f0 = frameIndex(frameAt[(size_t) j], frames);
            const int f1 = f0 + 1 < frames ? f0 + 1 : 0;
            // A frame in [f0, f0 + 1) has f0 for its index; any other is looked up.
            const double frameFrom = (double) f0, frameTo = (double) (f0 + 1);
            const int64_t firstTap = floorIndex(readAt[(size_t) j]) - halfWidth + 1;
            int64_t next = ring.next;
            int filled = 0;
            // The stretches' starts; a new one where a span does not go on from the last (only after a
            // skip). The first, still empty, is replaced by the first span's own start if that differs.
            Stretches stretches;
            int lastStretch = 0;
            stretches.at[0] = Stretches::Span{next, 0, 0};
            for (; j < end; ++j)
            {
                const double read = readAt[(size_t) j];
                const double frame = frameAt[(size_t) j];
                const int64_t at = floorIndex(read);
                const int64_t last = at + halfWidth;
                int64_t from = fillSkip ? std::max(next, at - halfWidth + 1) : next;
                from = std::max(from, last - kRingSize + 1);
                const int samples = (int) std::max<int64_t>(last - from + 1, 0);
                // A run ends where a fill would overwrite a tap of its first read, its mix would pass one
                // ring's worth, or the frame pair changes (never at its first sample, whose taps span less
                // than a ring).
                if ((last - firstTap >= kRingSize) | (filled + samples > kRingSize))
                    break;
                if (!(frame >= frameFrom && frame < frameTo)) [[unlikely]]
                    if (frameIndex(frame, frames) != f0)
                        break;
                const float ph = phaseLane[j], ft = (float) (frame - frameFrom), st = steadyLane[j];
                const float f = (float) (j + 1) * inverseN;
                splatLanes(mix.phase.data() + filled, ph);
                splatLanes(mix.frameFraction.data() + filled, ft);
                splatLanes(mix.steady.data() + filled, st);
                splatLanes(mix.chunkFraction.data() + filled, f);
                if (samples > kSplatSamples) [[unlikely]]
                {
                    const int rest = samples - kSplatSamples;
                    std::fill_n(mix.phase.data() + filled + kSplatSamples, rest, ph);
                    std::fill_n(mix.frameFraction.data() + filled + kSplatSamples, rest, ft);
                    std::fill_n(mix.steady.data() + filled + kSplatSamples, rest, st);
                    std::fill_n(mix.chunkFraction.data() + filled + kSplatSamples, rest, f);
                }
                // A span that fills anything starts at or after `next`, and a stretch ends at `next`.
                if (samples > 0 && from != next) [[unlikely]]
                {
                    if (filled > stretches.at[(size_t) lastStretch].offset)
                        ++lastStretch;
                    stretches.at[(size_t) lastStretch] = Stretches::Span{from, 0, filled};
                }
                filled += samples;
                next = std::max(next, last + 1);
            }
            for (int g = 0; g < lastStretch; ++g)
                stretches.at[(size_t) g].count = stretches.at[(size_t) g + 1].offset - stretches.at[(size_t) g].offset;
            stretches.at[(size_t) lastStretch].count = filled - stretches.at[(size_t) lastStretch].offset;
            stretches.count = lastStretch + 1;
            ring.next = next;
            if (filled > 0)
            {
                clearLawTail(mix, filled);
                const TableGains table = lawTable(f0, f1);
                mixBands(ring, loopBands, stretches, filled, &table, nullptr, true, mix);
            }
            const int reads = j - runStart;
            bank.readRing(row, readAt.data() + runStart, nullptr, reads, ring.left.data(), ring.right.data(),
                          kRingSize, mix.loopRead.data());
            // The dry output as the flush gives it: a moving method's read, no onset (+ 0.0f all the same,
            // as it turns a -0 into +0).
            const sinc::StereoSample* const loop = mix.loopRead.data();
            if (filterPath)
            {
                float* const dry0 = L[outDry0].data() + runStart;
                float* const dry1 = L[outDry1].data() + runStart;
                for (int q = 0; q < reads; ++q)
                {
                    dry0[q] = loop[q].left * methodGain + 0.0f;
                    dry1[q] = loop[q].right * methodGain + 0.0f;
                }
            }
            else
            {
                float* const final0 = L[outFinal0].data() + runStart;
                float* const final1 = L[outFinal1].data() + runStart;
                const float* const amplitude = L[outAmplitude].data() + runStart;
                for (int q = 0; q < reads; ++q)
                {
                    final0[q] = (loop[q].left * methodGain + 0.0f) * amplitude[q];
                    final1[q] = (loop[q].right * methodGain + 0.0f) * amplitude[q];
                }
            }
        }
    }

    // The runs of ring fills and reads, sample by sample (with the onset, its positions and the movement
    // too).
    for (int j = lawRuns ? count : first; j < count; ++j)
    {
        if (positionsFirst)
            v.mainRing.readPosition = readAt[(size_t) j];
        // The main ring's fill and read for this sample, as fitsRun and planRead work them out, with the
        // position's floor and the span taken once for both (a flush changes neither).
        const int64_t mainAt = floorIndex(v.mainRing.readPosition);
        FillSpan mainSpan;
        {
            const int64_t last = mainAt + halfWidth;
            int64_t from = fillSkip ? std::max(v.mainRing.next, mainAt - halfWidth + 1) : v.mainRing.next;
            from = std::max(from, last - kRingSize + 1);
            mainSpan.from = from;
            mainSpan.count = from <= last ? (int) (last - from + 1) : 0;
        }
        const bool mainFits = mainRun.readCount == 0 || (mainAt + halfWidth - mainRun.firstTap < kRingSize &&
                                                         mainRun.filled + mainSpan.count <= kRingSize);
        if (pending > 0 && (pending == (mainRun.tableGains ? kLawRunSamples : kRunSamples) || !mainFits ||
                            (onsetPlays && !fitsRun(v.onsetRing, onsetRun, halfWidth, fillSkip))))
            flush();

        const float f = (float) (j + 1) * inverseN;
        const float me = speedFactor[(size_t) j];
        const float st = lane[laneSteady][j];

        // Onset hand-over weight.
        const double q = v.onsetFramePosition;
        const bool inOnset = onsetPlays && q < onsetFrames;
        float handOver = 1.0f, onsetLevel = 0.0f;
        int of0 = 0, of1 = 0;
        float ot = 0.0f;
        if (inOnset)
        {
            const float u = (float) ((q - (onsetFrames - taper)) / taper);
            handOver = u <= 0.0f ? 0.0f : (u >= 1.0f ? 1.0f : (float) (0.5 - 0.5 * std::cos(kPi * u)));
            of0 = frameIndex(q, onsetFrames);
            of1 = std::min(of0 + 1, onsetFrames - 1);
            ot = (float) (q - of0);
            onsetLevel = lane[laneOnset][j] * (1.0f - handOver);
        }

        // Band gains of a moving method at this sample's frame. Between two frames and past the onset the
        // run keeps only this sample's factors and its mix works the gains out band by band; otherwise
        // they are kept per sample, indexed by band number. A run holds one kind and one frame pair.
        int f0 = 0, f1 = 0;
        float ft = 0.0f;
        if (moving)
        {
            const double frame = positionsFirst ? frameAt[(size_t) j] : motion.frame;
            f0 = frameIndex(frame, frames);
            f1 = f0 + 1 < frames ? f0 + 1 : 0;
            ft = (float) (frame - f0);
        }
        const bool byLaw = moving && !inOnset;
        if (pending > 0 && (mainRun.tableGains != byLaw || (byLaw && mainRun.frame0 != f0)))
            flush();
        const int pend = pending++;
        if (pend == 0)
        {
            mainRun.tableGains = byLaw;
            mainRun.frame0 = f0;
            mainRun.frame1 = f1;
        }
        // Only a run without table gains writes these rows, and it is never longer than kRunSamples.
        const auto gainRow = (size_t) std::min(pend, kRunSamples - 1);
        float* const gainLeft = mainRun.gainLeft[gainRow].data();
        float* const gainRight = mainRun.gainRight[gainRow].data();
        if (!moving)
            gainLeft[0] = gainRight[0] = 1.0f;
        if (byLaw)
        {
            mainRun.frameFraction[(size_t) pend] = ft;
            mainRun.steady[(size_t) pend] = st;
            mainRun.chunkFraction[(size_t) pend] = f;
        }
        else if (moving)
        {
            const float* a = tableLeft.data() + (size_t) f0 * (size_t) tableBands;
            const float* b = tableLeft.data() + (size_t) f1 * (size_t) tableBands;
            for (int k = 0; k < gainBands0; ++k)
                gainLeft[(size_t) k] = (a[k] + (b[k] - a[k]) * ft) * st;
            if (stereoTable)
            {
                const float* ar = tableRight.data() + (size_t) f0 * (size_t) tableBands;
                const float* br = tableRight.data() + (size_t) f1 * (size_t) tableBands;
                for (int k = 0; k < gainBands0; ++k)
                    gainRight[(size_t) k] = (ar[k] + (br[k] - ar[k]) * ft) * st;
            }
            else
                std::copy_n(gainLeft, gainBands0, gainRight);
            if (inOnset)
            {
                // gain_b = s w env_b + o (1 - w) shape_b for the bands the onset shapes.
                const int shaped = std::min(gainBands0, (int) onset.layers.size());
                for (int k = 0; k < shaped; ++k)
                {
                    const float shape =
                        shapeOk && k < shapeBands ? tableAt(onset.shape, shapeBands, of0, of1, ot, k) : 0.0f;
                    gainLeft[(size_t) k] = handOver * gainLeft[(size_t) k] + onsetLevel * shape;
                    gainRight[(size_t) k] = handOver * gainRight[(size_t) k] + onsetLevel * shape;
                }
            }
            if (fluctuating)
            {
                const int fb = std::min(gainBands0, fluctBands);
                for (int k = 0; k < fb; ++k)
                {
                    const float pl = v.previousGainsLeft[(size_t) k], pr = v.previousGainsRight[(size_t) k];
                    gainLeft[(size_t) k] *= pl + (fluctLeft[(size_t) k] - pl) * f;
                    gainRight[(size_t) k] *= pr + (fluctRight[(size_t) k] - pr) * f;
                }
            }
        }

        pendingSample[(size_t) pend] = j;
        pendingSteady[(size_t) pend] = st;
        mainRun.phase[(size_t) pend] = lane[lanePhase][j];
        mainSpan.offset = mainRun.filled;
        mainRun.filled += mainSpan.count;
        mainRun.spans[(size_t) pend] = mainSpan;
        v.mainRing.next = std::max(v.mainRing.next, mainAt + halfWidth + 1);
        if (mainRun.readCount++ == 0)
            mainRun.firstTap = mainAt - halfWidth + 1;
        mainRun.readPosition[(size_t) pend] = v.mainRing.readPosition;
        mainRun.reads[(size_t) pend] = true;

        // The onset layers.
        if (inOnset && onsetBands.count > 0)
        {
            for (int i = 0; i < onsetBands.count; ++i)
            {
                const int b = onsetBands.bands[(size_t) i].index;
                const float gain = gainsOk && b < gainBands ? tableAt(onset.gains, gainBands, of0, of1, ot, b) : 0.0f;
                onsetRun.gainLeft[(size_t) pend][(size_t) b] = onsetLevel * gain;
            }
            onsetRun.phase[(size_t) pend] = 0.0f;
            planRead(v.onsetRing, onsetRun, pend, halfWidth, fillSkip);
        }
        else if (onsetPlays)
            planNothing(onsetRun, pend); // (without the onset its run stays empty and is never mixed)

        // Positions: the step with its pitch corrections.
        if (positionsFirst)
            continue;
        double advance = advanceLane[(size_t) j];
        if (followsPitch || (inOnset && onsetCents))
        {
            double cents = 0.0;
            if (followsPitch)
            {
                const float a = m.pitchCents[(size_t) f0], b = m.pitchCents[(size_t) f1];
                cents += a + (b - a) * ft;
            }
            if (inOnset && onsetCents)
            {
                const float a = onset.cents[(size_t) of0], b = onset.cents[(size_t) of1];
                const float o = lane[laneOnset][j];
                const float onsetRatio = o / std::max({o, st, kMinLevel});
                cents += onsetRatio * (a + (b - a) * ot);
            }
            cents += driftCents[(size_t) j]; // 0 without ANALOG, which leaves the sum as it is
            const double correction = cents != 0.0 ? simd::exp2Near0(cents / 1200.0) : 1.0;
            const double step = previousStep == currentStep ? peak : previousStep + stepDelta * f;
            advance = step * correction;
            if (!std::isfinite(advance))
                advance = 0.0;
        }
        v.loopPosition = wrapPosition(v.loopPosition + advance, loopLength);
        v.mainRing.readPosition += advance * versionScale;
        if (onsetPlays)
        {
            v.onsetPosition = wrapPosition(v.onsetPosition + advance, onsetLength);
            v.onsetRing.readPosition += advance * versionScale;
        }
        const double speed = speedLane[j];
        if (inOnset)
        {
            const double onsetSpeed = synced ? framesD * m.frameSeconds * sr * voiceCycles : speed;
            v.onsetFramePosition += onsetSpeed / (onset.frameSeconds * sr) * me;
            if (!std::isfinite(v.onsetFramePosition))
                v.onsetFramePosition = onsetFrames;
            v.onsetStepAge = ageBefore + (j - first + 1);
        }
        else
            move(motion, j, speed, me);
    }
    flush();
    if (positionsFirst)
        v.mainRing.readPosition = readEnd;
    v.framePosition = motion.frame;
    v.movementTime = motion.time;
    v.syncOffset = motion.syncOffset;
    v.movementCycles = motion.cycles;
    v.snapToClock = motion.snap;

    if (fluctuating)
        for (int b = 0; b < fluctBands; ++b)
        {
            v.previousGainsLeft[(size_t) b] = fluctCurrent[(size_t) b].left;
            v.previousGainsRight[(size_t) b] = fluctCurrent[(size_t) b].right;
        }

    const bool lead = context.lead == (int) index;
    if (lead && moving && count > 0 && v.startCountdown == 0)
    {
        const int f0 = frameIndex(v.framePosition, frames);
        const int f1 = f0 + 1 < frames ? f0 + 1 : 0;
        const float ft = (float) (v.framePosition - f0);
        const int bands = std::min(tableBands, kMaxBands);
        const float norm = fluctuating ? fluct::powerNormaliser(fluct::amount(fluctNow)) : 1.0f;
        for (int b = 0; b < bands; ++b)
        {
            float gl = tableAt(tableLeft, tableBands, f0, f1, ft, b);
            float gr = stereoTable ? tableAt(tableRight, tableBands, f0, f1, ft, b) : gl;
            if (fluctuating && b < fluctBands && norm > 0.0f)
            {
                gl *= fluctCurrent[(size_t) b].left / norm;
                gr *= fluctCurrent[(size_t) b].right / norm;
            }
            liveBands.left[(size_t) b].store(gl, std::memory_order_relaxed);
            liveBands.right[(size_t) b].store(gr, std::memory_order_relaxed);
        }
        liveBands.count.store(bands, std::memory_order_relaxed);
        liveBands.fresh.store(true, std::memory_order_relaxed);
    }

    v.firstChunk = false;
    out.count = count;
    out.finished = finished;
    out.panUsed = panUsed;
    out.lead = lead;
    out.filterWaits = filterPath && count > 0;
    if (out.filterWaits)
    {
        exp2InPlace(L[outCutoff].data(), count);
        std::copy_n(L[outDry0].begin(), count, L[outFiltered0].begin());
        std::copy_n(L[outDry1].begin(), count, L[outFiltered1].begin());
    }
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

void LoopEngine::renderVoicePair(unsigned long a, unsigned long b) noexcept
{
    const bool renderedA = renderVoiceFront(a), renderedB = renderVoiceFront(b);
    const bool waitsA = renderedA && outputs[a].filterWaits, waitsB = renderedB && outputs[b].filterWaits;
    int from = 0;
    if (waitsA && waitsB)
    {
        // Together over the samples both have, the longer one alone over the rest.
        auto& A = outputs[a].lanes;
        auto& B = outputs[b].lanes;
        from = std::min(outputs[a].count, outputs[b].count);
        float* const ch[4] = {A[outFiltered0].data(), A[outFiltered1].data(), B[outFiltered0].data(),
                              B[outFiltered1].data()};
        const float* const cutoff[2] = {A[outCutoff].data(), B[outCutoff].data()};
        const float* const resonance[2] = {A[outResonance].data(), B[outResonance].data()};
        WickVoiceFilter::processPair(voiceFilters[a], voiceFilters[b], ch, cutoff, resonance, from,
                                     (WickVoiceFilter::Type) context.filterType, settings.filterSlope24);
    }
    if (waitsA)
        filterVoice(a, from);
    if (waitsB)
        filterVoice(b, from);
    if (renderedA)
        renderVoiceTail(a);
    if (renderedB)
        renderVoiceTail(b);
}
} // namespace sw
