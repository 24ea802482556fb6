/*
 * Checks the editor's snippet and recording controls, mostly by calling their callbacks and click
 * handlers directly and then reading what reached the processor, the sibling view and the editor's
 * own state. The fixture supplies one processor and one editor; a typical test loads a recording,
 * sets spans with jobtest::setSpans, fires a callback and compares. Spans are in seconds, while
 * view positions and audition ends are in samples. Snippet editing comes first, then reversing,
 * normalising, auditioning and separating, and last the reload from a stored sound, which needs
 * real files on disk. Tables of cases set their spans or stored sound afresh for each row, because
 * a callback changes the processor that the next row uses.
 */
#include "ui/editor/EditorControlsSupport.h"

#include "persistence/HexDouble.h"
#include "ui/views/ReadoutRepaintWait.h"

#include <sys/stat.h>

using controlstest::kRate;
using editortest::click;

namespace
{
class EditorSnippetControlsTest : public controlstest::ControlsTest
{
protected:
    // Reads the spans through snippetSpans() rather than the processor's `spans` member, and turns
    // them into pairs so that a whole span can be compared in one EXPECT_EQ.
    std::vector<std::pair<double, double>> spans()
    {
        std::vector<std::pair<double, double>> out;
        for (const auto& s : processor.snippetSpans())
            out.emplace_back(s.start, s.end);
        return out;
    }
};
} // namespace

TEST_F(EditorSnippetControlsTest, WaveViewsSlotsReachTheProcessorAndTheOtherView)
{
    load();
    jobtest::setSpans(processor, {{0.5, 1.0}, {2.0, 3.0}});
    for (auto* wave : {&editor->sourceWave, &editor->snippetWave})
    {
        // Both wave views must behave alike, so the same steps run once from each, with the other
        // one as the view that has to follow.
        SCOPED_TRACE(wave == &editor->sourceWave ? "source" : "snippet");
        auto* other = wave == &editor->sourceWave ? &editor->snippetWave : &editor->sourceWave;
        processor.selectSnippet(0);
        // The processor keeps the range exactly as given, 1.2 then 0.4, while the other view
        // receives it sorted, 0.4 to 1.2. Code that reads snippetStart can't take it for the
        // smaller end.
        wave->onSnippetChanged(1.2, 0.4); // either order
        EXPECT_EQ(processor.snippetStart, 1.2);
        EXPECT_EQ(processor.snippetEnd, 0.4);
        EXPECT_EQ(other->getSelectionStart(), 0.4);
        EXPECT_EQ(other->getSelectionEnd(), 1.2);

        wave->onAttackEndChanged(0.6);
        EXPECT_EQ(processor.handSetAttackEnd(), 0.6);
        // An attack end of -1.0 stands for "not set by hand", which is what handing it back to
        // automatic has to leave behind.
        wave->onAttackEndAuto();
        EXPECT_EQ(processor.handSetAttackEnd(), -1.0);

        // Picking the second snippet loads its span into the live range, hence the start of 2.0.
        // The selectSnippet(0) at the top of the loop undoes this for the second view.
        wave->onPickSnippet(1);
        EXPECT_EQ(processor.selected, 1);
        EXPECT_EQ(processor.snippetStart, 2.0);
    }
    // The bar: SAME PITCH, order, pick and remove.
    editor->snippetBar.onSamePitchChanged(true);
    EXPECT_TRUE(processor.samePitch);
    editor->snippetBar.onOrderChanged({1, 0});
    EXPECT_EQ(processor.order, (std::vector<int>{1, 0}));
    editor->snippetBar.onPickSnippet(0);
    EXPECT_EQ(processor.selected, 0);
    editor->addMode = true;
    // Index 0 is selected although the order is {1, 0}, so removal must go by span index and not
    // by place in the order: the snippet from 2.0 to 3.0 is the one left. Add mode is switched on
    // just before to show that removing ends it.
    editor->snippetBar.onRemoveCurrent();
    EXPECT_FALSE(editor->addMode);
    EXPECT_EQ(processor.spans.size(), 1u);
    EXPECT_EQ(spans().front(), std::make_pair(2.0, 3.0));
}

