/*
 * Draws an image straight into the software renderer's target when the job comes down to a
 * whole-pixel move, and hands other cases back to the renderer. drawPicture reads the renderer's
 * current state, tests whether the short way applies, narrows the picture's rectangle by the clip
 * and lets the resulting edge table drive PictureFill row by row. PictureFill sends fully covered
 * runs to a copy or to blendRun and partly covered pixels to the pixel classes' own blend. The
 * tests must all come before the first pixel is written, since a fallback draws the whole picture.
 */
#include "ui/look/PictureBlit.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SW_PICTURE_BLIT_SSE2 1
#endif

namespace sw::look
{
namespace
{
using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;
using EdgeTableRegion = juce::RenderingHelpers::ClipRegions<SavedState>::EdgeTableRegion;

// The renderer keeps its current state (target image, clip, transform, fill) in a protected stack; a
// pointer to that member taken through a derived class reads it without copying anything.
struct RendererState : juce::LowLevelGraphicsSoftwareRenderer
{
    // Gives the renderer's live state, not a copy, so the pointer must not be kept past the
    // current drawing call; null when the context is another kind of renderer.
    static SavedState* of(juce::Graphics& g)
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&g.getInternalContext());
        if (renderer == nullptr)
            return nullptr;
        return &*(renderer->*(&RendererState::stack));
    }
};

// The renderer's own test for a transform it may draw as a plain move.
bool onlyTranslation(const juce::AffineTransform& t)
{
    constexpr float tolerance = 0.002f;
    return std::abs(t.mat01) < tolerance && std::abs(t.mat10) < tolerance && std::abs(t.mat00 - 1.0f) < tolerance &&
           std::abs(t.mat11 - 1.0f) < tolerance;
}

// src over dst for premultiplied ARGB, with the renderer's arithmetic per channel: s + (d x (256 - sa)) / 256
// rounded down, capped at 255.
inline void blendRun(juce::PixelARGB* dest, const juce::PixelARGB* src, int width)
{
    // Works on bytes, four per pixel, so offsets into d and s are 4 * i while dest and src count
    // whole pixels.
    auto* d = reinterpret_cast<juce::uint8*>(dest);
    const auto* s = reinterpret_cast<const juce::uint8*>(src);
    int i = 0;
#if SW_PICTURE_BLIT_SSE2
    const __m128i zero = _mm_setzero_si128();
    // 256 rather than 255, so the division is a shift by 8. The largest product, 255 x 256 =
    // 65280, still fits an unsigned 16-bit lane.
    const __m128i full = _mm_set1_epi16(256);
    const __m128i alphaMask = _mm_set1_epi32((int) 0xff000000u);
    for (; i + 4 <= width; i += 4)
    {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
        // One bit per byte comes back, and bits 3, 7, 11 and 15 belong to the four alpha bytes,
        // hence the mask 0x8888.
        const int alphas = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(sv, alphaMask), alphaMask));
        if ((alphas & 0x8888) == 0x8888)
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), sv); // all four opaque
            continue;
        }
        // Tests the colour bytes as well as alpha: a pixel with alpha 0 but some colour would
        // still add light under this formula, so it may not be skipped.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(sv, zero)) == 0xffff)
            continue; // all four transparent
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
        __m128i sLo = _mm_unpacklo_epi8(sv, zero), sHi = _mm_unpackhi_epi8(sv, zero);
        __m128i dLo = _mm_unpacklo_epi8(dv, zero), dHi = _mm_unpackhi_epi8(dv, zero);
        // Each pixel's alpha (lane 3 of its four) in all four lanes.
        const __m128i aLo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sLo, 0xff), 0xff);
        const __m128i aHi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sHi, 0xff), 0xff);
        // With a destination channel of 200 and a source alpha of 128 this gives 200 x 128 / 256 =
        // 100, to which the premultiplied source channel is added.
        dLo = _mm_srli_epi16(_mm_mullo_epi16(dLo, _mm_sub_epi16(full, aLo)), 8);
        dHi = _mm_srli_epi16(_mm_mullo_epi16(dHi, _mm_sub_epi16(full, aHi)), 8);
        sLo = _mm_add_epi16(sLo, dLo);
        sHi = _mm_add_epi16(sHi, dHi);
        // The pack narrows to bytes with saturation, which is the cap at 255; a sum is at most
        // 510, so no lane has wrapped before it.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_packus_epi16(sLo, sHi));
    }
