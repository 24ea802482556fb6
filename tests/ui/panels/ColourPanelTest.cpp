/*
 * Drives a real ColourPanel through its members and mouse events, and checks what comes out in
 * three places: the settings object, the settings file on disk and the callbacks. The fixture
 * plays the editor: a colour chosen in the panel goes out through onColours into the look, and
 * sync() then brings the panel's fields in line with it. Values stored straight into the settings
 * reach the captions in the same way, by a sync() call. Clicks made with triggerClick() arrive on
 * the message loop, so those tests pump it before they check.
 */
#include "ui/panels/ColourPanel.h"
#include "core/WickGlobalSettings.h"
#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using sw::ColourPanel;
using sw::WickGlobalSettings;

namespace
{
// A panel over a 1280 x 1080 editor area, on a settings object of its own (a scratch file and a chosen
// processor count). Its onColours does what the editor's does to the look.
class PanelTest : public ::testing::Test
{
protected:
    juce::TemporaryFile scratch{".settings"};
    sw::WickLook look;
    std::unique_ptr<WickGlobalSettings> settings;
    std::unique_ptr<ColourPanel> panel;
    int done = 0;
    std::vector<float> scales;
    std::vector<bool> tips;

    void open(int cpus)
    {
        // The panel works on the settings it was given by reference, so it has to go before the
        // next assignment destroys them.
        panel.reset();
        settings = std::make_unique<WickGlobalSettings>(scratch.getFile(), cpus);
        panel = std::make_unique<ColourPanel>(look, juce::Colour(ColourPanel::kDefaultColour1),
                                              juce::Colour(ColourPanel::kDefaultColour2), *settings);
        panel->setBounds(0, 0, 1280, 1080);
        panel->setVisible(true);
        panel->onColours = [this](juce::Colour a, juce::Colour b)
        {
            look.accent1 = a;
            look.accent2 = b;
            panel->sync();
        };
        panel->onDone = [this] { ++done; };
        panel->onWindowScale = [this](float s) { scales.push_back(s); };
        panel->onTooltips = [this](bool on) { tips.push_back(on); };
    }

    void SetUp() override { open(8); }
    // The callbacks write to done, scales and tips, which are declared after the panel and so
    // would be destroyed before it; closing it here keeps them alive for as long as it can call.
    void TearDown() override { panel.reset(); }

    // The key's text in the settings file, empty when the file or the key is missing.
    juce::String stored(const char* key) const
    {
        // Read anew from disk at each call, so a text found here was really written and not just
        // held in memory.
        const auto xml = juce::XmlDocument::parse(scratch.getFile());
        if (xml == nullptr)
            return {};
        for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
            if (value->getStringAttribute("name") == key)
                return value->getStringAttribute("val");
        return {};
    }

    void press(juce::Point<int> at) { panel->mouseDown(editortest::mouseEvent(*panel, at.toFloat())); }
    juce::Point<int> card(int x, int y) const { return panel->cardCorner() + juce::Point<int>(x, y); }

    // The picker's call-out is a direct child of the panel and not a desktop window, so it is
    // looked for here; null means that no picker is open.
    juce::CallOutBox* pickerBox() const
    {
        for (auto* child : panel->getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*>(child))
                return box;
        return nullptr;
    }
    ColourPanel::Picker* picker() const
    {
        auto* box = pickerBox();
        if (box == nullptr)
            return nullptr;
        for (auto* child : box->getChildren())
            if (auto* p = dynamic_cast<ColourPanel::Picker*>(child))
                return p;
        return nullptr;
    }
};
} // namespace

