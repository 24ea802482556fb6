/*
 * Checks what the editor tells the user about a made sound, without running a real MAKE. The text
 * and layout functions are called directly with tables of input, while the finish flash and the
 * advice notes are driven by calling refreshFromProcessor by hand, one call per tick. finishMake
 * fakes a whole MAKE by switching the processor's running flag on and off around such refreshes,
 * since the editor notices the end by the change between two of them.
 */
#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

// The resynthesis readout: root texts, the glass detail, the MAKE finish flash and the advice notes.

// The editor's line layout of the source column (EditorReadout.cpp).
juce::GlyphArrangement sourceWords(const juce::String& text, const juce::Font& font, float x, float y, float width,
                                   int maxLines, int& lines);

namespace
{
// The methods all get the same root and the same reason, so a test may pick whichever method index
// it likes. A rootHz of 0 stands for a sound with no pitch.
std::shared_ptr<sw::LoopSet> soundAt(double rootHz, bool available = true)
{
    auto sound = std::make_shared<sw::LoopSet>();
    sound->snippetStart = 1.0;
    sound->snippetEnd = 2.5;
    for (auto& m : sound->methods)
    {
        m.available = available;
        m.rootHz = rootHz;
        m.whyNot = "the snippet is too short";
    }
    return sound;
}

// Equal temperament with note 69 at 440 Hz, so 60 gives about 261.63 Hz. Fractions are hundredths
// of a semitone: 60.01 is one cent above note 60.
double hzOf(double midi)
{
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

class EditorReadoutTest : public ::testing::Test
{
protected:
    SorrelwickProcessor processor;
    std::unique_ptr<SorrelwickEditor> editor = std::make_unique<SorrelwickEditor>(processor);

    void setSound(std::shared_ptr<sw::LoopSet> sound)
    {
        const juce::ScopedLock hold(processor.mutex);
        processor.currentSound = std::move(sound);
    }
    // The audio is the same sine on each call, so the load number is what tells one recording from
    // the next.
    void load(int loadNumber)
    {
        processor.setRawSources(jobtest::setOf(jobtest::sine(220.0, 1.0, 44100.0), 44100.0, loadNumber));
    }
    // A MAKE that ends with `sound`, as the refresh sees it.
    void finishMake(std::shared_ptr<sw::LoopSet> sound)
    {
        // The first refresh must see the MAKE running, or the second has no end to notice. The
        // sound is put in place before the flag drops, so the refresh that sees the end also finds
        // the new sound.
        processor.makeRunning.store(true);
        editor->refreshFromProcessor(false);
        setSound(std::move(sound));
        processor.makeRunning.store(false);
        editor->refreshFromProcessor(false);
    }
};
} // namespace

TEST(EditorReadoutTextTest, NoteTextsAndMeasuredRoot)
{
    // The octave is the note number divided by 12, less 2: 60 gives 5 - 2 = 3, so C3, and 13 gives
    // 1 - 2 = -1, so C#-1. Numbers outside 0 to 127 are clamped, so -5 reads as 0 and 400 as 127.
    const std::pair<int, const char*> notes[] = {{60, "C3"}, {0, "C-2"}, {23, "B-1"}, {127, "G8"}, {13, "C#-1"},
                                                 {-5, "C-2"}, {400, "G8"}};
    for (const auto& [n, text] : notes)
        EXPECT_EQ(SorrelwickEditor::noteText(n), text) << n;

    sw::EngineSettings s;
    s.rootAuto = true;
    // -1 means that the file name gives no root, so the measured pitch decides.
    s.nameRootNote = -1;
    const auto sound = soundAt(261.63);
    EXPECT_EQ(SorrelwickEditor::rootInUse(sound.get(), s), 60);
    // No pitch at all (a non-finite measurement included) leaves "rootNote".
    s.rootNote = 57;
    for (const double hz : {0.0, -3.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(SorrelwickEditor::rootInUse(soundAt(hz).get(), s), 57) << hz;
}

TEST(EditorReadoutTextTest, DetailSentenceTellsRootPitchAndTuning)
{
    const juce::String head = "Playing Frozen tone. Snippet: 1.00 s to 2.50 s. Root ";
    // With rootAuto off, rootNote is the root and the measured pitch is told beside it. With it
    // on, a hint from the file name wins: 62 against a measured 60 is another pitch class, so the
    // pitch part is left out, while 48 is the same class an octave lower and keeps it. Tuning is
    // counted from the nearest note, so 59.88 is 12 cents below 60.
    const struct
    {
        double midi;       // the sound's exact pitch; 0: no pitch
        bool rootAuto, snap;
        int rootNote, hint;
        juce::String detail;
    } cases[] = {
        {60.0, false, false, 62, -1, head + "D3; the sound is C3, in tune."},
        {60.0, true, false, 60, 62, head + "D3."},  // the file name's other pitch class: no pitch part
        {60.01, true, false, 60, -1, head + "C3, 1 cent sharp."},
        {59.88, true, false, 60, -1, head + "C3, 12 cents flat."},
        {60.3, true, true, 60, -1, head + "C3, snapped to exact pitch."},
        {60.3, true, true, 60, 48, head + "C2; the sound is C3, snapped to exact pitch."}, // the name says C2
        {0.0, false, false, 64, -1, head + "E3."},
    };
    for (const auto& c : cases)
    {
        sw::EngineSettings s;
        s.method = 0;
        s.rootAuto = c.rootAuto;
        s.snap = c.snap;
        s.rootNote = c.rootNote;
        s.nameRootNote = c.hint;
        // Zero is passed on as 0 Hz, because hzOf(0) would give the real pitch of note 0.
        const auto sound = soundAt(c.midi > 0.0 ? hzOf(c.midi) : 0.0);
        EXPECT_EQ(SorrelwickEditor::detailSentence(sound.get(), s), c.detail) << c.midi;
    }

    sw::EngineSettings s;
    s.method = 2;
    EXPECT_EQ(SorrelwickEditor::detailSentence(soundAt(220.0, false).get(), s),
              "Harmonics + remainder is not available: the snippet is too short");
    EXPECT_EQ(SorrelwickEditor::detailSentence(nullptr, s),
              "Choose a snippet of the original or a stem, then press MAKE to turn it into a playable sound.");
}

TEST_F(EditorReadoutTest, FinishFlashBlinksSixOnSixOffThenStaysOn)
{
    load(1);
    finishMake(soundAt(220.0));
    // The refresh that saw the end counts as the first of the 35.
    juce::String pattern = editor->makeKey.showCaption ? "1" : "0";
    EXPECT_EQ(editor->makeKey.progress, 1.0f);
    for (int i = 1; i < 40; ++i)
    {
        editor->refreshFromProcessor(false);
        pattern << (editor->makeKey.showCaption ? "1" : "0");
        if (i == 34)
        {
            EXPECT_EQ(editor->makeKey.progress, 1.0f);
        }
    }
    // Forty refreshes: five full phases of six make 30, the sixth is cut to five because the flash
    // ends after 35, and the last five show the caption steadily.
    EXPECT_EQ(pattern, "1111110000001111110000001111110000011111");
    EXPECT_EQ(editor->makeKey.progress, -1.0f);
    EXPECT_EQ(editor->makeHoldOff, 0);

    // A MAKE that ends with an error flashes nothing.
    {
        const juce::ScopedLock hold(processor.mutex);
        // Set before finishMake, so that the refresh that sees the MAKE end already finds the
        // error.
        processor.statusIsError = true;
    }
    finishMake(soundAt(220.0));
    EXPECT_EQ(editor->makeHoldOff, 0);
}

TEST_F(EditorReadoutTest, AdviceOpensOncePerRecordingWithTheFadingNoteFirst)
{
    auto weak = [](double trebleLoss, int toneWarning)
    {
        auto sound = soundAt(220.0);
        sound->trebleLossDb = trebleLoss;
        sound->toneWarning = toneWarning;
        return sound;
    };
    load(1);
    finishMake(weak(12.0, 1));
    ASSERT_NE(editor->adviceNote, nullptr);
    EXPECT_EQ(editor->adviceNote->getParentComponent(), editor.get());
    EXPECT_EQ(editor->adviceNote->getBounds(), editor->getLocalBounds());
    EXPECT_GT(editor->adviceNote->layout(544).getHeight(), 64.0f); // both texts

    // Any key closes it on the next turn of the message loop, and is not passed on.
    EXPECT_TRUE(editor->adviceNote->keyPressed(juce::KeyPress('a')));
    EXPECT_NE(editor->adviceNote, nullptr);
    ASSERT_TRUE(jobtest::pumpUntil([&] { return editor->adviceNote == nullptr; }));

    finishMake(weak(12.0, 1)); // the same recording: nothing again
    EXPECT_EQ(editor->adviceNote, nullptr);

    load(2); // a new load arms both notes again
    // A treble loss of 3 dB is too small for its note, so this load uses up the fading note alone.
    // Both notes are remembered separately, which is why the 11 dB loss below can still open one.
    finishMake(weak(3.0, 1));
    ASSERT_NE(editor->adviceNote, nullptr);
    editor->adviceNote->mouseDown(editortest::mouseEvent(*editor->adviceNote, {5.0f, 5.0f}));
    ASSERT_TRUE(jobtest::pumpUntil([&] { return editor->adviceNote == nullptr; }));
    finishMake(weak(11.0, 0)); // the bright-attack note is still unshown for this load
    EXPECT_NE(editor->adviceNote, nullptr);
}

TEST(AdviceNoteTest, CardHeightFollowsTheBodyWithinTheNoteArea)
{
    const juce::Rectangle<int> area(0, 57, 1280, 378);
    const struct
    {
        int body, height;
    } cases[] = {{0, 160}, {63, 160}, {64, 160}, {100, 196}, {500, 358}};
    // The height is the body plus 96, at least 160 and at most the area's height less 20: 100
    // gives 196, and 500 would give 596 but stops at 378 - 20 = 358.
    for (const auto& c : cases)
    {
        const auto card = sw::AdviceNote::cardFor(area, c.body);
        EXPECT_EQ(card.getHeight(), c.height) << c.body;
        EXPECT_EQ(card.getX(), 340);
        EXPECT_EQ(card.getCentreY(), 57 + 378 / 2);
    }
    // Here the upper limit would be 170 - 20 = 150, below the minimum, and the minimum of 160
    // wins.
    EXPECT_EQ(sw::AdviceNote::cardFor({0, 0, 1280, 170}, 500).getHeight(), 160);
}

TEST(SourceWordsTest, CountsLinesEighteenPointsApart)
{
    const juce::Font font(12.5f);
    // Starts at a value that is no line count, so the 0 checked below must have been written by
    // the call.
    int lines = -1;
    EXPECT_EQ(sourceWords({}, font, 34, 656, 360, 2, lines).getNumGlyphs(), 0);
    EXPECT_EQ(lines, 0);
    sourceWords("take.wav, 2.00 s.", font, 34, 656, 360, 2, lines);
    EXPECT_EQ(lines, 1);

    auto glyphs =
        sourceWords(juce::String::repeatedString("a long line of words ", 20), font, 34, 656, 360, 2, lines);
    EXPECT_EQ(lines, 2);
    // Start values beyond any real baseline, so the first glyph replaces both. With two lines,
    // highest less lowest is exactly one line step.
    float first = 1.0e9f, last = -1.0e9f;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        first = std::min(first, glyphs.getGlyph(i).getBaselineY());
        last = std::max(last, glyphs.getGlyph(i).getBaselineY());
    }
    EXPECT_NEAR(last - first, 18.0f, 0.01f);
}
