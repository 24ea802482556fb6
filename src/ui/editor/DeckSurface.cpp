#include "ui/editor/DeckSurface.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    // Light from the upper left: L2 for the diffuse term, L1 (closer to the viewer) for the highlight. The
    // constants make a flat surface come out exactly as its base colour.
    constexpr float kL2[3] = {-0.35024524f, -0.75052553f, 0.5603924f};
    constexpr float kL1[3] = {-0.1982624f, -0.424848f, 0.8832872f};
    constexpr float kFlatDiffuse = 0.6922747f;
    constexpr float kFlatSpecular = 0.0005836009f;

    // A path filled white through `t` into a single-channel w x h image, read back as 0..1.
    std::vector<float> coverage(const juce::Path& path, const juce::AffineTransform& t, int w, int h)
    {
        juce::Image mask(juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g(mask);
            g.setColour(juce::Colours::white);
            g.fillPath(path, t);
        }
        std::vector<float> values((size_t) w * (size_t) h);
        const juce::Image::BitmapData data(mask, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
        {
            const auto* row = data.getLinePointer(y);
            auto* out = values.data() + (size_t) y * (size_t) w;
            for (int x = 0; x < w; ++x)
                out[x] = (float) row[x * data.pixelStride] / 255.0f;
        }
        return values;
    }

    // One running box pass along a row of n values, window 2r + 1, edges repeated.
    void rowPass(float* v, int n, int r, std::vector<double>& scratch)
    {
        scratch.assign(v, v + n);
        const double weight = 1.0 / (2 * r + 1);
        auto at = [&](int i) { return scratch[(size_t) std::clamp(i, 0, n - 1)]; };
        double sum = 0.0;
        for (int i = -r; i <= r; ++i)
            sum += at(i);
        for (int i = 0; i < n; ++i)
        {
            v[i] = (float) (sum * weight);
            sum += at(i + r + 1) - at(i - r);
        }
    }

    // The same pass down every column at once, row by row, so memory is read in order. Rows are replaced in
    // place; the originals still needed (the last r + 1 rows, and the first and last rows the edges repeat)
    // are kept in `ring`.
    void columnPass(float* v, int w, int h, int r, std::vector<float>& ring, std::vector<double>& sums)
    {
        const size_t rowSize = (size_t) w;
        const int slots = r + 1;
        ring.resize(rowSize * (size_t) (slots + 2));
        float* first = ring.data() + rowSize * (size_t) slots;
        float* last = first + rowSize;
        std::copy(v, v + rowSize, first);
        std::copy(v + (size_t) (h - 1) * rowSize, v + (size_t) h * rowSize, last);

        sums.assign(rowSize, 0.0);
        const double weight = 1.0 / (2 * r + 1);
        const auto unchanged = [&](int i) { return i <= 0 ? first : (i >= h - 1 ? last : v + (size_t) i * rowSize); };
        for (int i = -r; i <= r; ++i)
        {
            const float* src = unchanged(i);
            for (int x = 0; x < w; ++x)
                sums[(size_t) x] += src[x];
        }
        for (int i = 0; i < h; ++i)
        {
            float* out = v + (size_t) i * rowSize;
            std::copy(out, out + rowSize, ring.data() + rowSize * (size_t) (i % slots));
            for (int x = 0; x < w; ++x)
                out[x] = (float) (sums[(size_t) x] * weight);
            const float* add = unchanged(i + r + 1);
            const int dropRow = i - r;
            const float* drop = dropRow <= 0 ? first : ring.data() + rowSize * (size_t) (dropRow % slots);
            for (int x = 0; x < w; ++x)
                sums[(size_t) x] += (double) add[x] - (double) drop[x];
        }
    }

    int boxRadius(float radius)
    {
        return std::max((int) std::lround(radius - 0.5f), 1);
    }

    // Working memory of the blur, kept across the blurs of one render: fresh buffers of a few megabytes for
    // each would cost more in page faults than the blur itself.
    struct BlurBuffers
    {
        std::vector<double> scratch, sums;
        std::vector<float> copy;
    };

    void blurInto(std::vector<float>& values, int width, int height, float radius, BlurBuffers& b)
    {
        if (width <= 0 || height <= 0 || (int) values.size() < width * height)
            return;
        const int r = boxRadius(radius);
        for (int pass = 0; pass < 3; ++pass)
        {
            for (int y = 0; y < height; ++y)
                rowPass(values.data() + (size_t) y * (size_t) width, width, r, b.scratch);
            columnPass(values.data(), width, height, r, b.copy, b.sums);
        }
    }
} // namespace