// Each press has to write the file even when the value is already at its limit, so the loop
// deletes the file first and then looks for the key in a newly written one. The rows build on each
// other: voices go 2, 3, 2, 1, 1, and the last of these presses changes nothing but still saves.
TEST_F(PanelTest, SteppersClampShowTheirCaptionsAndSaveEveryPressEvenWhenUnchanged)
{
    struct Step
    {
        std::function<void()> press;
        const char* key;
        const char* text;    // the file's text after the press
        juce::Button* value; // the value key
        const char* caption; // its caption
        juce::Button* down;  // enabled states after the press
        bool downOn;
        juce::Button* up;
        bool upOn;
    };
    // Short for the first panel, and the lambdas below hold it too; after open(1) it dangles, so
    // the last checks use panel itself.
    auto& p = *panel;
    // Stored behind the panel's back, close to the limits: one step takes the bend to 0 and the
    // MPE bend to 48. The captions follow at sync().
    settings->maxVoices.store(2);
    settings->bendRange.store(1);
    settings->mpeBendRange.store(47);
    p.sync();
    EXPECT_EQ(p.coresValue.getButtonText(), "7 of 8");

    const Step steps[] = {
        {[&] { p.stepCores(1); }, "makeCores", "8", &p.coresValue, "8 of 8", &p.coresDown, true, &p.coresUp, false},
        {[&] { p.stepCores(1); }, "makeCores", "8", &p.coresValue, "8 of 8", &p.coresDown, true, &p.coresUp, false},
        {[&] { p.stepVoices(1); }, "maxVoices", "3", &p.voicesValue, "3 VOICES", &p.voicesDown, true, &p.voicesUp,
         true},
        {[&] { p.stepVoices(-1); }, "maxVoices", "2", &p.voicesValue, "2 VOICES", &p.voicesDown, true, &p.voicesUp,
         true},
        {[&] { p.stepVoices(-1); }, "maxVoices", "1", &p.voicesValue, "1 VOICE", &p.voicesDown, false, &p.voicesUp,
         true},
        {[&] { p.stepVoices(-1); }, "maxVoices", "1", &p.voicesValue, "1 VOICE", &p.voicesDown, false, &p.voicesUp,
         true},
        {[&] { p.stepBend(-1); }, "bendRange", "0", &p.bendValue, "0 SEMITONES", &p.bendDown, false, &p.bendUp, true},
        {[&] { p.stepBend(-1); }, "bendRange", "0", &p.bendValue, "0 SEMITONES", &p.bendDown, false, &p.bendUp, true},
        {[&] { p.stepBend(1); }, "bendRange", "1", &p.bendValue, "1 SEMITONE", &p.bendDown, true, &p.bendUp, true},
        {[&] { p.stepMpeBend(1); }, "mpeBendRange", "48", &p.mpeBendValue, "48 SEMITONES", &p.mpeBendDown, true,
         &p.mpeBendUp, false},
        {[&] { p.stepMpeBend(1); }, "mpeBendRange", "48", &p.mpeBendValue, "48 SEMITONES", &p.mpeBendDown, true,
         &p.mpeBendUp, false},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(juce::String(s.key) + " -> " + s.caption);
        ASSERT_TRUE(scratch.getFile().deleteFile());
        s.press();
        EXPECT_EQ(stored(s.key), s.text);
        EXPECT_EQ(s.value->getButtonText(), s.caption);
        EXPECT_EQ(s.down->isEnabled(), s.downOn);
        EXPECT_EQ(s.up->isEnabled(), s.upOn);
    }
    EXPECT_EQ(settings->maxVoices.load(), 1);
    EXPECT_EQ(settings->mpeBendRange.load(), 48);

    settings->maxVoices.store(32);
    p.sync();
    EXPECT_FALSE(p.voicesUp.isEnabled());
    EXPECT_EQ(p.voicesValue.getButtonText(), "32 VOICES");

    // One logical processor: 1 of 1, with neither key to press.
    open(1);
    EXPECT_EQ(panel->coresValue.getButtonText(), "1 of 1");
    EXPECT_FALSE(panel->coresDown.isEnabled());
    EXPECT_FALSE(panel->coresUp.isEnabled());
}

// The keys stand from large to small, but the file keeps an index into kWindowScales, whose order
// is 100, 85, 75, 125 and 150 %. So the second key, "125 %", stores 3.
TEST_F(PanelTest, SizeKeysLeftToRightStoreTheirIndexAndRescaleTheWindowAndTooltipKeysSaveAndCallBack)
{
    const juce::String captions[] = {"150 %", "125 %", "100 %", "85 %", "75 %"};
    const int indices[] = {4, 3, 0, 1, 2};
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        auto& key = panel->sizeKeys[(size_t) i];
        EXPECT_EQ(key.getButtonText(), captions[i]);
        scratch.getFile().deleteFile();
        key.triggerClick();
        // triggerClick() only posts the click; the test waits until the callback has run once
        // more, for at most two seconds.
        jobtest::pumpUntil([&] { return scales.size() == (size_t) i + 1; }, 2000);
        ASSERT_EQ(scales.size(), (size_t) i + 1);
        EXPECT_EQ(scales.back(), WickGlobalSettings::kWindowScales[(size_t) indices[i]]);
        EXPECT_EQ(stored("windowScale"), juce::String(indices[i]));
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(panel->sizeKeys[(size_t) k].getToggleState(), k == i);
    }
    // The lit key again: the same index saved, the same factor asked for.
    scratch.getFile().deleteFile();
    // The argument is the key's place from the left, not the stored index: place 4 is "75 %",
    // which stores 2.
    panel->chooseSize(4);
    EXPECT_EQ(stored("windowScale"), "2");
    EXPECT_EQ(scales.back(), 0.75f);

    // Already on, so the first choice below changes nothing and must still save and call back.
    settings->tooltips.store(true);
    scratch.getFile().deleteFile();
    panel->chooseTooltips(true);
    EXPECT_EQ(stored("tooltips"), "1");
    ASSERT_EQ(tips, std::vector<bool>{true});
    panel->chooseTooltips(false);
    EXPECT_EQ(stored("tooltips"), "0");
    EXPECT_FALSE(settings->tooltips.load());
    EXPECT_TRUE(panel->tooltipsOff.getToggleState());
    EXPECT_FALSE(panel->tooltipsOn.getToggleState());
    EXPECT_EQ(tips.back(), false);
}

