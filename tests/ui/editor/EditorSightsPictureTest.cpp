#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// Pictures of what a musician reads in a few states that are easy to miss: while MAKE runs, as MAKE
// ends, with nothing loaded, a long tooltip and the KEY TRACK switch. Written to the build folder for
// people to look at; the checks probe only what the pictures are about.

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
    juce::Image strip(juce::Image::ARGB, 4 * editor.makeKey.getWidth(), editor.makeKey.getHeight(), true);
    {
        juce::Graphics g(strip);
        for (int picture = 0; picture < 4; ++picture)
        {
            editor.refreshFromProcessor(false); // refreshes 1, 7, 13, 19 of the flash
            g.drawImageAt(snapshot(editor.makeKey, editor.makeKey.getLocalBounds()),
                          picture * editor.makeKey.getWidth(), 0);
            for (int i = 0; i < 5; ++i)
                editor.refreshFromProcessor(false);
        }
    }
    keep(strip, "sight-make-flash.png");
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

    jobtest::setParameter(processor, "filterOn", 1.0f);
    jobtest::setParameter(processor, "keyTrack", 1.0f);
    editor.refreshFromProcessor(true);
    keep(snapshot(editor, editor.keyTrackSwitch->getBounds().expanded(12), 3.0f), "sight-keytrack.png");

    // The SHAPE key's tooltip as the tooltip window shows it, over the editor.
    auto image = snapshot(editor, editor.getLocalBounds());
    const auto tip = editor.shapeKey.getTooltip();
    const auto at = editor.shapeKey.getBounds().getCentre();
    const auto box = editor.look.getTooltipBounds(tip, at, editor.getLocalBounds());
    {
        juce::Graphics g(image);
        g.setOrigin(box.getPosition());
        editor.look.drawTooltip(g, tip, box.getWidth(), box.getHeight());
    }
    keep(image.getClippedImage(box.expanded(80, 60).getIntersection(image.getBounds())), "sight-tooltip.png");
}