juce::Path DeckSurface::deckCurve(float bottom)
{
    juce::Path p;
    p.startNewSubPath(0.0f, bottom);
    p.lineTo(0.0f, 456.0f);
    p.cubicTo(140.0f, 456.0f, 220.0f, 434.0f, 380.0f, 434.0f);
    p.lineTo(900.0f, 434.0f);
    p.cubicTo(1060.0f, 434.0f, 1140.0f, 456.0f, 1280.0f, 456.0f);
    p.lineTo(1280.0f, bottom);
    p.closeSubPath();
    return p;
}

void DeckSurface::blur(std::vector<float>& values, int width, int height, float radius)
{
    BlurBuffers buffers;
    blurInto(values, width, height, radius, buffers);
}

juce::Image DeckSurface::render(float scale) const
{
    const float s = std::clamp(std::isfinite(scale) ? scale : 1.0f, 1.0f, 4.0f);
    const int iw = std::max((int) std::lround((float) area.getWidth() * s), 1);
    const int ih = std::max((int) std::lround((float) area.getHeight() * s), 1);
    const size_t count = (size_t) iw * (size_t) ih;
    const auto t = juce::AffineTransform::translation(-(float) area.getX(), -(float) area.getY()).scaled(s);

    BlurBuffers buffers;
    const auto mask = coverage(outline, t, iw, ih);
    std::vector<float> height(count, 0.0f), plateau(count, 0.0f);

    for (const auto& shape : shapes)
    {
        juce::Path p;
        if (shape.ellipse)
            p.addEllipse(shape.area);
        else
            p.addRoundedRectangle(shape.area, shape.corner);

        // Only the shape's box grown by the blur's reach is worked on: past it the blurred coverage is 0,
        // and where the box meets the image's edge it repeats that edge as the whole-image blur does.
        const int reach = 3 * boxRadius(shape.blur * s) + 2;
        const auto box =
            p.getBoundsTransformed(t).getSmallestIntegerContainer().expanded(reach).getIntersection({0, 0, iw, ih});
        if (box.isEmpty())
            continue;
        const int bw = box.getWidth(), bh = box.getHeight();
        auto c = coverage(p, t.translated((float) -box.getX(), (float) -box.getY()), bw, bh);
        if (shape.height > 0.0f)
            for (int y = 0; y < bh; ++y)
            {
                float* out = plateau.data() + (size_t) (box.getY() + y) * (size_t) iw + (size_t) box.getX();
                const float* in = c.data() + (size_t) y * (size_t) bw;
                for (int x = 0; x < bw; ++x)
                    out[x] = std::min(out[x] + in[x], 1.0f);
            }
        blurInto(c, bw, bh, shape.blur * s, buffers);
        for (int y = 0; y < bh; ++y)
        {
            float* out = height.data() + (size_t) (box.getY() + y) * (size_t) iw + (size_t) box.getX();
            const float* in = c.data() + (size_t) y * (size_t) bw;
            for (int x = 0; x < bw; ++x)
                out[x] += shape.height * in[x];
        }
    }
    blurInto(plateau, iw, ih, plateauBlur * s, buffers);
    for (size_t i = 0; i < count; ++i)
        height[i] += plateauHeight * plateau[i];

    // The top edge per column, to sub-pixel precision, then smoothed along the row.
    std::vector<float> edge((size_t) iw, (float) ih);
    if (ih > 1)
        for (int x = 0; x < iw; ++x)
            for (int r = 1; r < ih; ++r)
            {
                const float m = mask[(size_t) r * (size_t) iw + (size_t) x];
                if (m >= 0.5f)
                {
                    const float above = mask[(size_t) (r - 1) * (size_t) iw + (size_t) x];
                    edge[(size_t) x] = (float) r - (m - 0.5f) / std::max(m - above, 0.001f);
                    break;
                }
            }
    {
        const int k = (int) std::lround(3.0f * s);
        std::vector<float> smooth((size_t) iw);
        for (int x = 0; x < iw; ++x)
        {
            double sum = 0.0;
            for (int j = x - k; j <= x + k; ++j)
                sum += edge[(size_t) std::clamp(j, 0, iw - 1)];
            smooth[(size_t) x] = (float) (sum / (2 * k + 1));
        }
        edge.swap(smooth);
    }

    // The rounded lip along the top edge and the fall towards the bottom edge.
    for (int r = 0; r < ih; ++r)
    {
        const float dB = std::max((s * (floorY - (float) area.getY()) - (float) r) / s, 0.0f);
        const float fall = floorDrop * std::exp(-dB / floorFall);
        auto* row = height.data() + (size_t) r * (size_t) iw;
        for (int x = 0; x < iw; ++x)
        {
            const float d = ((float) r - edge[(size_t) x]) / s;
            // Far below the edge the lip's fall is below any float (and its exponential would take the
            // slow underflow path): it is 0 there.
            const float lip = d >= 0.0f && d < 80.0f * lipFall
                                  ? lipHeight * (1.0f - std::exp(-d / lipRise)) * std::exp(-d / lipFall)
                                  : 0.0f;
            row[x] += lip - fall;
        }
    }

    if (heightGain != 1.0f)
        for (auto& h : height)
            h *= heightGain;
    // The plateau's memory is free again: the occlusion is worked out in it (a fresh buffer of this size
    // costs more in page faults than the copy).
    auto& occlusion = plateau;
    std::copy(height.begin(), height.end(), occlusion.begin());
    blurInto(occlusion, iw, ih, occlusionBlur * s, buffers);

    juce::Image image(juce::Image::ARGB, iw, ih, true, juce::SoftwareImageType());
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    const float colourSpan = std::max(colourEnd - (float) area.getY(), 1.0f);
    auto H = [&](int x, int y)
    { return height[(size_t) std::clamp(y, 0, ih - 1) * (size_t) iw + (size_t) std::clamp(x, 0, iw - 1)]; };

    for (int r = 0; r < ih; ++r)
    {
        const float tc = std::clamp(((float) r + 0.5f) / s / colourSpan, 0.0f, 1.0f);
        const auto base = topColour.interpolatedWith(bottomColour, tc);
        const float channels[3] = {(float) base.getRed(), (float) base.getGreen(), (float) base.getBlue()};
        for (int x = 0; x < iw; ++x)
        {
            const size_t i = (size_t) r * (size_t) iw + (size_t) x;
            const float m = mask[i];
            if (m <= 0.0f)
                continue;
            const float gx = -0.5f * s * (H(x + 1, r) - H(x - 1, r));
            const float gy = -0.5f * s * (H(x, r + 1) - H(x, r - 1));
            const float len = std::sqrt(gx * gx + gy * gy + 1.0f);
            const float n[3] = {gx / len, gy / len, 1.0f / len};
            const float d2 = n[0] * kL2[0] + n[1] * kL2[1] + n[2] * kL2[2];
            const float d1 = n[0] * kL1[0] + n[1] * kL1[1] + n[2] * kL1[2];
            const float dif = (0.7f * std::max(d2, 0.0f) + 0.3f) / kFlatDiffuse;
            const float p1 = std::max(d1, 0.0f), p4 = (p1 * p1) * (p1 * p1), p8 = p4 * p4, p16 = p8 * p8;
            const float p60 = (p16 * p16) * p16 * p8 * p4;
            const float spec = std::max(p60 - kFlatSpecular, 0.0f) * 0.5f * 255.0f;
            const float ao = 1.0f - 0.25f * std::clamp((occlusion[i] - height[i]) / 10.0f, 0.0f, 1.0f);
            float k = ao * dif;
            if (k < 1.0f)
                k = 1.0f - shadeFloor * (1.0f - k);

            int rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = std::min((int) (channels[c] * k + spec + 0.5f), 255); // both terms are positive
            int alpha = 255;
            if (m < 1.0f)
            {
                alpha = (int) std::lround(m * 255.0f);
                for (auto& c : rgb)
                    c = (c * alpha + 127) / 256;
            }
            auto* pixel = reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(x, r));
            pixel->setARGB((juce::uint8) alpha, (juce::uint8) rgb[0], (juce::uint8) rgb[1], (juce::uint8) rgb[2]);
        }
    }
    return image;
}
} // namespace sw
