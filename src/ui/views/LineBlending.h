#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Antialiased polylines blended straight into an image, for the views that draw thousands of short
// segments per frame.
namespace sw::linedraw
{
// Tiles of kTileSize x kTileSize pixels, one byte each (non-zero: open), row-major over the image.
inline constexpr int kTileShift = 3;
inline constexpr int kTileSize = 1 << kTileShift;

// How many tiles cover `pixels` pixels along one side.
inline constexpr int tilesAcross(int pixels) noexcept
{
    return (pixels + kTileSize - 1) >> kTileShift;
}

// How an antialiased line is blended: its colour (premultiplied), its width across its minor axis,
// optionally a skyline (one y per column) that hides every pixel at or below it, and optionally a tile
// mask outside whose open tiles nothing is touched. With the mask, a per-pixel limit may also be given
// (column by column, `limitHeight` bytes a column): a pixel is touched only where `rank` lies below its
// limit. The masks leave the line's geometry as it is, so the pixels they let through come out exactly
// as without them.
struct Pen
{
    juce::PixelARGB colour;
    float width = 1.0f;
    const float* horizon = nullptr;
    int columns = 0;
    const juce::uint8* tiles = nullptr;
    int tileColumns = 0;
    const juce::uint8* limits = nullptr;
    int limitHeight = 0;
    int rank = 0;
};

// Whether any open tile lies in the pixel box [x0, x1] x [y0, y1] (clamped to the mask).
inline bool anyTileOpen(const juce::uint8* tiles, int tileColumns, int tileRows, int x0, int y0, int x1,
                        int y1) noexcept
{
    const int tx0 = std::max(x0, 0) >> kTileShift, ty0 = std::max(y0, 0) >> kTileShift;
    const int tx1 = std::min(x1 >> kTileShift, tileColumns - 1), ty1 = std::min(y1 >> kTileShift, tileRows - 1);
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx)
            if (tiles[ty * tileColumns + tx] != 0)
                return true;
    return false;
}

namespace detail
{
    // std::floor for a float known to lie well inside int's range, without the library call (baseline
    // x86-64 has no rounding instruction, so std::floor is a call). Exact: the truncation and its
    // conversion back are exact in that range.
    inline int floorInRange(float v) noexcept
    {
        const int t = (int) v;
        return float(t) > v ? t - 1 : t;
    }

    // (int) jlimit(lo, hi, std::floor(v)) for integral lo < hi. NaN gives lo: a NaN minor bound comes only
    // from a NaN ridge position, which plots nothing whichever end it is clamped to.
    inline int floorClamped(float v, float lo, float hi) noexcept
    {
        if (!(v > lo))
            return (int) lo;
        if (!(v < hi))
            return (int) hi;
        return floorInRange(v);
    }

    // (int) jlimit(lo, hi, std::round(v)) for integral lo < hi and finite v: halves go away from zero, as
    // with std::round. v minus its truncation is exact, so the comparisons with one half are too.
    inline int roundClamped(float v, float lo, float hi) noexcept
    {
        if (!(v > lo))
            return (int) lo;
        if (!(v < hi))
            return (int) hi;
        const int t = (int) v;
        const float fraction = v - float(t);
        return fraction >= 0.5f ? t + 1 : (fraction <= -0.5f ? t - 1 : t);
    }

#if defined(__SSE2__)
    // Up to four consecutive pixels of one step's minor span at once. Each lane does, in the same order,
    // the float steps of the pixel-by-pixel loop and then the integer steps of PixelARGB::blend(colour, alpha): channel
    // by channel, colour * alpha >> 8, the pixel's channels times 256 minus that alpha >> 8, summed and saturated at
    // 255. A lane past the span, or with no coverage, gets alpha zero, which leaves its pixel exactly as it was.
    struct FourPixels
    {
        __m128i colour16; // the pen's four channels twice, as 16-bit lanes
        __m128 halfPixel = _mm_set1_ps(0.5f);
        __m128i laneOffsets = _mm_set_epi32(3, 2, 1, 0);

