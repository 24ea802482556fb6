#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Pictures of what a musician reads in a few states that are easy to miss: while MAKE runs, as MAKE
// ends, with nothing loaded, a long tooltip and the KEY TRACK switch. Written to the build folder for
// people to look at; the checks probe what the pictures are about (states and pixels).

namespace sightspicture
{
juce::File artifactFolder()
{
    return juce::File(SW_TEST_ARTIFACT_DIR);
}

void keep(const juce::Image& image, const char* name)
{
    const auto file = artifactFolder().getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
}

juce::Image snapshot(juce::Component& c, juce::Rectangle<int> area, float scale = 1.0f)
{
    return c.createComponentSnapshot(area, true, scale);
}

// How many pixels of `area` differ between two pictures of the same size.
int pixelsDiffering(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int differing = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            differing += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return differing;
}

// A recording loaded and a snippet chosen, the MADE stage shown, and a MAKE running with no sound yet.
void makeRunning(SorrelwickProcessor& processor)
{
    juce::AudioBuffer<float> audio(1, 44100);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample(0, i, 0.5f * (float) std::sin(6.283185307 * 220.0 * i / 44100.0));
    processor.setRawSources(jobtest::setOf(std::move(audio), 44100.0));
    jobtest::setSpans(processor, {{0.1, 0.6}});
    processor.setStageView(2, false);
    processor.makeRunning.store(true);
    processor.makeProgress.store(0.4f);
    const juce::ScopedLock hold(processor.mutex);
    processor.statusText = "Making the loops from the original snippet, 0.50 s long";
    processor.statusIsError = false;
}
} // namespace sightspicture

using namespace sightspicture;

TEST(EditorSightsPicture, WhileMakeRunsTheStageAndTheGlassSayWhatIsHappening)
{
    SorrelwickProcessor processor;
    makeRunning(processor);
    SorrelwickEditor editor(processor);
    editor.refreshFromProcessor(true);
    editor.tick();
    keep(snapshot(editor, {0, 0, 1280, 1080}), "sight-making.png");

    EXPECT_EQ(editor.makeKey.getButtonText(), "MAKING");
    EXPECT_FALSE(editor.glassDetail.contains("press MAKE")) << editor.glassDetail;
    EXPECT_FALSE(editor.madeLanes.getEmptyText().contains("press MAKE")) << editor.madeLanes.getEmptyText();
    EXPECT_FALSE(editor.madeRing.getEmptyText().contains("press MAKE")) << editor.madeRing.getEmptyText();

    // Once MAKE has ended without a sound, the texts ask for MAKE again.
    processor.makeRunning.store(false);
    {
        const juce::ScopedLock hold(processor.mutex);
        processor.statusText = {};
    }
    editor.refreshFromProcessor(true);
    EXPECT_TRUE(editor.glassDetail.contains("press MAKE")) << editor.glassDetail;
    EXPECT_TRUE(editor.madeLanes.getEmptyText().contains("press MAKE"));
}

TEST(EditorSightsPicture, TheMakeKeyFlashesItsCaptionOverAFullBarAsMakeEnds)
{
    SorrelwickProcessor processor;
    makeRunning(processor);
    SorrelwickEditor editor(processor);
    editor.refreshFromProcessor(true);
    processor.makeRunning.store(false);
    auto& key = editor.makeKey;
    juce::Image strip(juce::Image::ARGB, 4 * key.getWidth(), key.getHeight(), true);
    std::vector<juce::Image> pictures;
    {
        juce::Graphics g(strip);
        for (int picture = 0; picture < 4; ++picture)
        {
            editor.refreshFromProcessor(false); // refreshes 1, 7, 13, 19 of the flash
            EXPECT_EQ(key.progress, 1.0f) << picture;
            EXPECT_TRUE(key.isEnabled()) << picture;
            EXPECT_EQ(key.getButtonText(), "MAKE") << picture;
            pictures.push_back(snapshot(key, key.getLocalBounds()));
            g.drawImageAt(pictures.back(), picture * key.getWidth(), 0);
            for (int i = 0; i < 5; ++i)
                editor.refreshFromProcessor(false);
        }
    }
    keep(strip, "sight-make-flash.png");

    // The caption shows, goes, shows and goes again over the same full bar.
    const auto middle = key.getLocalBounds().withSizeKeepingCentre(key.getWidth() / 2, key.getHeight() / 2);
    EXPECT_EQ(pixelsDiffering(pictures[0], pictures[2], key.getLocalBounds()), 0);
    EXPECT_EQ(pixelsDiffering(pictures[1], pictures[3], key.getLocalBounds()), 0);
    EXPECT_GT(pixelsDiffering(pictures[0], pictures[1], middle), 0) << "the caption never went";
    // The bar is full: its far end differs from a key with an empty bar and no caption.
    key.progress = 0.0f;
    key.repaint();
    const auto empty = snapshot(key, key.getLocalBounds());
    const auto farEnd = juce::Rectangle<int>(key.getWidth() - 16, key.getHeight() / 2 - 2, 8, 4);
    EXPECT_EQ(pixelsDiffering(pictures[1], empty, farEnd), farEnd.getWidth() * farEnd.getHeight());
}

TEST(EditorSightsPicture, NothingLoadedKeysKeyTrackAndALongTooltip)
{
    SorrelwickProcessor processor;
    SorrelwickEditor editor(processor);
    editor.refreshFromProcessor(true);
    editor.tick();

    auto keys = editor.sourceKeys[0].key.getBounds().getUnion(editor.separateKey.getBounds()).expanded(8);
    for (const auto& k : editor.sourceKeys)
        keys = keys.getUnion(k.key.getBounds().expanded(8));
    keep(snapshot(editor, keys, 2.0f), "sight-nothing-loaded.png");
    EXPECT_FALSE(editor.separateKey.isEnabled()) << "nothing to separate";

    jobtest::setParameter(processor, "filterOn", 1.0f);
    jobtest::setParameter(processor, "keyTrack", 1.0f);
    editor.refreshFromProcessor(true);
    keep(snapshot(editor, editor.keyTrackSwitch->getBounds().expanded(12), 3.0f), "sight-keytrack.png");

    // The SHAPE key's tooltip as the tooltip window shows it, over the editor.
    const auto plain = snapshot(editor, editor.getLocalBounds());
    auto image = plain.createCopy();
    const auto tip = editor.shapeKey.getTooltip();
    const auto at = editor.shapeKey.getBounds().getCentre();
    const auto box = editor.look.getTooltipBounds(tip, at, editor.getLocalBounds());
    {
        juce::Graphics g(image);
        g.setOrigin(box.getPosition());
        editor.look.drawTooltip(g, tip, box.getWidth(), box.getHeight());
    }
    keep(image.getClippedImage(box.expanded(80, 60).getIntersection(image.getBounds())), "sight-tooltip.png");

    // The whole tooltip lies on the editor, below the key, and covers what it lies over.
    ASSERT_TRUE(tip.isNotEmpty());
    EXPECT_TRUE(editor.getLocalBounds().contains(box)) << box.toString();
    EXPECT_GT(box.getY(), at.y);
    EXPECT_GT(pixelsDiffering(plain, image, box), box.getWidth() * box.getHeight() / 2);
}
