/*
 * Checks the LFO panel by setting parameters on a processor and reading what the editor's controls
 * show, then sending choices or typed values back the other way. Panel controls count from zero
 * while parameter names count from one, so index 1 belongs to "lfo2". Menu results are item
 * numbers, one above the row they stand for. Two tests destroy the editor midway and go on reading
 * the processor, which must outlive it. The geometry and path tests need neither object, and the
 * last test compares rendered pixels.
 */
#include "ui/editor/EditorControlsSupport.h"

#include "engine/LfoWaveNames.h"
#include "engine/SyncTables.h"

#include <limits>

using controlstest::plain;
using jobtest::setParameter;

namespace
{
class EditorLfoPanelTest : public controlstest::ControlsTest
{
};
} // namespace

TEST_F(EditorLfoPanelTest, FadeReadsSecondsOrBeatsAndTakesTypedValuesInTheSameUnit)
{
    auto& fade = *editor->lfoControls[1].fadeKnob;
    const struct
    {
        // The stored value runs to 100 in both modes, but the unit differs: synced, 25 is one beat
        // (50 reads "2.00 beats"); free, 50 is one second (100 reads "2.00 s"). The full synced
        // length reads "1 bar", yet its edit text stays the number "4.00" so that it can be typed
        // back.
        bool sync;
        float value;
        const char* text;
        const char* entry;
    } shown[] = {
        {true, 100.0f, "1 bar", "4.00"},   {true, 25.0f, "1.00 beat", "1.00"}, {true, 50.0f, "2.00 beats", "2.00"},
        {false, 100.0f, "2.00 s", "2.00"}, {false, 0.0f, "0.00 s", "0.00"},
    };
    for (const auto& c : shown)
    {
        SCOPED_TRACE(c.text);
        setParameter(processor, "lfo2Sync", c.sync ? 1.0f : 0.0f);
        setParameter(processor, "lfo2Fade", c.value);
        EXPECT_EQ(fade.readoutText(), c.text);
        EXPECT_EQ(fade.editText(), c.entry);
    }

    // NaN compares false with every bound, so a plain test for too low or too high would let it
    // through.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct
    {
        bool sync;
        double typed;
        // Out-of-range entries give no value instead of being clamped: 4.1 beats and 2.5 s are
        // refused, while both ends, 0 and 4 beats or 2 s, are accepted.
        std::optional<float> value;
    } typed[] = {
        {true, 2.0, 50.0f},        {false, 2.0, 100.0f},        {false, 2.5, std::nullopt}, {true, 4.0, 100.0f},
        {true, 4.1, std::nullopt}, {false, -0.1, std::nullopt}, {false, 0.0, 0.0f},         {false, nan, std::nullopt},
        {true, inf, std::nullopt}, {true, -inf, std::nullopt},
    };
    for (const auto& c : typed)
    {
        SCOPED_TRACE(c.typed);
        // The mode must be set before parsing, because the same typed 2.0 means 50 when synced and
        // 100 when free.
        setParameter(processor, "lfo2Sync", c.sync ? 1.0f : 0.0f);
        EXPECT_EQ(fade.parseTyped(c.typed), c.value);
    }
}