        explicit FourPixels(juce::PixelARGB colour) noexcept
            : colour16(_mm_unpacklo_epi8(_mm_set1_epi32((int) colour.getNativeARGB()), _mm_setzero_si128()))
        {
        }

        // The alphas of pixels iy .. iy + 3 (zero past `last`), as 16-bit lanes 0-3.
        __m128i alphas(int iy, int last, __m128 lo, __m128 hi, __m128 weight256) const noexcept
        {
            const __m128i index = _mm_add_epi32(_mm_set1_epi32(iy), laneOffsets);
            const __m128 centre = _mm_cvtepi32_ps(index);
            // std::min(centre + 0.5, hi) and std::max(centre - 0.5, lo), operands in their order
            const __m128 top = _mm_min_ps(hi, _mm_add_ps(centre, halfPixel));
            const __m128 bottom = _mm_max_ps(lo, _mm_sub_ps(centre, halfPixel));
            const __m128 coverage256 = _mm_mul_ps(_mm_sub_ps(top, bottom), weight256);
            const __m128i inSpan = _mm_cmplt_epi32(index, _mm_set1_epi32(last + 1));
            const __m128i keep = _mm_and_si128(inSpan, _mm_castps_si128(_mm_cmpgt_ps(coverage256, _mm_setzero_ps())));
            const __m128i alpha = _mm_and_si128(_mm_cvttps_epi32(coverage256), keep);
            return _mm_min_epi16(_mm_packs_epi32(alpha, _mm_setzero_si128()), _mm_set1_epi16(255));
        }

        // Four pixels (16 bytes, in memory order) blended at four alphas (16-bit lanes 0-3).
        __m128i blend(__m128i pixels, __m128i alpha16) const noexcept
        {
            const __m128i zero = _mm_setzero_si128();
            const __m128i pairs = _mm_unpacklo_epi16(alpha16, alpha16);
            const __m128i alphaLo = _mm_unpacklo_epi32(pairs, pairs), alphaHi = _mm_unpackhi_epi32(pairs, pairs);
            const __m128i srcLo = _mm_srli_epi16(_mm_mullo_epi16(colour16, alphaLo), 8);
            const __m128i srcHi = _mm_srli_epi16(_mm_mullo_epi16(colour16, alphaHi), 8);
            const __m128i k256 = _mm_set1_epi16(256);
            const __m128i keepLo = _mm_sub_epi16(k256, _mm_shufflehi_epi16(_mm_shufflelo_epi16(srcLo, 0xFF), 0xFF));
            const __m128i keepHi = _mm_sub_epi16(k256, _mm_shufflehi_epi16(_mm_shufflelo_epi16(srcHi, 0xFF), 0xFF));
            const __m128i dstLo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pixels, zero), keepLo), 8);
            const __m128i dstHi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pixels, zero), keepHi), 8);
            return _mm_packus_epi16(_mm_add_epi16(srcLo, dstLo), _mm_add_epi16(srcHi, dstHi));
        }

        // One step's span [first, last] (inside the image), `p` at its first pixel, `stride` bytes apart;
        // `shown(iy, lanes)` masks the lanes a skyline or tile mask hides. Only the span's own pixels are
        // read and written: along a row as one block, across rows pixel by pixel.
        template <typename Shown>
        void span(juce::uint8* p, std::ptrdiff_t stride, bool contiguous, int first, int last, float lo, float hi,
                  float weight256, const Shown& shown) const noexcept
        {
            const __m128 lo4 = _mm_set1_ps(lo), hi4 = _mm_set1_ps(hi), w4 = _mm_set1_ps(weight256);
            for (int iy = first; iy <= last; iy += 4, p += 4 * stride)
            {
                const int lanes = std::min(last - iy + 1, 4);
                const __m128i alpha16 = _mm_and_si128(alphas(iy, last, lo4, hi4, w4), shown(iy, lanes));
                if (contiguous)
                {
                    auto* q = reinterpret_cast<__m128i*>(p);
                    if (lanes == 4)
                        _mm_storeu_si128(q, blend(_mm_loadu_si128(q), alpha16));
                    else if (lanes == 2)
                        _mm_storel_epi64(q, blend(_mm_loadl_epi64(q), alpha16));
                    else
                    {
                        juce::uint32 pixels[4] = {};
                        std::memcpy(pixels, p, size_t(lanes) * 4);
                        const __m128i out = blend(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)), alpha16);
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), out);
                        std::memcpy(p, pixels, size_t(lanes) * 4);
                    }
                    continue;
                }
                alignas(16) juce::uint32 pixels[4] = {};
                for (int k = 0; k < lanes; ++k)
                    std::memcpy(pixels + k, p + k * stride, 4);
                _mm_store_si128(reinterpret_cast<__m128i*>(pixels),
                                blend(_mm_load_si128(reinterpret_cast<const __m128i*>(pixels)), alpha16));
                for (int k = 0; k < lanes; ++k)
                    std::memcpy(p + k * stride, pixels + k, 4);
            }
        }

        // 32-bit lane masks (all ones: shown) as the 16-bit alpha lanes 0-3 they gate.
        static __m128i alphaMask(__m128i lanes32) noexcept { return _mm_packs_epi32(lanes32, _mm_setzero_si128()); }
    };