TEST_F(EditorSnippetControlsTest, NewSnippetDragAddsOneEmptySnippetBelowEightAndAlwaysEndsAddMode)
{
    load();
    jobtest::setSpans(processor, {{0.5, 1.0}});
    editor->addModeChanged(true);
    EXPECT_TRUE(editor->addMode);
    editor->sourceWave.onNewSnippetBegin();
    EXPECT_FALSE(editor->addMode);
    EXPECT_EQ(processor.spans.size(), 2u);
    EXPECT_EQ(processor.order, (std::vector<int>{0, 1}));
    EXPECT_EQ(processor.selected, 1);
    EXPECT_EQ(processor.snippetStart, 0.0);
    EXPECT_EQ(processor.snippetEnd, 0.0);
    EXPECT_EQ(spans().front(), std::make_pair(0.5, 1.0)); // the old working range folded in
    // The index selected before the drag is remembered, so that a cancelled drag can go back to
    // it.
    EXPECT_EQ(editor->snippetBeforeAdd, 0);

    // Eight spans of 0.2 s, one every 0.4 s, the last from 2.8 to 3.0 s. With eight present the
    // drag adds nothing and the selection stays at 0, yet add mode still has to end, or the editor
    // would stay in a mode that can't do anything.
    std::vector<std::pair<double, double>> eight;
    for (int i = 0; i < 8; ++i)
        eight.emplace_back(0.4 * i, 0.4 * i + 0.2);
    jobtest::setSpans(processor, eight);
    editor->addModeChanged(true);
    editor->snippetWave.onNewSnippetBegin();
    EXPECT_FALSE(editor->addMode);
    EXPECT_EQ(processor.spans.size(), 8u);
    EXPECT_EQ(processor.selected, 0);
}

TEST_F(EditorSnippetControlsTest, CancelledNewSnippetReselectsTheSnippetBeforeItClamped)
{
    load();
    // Three snippets are left after the cancel, so the valid indexes are 0 to 2: 7 comes down to 2
    // and -1 goes up to 0. The row with 0 tells a true reselection from the plain result of the
    // removal, which would be 1.
    const struct
    {
        int before; // snippetBeforeAdd when the drag is abandoned
        int expected;
    } cases[] = {{2, 2}, {0, 0}, {7, 2}, {-1, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.before);
        jobtest::setSpans(processor, {{0.5, 1.0}, {1.5, 2.0}, {2.5, 3.0}});
        processor.order = {1, 0, 2}; // removing the new one selects B, the first in order
        processor.selectSnippet(2);
        editor->sourceWave.onNewSnippetBegin();
        ASSERT_EQ(processor.spans.size(), 4u);
        // Replaces the index that onNewSnippetBegin has just recorded; this has to come after the
        // begin and before the cancel, or the begin would overwrite it.
        editor->snippetBeforeAdd = c.before;
        editor->sourceWave.onNewSnippetCancel();
        EXPECT_EQ(processor.spans.size(), 3u);
        EXPECT_EQ(processor.selected, c.expected);
    }
}

TEST_F(EditorSnippetControlsTest, HandSetAttackEndMustLeaveHalfASecondOfTheLead)
{
    load();
    // With the snippet at 1.0 to 3.0 s, a hand-set attack end survives from the start up to 2.5 s.
    // 2.4 leaves 0.6 s and stays, 2.6 leaves only 0.4 s and is dropped, 1.0 sits on the start and
    // stays, and 0.9 lies before it and is dropped.
    const struct
    {
        double attackEnd;
        bool kept;
    } cases[] = {{2.4, true}, {2.6, false}, {1.0, true}, {0.9, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attackEnd);
        jobtest::setSpans(processor, {{1.0, 3.0}}); // a 2 s lead
        processor.setAttackEnd(c.attackEnd);
        // The range itself doesn't change, but it arrives backwards, so the check on the attack
        // end has to work from the sorted ends. A dropped value reads as -1.0.
        editor->sourceWave.onSnippetChanged(3.0, 1.0);
        EXPECT_EQ(processor.handSetAttackEnd(), c.kept ? c.attackEnd : -1.0);
    }
}