TEST_F(EditorLfoPanelTest, DivisionMenuTicksTheCurrentRowAndItsResultWritesTheRow)
{
    setParameter(processor, "lfo3Div", 11.0f);
    int count = 0;
    const auto menu = editor->lfoDivisionMenu(2);
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next(); ++count)
    {
        const auto& item = it.getItem();
        // Item numbers start at 1 because a JUCE popup menu returns 0 when it is dismissed. Row 11
        // is therefore item 12.
        EXPECT_EQ(item.itemID, count + 1);
        EXPECT_EQ(item.text, sw::kBeatDivisions[(size_t) count].label);
        EXPECT_EQ(item.isTicked, count == 11) << item.text;
    }
    // Catches a short or empty menu, which would pass through the loop without a failed check.
    EXPECT_EQ(count, 23);

    editortest::GestureCounter gestures(processor);
    SorrelwickEditor::lfoDivisionChosen(editor.get(), 2, 1); // "8 bars"
    EXPECT_EQ(plain(processor, "lfo3Div"), 0.0f);
    // The choice counts as one parameter gesture, so a host sees a single edit.
    EXPECT_EQ(gestures.begins, 1);
    SorrelwickEditor::lfoDivisionChosen(editor.get(), 2, 0); // dismissed
    SorrelwickEditor::lfoDivisionChosen(editor.get(), 2, -1);
    EXPECT_EQ(plain(processor, "lfo3Div"), 0.0f);

    // A menu can answer after its editor has closed. The safe pointer turns null when the
    // component is deleted, and the callback must then leave the parameter alone; item 5 would
    // otherwise have written row 4.
    juce::Component::SafePointer<SorrelwickEditor> gone(editor.get());
    editor.reset();
    SorrelwickEditor::lfoDivisionChosen(gone, 2, 5);
    EXPECT_EQ(plain(processor, "lfo3Div"), 0.0f);
}

TEST_F(EditorLfoPanelTest, WaveMenuOffersTheSevenWavesWithIconsAndItsChoiceReachesTheParameter)
{
    auto& key = *editor->lfoControls[0].waveKey;
    setParameter(processor, "lfo1Wave", 4.0f);
    // The key takes its wave from the parameter only on a refresh, and the tick checked below
    // depends on it.
    editor->refreshLfos();
    ASSERT_EQ(key.getWave(), 4);

    int count = 0;
    const auto menu = key.makeList();
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next(); ++count)
    {
        const auto& item = it.getItem();
        EXPECT_EQ(item.itemID, count + 1);
        EXPECT_EQ(item.text, sw::kLfoWaveNames[(size_t) count]);
        EXPECT_EQ(item.isTicked, count == 4);
        EXPECT_NE(item.image, nullptr);
    }
    EXPECT_EQ(count, 7);

    sw::WickLfoWaveKey::chosen(&key, 3); // "Saw"
    EXPECT_EQ(plain(processor, "lfo1Wave"), 2.0f);
    EXPECT_EQ(key.getWave(), 4); // the refresh moves the key, not the menu
    sw::WickLfoWaveKey::chosen(&key, 0);
    EXPECT_EQ(plain(processor, "lfo1Wave"), 2.0f);

    juce::Component::SafePointer<sw::WickLfoWaveKey> gone(&key);
    editor.reset();
    // Item 1 would store 0, so the value staying at 2 shows that nothing was written.
    sw::WickLfoWaveKey::chosen(gone, 1);
    EXPECT_EQ(plain(processor, "lfo1Wave"), 2.0f);
}

TEST(WickLfoWaveKeyTest, IconAndArrowShareTheKeysWidthAndTheIconShrinksFirst)
{
    // The width adds up as margin 9, icon 11, gap 4, arrow 7, margin 9, which makes 40.
    const auto wide = sw::WickLfoWaveKey::geometry(40, 28);
    EXPECT_EQ(wide.icon, juce::Rectangle<float>(9.0f, 7.0f, 11.0f, 14.0f));
    EXPECT_EQ(wide.arrowX, 24.0f);
    EXPECT_EQ(wide.arrowX + wide.arrowWidth, 31.0f);
    EXPECT_EQ(wide.arrowCentreY, 14.0f);

    // At 25 wide the two margins of 9 leave just the arrow's 7, so the icon is down to nothing
    // while the arrow is still whole.
    const auto narrow = sw::WickLfoWaveKey::geometry(25, 28);
    EXPECT_EQ(narrow.icon.getWidth(), 0.0f);
    EXPECT_EQ(narrow.arrowWidth, 7.0f);

    // Smaller than its margins, the key must yield zero sizes, not negative ones.
    const auto tiny = sw::WickLfoWaveKey::geometry(10, 10);
    EXPECT_EQ(tiny.icon.getWidth(), 0.0f);
    EXPECT_EQ(tiny.icon.getHeight(), 0.0f);
    EXPECT_EQ(tiny.arrowWidth, 0.0f);
}