TEST_F(PanelTest, EscapeWithoutModifiersAndPressesOutsideTheCardCloseValueKeysAndEmptyCardDoNothing)
{
    // The card is 1020 by 638 and centred in the panel: (1280 - 1020) / 2 = 130 and (1080 - 638) /
    // 2 = 221.
    EXPECT_EQ(panel->cardCorner(), juce::Point<int>(130, 221));

    EXPECT_FALSE(panel->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(panel->keyPressed(juce::KeyPress('a')));
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(panel->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(done, 1);

    // A value key lets the press through to the panel, where it does nothing.
    const auto onValue = panel->coresValue.getBounds().getCentre();
    EXPECT_EQ(panel->getComponentAt(onValue), panel.get());
    press(onValue);
    press(card(1019, 637)); // the card's last point
    press(card(500, 600));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(pickerBox(), nullptr);

    press(card(1020, 300));
    EXPECT_EQ(done, 2);
    press(card(300, -1));
    EXPECT_EQ(done, 3);
}

TEST_F(PanelTest, HexFieldsTakeSixDigitsWithOrWithoutHashAndShowThemUpperCase)
{
    struct Case
    {
        int field;
        const char* typed;
        juce::uint32 expected; // the theme colour of the field afterwards
        const char* shown;
    };
    // The rows run in order on the same look. A refused text leaves the colour of an earlier row:
    // "#12ab" has four digits, so field 0 keeps 00ff00 from the row before it, and field 1 keeps
    // a1b2c3 from the second row.
    const Case cases[] = {
        {0, "a1b2c3", 0xffa1b2c3, "#A1B2C3"},
        {1, "#A1b2C3", 0xffa1b2c3, "#A1B2C3"},
        {0, " 00ff00 ", 0xff00ff00, "#00FF00"},
        {0, "#12ab", 0xff00ff00, "#00FF00"}, // refused: the field shows the colour again
        {1, "", 0xffa1b2c3, "#A1B2C3"},
        {1, "#1234567", 0xffa1b2c3, "#A1B2C3"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        auto& field = c.field == 0 ? panel->hexField1 : panel->hexField2;
        const auto other = c.field == 0 ? look.accent2 : look.accent1;
        // setText() does not pass through the field's input filter, so a text with spaces or one
        // digit too many still gets to commitHex().
        field.setText(c.typed, juce::dontSendNotification);
        panel->commitHex(c.field);
        EXPECT_EQ((c.field == 0 ? look.accent1 : look.accent2).getARGB(), c.expected);
        EXPECT_EQ((c.field == 0 ? look.accent2 : look.accent1), other);
        EXPECT_EQ(field.getText(), c.shown);
    }

    // Typing is limited to seven characters of "#" and hexadecimal digits.
    panel->hexField1.setText({}, juce::dontSendNotification);
    panel->hexField1.insertTextAtCaret("#12g34567890");
    EXPECT_EQ(panel->hexField1.getText(), "#123456");

    // Return commits as focus loss does.
    panel->hexField2.setText("0a0b0c", juce::dontSendNotification);
    panel->hexField2.onReturnKey();
    EXPECT_EQ(look.accent2.getARGB(), 0xff0a0b0cu);
    EXPECT_EQ(ColourPanel::hexOf(juce::Colour(0x80010203u)), "#010203");
}

TEST_F(PanelTest, PickerChangesOneColourOpaqueAndKeepsTheOther)
{
    // A press on a swatch's right edge is outside it; one pixel left opens the picker over the swatch.
    press(card(94, 120));
    EXPECT_EQ(pickerBox(), nullptr);
    press(card(93, 175));
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(picker()->which, 1);
    EXPECT_EQ(picker()->getCurrentColour(), look.accent2);
    EXPECT_EQ(picker()->getWidth(), 300);

    const auto first = look.accent1;
    // The colour is set silently and the listener called by hand, so no message loop is needed.
    // The half-transparent 0x80 must come out as 0xff.
    picker()->setCurrentColour(juce::Colour(0x8033cc11u), juce::dontSendNotification);
    picker()->changeListenerCallback(nullptr);
    EXPECT_EQ(look.accent2.getARGB(), 0xff33cc11u);
    EXPECT_EQ(look.accent1, first);
    EXPECT_EQ(panel->hexField2.getText(), "#33CC11");

    // Closing the panel closes the picker with it; a change message still queued reaches nobody (ASan
    // watches the box and its picker go).
    picker()->setCurrentColour(juce::Colours::red, juce::sendNotificationAsync);
    panel.reset();
    // The condition is never met, so the loop runs the full 300 ms and the queued change message
    // has time to be delivered.
    jobtest::pumpUntil([] { return false; }, 300);
    EXPECT_EQ(look.accent2.getARGB(), 0xff33cc11u);
}

TEST_F(PanelTest, ResetAndPairsMarkTheirChipAndACustomColourMarksNone)
{
    const auto markAt = [this](int chip)
    {
        // The panel is drawn to an image because the mark is just paint, with no component to ask.
        // Chip 3 is sampled at card x 27 + 78 * 3 = 261; a dark pixel there is the mark.
        const auto image = panel->createComponentSnapshot(panel->getLocalBounds(), true, 1.0f);
        // The mark's left edge, at the chip's middle height, where the card shows otherwise.
        const auto p = card(27 + 78 * chip, 310);
        return image.getPixelAt(p.x, p.y).getBrightness() < 0.5f;
    };

    panel->applyPair(3);
    EXPECT_EQ(look.accent1.getARGB(), 0xff00d1a0u);
    EXPECT_EQ(look.accent2.getARGB(), 0xff2b7bffu);
    EXPECT_EQ(panel->currentPair(), 3);
    EXPECT_TRUE(markAt(3));
    EXPECT_FALSE(markAt(0));

    panel->hexField1.setText("#123456", juce::dontSendNotification);
    panel->commitHex(0);
    // One colour of the pair changed is enough: currentPair() needs both to match and gives -1
    // otherwise.
    EXPECT_EQ(panel->currentPair(), -1);
    EXPECT_FALSE(markAt(3));

    panel->resetKey.triggerClick();
    jobtest::pumpUntil([&] { return panel->currentPair() == 0; }, 2000);
    EXPECT_EQ(look.accent1.getARGB(), ColourPanel::kDefaultColour1);
    EXPECT_EQ(look.accent2.getARGB(), ColourPanel::kDefaultColour2);
    EXPECT_TRUE(markAt(0));
    EXPECT_EQ(panel->resetKey.getTooltip(), "The colours back to violet and magenta");

    // A press on a chip applies its pair.
    press(card(30 + 78 * 4 + 63, 296 + 27));
    EXPECT_EQ(panel->currentPair(), 4);
}

TEST_F(PanelTest, ModelSentenceRepaintsOnlyWhenItChangesAndIsDrawnInTheWarningColourOnError)
{
    // The result tells whether a repaint was due. The error flag counts as well as the text, so
    // the same sentence with another flag is a change.
    EXPECT_TRUE(panel->showModelStatus("A stem model is a .onnx file.", true));
    EXPECT_FALSE(panel->showModelStatus("A stem model is a .onnx file.", true));
    EXPECT_TRUE(panel->showModelStatus("A stem model is a .onnx file.", false));

    const auto box = panel->modelStatusBox();
    EXPECT_EQ(box, juce::Rectangle<int>(panel->installModelKey.getRight() + 14, panel->installModelKey.getY() - 6,
                                        130 + 990 - (panel->installModelKey.getRight() + 14), 42));

    const auto warmPixels = [this, box]
    {
        const auto image = panel->createComponentSnapshot(box, true, 1.0f);
        int warm = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt(x, y);
                // A warm pixel has red more than 60 above blue: 200 against 139 counts, 200
                // against 140 does not.
                warm += c.getRed() > c.getBlue() + 60 ? 1 : 0;
            }
        return warm;
    };
    EXPECT_EQ(warmPixels(), 0);
    panel->showModelStatus("A stem model is a .onnx file.", true);
    EXPECT_GT(warmPixels(), 20);
}
