#include "ui/editor/SorrelwickWindow.h"
#include "core/PluginProcessor.h"
#include "core/WickGlobalSettings.h"
#include "ui/editor/WindowFit.h"

#include "ui/panels/ColourPanel.h"

#include <gtest/gtest.h>

#include <array>

#include <limits>
#include <memory>

using sw::WickGlobalSettings;

namespace
{
// Every test here opens windows on one processor and may change the process's windowScale: it is put
// back afterwards so that later tests see the size the user chose.
class SorrelwickWindowTest : public ::testing::Test
{
protected:
    void TearDown() override { WickGlobalSettings::instance().windowScale.store(savedScale); }

    std::unique_ptr<SorrelwickWindow> openWindow() { return std::make_unique<SorrelwickWindow>(processor); }

    static void expectMainEditorUnscaledAtOrigin(SorrelwickWindow& window)
    {
        EXPECT_EQ(window.mainEditor().getBounds(), juce::Rectangle<int>(0, 0, 1280, 1080));
        EXPECT_EQ(window.getNumChildComponents(), 1);
        EXPECT_EQ(window.getChildComponent(0), &window.mainEditor());
    }

    const int savedScale = WickGlobalSettings::instance().windowScale.load();
    SorrelwickProcessor processor;
};

struct Size
{
    int width, height;
};

// The window of each stored size, by index: 100 %, 85 %, 75 %, 125 %, 150 %.
constexpr Size kWindowSizes[] = {{1280, 1080}, {1088, 918}, {960, 810}, {1600, 1350}, {1920, 1620}};

// The size index a new window shows for `stored` on the screen this test finds: the stored size (clamped
// to the table) where it fits or no display is known, else the largest that fits. A developer's display
// or a virtual one may be smaller than the largest windows.
int shownIndex(const juce::Component& window, int stored)
{
    const auto usable = sw::windowfit::usableArea(window);
    return sw::windowfit::largestFitting(stored, [usable](float scale) { return sw::windowfit::fits(scale, usable); });
}

void expectSize(const juce::Component& window, Size size, const juce::String& what)
{
    EXPECT_EQ(window.getWidth(), size.width) << what;
    EXPECT_EQ(window.getHeight(), size.height) << what;
}
} // namespace

TEST_F(SorrelwickWindowTest, NewWindowOpensAtTheStoredWindowSizeWithTheIndexClampedToTheTable)
{
    const struct
    {
        int stored;
        int index; // in the table
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 4}, {-2, 0}};

    for (const auto& c : cases)
    {
        WickGlobalSettings::instance().windowScale.store(c.stored);
        const auto window = openWindow();
        const auto what = "windowScale " + juce::String(c.stored);
        const int shown = shownIndex(*window, c.stored);
        const auto scaleAt = WickGlobalSettings::kWindowScales[(size_t) c.index];
        if (sw::windowfit::fits(scaleAt, sw::windowfit::usableArea(*window)))
        {
            EXPECT_EQ(shown, c.index) << what;
        }
        const auto size = kWindowSizes[shown];
        expectSize(*window, size, what);
        expectMainEditorUnscaledAtOrigin(*window);
        const float scale = (float) size.width / 1280.0f;
        EXPECT_EQ(window->mainEditor().getTransform(), juce::AffineTransform::scale(scale)) << what;
    }
}