#endif
    // Takes the last pixels of a run whose width is no multiple of four, or the whole run where
    // SSE2 is not compiled in, with the same three cases one pixel at a time.
    for (; i < width; ++i)
    {
        juce::uint32 p;
        std::memcpy(&p, s + 4 * i, 4);
        if (p == 0)
            continue;
        if ((p >> 24) == 0xff)
            std::memcpy(d + 4 * i, &p, 4);
        else
            dest[i].blend(src[i]);
    }
}

// An edge-table callback with the renderer's own image fill's results: partly covered pixels blended
// by the renderer's pixel code, fully covered runs by the quick paths above.
template <typename DestPixel, typename SrcPixel> struct PictureFill
{
    // Both are borrowed: the bitmap access objects must live until the edge table has been
    // iterated.
    const juce::Image::BitmapData& dest;
    const juce::Image::BitmapData& src;
    // Where the picture's top-left falls in the target; subtracting it turns target coordinates
    // into picture coordinates.
    int xOffset = 0, yOffset = 0;
    bool opaque = false;
    DestPixel* line = nullptr;
    const SrcPixel* sourceLine = nullptr;

    void setEdgeTableYPos(int y) noexcept
    {
        // Fixes the two row pointers that the pixel and run callbacks below use, so it has to come
        // first for each row. The source row exists because the region was cut to the picture's
        // rectangle.
        line = reinterpret_cast<DestPixel*>(dest.getLinePointer(y));
        sourceLine = reinterpret_cast<const SrcPixel*>(src.getLinePointer(y - yOffset));
    }
    DestPixel* destAt(int x) const noexcept { return juce::addBytesToPointer(line, x * dest.pixelStride); }
    const SrcPixel* sourceAt(int x) const noexcept
    {
        return juce::addBytesToPointer(sourceLine, (x - xOffset) * src.pixelStride);
    }

    void handleEdgeTablePixel(int x, int alphaLevel) const noexcept
    {
        destAt(x)->blend(*sourceAt(x), (juce::uint32) alphaLevel);
    }
    void handleEdgeTablePixelFull(int x) const noexcept { run(x, 1); }
    void handleEdgeTableLine(int x, int width, int alphaLevel) const noexcept
    {
        // Coverage of 0xfe and 0xff both count as full, so such a run may take the copying path;
        // lower coverage must scale every source pixel.
        if (alphaLevel < 0xfe)
        {
            auto* d = destAt(x);
            const auto* s = sourceAt(x);
            for (int i = 0; i < width; ++i)
            {
                d->blend(*s, (juce::uint32) alphaLevel);
                d = juce::addBytesToPointer(d, dest.pixelStride);
                s = juce::addBytesToPointer(s, src.pixelStride);
            }
        }
        else
            run(x, width);
    }
    void handleEdgeTableLineFull(int x, int width) const noexcept { run(x, width); }

    // A fully covered run.
    void run(int x, int width) const noexcept
    {
        auto* d = destAt(x);
        const auto* s = sourceAt(x);
        constexpr bool sameFormat = std::is_same_v<DestPixel, SrcPixel>;
        constexpr bool opaqueSource = std::is_same_v<SrcPixel, juce::PixelRGB>;
        if constexpr (sameFormat)
        {
            // A block copy needs pixels packed without gaps on both sides. PixelRGB takes 3 bytes,
            // so an RGB image with a stride of 4 goes to the loop below instead.
            if ((opaqueSource || opaque) && dest.pixelStride == (int) sizeof(DestPixel) &&
                src.pixelStride == (int) sizeof(SrcPixel))
            {
                std::memcpy((void*) d, s, (size_t) width * sizeof(DestPixel));
                return;
            }
        }
        if constexpr (std::is_same_v<DestPixel, juce::PixelARGB> && std::is_same_v<SrcPixel, juce::PixelARGB>)
        {
            if (dest.pixelStride == 4 && src.pixelStride == 4)
            {
                blendRun(d, s, width);
                return;
            }
        }
        // Handles mixed formats and unusual strides by stepping each pointer with its own image's
        // stride; an RGB source has no alpha, so it is set, not blended.
        for (int i = 0; i < width; ++i)
        {
            if (opaqueSource || opaque)
                d->set(*s);
            else
                d->blend(*s);
            d = juce::addBytesToPointer(d, dest.pixelStride);
            s = juce::addBytesToPointer(s, src.pixelStride);
        }
    }
};