TEST_F(EditorSnippetControlsTest, CloseUpShowsTheSelectionWithSixPercentEachSideAndAtLeast48Samples)
{
    load();
    processor.setStageView(1, false);
    editor->showStageView();
    ASSERT_TRUE(editor->snippetWave.isVisible());
    // At 8000 samples a second, 1.0 to 2.0 s is 8000 samples; 6% is 480, so the view starts at
    // 7520 and spans 8000 + 2 * 480 = 8960. Ten samples would give only 11.2, so the length is
    // raised to 48, but the start stays 6% (0.6 samples) before the selection instead of centring
    // it. At the very beginning that start is held at 0.
    const struct
    {
        double start, end;
        double viewStart, viewLength; // samples
    } cases[] = {
        {1.0, 2.0, 8000.0 - 480.0, 8960.0},
        {0.0, 10.0 / kRate, 0.0, 48.0},
        {1.0, 1.0 + 10.0 / kRate, 8000.0 - 0.6, 48.0},
        {0.0, 0.0, 0.0, 4.0 * kRate}, // no selection: the whole buffer
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.start);
        jobtest::setSpans(processor, {{c.start, c.end}});
        editor->afterSnippets();
        EXPECT_NEAR(editor->snippetWave.getViewStart(), c.viewStart, 1e-6);
        EXPECT_NEAR(editor->snippetWave.getViewLength(), c.viewLength, 1e-6);
    }
}

// What the stage's views summarise and analyse: moving the selection touches neither; each new buffer
// on show (another source, a reversal, a normalisation) is summarised once for both wave views.
TEST_F(EditorSnippetControlsTest, DragsBuildNoSummaryOrAnalysisAndEachNewBufferIsSummarisedOnce)
{
    // Two sources are needed because choosing another one, "bass", is one of the buffer changes
    // tried at the end.
    auto set = jobtest::setOf(jobtest::sine(200.0, 2.0, kRate), kRate);
    set->sources.push_back({"bass", std::make_shared<const juce::AudioBuffer<float>>(jobtest::sine(60.0, 2.0, kRate))});
    processor.setRawSources(set);
    jobtest::setSpans(processor, {{0.5, 1.0}, {1.2, 1.6}});
    editor->refreshFromProcessor(true);
    auto& wave = editor->sourceWave;
    auto& landscape = editor->sourceLandscape;
    auto show = [this](int stage, int view)
    {
        editor->stageKeyClicked(stage);
        editor->viewKeyClicked(view);
        editor->createComponentSnapshot({20, 66, 1240, 368}, true, 1.0f); // as the window would paint it
    };
    show(1, 1);
    show(0, 1);
    // Both landscapes have been shown once by now, so each has run its one analysis. The later
    // comparisons are only meaningful from this settled state.
    ASSERT_EQ(landscape.getAnalysisRuns(), 1);
    const int snippetRuns = editor->snippetLandscape.getAnalysisRuns();
    ASSERT_EQ(snippetRuns, 1);
    show(0, 0);
    ASSERT_TRUE(wave.isVisible());
    // The summary counter belongs to the class and not to a view, so the test compares it with a
    // value taken beforehand and never with a fixed number.
    const int built = sw::SnippetWaveView::summariesBuilt();

    // 50 steps out from A's end edge and back, then 50 of the attack-end handle at A's start, each
    // followed by the paint it causes.
    const float y = (float) wave.getHeight() * 0.5f;
    for (const double from : {1.0, 0.5})
    {
        SCOPED_TRACE(from);
        const juce::Point<float> down(wave.xFor(from), y);
        wave.mouseDown(editortest::mouseEvent(wave, down));
        // Makes sure the press took hold of a handle. Without a grab the drag would move nothing,
        // and the unchanged counters below would prove nothing.
        ASSERT_NE(wave.getDragMode(), sw::SnippetWaveView::None);
        for (int step = 1; step <= 50; ++step)
        {
            // Moves 2 pixels a step: out to 50 pixels at step 25, then back to 0 at step 50, so
            // the handle ends where it was pressed and the next drag finds the edges in place.
            const float dx = (float) (step <= 25 ? step : 50 - step) * 2.0f;
            wave.mouseDrag(editortest::mouseEvent(wave, down.translated(dx, 0.0f), {}, down));
            editor->createComponentSnapshot(wave.getBounds(), true, 1.0f);
        }
        wave.mouseUp(editortest::mouseEvent(wave, down, {}, down));
    }
    // An unset attack end reads -1.0, so this shows that the second drag really moved the
    // attack-end handle and not the snippet's start edge.
    EXPECT_GE(processor.handSetAttackEnd(), 0.5);
    // The chips and the bar's SAME PITCH as well.
    editor->snippetBar.onPickSnippet(1);
    editor->snippetBar.onPickSnippet(0);
    editor->snippetBar.onSamePitchChanged(true);
    EXPECT_EQ(sw::SnippetWaveView::summariesBuilt(), built);
    EXPECT_EQ(editor->snippetLandscape.getAnalysisRuns(), snippetRuns);
    // Shown again, the source's landscape still has its analysis.
    show(0, 1);
    EXPECT_EQ(landscape.getAnalysisRuns(), 1);

    // One summary for both wave views, and one analysis for the landscape on show, per new buffer.
    const std::function<void()> changes[] = {
        [this] { editor->sourceKeyClicked("bass"); },
        [this] { editor->reverseClicked(); },
        [this] { SorrelwickEditor::normaliseChosen(editor.get(), 1); },
    };
    for (size_t i = 0; i < std::size(changes); ++i)
    {
        SCOPED_TRACE(i);
        const auto before = wave.getSummary();
        const int summaries = sw::SnippetWaveView::summariesBuilt(), runs = landscape.getAnalysisRuns();
        changes[i]();
        // Shown twice on purpose: the first showing may build the summary and the analysis, the
        // second has to reuse them, so each count still rises by exactly one.
        show(0, 1);
        show(0, 1);
        EXPECT_EQ(sw::SnippetWaveView::summariesBuilt(), summaries + 1);
        EXPECT_NE(wave.getSummary(), before);
        // Equal summaries in both views show that the one that was built is shared, not built once
        // per view.
        EXPECT_EQ(wave.getSummary(), editor->snippetWave.getSummary());
        EXPECT_EQ(landscape.getAnalysisRuns(), runs + 1);
    }

    viewtest::letReadoutRepaintsFire();
}

