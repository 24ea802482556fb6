#include "ui/editor/SorrelwickWindow.h"
#include "core/PluginProcessor.h"
#include "core/WickGlobalSettings.h"
#include "ui/editor/WindowFit.h"

#include <gtest/gtest.h>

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

TEST_F(SorrelwickWindowTest, ResizingTheWindowLeavesTheMainEditorAlone)
{
    WickGlobalSettings::instance().windowScale.store(3);
    const auto window = openWindow();
    const auto opened = window->mainEditor().getTransform();
    EXPECT_EQ(opened, juce::AffineTransform::scale(WickGlobalSettings::kWindowScales[(size_t) shownIndex(*window, 3)]));

    window->setBounds(10, 20, 700, 500);
    window->resized();

    expectMainEditorUnscaledAtOrigin(*window);
    EXPECT_EQ(window->mainEditor().getTransform(), opened);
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
