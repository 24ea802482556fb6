/*
 * Drives the editor's refresh by hand and reads the result from the editor's own members, so no
 * test here waits for a timer. Each test changes the state of a real processor (its sources,
 * spans, meters, routes or stage view), calls refreshFromProcessor and checks what the editor now
 * shows. Nothing reaches the checked captions, keys and levels before that call, so a changed
 * state needs a refresh before the next expectation. Several tests keep one editor through a
 * series of states, to show that what an earlier state lit, hid or disabled is undone by a later
 * one.
 */
#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

// The 30 Hz refresh on the real processor.

namespace
{
const juce::String kSeparator = juce::CharPointer_UTF8("  \xc2\xb7  ");

class EditorRefreshTest : public ::testing::Test
{
protected:
    // Declared before the editor, which is built on a reference to it: members are destroyed in
    // reverse order, so the editor goes first.
    SorrelwickProcessor processor;
    std::unique_ptr<SorrelwickEditor> editor = std::make_unique<SorrelwickEditor>(processor);

    // A recording of `seconds` with the named sources, installed as a load would.
    void install(double seconds, juce::StringArray names = {"original"}, int loadNumber = 1)
    {
        // The first source comes from setOf, so names[0] is not read; the loop adds the names from
        // index 1 on.
        auto set = jobtest::setOf(jobtest::sine(220.0, seconds, 44100.0), 44100.0, loadNumber);
        // The added sources share the first one's buffer instead of getting audio of their own.
        // That is enough for tests that look only at which names are present.
        for (int i = 1; i < names.size(); ++i)
            set->sources.push_back({names[i], set->sources.front().audio});
        processor.setRawSources(set);
    }
};
} // namespace

TEST_F(EditorRefreshTest, NothingLoadedShowsTheCaptionDisablesRecordingKeysAndHidesTheBar)
{
    editor->refreshFromProcessor(true);
    EXPECT_EQ(editor->stageCaption(), "SOURCE" + kSeparator + "NOTHING LOADED");
    for (auto* key : {&editor->playAllKey, &editor->playSnippetKey, &editor->reverseKey, &editor->normaliseKey,
                      &editor->shapeKey, &editor->separateKey, &editor->sourceKeys[0].key})
        EXPECT_FALSE(key->isEnabled()) << key->getButtonText();
    EXPECT_FALSE(editor->snippetBar.isVisible());
    EXPECT_FALSE(editor->tempoCaption.isVisible());
    EXPECT_EQ(editor->snippetText(), "No recording yet. Drag one onto the stage.");

    // The same editor now goes from empty to loaded, so each key and caption checked here has to
    // be switched back on by an ordinary refresh.
    install(2.0);
    jobtest::setSpans(processor, {{0.5, 1.25}});
    editor->refreshFromProcessor(false);
    EXPECT_EQ(editor->stageCaption(), "SOURCE" + kSeparator + "ORIGINAL");
    EXPECT_TRUE(editor->playSnippetKey.isEnabled());
    EXPECT_TRUE(editor->snippetBar.isVisible());
    EXPECT_TRUE(editor->tempoCaption.isVisible());
    EXPECT_EQ(editor->tempoCaption.getText(), "BPM: not known. Click the box and type it.");
    EXPECT_EQ(editor->bpmBox.getText(), "--");
    EXPECT_EQ(editor->snippetText(), "take.wav, 2.00 s. Snippet 0.50 s to 1.25 s, 0.75 s long.");
    // The views hold the shown source's own buffer.
    EXPECT_EQ(editor->sourceLandscape.getBuffer(), processor.sources->sources.front().audio);
}

