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

// A path filled white through `t` into a single-channel image, read back as 0..1.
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

// One running box pass over `n` values spaced by `stride`, window 2r + 1, edges repeated.
void boxPass(float* v, int n, int stride, int r, std::vector<double>& scratch)
{
    scratch.resize((size_t) n);
    for (int i = 0; i < n; ++i)
        scratch[(size_t) i] = v[(size_t) i * (size_t) stride];
    const double weight = 1.0 / (2 * r + 1);
    auto at = [&](int i) { return scratch[(size_t) std::clamp(i, 0, n - 1)]; };
    double sum = 0.0;
    for (int i = -r; i <= r; ++i)
        sum += at(i);
    for (int i = 0; i < n; ++i)
    {
        v[(size_t) i * (size_t) stride] = (float) (sum * weight);
        sum += at(i + r + 1) - at(i - r);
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
    if (width <= 0 || height <= 0 || (int) values.size() < width * height)
        return;
    const int r = std::max((int) std::lround(radius - 0.5f), 1);
    std::vector<double> scratch;
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int y = 0; y < height; ++y)
            boxPass(values.data() + (size_t) y * (size_t) width, width, 1, r, scratch);
        for (int x = 0; x < width; ++x)
            boxPass(values.data() + x, height, width, r, scratch);
    }
}

juce::Image DeckSurface::render(float scale) const
{
    const float s = std::clamp(std::isfinite(scale) ? scale : 1.0f, 1.0f, 4.0f);
    const int iw = std::max((int) std::lround((float) area.getWidth() * s), 1);
    const int ih = std::max((int) std::lround((float) area.getHeight() * s), 1);
    const size_t count = (size_t) iw * (size_t) ih;
    const auto t = juce::AffineTransform::translation(-(float) area.getX(), -(float) area.getY()).scaled(s);

    const auto mask = coverage(outline, t, iw, ih);
    std::vector<float> height(count, 0.0f), plateau(count, 0.0f);

    for (const auto& shape : shapes)
    {
        juce::Path p;
        if (shape.ellipse)
            p.addEllipse(shape.area);
        else
            p.addRoundedRectangle(shape.area, shape.corner);
        auto c = coverage(p, t, iw, ih);
        if (shape.height > 0.0f)
            for (size_t i = 0; i < count; ++i)
                plateau[i] = std::min(plateau[i] + c[i], 1.0f);
        blur(c, iw, ih, shape.blur * s);
        for (size_t i = 0; i < count; ++i)
            height[i] += shape.height * c[i];
    }
    blur(plateau, iw, ih, plateauBlur * s);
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
            const float lip = d >= 0.0f ? lipHeight * (1.0f - std::exp(-d / lipRise)) * std::exp(-d / lipFall) : 0.0f;
            row[x] += lip - fall;
        }
    }

    if (heightGain != 1.0f)
        for (auto& h : height)
            h *= heightGain;
    auto occlusion = height;
    blur(occlusion, iw, ih, occlusionBlur * s);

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
            const float spec = std::max(std::pow(std::max(d1, 0.0f), 60.0f) - kFlatSpecular, 0.0f) * 0.5f * 255.0f;
            const float ao = 1.0f - 0.25f * std::clamp((occlusion[i] - height[i]) / 10.0f, 0.0f, 1.0f);
            float k = ao * dif;
            if (k < 1.0f)
                k = 1.0f - shadeFloor * (1.0f - k);

            int rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = std::min((int) std::lround(channels[c] * k + spec), 255);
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
