/*
 * Renders the preset browser into off-screen images and checks single pixels or small areas of
 * them for brightness, colour and alpha. The fixture writes four presets to disk, points the
 * browser at one of them as the current preset, and then fills the list, so the tests can rely on
 * fixed row numbers. Tests set hover and message state directly on the browser before each
 * snapshot instead of sending mouse events. Two of the pictures are also written to the artifact
 * folder as PNG files.
 */
#include "presets/PresetFixtures.h"
#include "ui/look/Palette.h"
#include "ui/look/WickLook.h"

#include <gtest/gtest.h>

using Browser = sw::WickPresetBrowser;
using presettest::PresetFolders;
using presettest::writePreset;

namespace
{
// A failed ASSERT leaves only this helper: the test is marked as failed but carries on with its
// own checks.
void keepPicture(const juce::Image& image, const char* name)
{
    const auto file = juce::File(SW_TEST_ARTIFACT_DIR).getChildFile(name);
    // FileOutputStream appends to an existing file, so without the delete a second run would add
    // its PNG behind the old one.
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
}

// The strongest alpha in `area` of an image drawn on a transparent background.
float strongestAlpha(const juce::Image& image, juce::Rectangle<int> area)
{
    // Starting at zero makes an empty area count as fully transparent.
    float most = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            most = std::max(most, image.getPixelAt(x, y).getFloatAlpha());
    return most;
}

// Compares each channel on its own and ignores alpha. With tolerance 3, a red of 212 accepts 209
// to 215, and one matching pixel is enough.
bool holdsColourNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour c, int tolerance)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            if (std::abs(p.getRed() - c.getRed()) <= tolerance && std::abs(p.getGreen() - c.getGreen()) <= tolerance &&
                std::abs(p.getBlue() - c.getBlue()) <= tolerance)
                return true;
        }
    return false;
}

class BrowserPictureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Local copies, so that the currentFile hook below can capture the folder by value.
        const auto user = folders.user, factory = folders.factory;
        ASSERT_TRUE(writePreset(PresetFolders::in(user, "Glass Pad.swpreset"),
                                {{"name", "Glass Pad"},
                                 {"author", "Mira"},
                                 {"notes", "A wide, glassy pad. Hold chords and let the movement breathe."},
                                 {"tags", "PAD,AMBIENCE,GLASSY,WARM,EVOLVING"},
                                 {"favourite", "1"}}));
        ASSERT_TRUE(writePreset(PresetFolders::in(user, "Low Rumble.swpreset"),
                                {{"name", "Low Rumble"}, {"tags", "BASS,DARK"}}));
        ASSERT_TRUE(writePreset(PresetFolders::in(factory, "Bell Tower.swpreset"),
                                {{"name", "Bell Tower"}, {"tags", "BELL,BRIGHT,METALLIC"}}));
        ASSERT_TRUE(writePreset(PresetFolders::in(user, "Untagged.swpreset"), {{"name", "Untagged"}}));
        browser = std::make_unique<Browser>(look);
        browser->setBounds(0, 0, 1280, 1080);
        // The hook and the entries must be in place before rebuildList, which builds the rows and
        // selects the current preset from them. Sorted by name, Low Rumble lands on row 2.
        browser->currentFile = [user] { return PresetFolders::in(user, "Low Rumble.swpreset"); };
        browser->entries = sw::WickPresetLibrary::list();
        browser->rebuildList(false);
    }

    void TearDown() override
    {
        // The browser goes first, while the look and the folders it uses still exist; then the
        // calls it left pending are run out.
        browser.reset();
        presettest::settleDelayedCalls();
    }

    PresetFolders folders;
    sw::WickLook look;
    std::unique_ptr<Browser> browser;
};
} // namespace

TEST_F(BrowserPictureTest, OpenBrowserAndSaveFormAreDrawnAndKeptAsPictures)
{
    ASSERT_EQ(browser->rows.size(), 4u);
    ASSERT_EQ(browser->selected, 2); // Low Rumble, the current preset
    // Row 1 is hovered so that the hover drawing stays off row 2, whose fill is sampled below.
    browser->listBody.hoverRow = 1;
    const auto list = browser->createComponentSnapshot(browser->getLocalBounds(), true, 1.0f);
    keepPicture(list, "preset-browser.png");

    // Veil outside the card, the light card, the white list well.
    EXPECT_LT(list.getPixelAt(20, 20).getBrightness(), 0.5f);
    EXPECT_GT(list.getPixelAt(80, 500).getBrightness(), 0.8f);
    // The current row is filled with the accent gradient.
    const auto rowTop = browser->listView.getY() + 2 + 2 * Browser::kRowHeight;
    // Samples 15 pixels below the top of row 2, which starts two row heights plus a 2 pixel margin
    // under the top of the list.
    const auto current = list.getPixelAt(browser->listView.getX() + 300, rowTop + 15);
    EXPECT_GT(current.getSaturation(), 0.5f);

    browser->beginSave("Glass Pad 2", "Mira", "", {"PAD", "WARM"});
    const auto form = browser->createComponentSnapshot(browser->getLocalBounds(), true, 1.0f);
    keepPicture(form, "preset-save-form.png");
    EXPECT_TRUE(browser->nameField.isVisible());
    EXPECT_FALSE(browser->listView.isVisible());
}