#endif

    // One line, its end points already swapped so that x runs along the major axis (rows when Steep) and
    // x0 <= x1. Each major step's minor span is clipped to the image, the skyline's columns and, along a
    // constant column, to the skyline there; the weights and spans come from the unclipped ends, so the
    // pixels written are those of a per-pixel test, value for value.
    template <bool Steep, bool Horizon, bool Tiles>
    void blendMajorSteps(juce::Image::BitmapData& bd, float x0, float y0, float x1, float y1, const Pen& pen) noexcept
    {
        const int majorSize = Steep ? bd.height : bd.width;
        const int minorSize = Steep ? bd.width : bd.height;
        const float dx = x1 - x0;
        const float gradient = dx > 1.0e-6f ? (y1 - y0) / dx : 0.0f;
        const float limit = float(majorSize) + 1.0f;
        const float minorLimit = float(minorSize) + 1.0f;
        const int start = roundClamped(x0, -1.0f, limit);
        const int end = roundClamped(x1, -1.0f, limit);
        const float half = 0.5f * std::max(pen.width, 1.0f);
        int majorLast = majorSize - 1, minorLast = minorSize - 1;
        if constexpr (Horizon)
        {
            // Columns past the skyline's end are hidden.
            if constexpr (Steep)
                minorLast = std::min(minorLast, pen.columns - 1);
            else
                majorLast = std::min(majorLast, pen.columns - 1);
        }
        const int from = std::max(start, 0), to = std::min(end, majorLast);
        if (from > to || minorLast < 0)
            return;

        const juce::PixelARGB colour = pen.colour;
        const int lineStride = bd.lineStride, pixelStride = bd.pixelStride;
        const int majorStride = Steep ? lineStride : pixelStride, minorStride = Steep ? pixelStride : lineStride;
        juce::uint8* const data = bd.data;
#if defined(__SSE2__)
        const FourPixels four(colour);
#endif
        for (int x = from; x <= to; ++x)
        {
            float weight = 1.0f;
            if (x == start)
            {
                if (start == end)
                    weight = std::max(x1 - x0, 0.0f);
                else
                {
                    const float u = x0 + 0.5f;
                    weight = 1.0f - (u - float(floorInRange(u)));
                }
            }
            else if (x == end)
            {
                const float u = x1 + 0.5f;
                weight = u - float(floorInRange(u));
            }
            const float weight256 = weight * 256.0f;
            const float y = y0 + gradient * (float(x) - x0);
            const float lo = y - half, hi = y + half;
            const int first = std::max(floorClamped(lo + 0.5f, -2.0f, minorLimit), 0);
            const int last = std::min(floorClamped(hi + 0.5f, -2.0f, minorLimit), minorLast);
            if (first > last)
                continue;

            float skyline = 0.0f;
            if constexpr (Horizon && !Steep)
                skyline = pen.horizon[x];
            const juce::uint8* tileLine = nullptr;
            // The limits along this step's span: pixel iy's is limitLine[iy * limitStep].
            const juce::uint8* limitLine = nullptr;
            std::ptrdiff_t limitStep = 0;
            if constexpr (Tiles)
            {
                tileLine = Steep ? pen.tiles + (x >> kTileShift) * pen.tileColumns : pen.tiles + (x >> kTileShift);
                if (pen.limits != nullptr)
                {
                    limitLine = Steep ? pen.limits + x : pen.limits + std::ptrdiff_t(x) * pen.limitHeight;
                    limitStep = Steep ? pen.limitHeight : 1;
                }
            }
            if constexpr (Horizon && !Steep)
                if (!(float(first) + 0.5f < skyline))
                    continue; // the whole span lies at or below the skyline
            if constexpr (Horizon && Steep)
            {
                // Along a row each pixel has its own column's skyline: pass over the span when it hides all.
                bool shownAny = false;
                for (int iy = first; iy <= last && !shownAny; ++iy)
                    shownAny = float(x) + 0.5f < pen.horizon[iy];
                if (!shownAny)
                    continue;
            }
            if constexpr (Tiles)
            {
                // Mostly the span lies within one tile or two: pass over it when they are all closed.
                bool open = false;
                for (int t = first >> kTileShift; t <= last >> kTileShift && !open; ++t)
                    open = (Steep ? tileLine[t] : tileLine[t * pen.tileColumns]) != 0;
                if (!open)
                    continue;
            }
            juce::uint8* p = data + std::ptrdiff_t(x) * majorStride + std::ptrdiff_t(first) * minorStride;
#if defined(__SSE2__)
            const auto shown = [&](int iy, int lanes) noexcept
            {
                __m128i mask = _mm_set1_epi32(-1);
                if constexpr (Horizon)
                {
                    if constexpr (Steep)
                    {
                        // This row against the skyline of each lane's column.
                        alignas(16) float sky[4] = {};
                        for (int k = 0; k < lanes; ++k)
                            sky[k] = pen.horizon[iy + k];
                        mask = _mm_castps_si128(_mm_cmplt_ps(_mm_set1_ps(float(x) + 0.5f), _mm_load_ps(sky)));
                    }
                    else
                    {
                        const __m128 centre = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(iy), four.laneOffsets));
                        mask = _mm_castps_si128(_mm_cmplt_ps(_mm_add_ps(centre, four.halfPixel), _mm_set1_ps(skyline)));
                    }
                }
                if constexpr (Tiles)
                {
                    alignas(16) juce::int32 open[4] = {};
                    for (int k = 0; k < lanes; ++k)
                        open[k] = (Steep ? tileLine[(iy + k) >> kTileShift]
                                         : tileLine[((iy + k) >> kTileShift) * pen.tileColumns]) != 0 &&
                                          (limitLine == nullptr || pen.rank < limitLine[(iy + k) * limitStep])
                                      ? -1
                                      : 0;
                    mask = _mm_and_si128(mask, _mm_load_si128(reinterpret_cast<const __m128i*>(open)));
                }
                return FourPixels::alphaMask(mask);
            };
            // Four-byte pixels only: the lanes are read together and written back together, which is
            // pixel by pixel only when pixels don't overlap.
            if (pixelStride == 4)
            {
                four.span(p, minorStride, Steep, first, last, lo, hi, weight256, shown);
                continue;
            }
