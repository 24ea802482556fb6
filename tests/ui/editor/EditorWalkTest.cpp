// The whole road through the editor alone: a recording onto the editor, a snippet drawn on the waveform,
// MAKE, and a note that sounds.

#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using editortest::click;
using editortest::mouseEvent;

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
} // namespace

TEST(EditorWalkTest, ARecordingDroppedASnippetDrawnAndMadePlaysANoteInBothChannels)
{
    const auto folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("sw-walk", "", false);
    ASSERT_TRUE(folder.createDirectory());
    const auto file = folder.getChildFile("walk.wav");
    // The file has two channels because the last checks want sound from both sides of the output.
    ASSERT_TRUE(swtest::writeAudio(file, jobtest::sine(220.0, 3.0, kRate, 2), kRate));

    SorrelwickProcessor processor;
    processor.prepareToPlay(kRate, kBlock);
    {
        // The editor lives only in this block. The note further down is played after it has been
        // destroyed, so the made sound has to belong to the processor.
        SorrelwickEditor editor(processor);
        ASSERT_TRUE(editor.isInterestedInFileDrag({file.getFullPathName()}));
        editor.filesDropped({file.getFullPathName()}, 640, 250);
        editor.refreshFromProcessor(true);
        auto& wave = editor.sourceWave;
        ASSERT_TRUE(wave.isVisible());
        // The waveform may get its audio some time after the drop, and xFor needs the recording's
        // length to turn seconds into positions, so the drag waits for it.
        ASSERT_TRUE(jobtest::pumpUntil([&] { return wave.hasAudio(); }, 5000));

        // A drag from 0.5 s to 1.5 s draws the snippet.
        const float y = (float) wave.getHeight() * 0.5f;
        const auto from = juce::Point<float>(wave.xFor(0.5), y), to = juce::Point<float>(wave.xFor(1.5), y);
        wave.mouseDown(mouseEvent(wave, from));
        wave.mouseDrag(mouseEvent(wave, {(from.x + to.x) / 2.0f, y}, {}, from));
        wave.mouseDrag(mouseEvent(wave, to, {}, from));
        wave.mouseUp(mouseEvent(wave, to, {}, from));
        {
            const juce::ScopedLock hold(processor.mutex);
            // The drag may store its ends in either order, hence min and max.
            EXPECT_NEAR(std::min(processor.snippetStart, processor.snippetEnd), 0.5, 0.02);
            EXPECT_NEAR(std::max(processor.snippetStart, processor.snippetEnd), 1.5, 0.02);
        }

        click(editor.makeKey);
        // Waits until the make flag is down and the file pool has no jobs. If the click had
        // started nothing, this would pass at once, and the check for a current sound below would
        // catch it.
        ASSERT_TRUE(
            jobtest::pumpUntil([&] { return !processor.makeRunning.load() && processor.filesPool.getNumJobs() == 0; }));
        {
            const juce::ScopedLock hold(processor.mutex);
            ASSERT_NE(processor.currentSound, nullptr) << processor.statusText;
            // The sine is 220 Hz, MIDI note 57. It is called A2 here, so names count octaves with
            // note 60 as C3.
            EXPECT_TRUE(processor.statusText.startsWith("Measured pitch A2 (")) << processor.statusText;
        }
        editor.refreshFromProcessor(true);

        // The readout names the method playing and the root it plays at.
        const int method = (int) processor.readSettings().method;
        EXPECT_TRUE(editor.glassDetail.startsWith("Playing " + editor.methodKeys[(size_t) method].getTooltip() + "."))
            << editor.glassDetail;
        EXPECT_TRUE(editor.glassDetail.contains(" Root A2")) << editor.glassDetail;
        EXPECT_EQ(editor.rootKey.getButtonText(), "A2");
    }

    // A2 at the sound's own pitch, through the block path.
    juce::AudioBuffer<float> out(2, kBlock);
    float peak[2] = {0.0f, 0.0f};
    // 40 blocks of 512 samples are about 0.46 s. The note starts in the third block and is never
    // released, which leaves 38 blocks for it to be heard; the peak is gathered over all of them,
    // so a slow start does no harm.
    for (int block = 0; block < 40; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 2)
            midi.addEvent(juce::MidiMessage::noteOn(1, 57, (juce::uint8) 100), 0);
        processor.processBlock(out, midi);
        for (int c = 0; c < 2; ++c)
            peak[c] = std::max(peak[c], out.getMagnitude(c, 0, kBlock));
    }
    EXPECT_GT(peak[0], 0.01f);
    EXPECT_GT(peak[1], 0.01f);
    processor.releaseResources();
    folder.deleteRecursively();
}
