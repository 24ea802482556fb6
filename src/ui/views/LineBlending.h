#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

// Antialiased polylines blended straight into an image, for the views that draw thousands of short
// segments per frame.
namespace sw::linedraw
{
// How an antialiased line is blended: its colour (premultiplied), its width across its minor axis, and
// optionally a skyline (one y per column) that hides every pixel at or below it.
struct Pen
{
    juce::PixelARGB colour;
    float width = 1.0f;
    const float* horizon = nullptr;
    int columns = 0;
};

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

inline void blendPolyline(juce::Image::BitmapData& bd, const juce::Point<float>* pts, int count, const Pen& pen)
{
    for (int i = 0; i + 1 < count; ++i)
        blendLine(bd, pts[i], pts[i + 1], pen);
}
} // namespace sw::linedraw