#endif
            for (int iy = first; iy <= last; ++iy, p += minorStride)
            {
                if constexpr (Horizon)
                {
                    if constexpr (Steep)
                    {
                        if (!(float(x) + 0.5f < pen.horizon[iy]))
                            continue;
                    }
                    else if (!(float(iy) + 0.5f < skyline))
                        break; // rows only go further down from here
                }
                if constexpr (Tiles)
                {
                    const juce::uint8 open =
                        Steep ? tileLine[iy >> kTileShift] : tileLine[(iy >> kTileShift) * pen.tileColumns];
                    if (open == 0 || (limitLine != nullptr && !(pen.rank < limitLine[iy * limitStep])))
                        continue;
                }
                // cover * (weight * 256) is (cover * weight) * 256 to the bit: the scale is a power of two.
                // Only where the plain product would underflow to zero is this one still positive, and
                // truncated it gives the alpha of zero, which leaves the pixel as it is.
                const float cover = std::min(float(iy) + 0.5f, hi) - std::max(float(iy) - 0.5f, lo);
                const float coverage256 = cover * weight256;
                if (!(coverage256 > 0.0f))
                    continue;
                reinterpret_cast<juce::PixelARGB*>(p)->blend(colour, (juce::uint32) std::min((int) coverage256, 255));
            }
        }
    }
} // namespace detail