//==============================================================================
// The recording: REV, NORM, the auditions and SEPARATE.

TEST_F(EditorSnippetControlsTest, ReverseTwiceReturnsEverySpanAndClampsOnesPastTheEnd)
{
    load(); // 4 s
    // In a 4 s recording a span from a to b becomes 4 - b to 4 - a: 0.5 to 1.0 turns into 3.0 to
    // 3.5. The times are multiples of a half, which a double holds exactly, so the spans can be
    // compared for equality after two reversals.
    jobtest::setSpans(processor, {{0.5, 1.0}, {2.0, 3.5}, {0.0, 0.0}});
    processor.snippetStart = 1.0; // the live range, in either order
    processor.snippetEnd = 0.5;
    processor.setAttackEnd(0.6);

    editor->reverseClicked();
    EXPECT_TRUE(processor.recordingReversed);
    // Reversing drops the hand-set attack end of 0.6 instead of mirroring it, since the attack
    // then lies at the other end of the sound.
    EXPECT_EQ(processor.handSetAttackEnd(), -1.0);
    const auto mirrored = spans();
    EXPECT_EQ(mirrored[0], std::make_pair(3.0, 3.5));
    EXPECT_EQ(mirrored[1], std::make_pair(0.5, 2.0));
    EXPECT_EQ(mirrored[2], std::make_pair(0.0, 0.0)); // an empty span stays
    EXPECT_EQ(processor.snippetStart, 3.0);

    editor->reverseClicked();
    EXPECT_FALSE(processor.recordingReversed);
    const auto back = spans();
    EXPECT_EQ(back[0], std::make_pair(0.5, 1.0));
    EXPECT_EQ(back[1], std::make_pair(2.0, 3.5));

    // The end at 5.0 s would mirror to -1.0 and is held at 0, while the start gives 4.0 - 3.5 =
    // 0.5.
    jobtest::setSpans(processor, {{3.5, 5.0}});
    editor->reverseClicked();
    EXPECT_EQ(spans()[0], std::make_pair(0.0, 0.5));
}

