#include "ui/look/PictureBlit.h"

#include "ui/look/LookTestSupport.h"
#include "ui/look/TightPicture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// drawPicture's own row writing gives exactly what the renderer's image drawing gives: over a noisy
// target, through each kind of clip, transform and opacity, for ARGB and RGB targets and pictures.

namespace
{
// Premultiplied noise in runs of four pixels that are all transparent, all opaque or mixed, so that
// every branch of the four-at-a-time blend runs, then single pixels at the row's end.
juce::Image noise(juce::Image::PixelFormat format, int w, int h, int seed, bool opaque)
{
    juce::Image image(format, w, h, true, juce::SoftwareImageType());
    juce::Random random(seed);
    for (int y = 0; y < h; ++y)
        for (int x0 = 0; x0 < w; x0 += 4)
        {
            const int kind = opaque ? 1 : random.nextInt(4); // 0 clear, 1 opaque, else mixed
            for (int x = x0; x < std::min(x0 + 4, w); ++x)
            {
                const auto alpha = (juce::uint8) (kind == 0 ? 0 : kind == 1 ? 255 : random.nextInt(256));
                image.setPixelAt(x, y, juce::Colour((juce::uint8) random.nextInt(256), (juce::uint8) random.nextInt(256),
                                                    (juce::uint8) random.nextInt(256), alpha));
            }
        }
    return image;
}

struct Way
{
    const char* what;
    std::function<void(juce::Graphics&)> prepare; // clip, transform, opacity, quality
    juce::AffineTransform transform;              // the picture's own
    bool layer = false;                           // drawn into a transparency layer
};
} // namespace

TEST(PictureBlitTest, GivesTheRenderersPixelsForEveryClipTransformAndFormat)
{
    const Way setups[] = {
        {"whole pixels", [](juce::Graphics&) {}, juce::AffineTransform::translation(7.0f, 5.0f)},
        {"partly outside the target", [](juce::Graphics&) {}, juce::AffineTransform::translation(-9.0f, 40.0f)},
        {"scale 1.5, picture at 1/1.5",
         [](juce::Graphics& g) { g.addTransform(juce::AffineTransform::scale(1.5f)); },
         juce::AffineTransform::scale(1.0f / 1.5f).translated(6.0f, 4.0f)},
        {"rounded clip (partly covered pixels)",
         [](juce::Graphics& g)
         {
             juce::Path p;
             p.addRoundedRectangle(10.3f, 8.6f, 50.0f, 33.0f, 9.0f);
             g.reduceClipRegion(p);
         },
         juce::AffineTransform::translation(3.0f, 2.0f)},
        {"clip with a hole",
         [](juce::Graphics& g)
         {
             g.reduceClipRegion(4, 4, 60, 40);
             g.excludeClipRegion({20, 10, 13, 9});
         },
         juce::AffineTransform::translation(1.0f, 1.0f)},
        {"fraction of a pixel, nearest pixels",
         [](juce::Graphics& g) { g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality); },
         juce::AffineTransform::translation(2.4f, 3.6f)},
        {"fraction of a pixel, filtered", [](juce::Graphics&) {}, juce::AffineTransform::translation(2.4f, 3.6f)},
        {"half opacity", [](juce::Graphics& g) { g.setOpacity(0.5f); }, juce::AffineTransform::translation(2.0f, 3.0f)},
        {"rotated", [](juce::Graphics&) {}, juce::AffineTransform::rotation(0.3f).translated(20.0f, 0.0f)},
        {"transparency layer",
         [](juce::Graphics& g) { g.beginTransparencyLayer(1.0f); },
         juce::AffineTransform::translation(5.0f, 6.0f), true},
    };
    struct Source
    {
        juce::Image::PixelFormat format;
        bool opaque;
    };
    for (const auto targetFormat : {juce::Image::ARGB, juce::Image::RGB})
        for (const auto source : {Source{juce::Image::ARGB, false}, Source{juce::Image::ARGB, true},
                                  Source{juce::Image::RGB, false}})
            for (const auto& setup : setups)
            {
                SCOPED_TRACE(juce::String(setup.what) + (targetFormat == juce::Image::ARGB ? ", ARGB" : ", RGB") +
                             " target, " + (source.format == juce::Image::RGB ? "RGB" : "ARGB") +
                             (source.opaque ? " opaque" : "") + " picture");
                const auto picture = noise(source.format, 61, 37, 11, source.opaque);
                const auto ground = noise(targetFormat, 90, 70, 5, false);
                auto viaRenderer = ground.createCopy(), viaRows = ground.createCopy();
                {
                    juce::Graphics g(viaRenderer);
                    EXPECT_EQ(sw::look::targetFormat(g), targetFormat);
                    setup.prepare(g);
                    g.drawImageTransformed(picture, setup.transform);
                    if (setup.layer)
                        g.endTransparencyLayer();
                }
                {
                    juce::Graphics g(viaRows);
                    setup.prepare(g);
                    sw::look::drawPicture(g, picture, setup.transform, source.opaque);
                    if (setup.layer)
                        g.endTransparencyLayer();
                }
                EXPECT_EQ(looktest::largestDifference(viaRenderer, viaRows), 0);
            }
}

// The covered area a kept picture is cropped to holds exactly the pixels drawn, wherever they lie.
TEST(PictureBlitTest, TightPictureCropsToExactlyThePixelsWithAlpha)
{
    constexpr int w = 23, h = 17;
    const std::vector<std::vector<juce::Point<int>>> cases = {
        {},                        // nothing covered
        {{0, 0}},                  // one corner
        {{w - 1, h - 1}},          // the other
        {{5, 3}, {2, 9}, {19, 6}}, // left, right and bottom from different rows
        {{11, 0}, {11, h - 1}},    // one column, every row between empty
        {{0, 8}, {w - 1, 8}},      // one row
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        juce::Image image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Rectangle<int> expected;
        for (const auto& p : cases[i])
        {
            image.setPixelAt(p.x, p.y, juce::Colours::white.withAlpha((juce::uint8) 1));
            expected = expected.isEmpty() ? juce::Rectangle<int>(p.x, p.y, 1, 1)
                                          : expected.getUnion(juce::Rectangle<int>(p.x, p.y, 1, 1));
        }
        EXPECT_EQ(sw::look::TightPicture::coveredArea(image), expected);
    }
}
