#include "ui/views/LineBlending.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

// The drawer as it was before its loops were clipped and specialised: every plot tested on its own.
// The fast drawer must write exactly the same bytes.
namespace lineblend48_reference
{
using sw::linedraw::kSegmentReach;
using sw::linedraw::kTileShift;
using sw::linedraw::kTileSize;
using sw::linedraw::Pen;

inline void blendLineBefore(juce::Image::BitmapData& bd, juce::Point<float> a, juce::Point<float> b, const Pen& pen)
{
    const auto plot = [&](int x, int y, float coverage)
    {
        if (x < 0 || y < 0 || x >= bd.width || y >= bd.height || !(coverage > 0.0f))
            return;
        if (pen.horizon != nullptr && (x >= pen.columns || !(float(y) + 0.5f < pen.horizon[x])))
            return;
        if (pen.tiles != nullptr && pen.tiles[(y >> kTileShift) * pen.tileColumns + (x >> kTileShift)] == 0)
            return;
        if (pen.tiles != nullptr && pen.limits != nullptr && !(pen.rank < pen.limits[x * pen.limitHeight + y]))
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

inline void blendPolylineBefore(juce::Image::BitmapData& bd, const juce::Point<float>* pts, int count, const Pen& pen)
{
    if (pen.tiles == nullptr)
    {
        for (int i = 0; i + 1 < count; ++i)
            blendLineBefore(bd, pts[i], pts[i + 1], pen);
        return;
    }
    const int tileRows = (bd.height + kTileSize - 1) >> kTileShift;
    const float reach = float(kSegmentReach) + 0.5f * std::max(pen.width, 1.0f);
    const float far = float(std::max(bd.width, bd.height)) + 16.0f;
    for (int i = 0; i + 1 < count; ++i)
    {
        const auto a = pts[i], b = pts[i + 1];
        const float x0 = std::min(a.x, b.x) - reach, x1 = std::max(a.x, b.x) + reach;
        const float y0 = std::min(a.y, b.y) - reach, y1 = std::max(a.y, b.y) + reach;
        if (!(x1 >= 0.0f && y1 >= 0.0f && x0 < float(bd.width) && y0 < float(bd.height)))
            continue;
        if (sw::linedraw::anyTileOpen(pen.tiles, pen.tileColumns, tileRows, (int) std::max(x0, -1.0f),
                                      (int) std::max(y0, -1.0f), (int) std::min(x1, far), (int) std::min(y1, far)))
            blendLineBefore(bd, a, b, pen);
    }
}
} // namespace lineblend48_reference

namespace lineblend48
{
using Pt = juce::Point<float>;

// Random end points of the kinds that take different paths through the drawer.
struct PointMaker
{
    std::mt19937 rng;
    int w, h;

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    Pt inside(float margin) { return {uniform(-margin, float(w) + margin), uniform(-margin, float(h) + margin)}; }
    // Integers and halves: the ties of the rounding and the pixel edges.
    Pt onGrid() { return {0.5f * float(pick(2 * w + 9) - 4), 0.5f * float(pick(2 * h + 9) - 4)}; }

    float wild()
    {
        static constexpr float kWild[] = {std::numeric_limits<float>::quiet_NaN(),
                                          std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity(),
                                          std::numeric_limits<float>::max(),
                                          -std::numeric_limits<float>::max(),
                                          3.0e38f,
                                          -1.0e30f,
                                          1.0e6f,
                                          -1.0e6f,
                                          8388609.5f};
        return kWild[pick(int(std::size(kWild)))];
    }

    // A segment's second end, given its first.
    Pt next(Pt a)
    {
        switch (pick(10))
        {
            case 0:
                return a; // zero length
            case 1:
                return a + Pt{uniform(-0.6f, 0.6f), uniform(-0.6f, 0.6f)}; // sub-pixel
            case 2:
                return {a.x, a.y + uniform(-30.0f, 30.0f)}; // vertical
            case 3:
                return {a.x + uniform(-30.0f, 30.0f), a.y}; // horizontal
            case 4:
            {
                const float d = uniform(-20.0f, 20.0f);
                return a + Pt{d, pick(2) == 0 ? d : -d};
            } // diagonal
            case 5:
                return onGrid();
            case 6:
                return inside(40.0f); // long, often across or out of the image
            default:
                return a + Pt{uniform(-6.0f, 6.0f), uniform(-25.0f, 25.0f)}; // ridge-like: steep and shallow
        }
    }

    Pt first()
    {
        const int kind = pick(12);
        if (kind == 0)
            return {wild(), uniform(0.0f, float(h))};
        if (kind == 1)
            return {uniform(0.0f, float(w)), wild()};
        if (kind == 2)
            return onGrid();
        return inside(12.0f);
    }
};

struct Scene
{
    int w, h;
    float width;
    bool horizon, tiles;
    int horizonColumnsDelta; // skyline columns relative to the image width
};

std::string describe(const Scene& s, int seed)
{
    return std::to_string(s.w) + "x" + std::to_string(s.h) + " width " + std::to_string(s.width) +
           (s.horizon ? " horizon(" + std::to_string(s.w + s.horizonColumnsDelta) + " columns)" : "") +
           (s.tiles ? " tiles" : "") + " seed " + std::to_string(seed);
}

// The first differing byte of two images of one size, or -1.
long firstDifference(const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    const size_t rowBytes = size_t(da.width) * size_t(da.pixelStride);
    for (int y = 0; y < da.height; ++y)
        if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y), rowBytes) != 0)
            for (size_t i = 0; i < rowBytes; ++i)
                if (da.getLinePointer(y)[i] != db.getLinePointer(y)[i])
                    return long(y) * long(rowBytes) + long(i);
    return -1;
}