TEST_F(EditorRefreshTest, ChosenStemMissingFromANewSetFallsBackToOriginal)
{
    install(1.0, {"original", "bass", "drums"});
    editor->refreshFromProcessor(true);
    editor->showSource("drums");
    EXPECT_EQ(editor->shownSource, "drums");
    EXPECT_TRUE(editor->sourceKeys[2].key.getToggleState());

    // The new set has a load number of its own and lacks the stem on show, so the refresh has to
    // choose again.
    install(1.0, {"original", "bass"}, 2);
    editor->refreshFromProcessor(false);
    EXPECT_EQ(editor->shownSource, "original");
    // The fallback is written back to the processor's view as well, so the two do not disagree
    // about the source.
    EXPECT_EQ(processor.editorView().source, "original");
    EXPECT_TRUE(editor->sourceKeys[0].key.getToggleState());
    EXPECT_FALSE(editor->sourceKeys[2].key.getToggleState());
    EXPECT_FALSE(editor->sourceKeys[2].key.isEnabled());
    EXPECT_TRUE(editor->sourceKeys[1].key.isEnabled());

    // A source without audio is never shown.
    editor->showSource("vocals");
    EXPECT_EQ(editor->shownSource, "original");
}

TEST_F(EditorRefreshTest, LimitLampStaysLitTenTicksAfterOneReducedBlock)
{
    const struct
    {
        float gain;
        int litTicks;
    } cases[] = {{0.5f, 10}, {0.98855f, 10}, {0.9885531f, 0}, {1.0f, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gain);
        // Twelve refreshes outlast the ten lit ticks, so no case starts with light left over from
        // the one before.
        for (int i = 0; i < 12; ++i)
            editor->refreshFromProcessor(false);
        ASSERT_FALSE(editor->limitLit);
        processor.meters.publishLimiterGain(c.gain);
        int lit = 0;
        for (int i = 0; i < 15; ++i)
        {
            editor->refreshFromProcessor(false);
            lit += editor->limitLit ? 1 : 0;
            // With litTicks 10, passes 0 to 9 may be lit and 10 to 14 must be dark. As the total
            // must also be 10, the lamp has to be lit on each of the first ten passes, without a
            // gap.
            if (i >= c.litTicks)
            {
                EXPECT_FALSE(editor->limitLit) << i;
            }
        }
        EXPECT_EQ(lit, c.litTicks);
    }
}

TEST_F(EditorRefreshTest, MetersDecayToZeroAndANonFinitePeakCountsAsFull)
{
    processor.meters.leftPeak.store(0.5f);
    processor.meters.rightPeak.store(1.0e-4f);
    editor->refreshFromProcessor(false);
    EXPECT_FLOAT_EQ(editor->meterLevels[0], 0.5f);
    EXPECT_FLOAT_EQ(editor->meterLevels[1], 1.0e-4f);
    EXPECT_FLOAT_EQ(editor->outputMeter.firstLevel, 0.5f);
    // No new peak was stored, so this refresh shows the decay alone: 0.5 * 0.82 = 0.41. Had the
    // first refresh left the peak in place, the level would still read 0.5.
    editor->refreshFromProcessor(false);
    EXPECT_FLOAT_EQ(editor->meterLevels[0], 0.5f * 0.82f);
    EXPECT_EQ(editor->meterLevels[1], 0.0f); // 8.2e-5 is below the floor
    // From 0.5, a factor of 0.82 per refresh falls below 8.2e-5 after 44 refreshes in all, so 60
    // more are ample. The level must then be exactly zero, not a tiny remainder.
    for (int i = 0; i < 60; ++i)
        editor->refreshFromProcessor(false);
    EXPECT_EQ(editor->meterLevels[0], 0.0f);

    // Comparisons with NaN are false, so a plain "larger than the level" test would drop this
    // peak; the meter has to show it as full instead.
    processor.meters.leftPeak.store(std::numeric_limits<float>::quiet_NaN());
    editor->refreshFromProcessor(false);
    EXPECT_EQ(editor->meterLevels[0], 1.0f);
}