// An antialiased line (Wu's method, widened across its minor axis) blended into an ARGB image, in the
// framework's coordinates (pixel centres at .5). The ridges are 60,000 short segments per picture, and
// the framework's path stroker turns each ridge into an edge table at several times the refresh
// period; this draws the same lines directly. Consecutive segments of a polyline share their end
// column with complementary weights, so a ridge has no bright joints.
inline void blendLine(juce::Image::BitmapData& bd, juce::Point<float> a, juce::Point<float> b, const Pen& pen)
{
    float x0 = a.x - 0.5f, y0 = a.y - 0.5f, x1 = b.x - 0.5f, y1 = b.y - 0.5f;
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)))
        return;
    const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    if (steep)
    {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x0 > x1)
    {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    // The per-pixel choices (axis, skyline, mask) are made once per line.
    using Steps = void (*)(juce::Image::BitmapData&, float, float, float, float, const Pen&) noexcept;
    static constexpr Steps kSteps[8] = {
        detail::blendMajorSteps<false, false, false>, detail::blendMajorSteps<false, false, true>,
        detail::blendMajorSteps<false, true, false>,  detail::blendMajorSteps<false, true, true>,
        detail::blendMajorSteps<true, false, false>,  detail::blendMajorSteps<true, false, true>,
        detail::blendMajorSteps<true, true, false>,   detail::blendMajorSteps<true, true, true>,
    };
    kSteps[(steep ? 4 : 0) + (pen.horizon != nullptr ? 2 : 0) + (pen.tiles != nullptr ? 1 : 0)](bd, x0, y0, x1, y1,
                                                                                                pen);
}

// A segment plots only inside its end points' box widened by half its width plus a pixel and a half
// (pixel centres, rounding of the end columns, the slope over half a column): `segmentReach` pixels.
inline constexpr int kSegmentReach = 3;

// The box (inclusive, in pixels, not clamped) a segment drawn with a pen of `width` can plot into; not
// finite when an end point is not.
struct ReachBox
{
    float x0, y0, x1, y1;
};
inline ReachBox segmentReachBox(juce::Point<float> a, juce::Point<float> b, float width) noexcept
{
    const float reach = float(kSegmentReach) + 0.5f * std::max(width, 1.0f);
    return {std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach, std::max(a.x, b.x) + reach,
            std::max(a.y, b.y) + reach};
}

inline void blendPolyline(juce::Image::BitmapData& bd, const juce::Point<float>* pts, int count, const Pen& pen)
{
    if (pen.tiles == nullptr)
    {
        for (int i = 0; i + 1 < count; ++i)
            blendLine(bd, pts[i], pts[i + 1], pen);
        return;
    }
    // With a mask, segments that reach no open tile are passed over whole.
    const int tileRows = tilesAcross(bd.height);
    const float far = float(std::max(bd.width, bd.height)) + 16.0f;
    for (int i = 0; i + 1 < count; ++i)
    {
        const auto a = pts[i], b = pts[i + 1];
        const auto [x0, y0, x1, y1] = segmentReachBox(a, b, pen.width);
        if (!(x1 >= 0.0f && y1 >= 0.0f && x0 < float(bd.width) && y0 < float(bd.height)))
            continue; // wholly outside the image, or not finite
        if (anyTileOpen(pen.tiles, pen.tileColumns, tileRows, (int) std::max(x0, -1.0f), (int) std::max(y0, -1.0f),
                        (int) std::min(x1, far), (int) std::min(y1, far)))
            blendLine(bd, a, b, pen);
    }
}
} // namespace sw::linedraw
