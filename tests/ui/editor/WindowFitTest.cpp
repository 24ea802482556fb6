#include "ui/editor/WindowFit.h"
#include "core/WickGlobalSettings.h"
#include "ui/panels/ColourPanel.h"

#include <gtest/gtest.h>

// Window sizes against the screen: a size whose window would not fit is not offered, and a stored size
// that no longer fits opens at the largest that does.

using sw::WickGlobalSettings;

namespace windowfittest
{
// The five sizes, in the order of the stored index: 100 %, 85 %, 75 %, 125 %, 150 %.
constexpr int kSizes = (int) WickGlobalSettings::kWindowScales.size();

struct Screen
{
    const char* name;
    juce::Rectangle<int> usable;  // the display's usable area
    std::array<bool, kSizes> fit; // by stored index
    int shownFor150;              // what a stored 150 % opens at
};
} // namespace windowfittest

TEST(WindowFit, EachScreenOffersTheSizesWhoseWindowFitsAndAStoredSizeFallsBackToTheLargestThatDoes)
{
    using windowfittest::Screen;
    // Window sizes: 1280 x 1080, 1088 x 918, 960 x 810, 1600 x 1350, 1920 x 1620 (points).
    const Screen screens[] = {
        {"1920 x 1200 less a 30 point panel", {0, 30, 1920, 1170}, {true, true, true, false, false}, 0},
        {"2560 x 1440 less a dock", {0, 0, 2560, 1380}, {true, true, true, true, false}, 3},
        {"3840 x 2160", {0, 0, 3840, 2160}, {true, true, true, true, true}, 4},
        {"1366 x 768 laptop", {0, 0, 1366, 740}, {false, false, false, false, false}, 2},
        {"1280 x 1024", {0, 0, 1280, 1024}, {false, true, true, false, false}, 1},
        {"a second screen to the right", {1920, 0, 1600, 1350}, {true, true, true, true, false}, 3},
        {"no display known", {}, {true, true, true, true, true}, 4},
    };
    for (const auto& s : screens)
    {
        SCOPED_TRACE(s.name);
        const auto fitsHere = [&](float scale) { return sw::windowfit::fits(scale, s.usable); };
        for (int i = 0; i < windowfittest::kSizes; ++i)
        {
            EXPECT_EQ(fitsHere(WickGlobalSettings::kWindowScales[(size_t) i]), s.fit[(size_t) i]) << "size " << i;
            if (s.fit[(size_t) i])
            {
                EXPECT_EQ(sw::windowfit::largestFitting(i, fitsHere), i) << "a fitting size is kept: " << i;
            }
        }
        EXPECT_EQ(sw::windowfit::largestFitting(4, fitsHere), s.shownFor150);
    }

    // What the windows around the editor add counts: a title bar of 40 makes 100 % too tall for 1120.
    EXPECT_TRUE(sw::windowfit::fits(1.0f, {0, 0, 1280, 1120}));
    EXPECT_FALSE(sw::windowfit::fits(1.0f, {0, 0, 1280, 1120}, {0, 41}));
    // An out-of-range stored index is clamped before it is looked at.
    EXPECT_EQ(sw::windowfit::largestFitting(9, nullptr), WickGlobalSettings::kMaxWindowScale);
    EXPECT_EQ(sw::windowfit::largestFitting(-3, nullptr), 0);
}

TEST(WindowFit, TheSettingsPanelDisablesASizeThatDoesNotFitSaysWhyAndLightsTheSizeShown)
{
    juce::TemporaryFile scratch{".settings"};
    sw::WickLook look;
    WickGlobalSettings settings(scratch.getFile(), 4);
    settings.windowScale.store(4); // 150 % stored on a larger screen
    sw::ColourPanel panel(look, juce::Colour(sw::ColourPanel::kDefaultColour1),
                          juce::Colour(sw::ColourPanel::kDefaultColour2), settings);
    const juce::Rectangle<int> usable{0, 30, 1920, 1170};
    panel.sizeFits = [usable](float scale) { return sw::windowfit::fits(scale, usable); };
    panel.sync();

    // Keys left to right: 150 %, 125 %, 100 %, 85 %, 75 %.
    const bool enabled[] = {false, false, true, true, true};
    const bool lit[] = {false, false, true, false, false};
    for (int k = 0; k < sw::ColourPanel::kNumSizes; ++k)
    {
        SCOPED_TRACE(k);
        auto& key = panel.sizeKeys[(size_t) k];
        EXPECT_EQ(key.isEnabled(), enabled[k]);
        EXPECT_EQ(key.getToggleState(), lit[k]);
        EXPECT_EQ(key.getTooltip().isEmpty(), enabled[k]);
    }
    EXPECT_EQ(panel.sizeKeys[0].getTooltip(),
              "At 150 % the window would be larger than this screen, so this size is not offered here.");
    EXPECT_EQ(settings.windowScale.load(), 4); // the choice stays for a larger screen
}

TEST(WindowFit, TheLitSizeKeyIsTheSizeTheWindowTookNotTheStoredChoice)
{
    juce::TemporaryFile scratch{".settings"};
    sw::WickLook look;
    WickGlobalSettings settings(scratch.getFile(), 4);
    settings.windowScale.store(0);
    sw::ColourPanel panel(look, juce::Colour(sw::ColourPanel::kDefaultColour1),
                          juce::Colour(sw::ColourPanel::kDefaultColour2), settings);
    // A window whose host gives it only the room of 85 %, whatever is chosen.
    float windowScale = 1.0f;
    panel.shownScale = [&windowScale] { return windowScale; };
    panel.onWindowScale = [&windowScale](float scale) { windowScale = std::min(scale, 0.85f); };
    panel.sync();
    EXPECT_TRUE(panel.sizeKeys[2].getToggleState()) << "100 % before any choice";

    panel.chooseSize(0); // 150 %
    EXPECT_EQ(settings.windowScale.load(), 4);
    for (int k = 0; k < sw::ColourPanel::kNumSizes; ++k)
        EXPECT_EQ(panel.sizeKeys[(size_t) k].getToggleState(), k == 3) << "85 % lit, key " << k;
}