TEST_F(SorrelwickWindowTest, RescaleCallbackClampsTheFactorAndKeepsTheWindowWhereItIs)
{
    const struct
    {
        float factor;
        Size size;
    } cases[] = {
        {1.25f, {1600, 1350}},
        {0.85f, {1088, 918}},
        {2.0f, {1920, 1620}},
        {0.3f, {640, 540}},
        {0.0f, {640, 540}},
        {std::numeric_limits<float>::quiet_NaN(), {1280, 1080}},
        {std::numeric_limits<float>::infinity(), {1280, 1080}},
        {-std::numeric_limits<float>::infinity(), {1280, 1080}},
    };

    WickGlobalSettings::instance().windowScale.store(2);
    const auto window = openWindow();
    window->setTopLeftPosition(30, 40);
    ASSERT_TRUE(window->mainEditor().onWindowScale);

    for (const auto& c : cases)
    {
        window->mainEditor().onWindowScale(c.factor);
        const auto what = "factor " + juce::String(c.factor);
        expectSize(*window, c.size, what);
        EXPECT_EQ(window->getPosition(), juce::Point<int>(30, 40)) << what;
        expectMainEditorUnscaledAtOrigin(*window);
        EXPECT_EQ(window->mainEditor().getTransform(), juce::AffineTransform::scale((float) c.size.width / 1280.0f))
            << what;
    }
}

TEST_F(SorrelwickWindowTest, AHostsRoomShowsTheLargestSizeThatFitsUpToTheChosenOneAndKeepsTheLayout)
{
    const struct
    {
        Size room;
        float shown;
        bool hint;
    } cases[] = {
        {{1280, 800}, 0.75f, true},   // a host window that opened at two thirds of a 1920 x 1200 screen
        {{700, 500}, 0.75f, true},    // not even the smallest size fits: the smallest, and the line
        {{1100, 950}, 0.85f, false},  // 85 % is 1088 x 918
        {{1600, 1375}, 1.25f, false}, // a host that keeps a larger window
        {{2000, 1700}, 1.25f, false}, // more room never grows past the chosen size
        {{1600, 1350}, 1.25f, false},
    };

    WickGlobalSettings::instance().windowScale.store(3);
    const auto window = openWindow();
    window->mainEditor().onWindowScale(1.25f); // a known size whatever the screen it opened on
    for (const auto& c : cases)
    {
        const auto what = juce::String(c.room.width) + " x " + juce::String(c.room.height);
        window->setBounds(10, 20, c.room.width, c.room.height);
        expectSize(*window, c.room, what + ": the host's size stays");
        expectMainEditorUnscaledAtOrigin(*window);
        EXPECT_EQ(window->mainEditor().getTransform(), juce::AffineTransform::scale(c.shown)) << what;
        EXPECT_EQ(window->shownScale(), c.shown) << what;
        EXPECT_EQ(window->chosenScale(), 1.25f) << what;
        EXPECT_EQ(window->showsTooSmallHint(), c.hint) << what;
    }

    // A size key afterwards sets the window's own size again.
    window->mainEditor().onWindowScale(1.0f);
    expectSize(*window, {1280, 1080}, "after 100 %");
    EXPECT_FALSE(window->showsTooSmallHint());

    // A host that shows the window inside a smaller window of its own without resizing it (1280 x 778
    // below a menu bar): the part seen counts; the window keeps its size.
    window->followHostRoom({0, 0, 1280, 778});
    expectSize(*window, {1280, 1080}, "inside the host's smaller window");
    EXPECT_EQ(window->shownScale(), 0.75f);
    EXPECT_TRUE(window->showsTooSmallHint());
    window->followHostRoom({0, 0, 1100, 950});
    EXPECT_EQ(window->shownScale(), 0.85f);
    EXPECT_FALSE(window->showsTooSmallHint());
    window->followHostRoom({});
    EXPECT_EQ(window->shownScale(), 1.0f) << "the host's window is gone or as large as this one";
}

