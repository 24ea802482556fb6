/*
 * Presses the editor's deck controls and checks what they leave behind in the processor's
 * parameters, tempo, status sentence and stage. Tests on the fixture start with a new processor
 * and editor holding neither recording nor sound; load() and setSound() add them where a case
 * needs one. Input goes in through the editor's click handlers, its text boxes or a knob's
 * parseTyped(), and the result is read back as a plain value with plain(). Many case tables run on
 * one editor, so a row can depend on the state the row before it left. The first test needs no
 * editor: it checks the table lookups that the sync controls are compared with.
 */
#include "ui/editor/EditorControlsSupport.h"

#include "ui/editor/MovementSync.h"

#include <limits>

using controlstest::plain;
using editortest::click;
using editortest::GestureCounter;
using jobtest::setParameter;

namespace
{
class EditorDeckControlsTest : public controlstest::ControlsTest
{
protected:
    // Dereferences the result of knobFor(), so the id must belong to a knob the editor has.
    sw::WickKnob& knob(const char* id) { return *editor->knobFor(id); }
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

TEST(MovementSyncTest, NearestRowPrefersTheLongerRowAndTheBarOnATie)
{
    // Rows run from long to short: with a 4-beat bar, row 4 is 1 BAR, row 5 is 3 beats and row 15
    // is a quarter of a beat. In a 3-beat bar rows 4 and 5 are equally long and the bar wins.
    // Zero, negative and NaN lengths fall back to 1 BAR, and lengths beyond the table end at row
    // 0.
    const struct
    {
        double beats, bar;
        int row;
    } cases[] = {
        {4.0, 4.0, 4},  {3.0, 4.0, 5},  {3.0, 3.0, 4},   {0.0, 4.0, 4},   {-1.0, 4.0, 4},
        {kNaN, 4.0, 4}, {64.0, 4.0, 0}, {1e300, 4.0, 0}, {0.25, 4.0, 15}, {1.0 / 6.0, 4.0, 16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.beats);
        EXPECT_EQ(sw::movesync::nearest(c.beats, c.bar), c.row);
    }
    // Even values: 1/2 in 2/4 is as long as 1 BAR, which wins.
    EXPECT_EQ(sw::movesync::nearestEven(2.0, 2.0), 4);
    // The even table has its own row numbers: 2 beats is row 5 and 1 beat is row 6 here, while the
    // full table has them at rows 6 and 9. An index from one table must not be written to the
    // other's parameter.
    EXPECT_EQ(sw::movesync::nearestEven(2.0, 4.0), 5);
    EXPECT_EQ(sw::movesync::nearestEven(1.0, 4.0), 6);
}

TEST_F(EditorDeckControlsTest, EvenOnOffOnKeepsTheLengthExceptWhereTwoEvenValuesAreAsLong)
{
    // Row 9 of the full table is one beat, which is row 6 of the even table. Each click flips
    // syncEven and writes the matching row to the parameter that now applies, so on, off and on
    // again gives 6, 9, 6.
    setParameter(processor, "syncLength", 9.0f); // 1/4
    editor->evenClicked();
    EXPECT_EQ(plain(processor, "syncEven"), 1.0f);
    EXPECT_EQ(plain(processor, "syncEvenLength"), 6.0f);
    editor->evenClicked();
    EXPECT_EQ(plain(processor, "syncEven"), 0.0f);
    EXPECT_EQ(plain(processor, "syncLength"), 9.0f);
    editor->evenClicked();
    EXPECT_EQ(plain(processor, "syncEvenLength"), 6.0f);

    // Even is on at this point, so the next click turns it off. Even row 5 (1/2) becomes full row
    // 6, also 1/2, but the way back finds 1/2 and 1 BAR equally long and takes the bar, row 4.
    processor.hostBarQuarters.store(2.0); // 2/4: a bar is two beats, as long as 1/2
    setParameter(processor, "syncEvenLength", 5.0f);
    editor->evenClicked();
    EXPECT_EQ(plain(processor, "syncLength"), 6.0f);
    editor->evenClicked();
    EXPECT_EQ(plain(processor, "syncEvenLength"), 4.0f);
}

TEST_F(EditorDeckControlsTest, SyncStartsFromTheSoundsOwnCycleAndOneBarWithoutASound)
{
    // Row 12 is a leftover that switching sync on must replace: without a sound there is no cycle
    // to match, so the length becomes 1 BAR, row 4.
    setParameter(processor, "syncLength", 12.0f);
    editor->movementSyncClicked();
    EXPECT_EQ(plain(processor, "sync"), 1.0f);
    EXPECT_EQ(plain(processor, "syncLength"), 4.0f);
    editor->movementSyncClicked();
    EXPECT_EQ(plain(processor, "sync"), 0.0f);

    // A 3-second cycle at the sound's own 60 BPM is 3 beats: 1/2D.
    setSound(controlstest::movingSound(3.0));
    // Beats are the cycle in seconds times BPM / 60, here 3 * 60 / 60 = 3. The sound's own tempo
    // is used for this, not the host's.
    processor.soundBpm.store(60.0);
    editor->movementSyncClicked();
    EXPECT_EQ(plain(processor, "syncLength"), 5.0f);
    EXPECT_EQ(editor->ownSyncLength(), 5);

    setParameter(processor, "sync", 0.0f);
    setParameter(processor, "syncEven", 1.0f);
    editor->movementSyncClicked();
    // By ratio 1 BAR is nearer, as 4/3 is less than 3/2; by plain difference both are one beat
    // away.
    EXPECT_EQ(plain(processor, "syncEvenLength"), 4.0f); // 3 beats: 1 BAR is the nearer even length

    // Alt-click on the sync knobs: the length nearest the sound's own cycle.
    setParameter(processor, "syncLength", 0.0f);
    // The parameter is put at row 0 first, so the expected row can only come from the alt-click.
    knob("syncLength").onAltClick();
    EXPECT_EQ(plain(processor, "syncLength"), 5.0f);
    setParameter(processor, "syncEvenLength", 0.0f);
    knob("syncEvenLength").onAltClick();
    EXPECT_EQ(plain(processor, "syncEvenLength"), 4.0f);
}

TEST_F(EditorDeckControlsTest, MovementKnobsReadTheCycleInSecondsAndBarsOrTheSyncLength)
{
    // Without a sound there is no cycle to show, so the readouts are empty and the speed knob
    // edits a multiple instead: speed holds a log2, and 2 to the power 0 is 1.00.
    auto& speed = knob("speed");
    auto& sync = knob("syncLength");
    EXPECT_EQ(speed.readoutText(), "");
    EXPECT_EQ(sync.editText(), "");
    EXPECT_EQ(speed.editText(), "1.00"); // the speed multiple

    // A 2 s cycle at 180 BPM is 2 * 180 / 60 = 6 beats, or 1.50 bars of four. Once a sound moves,
    // the edit text is the cycle in seconds. At double speed the cycle is 3 beats, less than a
    // bar, so the unit changes to BEATS.
    processor.hostBpm.store(180.0);
    setSound(controlstest::movingSound(2.0));
    EXPECT_EQ(speed.readoutText(), "2.00 s");
    EXPECT_EQ(speed.subReadoutText(), "1.50 BARS");
    EXPECT_EQ(speed.editText(), "2.00");
    setParameter(processor, "speed", 1.0f); // twice as fast: 1 s, 3 beats
    EXPECT_EQ(speed.readoutText(), "1.00 s");
    EXPECT_EQ(speed.subReadoutText(), "3.00 BEATS");

    setParameter(processor, "sync", 1.0f);
    setParameter(processor, "syncLength", 5.0f); // 1/2D: 3 beats at 180 BPM
    EXPECT_EQ(sync.readoutText(), "1/2D");
    EXPECT_EQ(sync.subReadoutText(), "1.00 s");
    // With syncEven off, the even knob also shows the length in force, although 3 beats has no row
    // of its own in the even table.
    EXPECT_EQ(knob("syncEvenLength").readoutText(), "1/2D");

    setSound(controlstest::movingSound(2.0)); // no movement: a single frame
    {
        // The sound is already installed and is changed in place, so the lock that setSound()
        // released is taken again.
        const juce::ScopedLock hold(processor.mutex);
        for (auto& m : processor.currentSound->methods)
            m.numFrames = 1;
    }
    EXPECT_EQ(sync.readoutText(), "");
    EXPECT_EQ(speed.subReadoutText(), "");
}

TEST_F(EditorDeckControlsTest, TypedMovementLengthsAreRefusedWhenNotPositiveFiniteOrTooFar)
{
    auto& speed = knob("speed");
    // What a typed number means depends on the sound. Without one it is the speed multiple, so 0.5
    // gives log2(0.5) = -1. With a 4 s cycle it is the wanted cycle in seconds, so 0.5 gives
    // log2(4 / 0.5) = 3. Results past 4 either way, a factor of 16, are refused.
    const struct
    {
        double typed;
        std::optional<double> still, moving4s; // speed, log2 of the factor
    } cases[] = {
        {2.0, 1.0, 1.0},
        {0.5, -1.0, 3.0},
        {17.0, std::nullopt, std::log2(4.0 / 17.0)}, // 17 times is past 16; a 17 s cycle is not
        {0.05, std::nullopt, std::nullopt},          // a factor of 20 either way
        {0.0, std::nullopt, std::nullopt},
        {-1.0, std::nullopt, std::nullopt},
        {kInf, std::nullopt, std::nullopt},
        {kNaN, std::nullopt, std::nullopt},
    };
    auto expectSpeed = [](std::optional<float> got, std::optional<double> expected)
    {
        // A failed ASSERT leaves only this lambda, which is enough to keep an empty optional from
        // being dereferenced below.
        ASSERT_EQ(got.has_value(), expected.has_value());
        if (expected)
        {
            EXPECT_NEAR(*got, *expected, 1e-5);
        }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        setSound(nullptr);
        expectSpeed(speed.parseTyped(c.typed), c.still);
        setSound(controlstest::movingSound(4.0));
        expectSpeed(speed.parseTyped(c.typed), c.moving4s);
    }

    // The sync knobs take seconds at the host tempo (120 BPM: 2 s is one 4/4 bar).
    EXPECT_EQ(knob("syncLength").parseTyped(2.0), 4.0f);
    // 1.5 s at 120 BPM is 3 beats: row 5 in the full table, but 1 BAR, row 4, in the even one.
    EXPECT_EQ(knob("syncLength").parseTyped(1.5), 5.0f);
    EXPECT_EQ(knob("syncEvenLength").parseTyped(1.5), 4.0f);
    // Typed text is stricter than the lookup: nearest() turns zero, negative and NaN lengths into
    // 1 BAR, whereas here they give no value and so change nothing.
    for (const double bad : {0.0, -1.0, kInf, kNaN})
    {
        EXPECT_EQ(knob("syncLength").parseTyped(bad), std::nullopt);
        EXPECT_EQ(knob("syncEvenLength").parseTyped(bad), std::nullopt);
    }
}

TEST_F(EditorDeckControlsTest, BpmBoxTakesFifteenTo240WithOnePointAndShowsTheTempoAgain)
{
    // The synchronous notification runs the box's handler before setText() returns, so the tempo
    // can be checked on the next line.
    auto type = [this](const juce::String& text) { editor->bpmBox.setText(text, juce::sendNotificationSync); };
    type("120"); // no recording: nothing taken
    EXPECT_EQ(processor.recordingTempo(), 0.0);

    load();
    processor.setRecordingTempo(100.0, sw::tempo::From::FileName);
    // The rows run in order, and a refused text leaves the last accepted tempo, which is why 240
    // repeats down the table. Both limits are accepted, spaces around a number are ignored, and
    // 120.004 is stored unrounded.
    const struct
    {
        const char* text;
        double tempo;
        const char* shown;
    } cases[] = {
        {"15", 15.0, "15"},       {"240", 240.0, "240"},     {"14.9", 240.0, "240"},
        {"240.5", 240.0, "240"},  {".", 240.0, "240"},       {"12a", 240.0, "240"},
        {"12.0.5", 240.0, "240"}, {" 97.5 ", 97.5, "97.50"}, {"120.004", 120.004, "120"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        type(c.text);
        EXPECT_EQ(processor.recordingTempo(), c.tempo);
    }
    // The tempo was first marked as coming from the file name; typing one changes its origin as
    // well as its value.
    EXPECT_EQ(processor.recordingTempoFrom(), sw::tempo::From::Typed);

    // The sound made from this file takes the typed tempo too.
    {
        auto sound = std::make_unique<juce::XmlElement>("Sound");
        sound->setAttribute("recording", "/RECORDINGS/take.WAV");
        // The lock covers only the handover of the finished element and ends with the block,
        // before the next tempo is typed.
        const juce::ScopedLock hold(processor.mutex);
        processor.storedSound = std::move(sound);
    }
    type("90");
    EXPECT_EQ(processor.soundBpm.load(), 90.0);
    EXPECT_EQ(processor.soundBpmFrom.load(), sw::tempo::From::Typed);
}

TEST_F(EditorDeckControlsTest, VoicesBoxTakesOneTo32WithoutAGestureAndAlwaysShowsTheValue)
{
    GestureCounter gestures(processor);
    // Refused texts keep the number accepted before them, so "33" still gives 8 and "3a" still
    // gives 32. The box must go back to that number instead of keeping the refused text.
    const struct
    {
        const char* text;
        float voices;
    } cases[] = {{"8", 8.0f}, {"0", 8.0f}, {"33", 8.0f}, {"", 8.0f}, {"1", 1.0f}, {"32", 32.0f}, {"3a", 32.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        editor->voicesBox.setText(c.text, juce::sendNotificationSync);
        EXPECT_EQ(plain(processor, "voices"), c.voices);
        EXPECT_EQ(editor->voicesBox.getText(), juce::String((int) c.voices));
    }
    // Typing changes the parameter without opening a gesture, unlike the keys in
    // EveryKeyWriteIsOneGesture.
    EXPECT_EQ(gestures.begins, 0);
}

TEST_F(EditorDeckControlsTest, RootStepsStayInRangeAndStartFromTheMeasuredRootUnderAuto)
{
    setParameter(processor, "rootNote", 127.0f);
    editor->rootStepClicked(1);
    EXPECT_EQ(plain(processor, "rootNote"), 127.0f);
    setParameter(processor, "rootNote", 0.0f);
    editor->rootStepClicked(-1);
    EXPECT_EQ(plain(processor, "rootNote"), 0.0f);

    // 440 Hz is MIDI note 69, so one step down under AUTO gives 68. The stored 40 is ignored, and
    // the step switches AUTO off so that the new note counts.
    setSound(controlstest::movingSound(1.0, 440.0));
    setParameter(processor, "rootNote", 40.0f);
    setParameter(processor, "rootAuto", 1.0f);
    editor->rootStepClicked(-1);
    EXPECT_EQ(plain(processor, "rootNote"), 68.0f);
    EXPECT_EQ(plain(processor, "rootAuto"), 0.0f);

    // A root named in the file name leads under AUTO.
    processor.nameRootNote.store(50);
    setParameter(processor, "rootAuto", 1.0f);
    // The sound still measures 69, but the hint of 50 wins, and 50 + 1 = 51.
    editor->rootStepClicked(1);
    EXPECT_EQ(plain(processor, "rootNote"), 51.0f);
}

TEST_F(EditorDeckControlsTest, EveryKeyWriteIsOneGesture)
{
    GestureCounter gestures(processor);
    auto& ed = *editor;
    // The rows share one editor and their order matters: the second snap press undoes the first.
    // Presses that change two parameters count two gestures; sync, for example, writes its switch
    // and a length. The root step counts two even though the autoKey row already left rootAuto at
    // 0.
    const struct
    {
        std::function<void()> press;
        const char* id;
        float value; // after the press
        int writes;
    } cases[] = {
        {[&] { click(ed.methodKeys[2]); }, "method", 2.0f, 1},
        {[&] { ed.snapClicked(); }, "snap", 1.0f, 1},
        {[&] { ed.snapClicked(); }, "snap", 0.0f, 1},
        {[&] { click(ed.autoKey); }, "rootAuto", 0.0f, 1},
        {[&] { click(ed.filterOnKey); }, "filterOn", 1.0f, 1},
        {[&] { ed.filterTypeClicked(3); }, "filterType", 3.0f, 1},
        {[&] { ed.slopeClicked(1); }, "filterSlope", 1.0f, 1},
        {[&] { ed.movementSyncClicked(); }, "sync", 1.0f, 2},
        {[&] { ed.evenClicked(); }, "syncEven", 1.0f, 2},
        {[&] { ed.rootStepClicked(1); }, "rootAuto", 0.0f, 2},
        {[&] { ed.lfoRetrigClicked(1); }, "lfo2Retrig", 1.0f, 1},
        {[&] { ed.lfoSyncClicked(2); }, "lfo3Sync", 1.0f, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        // Counts start again for each row, so a stray gesture is reported under the press that
        // made it.
        gestures.reset();
        c.press();
        EXPECT_EQ(plain(processor, c.id), c.value);
        // Begins and ends must match, because a host treats a parameter as held until its gesture
        // ends.
        EXPECT_EQ(gestures.begins, c.writes);
        EXPECT_EQ(gestures.ends, c.writes);
    }
}

TEST_F(EditorDeckControlsTest, MakeAndSaveLeaveTheirSentenceAndMakeWaitsOutTheFlash)
{
    editor->saveClicked();
    EXPECT_EQ(processor.statusText, "Press MAKE first: there is no sound to save yet.");
    EXPECT_TRUE(processor.statusIsError);
    EXPECT_EQ(editor->presetBrowser, nullptr);

    // While the hold-off is above zero a press does nothing at all. The status is cleared first
    // because the sentence from saveClicked() would otherwise still be there.
    editor->makeHoldOff = 3;
    processor.statusText.clear();
    editor->makeClicked();
    EXPECT_TRUE(processor.statusText.isEmpty());
    editor->makeHoldOff = 0;
    editor->makeClicked();
    EXPECT_EQ(processor.statusText, "Drag a recording onto Sorrelwick first.");
}

TEST_F(EditorDeckControlsTest, InitClearsTheRecordingAndOverlayAndReturnsToSourceIn2D)
{
    load();
    editor->loadMessage = "a note";
    editor->openModOverlay(3);
    // Makes sure there is an overlay to close; otherwise the null check after initClicked() would
    // pass without testing anything.
    ASSERT_NE(editor->modOverlay, nullptr);
    processor.setStageView(2, true);
    processor.nameRootNote.store(50);
    setParameter(processor, "cutoff", 200.0f);
    // Brings the editor to stage 2 in 3D, so that the visible source wave at the end shows a real
    // return.
    editor->showStageView();

    editor->initClicked();
    EXPECT_EQ(editor->modOverlay, nullptr);
    EXPECT_EQ(processor.processedSources(), nullptr);
    EXPECT_EQ(processor.storedStage(), 0);
    EXPECT_FALSE(processor.storedStage3D());
    // -1 means that no file name gives a root.
    EXPECT_EQ(processor.nameRootNote.load(), -1);
    EXPECT_TRUE(editor->loadMessage.isEmpty());
    EXPECT_TRUE(editor->sourceWave.isVisible());
    auto* cutoff = processor.parameters.getParameter("cutoff");
    // Both sides are normalised values, so the default needs no conversion to Hz.
    EXPECT_EQ(cutoff->getValue(), cutoff->getDefaultValue());
}
