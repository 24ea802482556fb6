#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

// Antialiased polylines blended straight into an image, for the views that draw thousands of short
// segments per frame.
namespace sw::linedraw
{
// Tiles of kTileSize x kTileSize pixels, one byte each (non-zero: open), row-major over the image.
inline constexpr int kTileShift = 3;
inline constexpr int kTileSize = 1 << kTileShift;

// How an antialiased line is blended: its colour (premultiplied), its width across its minor axis,
// optionally a skyline (one y per column) that hides every pixel at or below it, and optionally a tile
// mask outside whose open tiles nothing is touched. The mask leaves the line's geometry as it is, so
// the pixels inside open tiles come out exactly as without it.
struct Pen
{
    juce::PixelARGB colour;
    float width = 1.0f;
    const float* horizon = nullptr;
    int columns = 0;
    const juce::uint8* tiles = nullptr;
    int tileColumns = 0;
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

// An antialiased line (Wu's method, widened across its minor axis) blended into an ARGB image, in the
// framework's coordinates (pixel centres at .5). The ridges are 60,000 short segments per picture, and
// the framework's path stroker turns each ridge into an edge table at several times the refresh
// period; this draws the same lines directly. Consecutive segments of a polyline share their end
// column with complementary weights, so a ridge has no bright joints.
inline void blendLine(juce::Image::BitmapData& bd, juce::Point<float> a, juce::Point<float> b, const Pen& pen)
{
    const auto plot = [&](int x, int y, float coverage)
    {
        if (x < 0 || y < 0 || x >= bd.width || y >= bd.height || !(coverage > 0.0f))
            return;
        if (pen.horizon != nullptr && (x >= pen.columns || !(float(y) + 0.5f < pen.horizon[x])))
            return;
        if (pen.tiles != nullptr && pen.tiles[(y >> kTileShift) * pen.tileColumns + (x >> kTileShift)] == 0)
            return;
        reinterpret_cast<juce::PixelARGB*>(bd.getPixelPointer(x, y))
            ->blend(pen.colour, (juce::uint32) juce::jlimit(0, 255, (int) (coverage * 256.0f)));
    };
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
    const float dx = x1 - x0;
    const float gradient = dx > 1.0e-6f ? (y1 - y0) / dx : 0.0f;
    const float limit = float(steep ? bd.height : bd.width) + 1.0f;
    const float minorLimit = float(steep ? bd.width : bd.height) + 1.0f;
    const int start = (int) juce::jlimit(-1.0f, limit, std::round(x0));
    const int end = (int) juce::jlimit(-1.0f, limit, std::round(x1));
    const float firstGap = 1.0f - (x0 + 0.5f - std::floor(x0 + 0.5f));
    const float lastGap = x1 + 0.5f - std::floor(x1 + 0.5f);
    const float half = 0.5f * std::max(pen.width, 1.0f);
    for (int x = start; x <= end; ++x)
    {
        float weight = 1.0f;
        if (x == start)
            weight = start == end ? std::max(x1 - x0, 0.0f) : firstGap;
        else if (x == end)
            weight = lastGap;
        const float y = y0 + gradient * (float(x) - x0);
        const float lo = y - half, hi = y + half;
        const int first = (int) juce::jlimit(-2.0f, minorLimit, std::floor(lo + 0.5f));
        const int last = (int) juce::jlimit(-2.0f, minorLimit, std::floor(hi + 0.5f));
        for (int iy = first; iy <= last; ++iy)
        {
            const float cover = std::min(float(iy) + 0.5f, hi) - std::max(float(iy) - 0.5f, lo);
            if (steep)
                plot(iy, x, cover * weight);
            else
                plot(x, iy, cover * weight);
        }
    }
}

// A segment plots only inside its end points' box widened by half its width plus a pixel and a half
// (pixel centres, rounding of the end columns, the slope over half a column): `segmentReach` pixels.
inline constexpr int kSegmentReach = 3;

inline void blendPolyline(juce::Image::BitmapData& bd, const juce::Point<float>* pts, int count, const Pen& pen)
{
    if (pen.tiles == nullptr)
    {
        for (int i = 0; i + 1 < count; ++i)
            blendLine(bd, pts[i], pts[i + 1], pen);
        return;
    }
    // With a mask, segments that reach no open tile are passed over whole.
    const int tileRows = (bd.height + kTileSize - 1) >> kTileShift;
    const float reach = float(kSegmentReach) + 0.5f * std::max(pen.width, 1.0f);
    const float far = float(std::max(bd.width, bd.height)) + 16.0f;
    for (int i = 0; i + 1 < count; ++i)
    {
        const auto a = pts[i], b = pts[i + 1];
        const float x0 = std::min(a.x, b.x) - reach, x1 = std::max(a.x, b.x) + reach;
        const float y0 = std::min(a.y, b.y) - reach, y1 = std::max(a.y, b.y) + reach;
        if (!(x1 >= 0.0f && y1 >= 0.0f && x0 < float(bd.width) && y0 < float(bd.height)))
            continue; // wholly outside the image, or not finite
        if (anyTileOpen(pen.tiles, pen.tileColumns, tileRows, (int) std::max(x0, -1.0f), (int) std::max(y0, -1.0f),
                        (int) std::min(x1, far), (int) std::min(y1, far)))
            blendLine(bd, a, b, pen);
    }
}
} // namespace sw::linedraw