TEST_F(EditorSnippetControlsTest, SnippetNormalisedWhileReversedStaysTheSameSamplesAfterReverse)
{
    // Quiet everywhere but a louder second at 1.0..1.5 s.
    load(swtest::makeBuffer(1, int(4.0 * kRate),
                            [](int, int i)
                            {
                                const double t = i / kRate;
                                const double amp = t >= 1.0 && t < 1.5 ? 0.25 : 0.1;
                                return float(amp * std::sin(6.283185307179586 * 200.0 * t));
                            }));
    auto peakIn = [this](double from, double to)
    {
        // Measures the processed sources, where reversal and normalisation have been applied, so
        // times given here follow the current direction of the recording.
        const auto set = processor.processedSources();
        const auto& audio = *set->find("original")->audio;
        return audio.getMagnitude(0, int(from * kRate), int((to - from) * kRate));
    };

    editor->reverseClicked();
    editor->sourceWave.onSnippetChanged(2.5, 3.0); // the loud part, in reversed time
    SorrelwickEditor::normaliseChosen(editor.get(), 2);
    // The range is stored in the recording's original time: 2.5 to 3.0 s of the reversed 4 s is
    // 1.0 to 1.5 s. Were it kept in reversed time, the next reversal would leave the gain on a
    // quiet part and the loud one at its peak of 0.25.
    EXPECT_EQ(processor.recordingNorm, (sw::RecordingNorm{false, 1.0, 1.5}));
    // The window stays 0.05 s inside the snippet at both ends, so the check doesn't depend on the
    // samples right at its edges.
    EXPECT_NEAR(peakIn(2.55, 2.95), 1.0f, 1e-3);

    editor->reverseClicked();
    EXPECT_EQ(processor.recordingNorm, (sw::RecordingNorm{false, 1.0, 1.5}));
    EXPECT_EQ(spans()[0], std::make_pair(1.0, 1.5));
    EXPECT_NEAR(peakIn(1.05, 1.45), 1.0f, 1e-3);

    SorrelwickEditor::normaliseChosen(editor.get(), 3); // As it was
    EXPECT_TRUE(processor.recordingNorm.isOff());
    SorrelwickEditor::normaliseChosen(editor.get(), 1);
    EXPECT_TRUE(processor.recordingNorm.whole);
}

TEST_F(EditorSnippetControlsTest, NormaliseMenuOffersTheSnippetOnlyWithARangeAndAsItWasOnlyWhenOn)
{
    load();
    // Writes each menu entry as its id, with "-" when it is disabled and "*" when it is ticked. "1
    // 2* 3" thus means that all three can be chosen and the snippet's normalisation is on.
    auto items = [this]
    {
        juce::StringArray out;
        const auto menu = editor->normaliseMenu();
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& item = it.getItem();
            if (!item.isSeparator)
                out.add(juce::String(item.itemID) + (item.isEnabled ? "" : "-") + (item.isTicked ? "*" : ""));
        }
        return out.joinIntoString(" ");
    };
    jobtest::setSpans(processor, {{0.0, 0.0}});
    EXPECT_EQ(items(), "1 2-");
    jobtest::setSpans(processor, {{1.0, 2.0}});
    SorrelwickEditor::normaliseChosen(editor.get(), 2);
    EXPECT_EQ(items(), "1 2* 3");

    // A dismissed menu and a result after the editor is gone change nothing.
    SorrelwickEditor::normaliseChosen(editor.get(), 0);
    // The safe pointer turns null when the editor is deleted, as it would if the menu's answer
    // came late. The snippet's normalisation is still on here, so `whole` would change to true if
    // the call had any effect.
    juce::Component::SafePointer<SorrelwickEditor> gone(editor.get());
    editor.reset();
    SorrelwickEditor::normaliseChosen(gone, 1);
    EXPECT_FALSE(processor.recordingNorm.whole);
}