TEST(WickLfoWaveKeyTest, WavePathsFollowTheirShapesAndUnknownWavesDrawRandom)
{
    const juce::Rectangle<float> box(10.0f, 20.0f, 50.0f, 14.0f);
    EXPECT_EQ(sw::lfoui::wavePath(9, box).toString(), sw::lfoui::wavePath(6, box).toString());
    EXPECT_EQ(sw::lfoui::wavePath(-1, box).toString(), sw::lfoui::wavePath(6, box).toString());

    for (int wave = 0; wave < 7; ++wave)
    {
        SCOPED_TRACE(wave);
        const auto path = sw::lfoui::wavePath(wave, box);
        EXPECT_TRUE(path.isUsingNonZeroWinding());
        // The hundredth of a pixel allows for float rounding in the curve points.
        EXPECT_TRUE(box.expanded(0.01f).contains(path.getBounds())) << path.getBounds().toString();
        EXPECT_NEAR(path.getBounds().getWidth(), 50.0f, 0.01f);
    }
    // The sine rises first: a quarter of the way in it is at the top.
    const auto sine = sw::lfoui::wavePath(0, box);
    juce::Path::Iterator it(sine);
    std::vector<juce::Point<float>> points;
    while (it.next())
        points.push_back({it.x1, it.y1});
    // 49 points make 48 equal steps, so point 12 is a quarter of the way along and point 36 three
    // quarters. The y axis points down: the curve starts at mid-height 27, its crest is at 20 and
    // its trough at 34.
    ASSERT_EQ(points.size(), 49u);
    EXPECT_EQ(points.front(), juce::Point<float>(10.0f, 27.0f));
    EXPECT_NEAR(points[12].y, 20.0f, 1e-4);
    EXPECT_NEAR(points[36].y, 34.0f, 1e-4);
}

TEST_F(EditorLfoPanelTest, WaveKeyDrawsTheWaveItShows)
{
    auto& key = *editor->lfoControls[0].waveKey;
    // The same size as the wide geometry case, where the icon ends at x 20 and the arrow starts at
    // x 24. The split at 22 below falls in the gap between them.
    key.setBounds(0, 0, 40, 28);
    key.setVisible(true);
    auto picture = [&key](int wave)
    {
        key.setWave(wave);
        return key.createComponentSnapshot(key.getLocalBounds(), true, 1.0f);
    };
    const auto sine = picture(0), square = picture(4);
    int differing = 0, arrowDiffering = 0;
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 40; ++x)
            if (sine.getPixelAt(x, y) != square.getPixelAt(x, y))
                (x < 22 ? differing : arrowDiffering)++;
    EXPECT_GT(differing, 10);     // inside the icon box
    EXPECT_EQ(arrowDiffering, 0); // the arrow stays
    // The arrow is drawn in the deck text colour, darker than the key around it.
    EXPECT_LT(sine.getPixelAt(27, 13).getBrightness(), sine.getPixelAt(4, 14).getBrightness());

    // The seven keys at four times their size, for people to look at.
    key.setBounds(0, 0, 60, 28);
    juce::Image sheet(juce::Image::ARGB, 60 * 4 * 7, 28 * 4, true);
    {
        // The inner scope ends the drawing before the sheet is encoded.
        juce::Graphics g(sheet);
        g.fillAll(juce::Colours::white);
        for (int wave = 0; wave < 7; ++wave)
        {
            key.setWave(wave);
            g.drawImageAt(key.createComponentSnapshot(key.getLocalBounds(), true, 4.0f), wave * 240, 0);
        }
    }
    const auto file = juce::File(SW_TEST_ARTIFACT_DIR).getChildFile("lfo-wave-keys.png");
    // A JUCE file stream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    EXPECT_TRUE(juce::PNGImageFormat().writeImageToStream(sheet, out));
}