TEST_F(SorrelwickWindowTest, AHostWindowLargerThanTheEditorShowsTheEditorsOwnBackgroundAndATooSmallOneSaysSo)
{
    WickGlobalSettings::instance().windowScale.store(0);
    const auto window = openWindow();

    // After 125 % and then 100 %, a host that keeps its window at the larger size.
    window->mainEditor().onWindowScale(1.25f);
    window->mainEditor().onWindowScale(1.0f);
    window->setBounds(0, 0, 1600, 1375);
    const auto large = window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f);
    for (const auto& p : {juce::Point<int>(1500, 100), juce::Point<int>(100, 1300), juce::Point<int>(1590, 1370)})
        EXPECT_EQ(large.getPixelAt(p.x, p.y).getARGB(), 0xff07060cu) << "band at " << p.toString();

    window->setBounds(0, 0, 900, 700);
    ASSERT_TRUE(window->showsTooSmallHint());
    const auto small = window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f);
    int lightInBar = 0;
    for (int x = 0; x < small.getWidth(); ++x)
        for (int y = small.getHeight() - 28; y < small.getHeight(); ++y)
            if (small.getPixelAt(x, y).getBrightness() > 0.7f)
                ++lightInBar;
    EXPECT_GT(lightInBar, 100) << "the line's text is drawn in the bar at the bottom";
}

TEST_F(SorrelwickWindowTest, OnASmallScreenTheSettingsPanelOpensWithTheSizesThatDoNotFitDisabledAndTheShownSizeLit)
{
    WickGlobalSettings::instance().windowScale.store(0);
    const auto window = openWindow();
    // A display smaller than the window (a virtual one is 640 x 480) opens it at a smaller size: the size
    // key sets the size this test starts from whatever screen it runs on.
    window->mainEditor().onWindowScale(1.0f);
    auto& editor = window->mainEditor();
    juce::Rectangle<int> screen{0, 0, 1280, 1024}; // 100 % (1280 x 1080) is too tall here
    editor.usableScreen = [&screen] { return screen; };

    editor.openColourPanel();
    ASSERT_NE(editor.colourPanel, nullptr);
    auto& panel = *editor.colourPanel;

    // Keys left to right: 150 %, 125 %, 100 %, 85 %, 75 %.
    const auto expectKeys = [&panel](std::array<bool, 5> enabled, int lit, const char* when)
    {
        for (int k = 0; k < sw::ColourPanel::kNumSizes; ++k)
        {
            auto& key = panel.sizeKeys[(size_t) k];
            EXPECT_EQ(key.isEnabled(), enabled[(size_t) k]) << when << ", key " << k;
            EXPECT_EQ(key.getToggleState(), k == lit) << when << ", key " << k;
            EXPECT_EQ(key.getTooltip().contains("would be larger than this screen"), !enabled[(size_t) k])
                << when << ", key " << k;
        }
    };
    expectKeys({false, false, false, true, true}, 2, "first look: the window is at 100 %");

    screen = {1920, 0, 2560, 1380}; // the window moved to a larger screen
    editor.followSizeRoom();
    expectKeys({false, true, true, true, true}, 2, "on the larger screen");

    editor.onWindowScale(1.25f);
    editor.followSizeRoom();
    expectKeys({false, true, true, true, true}, 1, "after 125 %");
}

TEST_F(SorrelwickWindowTest, ReopenedViewTakesTheSizeChosenInTheClosedOne)
{
    WickGlobalSettings::instance().windowScale.store(0);
    {
        const std::unique_ptr<juce::AudioProcessorEditor> first(processor.createEditor());
        auto* window = dynamic_cast<SorrelwickWindow*>(first.get());
        ASSERT_NE(window, nullptr);
        expectSize(*window, kWindowSizes[shownIndex(*window, 0)], "before the change");

        // What the settings panel does when the user picks the largest size.
        WickGlobalSettings::instance().windowScale.store(4);
        window->mainEditor().onWindowScale(WickGlobalSettings::kWindowScales[4]);
        expectSize(*window, {1920, 1620}, "after the change");
    }

    // Reopened, the view asks for the chosen size; a screen too small for it shows the largest that fits.
    const std::unique_ptr<juce::AudioProcessorEditor> reopened(processor.createEditor());
    expectSize(*reopened, kWindowSizes[shownIndex(*reopened, 4)], "reopened");
    EXPECT_EQ(WickGlobalSettings::instance().windowScale.load(), 4);
}