// Draws `primitives` random segments and polylines with both drawers onto one random picture and
// compares every byte after each (after every 16th on large pictures). Returns the failure, if any.
std::string compareScene(const Scene& s, int seed, int primitives)
{
    std::mt19937 rng((unsigned) seed);
    PointMaker maker{std::mt19937((unsigned) seed * 7919u + 1u), s.w, s.h};
    juce::Image fast(juce::Image::ARGB, s.w, s.h, false);
    {
        juce::Image::BitmapData bd(fast, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < s.h; ++y)
            for (int i = 0; i < s.w * bd.pixelStride; ++i)
                bd.getLinePointer(y)[i] = (juce::uint8)(rng() & 0xFF);
    }
    juce::Image slow = fast.createCopy();
    const juce::Image before = fast.createCopy();

    std::vector<float> skyline;
    if (s.horizon)
    {
        skyline.resize((size_t) std::max(s.w + s.horizonColumnsDelta, 0));
        for (auto& v : skyline)
        {
            // Some exactly on pixel centres and edges, where the test of a pixel against it ties.
            const int kind = maker.pick(16);
            v = kind == 0  ? std::numeric_limits<float>::quiet_NaN()
                : kind < 6 ? 0.5f * float(maker.pick(2 * s.h + 6) - 2)
                           : maker.uniform(-3.0f, float(s.h) + 3.0f);
        }
    }
    const int tileColumns = (s.w + sw::linedraw::kTileSize - 1) >> sw::linedraw::kTileShift;
    const int tileRows = (s.h + sw::linedraw::kTileSize - 1) >> sw::linedraw::kTileShift;
    std::vector<juce::uint8> mask((size_t) (tileColumns * tileRows));
    for (auto& t : mask)
        t = (juce::uint8)(maker.pick(3) == 0 ? 0 : 1 + maker.pick(255));
    mask[(size_t) maker.pick(int(mask.size()))] = 1;
    // Per-pixel limits (column by column) for half the primitives drawn through the mask.
    std::vector<juce::uint8> limits((size_t) s.w * (size_t) s.h);
    for (auto& l : limits)
        l = (juce::uint8)(maker.pick(4) == 0 ? 255 : maker.pick(256));

    const bool large = s.w * s.h > 20000;
    std::vector<Pt> pts;
    for (int n = 0; n < primitives; ++n)
    {
        const auto colour = juce::Colour((juce::uint8) maker.pick(256), (juce::uint8) maker.pick(256),
                                         (juce::uint8) maker.pick(256), (juce::uint8) maker.pick(256));
        sw::linedraw::Pen pen{
            colour.getPixelARGB(),           s.width,    s.horizon ? skyline.data() : nullptr, int(skyline.size()),
            s.tiles ? mask.data() : nullptr, tileColumns};
        if (s.tiles && maker.pick(2) == 0)
        {
            pen.limits = limits.data();
            pen.limitHeight = s.h;
            pen.rank = maker.pick(255);
        }
        pts.assign(1, maker.first());
        const int count = maker.pick(4) == 0 ? 2 + maker.pick(24) : 2;
        while ((int) pts.size() < count)
            pts.push_back(maker.next(pts.back()));
        {
            juce::Image::BitmapData bf(fast, juce::Image::BitmapData::readWrite);
            juce::Image::BitmapData bs(slow, juce::Image::BitmapData::readWrite);
            if (count == 2 && maker.pick(2) == 0)
            {
                sw::linedraw::blendLine(bf, pts[0], pts[1], pen);
                lineblend48_reference::blendLineBefore(bs, pts[0], pts[1], pen);
            }
            else
            {
                sw::linedraw::blendPolyline(bf, pts.data(), count, pen);
                lineblend48_reference::blendPolylineBefore(bs, pts.data(), count, pen);
            }
        }
        if (large && n % 16 != 15 && n + 1 < primitives)
            continue;
        const long at = firstDifference(fast, slow);
        if (at >= 0)
        {
            std::string where =
                describe(s, seed) + ": primitive " + std::to_string(n) + (large ? " (or up to 15 before)" : "");
            where += ", byte " + std::to_string(at) + ", points";
            for (const auto& p : pts)
                where += " (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
            return where;
        }
    }
    // On the smallest pictures a closed mask or a low skyline may well hide everything.
    if (s.w * s.h >= 64 && firstDifference(fast, before) < 0)
        return describe(s, seed) + ": nothing was drawn, so nothing was compared";
    return {};
}
} // namespace lineblend48