TEST_F(BrowserPictureTest, AnErrorNoticeIsDrawnInTheDarkenedWarningColour)
{
    // Gives 100 characters of broad letters, enough strokes for some pixels to carry the text
    // colour almost unmixed.
    browser->message = juce::String::repeatedString("MWMW ", 20);
    browser->messageIsError = true;
    const auto image = browser->createComponentSnapshot(browser->getLocalBounds(), true, 1.0f);
    const auto origin = browser->cardOrigin();
    // Measured from the card's corner. The snapshot covers the local bounds at scale 1, so browser
    // coordinates are also image coordinates.
    const juce::Rectangle<int> notice(origin.x + 30, origin.y + 762, 1100, 40);
    EXPECT_TRUE(holdsColourNear(image, notice, juce::Colour(0xffd47426u), 3));
    // The undarkened colour must be absent as well, or a notice drawn in both colours would pass.
    EXPECT_FALSE(holdsColourNear(image, notice, sw::look::warning, 3));
}

TEST_F(BrowserPictureTest, TheDeleteCrossShowsOnHoveredUserRowsOnly)
{
    auto& body = browser->listBody;
    const int W = body.getWidth();
    // Rows in order: Bell Tower (factory), Glass Pad, Low Rumble (current), Untagged.
    const auto crossZone = [W](int row) { return juce::Rectangle<int>(W - 34, 2 + row * 34 + 9, 22, 12); };

    // Row 2 is left out: its gradient fill is opaque enough to hide whether a cross was drawn.
    for (const int hovered : {0, 1, 3})
    {
        SCOPED_TRACE(hovered);
        body.hoverRow = hovered;
        // Snapshots the list body alone, without the card behind it, so alpha shows what the rows
        // themselves draw. For row 1 the cross zone spans y 45 to 57.
        const auto image = body.createComponentSnapshot(body.getLocalBounds(), true, 1.0f);
        const float factoryCross = strongestAlpha(image, crossZone(0));
        const float hoveredCross = strongestAlpha(image, crossZone(hovered));
        if (hovered == 0)
        {
            EXPECT_LT(factoryCross, 0.2f);
        }
        else
        {
            EXPECT_GT(hoveredCross, 0.5f);
            // Looks at the other user row, 3 when 1 is hovered and 1 when 3 is, to show that the
            // cross follows the pointer.
            EXPECT_LT(strongestAlpha(image, crossZone(hovered == 1 ? 3 : 1)), 0.2f);
        }
    }
}

TEST(WickPresetBrowserRows, TagsThatDoNotFitAreDroppedFromTheFrontOfTheList)
{
    PresetFolders folders;
    ASSERT_TRUE(writePreset(PresetFolders::in(folders.user, "A.swpreset"), {{"name", "A"}, {"tags", "AMBIENCE,WARM"}}));
    sw::WickLook look;
    look.accent1 = juce::Colour(0xff1020e0u); // INSTRUMENTS tags in blue
    look.accent2 = juce::Colour(0xffe01020u); // DESCRIPTIVE tags in red
    Browser browser(look);
    browser.setBounds(0, 0, 1280, 1080);
    // The row is there without a call to rebuildList. No currentFile hook is set, so no row gets
    // the accent fill, which would spoil the colour counts.
    ASSERT_EQ(browser.rows.size(), 1u);

    // Resizes the list body itself to force a row width, then counts reddish and bluish pixels as
    // a measure of which tag group was drawn.
    const auto colourCounts = [&](int width)
    {
        auto& body = browser.listBody;
        body.setSize(width, 40);
        const auto image = body.createComponentSnapshot(body.getLocalBounds(), true, 1.0f);
        int red = 0, blue = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt(x, y);
                if (p.getAlpha() < 0x80)
                    continue;
                // The margin of 80 keeps grey and white text out of both counts, while the blue
                // accent, 224 against 16, passes easily.
                red += p.getRed() > p.getBlue() + 80 ? 1 : 0;
                blue += p.getBlue() > p.getRed() + 80 ? 1 : 0;
            }
        return std::make_pair(red, blue);
    };

    const auto [wideRed, wideBlue] = colourCounts(400);
    EXPECT_GT(wideRed, 0);
    EXPECT_GT(wideBlue, 0);
    // Room for WARM only: the first tag of the list goes.
    const auto [narrowRed, narrowBlue] = colourCounts(175);
    EXPECT_GT(narrowRed, 0);
    EXPECT_EQ(narrowBlue, 0);
    // Less than 41 points after the name: no tag at all.
    const auto [tinyRed, tinyBlue] = colourCounts(130);
    // Neither count can be negative, so a sum of zero means both are zero.
    EXPECT_EQ(tinyRed + tinyBlue, 0);
}