template <typename DestPixel, typename SrcPixel>
void fill(const juce::EdgeTable& table, const juce::Image::BitmapData& dest, const juce::Image::BitmapData& src, int x,
          int y, bool opaque)
{
    PictureFill<DestPixel, SrcPixel> filler{dest, src, x, y, opaque};
    table.iterate(filler);
}
} // namespace

juce::Image::PixelFormat targetFormat(juce::Graphics& g)
{
    const auto* state = RendererState::of(g);
    return state != nullptr && state->image.isValid() ? state->image.getFormat() : juce::Image::ARGB;
}

void drawPicture(juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform, bool opaque)
{
    auto* state = RendererState::of(g);
    const auto fallBack = [&] { g.drawImageTransformed(image, transform); };
    // The fill code here applies no extra opacity, so anything but a fully opaque fill colour has
    // to go through the renderer.
    if (state == nullptr || !image.isValid() || state->clip == nullptr || state->fillType.colour.getAlpha() != 255)
        return fallBack();
    const auto destFormat = state->image.getFormat(), srcFormat = image.getFormat();
    if ((destFormat != juce::Image::ARGB && destFormat != juce::Image::RGB) ||
        (srcFormat != juce::Image::ARGB && srcFormat != juce::Image::RGB))
        return fallBack();

    // The renderer's own choice of a plain move: within 0.002 of a translation and, unless pixels are
    // taken nearest, within 1/8 pixel of a whole one; the position is then rounded.
    const auto t = state->transform.getTransformWith(transform);
    if (!onlyTranslation(t))
        return fallBack();
    // Positions in 1/256 pixel; mask 224 finds a fraction of 32/256 or more. 10.1 becomes 2585,
    // which is 25 past 10 x 256, and passes; 10.5 leaves 128 and falls back.
    int tx = (int) (t.getTranslationX() * 256.0f), ty = (int) (t.getTranslationY() * 256.0f);
    if (state->interpolationQuality != juce::Graphics::lowResamplingQuality && ((tx | ty) & 224) != 0)
        return fallBack();
    // Adding half a pixel before the shift rounds to the nearest one: with nearest-pixel quality
    // 10.6 becomes 2713, then 2841 >> 8 = 11.
    tx = (tx + 128) >> 8;
    ty = (ty + 128) >> 8;

    // Cutting to the target's bounds keeps every row and run inside the target's memory, and an
    // empty result means there is nothing to draw.
    const auto area = juce::Rectangle<int>(tx, ty, image.getWidth(), image.getHeight())
                          .getIntersection(state->image.getBounds());
    if (area.isEmpty())
        return;
    // The clip is applied to a fresh region, so the renderer's own clip stays as it was. The
    // region is reference counted and goes with its last pointer; null means the clip left
    // nothing.
    const auto clipped = state->clip->applyClipTo(*new EdgeTableRegion(area));
    if (clipped == nullptr)
        return;
    const auto* region = dynamic_cast<const EdgeTableRegion*>(clipped.get());
    if (region == nullptr)
        return fallBack();

    // Both stay open until the function returns, as the filler holds references to them.
    const juce::Image::BitmapData destData(state->image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData srcData(image, juce::Image::BitmapData::readOnly);
    // The caller's promise counts for ARGB pictures alone; RGB ones are already treated as opaque
    // through their pixel type.
    const bool vouched = opaque && srcFormat == juce::Image::ARGB;
    if (destFormat == juce::Image::ARGB)
    {
        if (srcFormat == juce::Image::ARGB)
            fill<juce::PixelARGB, juce::PixelARGB>(region->edgeTable, destData, srcData, tx, ty, vouched);
        else
            fill<juce::PixelARGB, juce::PixelRGB>(region->edgeTable, destData, srcData, tx, ty, false);
    }
    else
    {
        if (srcFormat == juce::Image::ARGB)
            fill<juce::PixelRGB, juce::PixelARGB>(region->edgeTable, destData, srcData, tx, ty, vouched);
        else
            fill<juce::PixelRGB, juce::PixelRGB>(region->edgeTable, destData, srcData, tx, ty, false);
    }
}
} // namespace sw::look