TEST_F(EditorSnippetControlsTest, AuditionKeysStartStopAndHandOverTheAudition)
{
    jobtest::setSpans(processor, {{0.0, 0.0}});
    editor->playSnippetClicked(); // nothing loaded, no range
    // auditionKind tells which key owns the audition: 0 for none, 1 for the whole recording and 2
    // for the snippets.
    EXPECT_EQ(editor->auditionKind, 0);
    load();
    editor->playSnippetClicked(); // one empty snippet: nothing at all
    EXPECT_EQ(editor->auditionKind, 0);
    EXPECT_FALSE(processor.audition.active.load());

    editor->playAllClicked();
    EXPECT_EQ(editor->auditionKind, 1);
    EXPECT_TRUE(processor.audition.active.load());
    EXPECT_EQ(processor.audition.end, 4.0 * kRate);

    // Two snippets: P. SNIP takes over with them joined.
    jobtest::setSpans(processor, {{0.5, 1.0}, {2.0, 2.5}});
    editor->playSnippetClicked();
    EXPECT_EQ(editor->auditionKind, 2);
    EXPECT_TRUE(processor.audition.joined);
    ASSERT_NE(processor.audition.joinedAudio, nullptr);
    // Playback has to run from the joined copy and end at that copy's length; the end of the whole
    // recording, left from the audition it replaces, would not fit it.
    EXPECT_EQ(processor.audition.buffer, processor.audition.joinedAudio.get());
    EXPECT_EQ(processor.audition.joinedParts.size(), 2u);
    EXPECT_EQ(processor.audition.end, (double) processor.audition.joinedAudio->getNumSamples());

    editor->playSnippetClicked(); // the same key again stops it
    EXPECT_EQ(editor->auditionKind, 0);
    EXPECT_FALSE(processor.audition.active.load());

    editor->playAllClicked();
    editor->reverseClicked(); // REV while it plays forgets the key
    EXPECT_EQ(editor->auditionKind, 0);
    EXPECT_FALSE(processor.audition.active.load());
}

TEST_F(EditorSnippetControlsTest, SeparateRefusesWithoutARecordingOrWhileTheJobCannotStart)
{
    editor->separateClicked();
    EXPECT_EQ(editor->loadMessage, "Drag a recording onto Sorrelwick first.");
    EXPECT_TRUE(editor->loadMessageIsError);

    // A loaded set the job cannot start on: the job is not free yet.
    auto empty = std::make_shared<sw::SourceSet>();
    empty->path = "/recordings/none.wav";
    empty->sampleRate = kRate;
    processor.setRawSources(empty);
    ASSERT_NE(processor.processedSources(), nullptr);
    editor->separateClicked();
    EXPECT_EQ(editor->loadMessage, "The last separation is still stopping. Please press SEPARATE again in a moment.");
    EXPECT_TRUE(editor->loadMessageIsError);
}

//==============================================================================
// Reload from the stored sound.

namespace
{
// One row of the reload table: what is loaded and stored before the click, and the message and
// outcome expected after it. The placeholders are filled in inside the loop, once the temporary
// paths are known.
struct ReloadCase
{
    const char* name;
    bool loadFirst;    // a recording is loaded already
    bool storeSound;   // a stored Sound element exists
    juce::String path; // its "recording"; "<file>", "<folder>", "<fifo>" are replaced
    const char* sourceId;
    juce::String note; // expected; "<path>" is replaced by the path
    bool loads;
};
} // namespace