TEST_F(EditorRefreshTest, AddKeyNeedsFewerThanEightSpansAndLessThanTheLongestJoin)
{
    // Long enough to hold the spans of every case below, the latest of which ends at 20.2 s.
    install(40.0);
    const struct
    {
        std::vector<std::pair<double, double>> spans;
        bool canAdd;
    } cases[] = {
        {{{0.0, 1.0}}, true},
        {{{0.0, 0.1}, {1, 1.1}, {2, 2.1}, {3, 3.1}, {4, 4.1}, {5, 5.1}, {6, 6.1}, {7, 7.1}}, false}, // 8 spans
        {{{0.0, 10.0}, {10.0, 20.2}}, false}, // 20.2 - 0.25 = 19.95 s joined
        {{{0.0, 10.0}, {10.0, 20.1}}, true},  // 19.85 s
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.spans.size());
        jobtest::setSpans(processor, c.spans);
        editor->refreshFromProcessor(false);
        EXPECT_EQ(editor->snippetBar.addKey.isEnabled(), c.canAdd);
        EXPECT_EQ(editor->snippetBar.samePitchKey.isEnabled(), c.spans.size() >= 2);
        // The bar grows by 29 pixels a span and stays centred on x = 640. One span gives 207 wide
        // at x = 537, since 207 / 2 rounds down to 103; eight give 410 at x = 435.
        const int w = (int) c.spans.size() * 29 + 178;
        EXPECT_EQ(editor->snippetBar.getBounds(), juce::Rectangle<int>(640 - w / 2, 70, w, 28));
    }

    // The spans are still set; the change of stage alone hides the bar.
    processor.setStageView(2, false);
    editor->refreshFromProcessor(false);
    EXPECT_FALSE(editor->snippetBar.isVisible());
}

TEST_F(EditorRefreshTest, StageCaptionsFollowStageViewAndSnippet)
{
    install(3.0);
    jobtest::setSpans(processor, {{1.0, 2.5}});
    const struct
    {
        int stage;
        bool view3d;
        juce::String caption;
    } cases[] = {
        {0, false, "SOURCE" + kSeparator + "ORIGINAL"},
        {1, false, "SNIPPET" + kSeparator + "1.00 s to 2.50 s"},
        {2, false, "MADE"},
        {2, true, "MADE" + kSeparator + "THE ENDLESS LOOP"},
    };
    for (const auto& c : cases)
    {
        processor.setStageView(c.stage, c.view3d);
        editor->refreshFromProcessor(false);
        EXPECT_EQ(editor->stageCaptionText, c.caption);
    }
    // Equal ends stand for no snippet, so the caption must not print a range of zero length.
    processor.snippetEnd = processor.snippetStart;
    processor.setStageView(1, false);
    editor->refreshFromProcessor(false);
    EXPECT_EQ(editor->stageCaptionText, "SNIPPET" + kSeparator + "NONE CHOSEN YET");
}

TEST_F(EditorRefreshTest, ModulationBadgesCountRoutesReadUnderTheSpinLock)
{
    {
        // The inner block gives the lock back before the refresh. A juce::SpinLock is not
        // re-entrant, so the refresh could not take it on this same thread while the test held it.
        const juce::SpinLock::ScopedLockType hold(processor.modMatrix.lock);
        sw::mod::Route route;
        route.source = 0;
        route.target = 0;
        // The one route object is changed and pushed three times: live to target 0, muted to
        // target 0, then still muted to target 11.
        processor.modMatrix.routes.push_back(route);
        route.muted = true;
        processor.modMatrix.routes.push_back(route);
        route.target = 11;
        processor.modMatrix.routes.push_back(route);
    }
    editor->refreshFromProcessor(false);
    auto* speed = editor->knobFor("speed");
    // Muted routes count too, which makes 2 here. The badge looks muted only when no live route is
    // left, so the live one keeps modMuted false, while target 11 with its single muted route has
    // it true.
    EXPECT_EQ(speed->modCount, 2);
    EXPECT_FALSE(speed->modMuted);
    EXPECT_TRUE(speed->badge.isVisible());
    // This knob shows the same count as "speed" because both stand for target 0.
    EXPECT_EQ(editor->knobFor("syncLength")->modCount, 2);
    EXPECT_EQ(editor->modKnobs[11]->modCount, 1);
    EXPECT_TRUE(editor->modKnobs[11]->modMuted);
    EXPECT_EQ(editor->knobFor("fine")->modCount, 0);
}