// Every kind of segment and polyline (steep, shallow, reversed, zero-length, sub-pixel, on the pixel grid,
// partly or wholly outside, far away, not finite) through every pen (widths, colours with any alpha, a
// skyline shorter or longer than the image, a tile mask with or without per-pixel limits) on pictures from 1x1 up: the
// clipped and specialised drawer writes exactly the bytes the plot-by-plot drawer writes.
TEST(LineBlending, ClippedDrawingWritesTheSameBytesAsPlotByPlot)
{
    using lineblend48::Scene;
    const struct
    {
        int w, h;
    } sizes[] = {{1, 1}, {2, 3}, {5, 1}, {9, 17}, {16, 16}, {37, 23}, {129, 71}};
    const float widths[] = {1.0f, 1.2f, 1.4f, 1.6f, 4.0f, 5.0f, 0.0f, 2.75f};
    int seed = 1;
    for (const auto& size : sizes)
        for (int masks = 0; masks < 4; ++masks)
            for (size_t k = 0; k < std::size(widths); ++k)
            {
                const bool horizon = (masks & 1) != 0, tiles = (masks & 2) != 0;
                const int columnsDelta = k % 2 == 0 ? 2 : -(size.w + 2) / 3;
                const Scene scene{size.w, size.h, widths[k], horizon, tiles, columnsDelta};
                const auto failure = lineblend48::compareScene(scene, seed++, 80);
                EXPECT_TRUE(failure.empty()) << failure;
            }
}

// The editor's picture size and the largest ones: the long rows and columns of big images, and a
// landscape-like mix of many short ridge segments.
TEST(LineBlending, LargePicturesMatchPlotByPlot)
{
    using lineblend48::Scene;
    const Scene scenes[] = {{1240, 368, 1.0f, false, false, 0},
                            {1240, 368, 1.6f, false, true, 0},
                            {1300, 400, 4.0f, true, false, -300},
                            {1299, 401, 1.4f, true, true, 0}};
    int seed = 1000;
    for (const auto& scene : scenes)
    {
        const auto failure = lineblend48::compareScene(scene, seed++, 96);
        EXPECT_TRUE(failure.empty()) << failure;
    }
}