TEST_F(EditorSnippetControlsTest, ReloadOpensOnlyAnAbsoluteRegularFileAndRestoresTheSound)
{
    const auto folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("sw-reload", "", false);
    ASSERT_TRUE(folder.createDirectory());
    const auto file = folder.getChildFile("take.wav");
    ASSERT_TRUE(swtest::writeAudio(file, jobtest::sine(200.0, 4.0, kRate), kRate));
    // A named pipe exists and has the right extension, yet opening one for reading can block until
    // something writes to it. The reload therefore has to turn it down by its kind, without
    // opening it.
    const auto fifo = folder.getChildFile("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto before = juce::File::getCurrentWorkingDirectory();
    folder.setAsCurrentWorkingDirectory(); // a relative "take.wav" would resolve to the real file

    const juce::String notFound = "The recording this sound was made from can't be found";
    const ReloadCase cases[] = {
        {"loaded", true, true, "<file>", "original", "", false},
        {"no sound", false, false, "", "original", "", false},
        {"empty path", false, true, "  ", "original", notFound + ".", false},
        {"missing", false, true, folder.getChildFile("gone.wav").getFullPathName(), "original", notFound + ": <path>",
         false},
        {"folder", false, true, "<folder>", "original", notFound + ": <path>", false},
        {"fifo", false, true, "<fifo>", "original", notFound + ": <path>", false},
        {"relative", false, true, "take.wav", "original", notFound + ": <path>", false},
        {"original", false, true, "<file>", "original", "", true},
        {"bass", false, true, "<file>", "bass",
         "This sound was made from the bass stem. Press SEPARATE to make the stems again.", true},
    };
    // With a recording loaded or no stored sound to reload, the empty stage's click opens the recording
    // dialog instead.
    int dialogs = 0;
    // Stands in for the real dialog and only counts. It never calls the callback it is given, so
    // rows that end in the dialog load nothing.
    editor->recordingDialog = [&dialogs](const juce::File&, const juce::String&, std::function<void(const juce::File&)>)
    { ++dialogs; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        editor->initClicked();
        processor.soundBpm.store(0.0);
        auto path = c.path.replace("<file>", file.getFullPathName())
                        .replace("<folder>", folder.getFullPathName())
                        .replace("<fifo>", fifo.getFullPathName());
        if (c.loadFirst)
            load();
        const auto loadedBefore = processor.processedSources();
        if (c.storeSound)
        {
            auto sound = std::make_unique<juce::XmlElement>("Sound");
            sound->setAttribute("recording", path);
            sound->setAttribute("sourceId", c.sourceId);
            // The times are stored as hexdouble text, and the checks below expect exactly the same
            // doubles back, even for 1.2, which has no exact binary form.
            sound->setAttribute("attackEndByHand", sw::hexdouble::write(1.2));
            sound->setAttribute("snippetStart", sw::hexdouble::write(1.0));
            sound->setAttribute("snippetEnd", sw::hexdouble::write(2.5));
            sound->setAttribute("recordingReversed", 1);
            // The lock covers only the swap of the stored sound and is released at the end of this
            // block, before the reload is fired.
            const juce::ScopedLock hold(processor.mutex);
            processor.storedSound = std::move(sound);
        }
        // Set after any load, so that 97 and Typed are the sound's own values when the reload
        // starts. The chosen source is set to "drums" for a similar reason: finding "original"
        // afterwards shows that the reload chose it, even for the sound made from the bass.
        processor.soundBpm.store(97.0);
        processor.soundBpmFrom.store(sw::tempo::From::Typed);
        processor.setChosenSource("drums");

        const int dialogsBefore = dialogs;
        editor->sourceWave.onReload();

        EXPECT_EQ(dialogs - dialogsBefore, c.loadFirst || !c.storeSound ? 1 : 0);
        EXPECT_EQ(editor->loadMessage, c.note.replace("<path>", path));
        EXPECT_EQ(editor->loadMessageIsError, editor->loadMessage.isNotEmpty());
        EXPECT_TRUE(processor.takePendingNotice().isEmpty());
        if (!c.loads)
        {
            // The very same set, or still none, must be in place: a refused reload may not replace
            // or clear what was there.
            EXPECT_EQ(processor.processedSources(), loadedBefore);
            continue;
        }
        const auto set = processor.processedSources();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->path, file.getFullPathName());
        EXPECT_EQ(processor.chosenSource(), "original");
        EXPECT_TRUE(processor.recordingReversed);
        EXPECT_EQ(processor.snippetStart, 1.0);
        EXPECT_EQ(processor.snippetEnd, 2.5);
        EXPECT_EQ(processor.handSetAttackEnd(), 1.2);
        EXPECT_EQ(processor.recordingTempo(), 97.0); // the sound's tempo, not the file's guess
        EXPECT_EQ(processor.recordingTempoFrom(), sw::tempo::From::Typed);
    }
    // The working directory belongs to the whole process, so it is put back before the folder is
    // deleted, for the tests that run after this one.
    before.setAsCurrentWorkingDirectory();
    folder.deleteRecursively();
}
