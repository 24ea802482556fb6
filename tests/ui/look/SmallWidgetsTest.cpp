/*
 * Checks the small widgets by calling their mouse handlers, setting their public state and
 * counting coloured pixels in rendered pictures. The switch tests share a fixture that ties a
 * switch to a real processor's key-track parameter, so the result of a press is read back from the
 * parameter. A ParameterLog on that parameter counts gestures and value changes. The meter and
 * MAKE key tests first check the calculated proportion, then check that the drawing agrees with
 * it. Pointer positions and pixel areas are fixed numbers that fit the sizes set here.
 */
#include "core/PluginProcessor.h"
#include "ui/look/MakeProgressKey.h"
#include "ui/look/OutputMeter.h"
#include "ui/look/WickThreeWaySwitch.h"

#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
using namespace looktest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct SwitchFixture : ::testing::Test
{
    SwitchFixture() { keyTrack.setBounds(0, 0, 72, 82); } // stops at y 52 (0), 32.5 (1) and 13 (2)

    // The parameter holds its value normalised to 0..1, so it is converted back to its own range
    // before rounding: a stored 0.5 becomes index 1.
    int index() const { return juce::roundToInt(parameter().convertFrom0to1(parameter().getValue())); }
    // This notifies listeners, so tests that count changes set their start index before they
    // create the log.
    void setIndex(int i) { parameter().setValueNotifyingHost(parameter().convertTo0to1(float(i))); }
    juce::RangedAudioParameter& parameter() const { return *processor.parameters.getParameter("keyTrack"); }

    void press(float y, juce::ModifierKeys mods = kLeft)
    {
        keyTrack.mouseDown(mouseAt(keyTrack, {36.0f, y}, mods, {36.0f, y}));
        // Kept for drag and release, whose events carry where the button went down as well as
        // where the pointer is now.
        downAt = y;
    }
    void drag(float y, juce::ModifierKeys mods = kLeft)
    {
        keyTrack.mouseDrag(mouseAt(keyTrack, {36.0f, y}, mods, {36.0f, downAt}));
    }
    void release(float y, juce::ModifierKeys mods = kLeft)
    {
        keyTrack.mouseUp(mouseAt(keyTrack, {36.0f, y}, mods, {36.0f, downAt}));
    }

    // The switch is built from look and processor.parameters, so both are declared above it:
    // members are built in this order and destroyed in reverse.
    SorrelwickProcessor processor;
    sw::WickLook look;
    sw::WickThreeWaySwitch keyTrack{look, processor.parameters, "keyTrack", "KEY TRACK", "tip"};
    float downAt = 0.0f;
};
} // namespace

TEST_F(SwitchFixture, StopsAreLabelledWithTheParameterTexts)
{
    EXPECT_EQ(parameter().getAllValueStrings(), juce::StringArray({"0", "0.5", "1"}));
    // At this size the stops are 19.5 apart with index 0 at the bottom, so a larger index has a
    // smaller y.
    EXPECT_EQ(keyTrack.stopY(0), 52.0f);
    EXPECT_EQ(keyTrack.stopY(1), 32.5f);
    EXPECT_EQ(keyTrack.stopY(2), 13.0f);
}

TEST_F(SwitchFixture, HalfwayBetweenStopsGoesToTheLowerStop)
{
    struct Case
    {
        int from;
        float y;
        int to;
    };
    // The midpoints are y 42.25 and 22.75, each 9.75 from both neighbours, and the tie goes to the
    // lower index. 200 and -50 lie beyond the ends and take the end stop. Every case starts on an
    // index other than the expected one, so a press that does nothing fails.
    const Case cases[] = {{2, (52.0f + 32.5f) / 2.0f, 0},
                          {0, (32.5f + 13.0f) / 2.0f, 1},
                          {0, 13.0f, 2},
                          {2, 200.0f, 0},
                          {0, -50.0f, 2},
                          {0, 33.0f, 1}};
    for (const auto& c : cases)
    {
        setIndex(c.from);
        press(c.y);
        release(c.y);
        EXPECT_EQ(index(), c.to) << c.y;
    }
}

TEST_F(SwitchFixture, ADragAcrossAllStopsIsOneGesture)
{
    setIndex(0);
    ParameterLog log(parameter());
    press(55.0f);
    // The press at 55 and the move to 50 stay on stop 0. 40 is nearer to 32.5 than to 52, so it
    // gives stop 1; 20 is nearer to 13 and gives stop 2, where the rest stay.
    for (const float y : {50.0f, 40.0f, 30.0f, 20.0f, 10.0f, 0.0f, -20.0f})
        drag(y);
    release(-20.0f);
    EXPECT_EQ(index(), 2);
    EXPECT_EQ(log.begins, 1);
    EXPECT_EQ(log.ends, 1);
    EXPECT_EQ(log.changes, 2); // only when the nearest stop changes: 0 to 1, 1 to 2
}

TEST_F(SwitchFixture, OptionOrMiddleClickResetsAsOneGesture)
{
    const int defaultIndex = juce::roundToInt(parameter().convertFrom0to1(parameter().getDefaultValue()));
    for (const auto mods : {kLeftAlt, kMiddle})
    {
        // Starts on a stop that is not the default, so that the reset has something to change.
        setIndex(defaultIndex == 2 ? 0 : 2);
        ParameterLog log(parameter());
        // Without these modifiers the press would choose stop 2 and the drag stop 0; here the
        // parameter must still end on its default.
        press(13.0f, mods);
        drag(52.0f, mods);
        release(52.0f, mods);
        EXPECT_EQ(index(), defaultIndex);
        EXPECT_EQ(log.begins, 1);
        EXPECT_EQ(log.ends, 1);
    }
}

TEST_F(SwitchFixture, OptionPressedDuringADragStillEndsTheGesture)
{
    setIndex(0);
    ParameterLog log(parameter());
    press(52.0f);
    drag(13.0f);
    // Alt appears in the release event alone. The gesture opened by the plain press must still be
    // closed, and closed once.
    release(13.0f, kLeftAlt);
    EXPECT_EQ(log.begins, 1);
    EXPECT_EQ(log.ends, 1);
}

TEST(WickThreeWaySwitchValues, ANonFiniteValueShowsTheDefaultStop)
{
    // A choice parameter rounds a stored NaN itself; a float parameter of three steps keeps it.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Default 2 differs from the index 1 set first and from 0, so the fallback can't be mistaken
    // for the last good value or for the bottom stop.
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID("amount", 1), "Amount",
                                                           juce::NormalisableRange<float>(0.0f, 2.0f, 1.0f), 2.0f));
    TreeProcessor processor(std::move(layout));
    sw::WickLook look;
    sw::WickThreeWaySwitch amount(look, processor.tree, "amount", "AMOUNT", "");
    amount.setBounds(0, 0, 72, 82);
    auto* parameter = processor.tree.getParameter("amount");
    parameter->setValueNotifyingHost(parameter->convertTo0to1(1.0f));
    EXPECT_EQ(amount.currentIndex(), 1);
    parameter->setValueNotifyingHost(kNaN);
    // Without a NaN really stored in the parameter, the checks below would prove nothing about the
    // fallback.
    ASSERT_TRUE(std::isnan(parameter->getValue()));
    EXPECT_EQ(amount.currentIndex(), 2);
    const auto image = render(amount);
    EXPECT_GT(countPixels(image, {20, 7, 32, 12}, isAccent), 30); // the thumb on the top stop
}

TEST(WickThreeWaySwitchMissing, AnUnknownParameterIgnoresThePointerAndShowsDigits)
{
    SorrelwickProcessor processor;
    sw::WickLook look;
    sw::WickThreeWaySwitch lost(look, processor.parameters, "noSuchParameter", "LOST", "");
    lost.setBounds(0, 0, 72, 82);
    // On a switch with a parameter, a press at y 13 would choose stop 2. Here the index must stay
    // 0.
    lost.mouseDown(mouseAt(lost, {36.0f, 13.0f}, kLeft, {36.0f, 13.0f}));
    lost.mouseUp(mouseAt(lost, {36.0f, 13.0f}, kLeft, {36.0f, 13.0f}));
    EXPECT_EQ(lost.currentIndex(), 0);
    const auto image = render(lost);
    // The thumb (accent) sits on stop 0, at the bottom.
    EXPECT_GT(countPixels(image, {20, 46, 32, 12}, isAccent), 30);
    EXPECT_EQ(countPixels(image, {20, 7, 32, 12}, isAccent), 0);
}

TEST(WickThreeWaySwitchSizes, NarrowAndDisabledSwitchesRender)
{
    // At every size a disabled switch is its enabled picture at 38 % opacity; at full size both show the
    // thumb on the current stop (y 52, 32.5 and 13 for stops 0, 1 and 2).
    SorrelwickProcessor processor;
    sw::WickLook look;
    sw::WickThreeWaySwitch s(look, processor.parameters, "keyTrack", "KEY TRACK", "");
    for (const auto& size : {juce::Point<int>(1, 1), juce::Point<int>(4, 9), juce::Point<int>(72, 82)})
    {
        SCOPED_TRACE(size.toString());
        s.setSize(size.x, size.y);
        s.setEnabled(true);
        const auto enabled = render(s);
        s.setEnabled(false);
        const auto disabled = render(s);
        ASSERT_EQ(enabled.getBounds(), s.getLocalBounds());
        ASSERT_EQ(disabled.getBounds(), s.getLocalBounds());
        // drawn counts the pixels that are not fully transparent; worst is the largest alpha error
        // of the disabled picture.
        int drawn = 0, worst = 0;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
            {
                const int a = enabled.getPixelAt(x, y).getAlpha();
                drawn += a > 0 ? 1 : 0;
                // An opaque pixel, alpha 255, should become round(96.9) = 97 when disabled. Two
                // levels of rounding error are allowed below.
                worst = std::max(worst,
                                 std::abs(disabled.getPixelAt(x, y).getAlpha() - juce::roundToInt(0.38f * (float) a)));
            }
        // Two empty pictures would also match each other, so something must have been drawn.
        EXPECT_GT(drawn, 0);
        EXPECT_LE(worst, 2);
        // The stop positions and the pixel area belong to the 72 x 82 layout, so the thumb is not
        // looked for at the smaller sizes.
        if (size.x == 72)
        {
            const int thumbY = juce::roundToInt(std::array<float, 3>{52.0f, 32.5f, 13.0f}[(size_t) s.currentIndex()]);
            EXPECT_GT(countPixels(enabled, {20, thumbY - 6, 32, 12}, isAccent), 30);
            EXPECT_GT(countPixels(disabled, {20, thumbY - 6, 32, 12}, isAccent), 30);
        }
    }
}

TEST(OutputMeterLevels, BarsSpanMinus60To0DbAndNonFiniteLevelsClip)
{
    struct Case
    {
        float level, proportion;
        bool clip;
    };
    // The proportion is (dB + 60) / 60: 0.1 is -20 dB, giving 40 / 60, and 0.5 is -6.02 dB, giving
    // 53.98 / 60 = 0.89966. Negative finite levels read as silence, while NaN and both infinities
    // fill the bar and clip, so a broken signal shows.
    const Case cases[] = {{1.0f, 1.0f, true},        {1.5f, 1.0f, true},   {0.001f, 0.0f, false},
                          {0.0f, 0.0f, false},       {-1.0f, 0.0f, false}, {0.1f, 2.0f / 3.0f, false},
                          {0.5f, 0.8996567f, false}, {kNaN, 1.0f, true},   {kInf, 1.0f, true},
                          {-kInf, 1.0f, true}};
    for (const auto& c : cases)
    {
        EXPECT_NEAR(sw::OutputMeter::barProportion(c.level), c.proportion, 1e-5f) << c.level;
        EXPECT_EQ(sw::OutputMeter::clips(c.level), c.clip) << c.level;
    }
}

TEST(OutputMeterDrawing, FullScaleLightsTheClipMarkAndMinus60DrawsNothing)
{
    sw::WickLook look;
    sw::OutputMeter meter(look);
    meter.setSize(250, 58); // bars at y 20 and 33, each 8 high
    // firstEnd is the last 6 pixels of the first bar, where the clip mark lights; secondBar is the
    // whole second bar.
    const juce::Rectangle<int> firstEnd{244, 20, 6, 8}, secondBar{0, 33, 250, 8};

    meter.firstLevel = 1.0f;
    meter.secondLevel = 0.001f;
    auto image = render(meter);
    EXPECT_GT(countPixels(image, firstEnd, isWarning), 20);
    EXPECT_EQ(countPixels(image, secondBar, isWarning), 0);
    EXPECT_EQ(countPixels(image, secondBar, isAccent), 0);

    meter.firstLevel = kNaN;
    meter.secondLevel = 0.1f; // -20 dB: two thirds
    image = render(meter);
    EXPECT_GT(countPixels(image, firstEnd, isWarning), 20);
    // Two thirds of 250 is about x 167, so this area lies inside the lit part and the next one,
    // from x 175, lies past it.
    EXPECT_GT(countPixels(image, {100, 34, 50, 6}, isAccent), 200);
    EXPECT_EQ(countPixels(image, {175, 34, 60, 6}, isAccent), 0);

    // Smaller than the bars' normal positions; painting must still give a valid picture.
    meter.setSize(3, 5);
    EXPECT_TRUE(render(meter).isValid());
}

TEST(MakeProgressKeyFill, IdleIsFullWhenEnabledAndEmptyWhenDisabled)
{
    struct Case
    {
        float progress;
        bool enabled;
        float fill;
    };
    // A negative or NaN progress counts as idle, and only then does the enabled state matter. A
    // real progress shows the same either way, as 0.25 does when disabled, and 1.5 is limited to a
    // full bar.
    const Case cases[] = {{-1.0f, true, 1.0f}, {-1.0f, false, 0.0f}, {0.0f, true, 0.0f},  {0.25f, false, 0.25f},
                          {1.5f, true, 1.0f},  {kNaN, true, 1.0f},   {kNaN, false, 0.0f}, {kInf, true, 1.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(sw::MakeProgressKey::fillFor(c.progress, c.enabled), c.fill) << c.progress << c.enabled;
}

TEST(MakeProgressKeyDrawing, TheAccentBarFollowsProgress)
{
    sw::WickLook look;
    juce::Component parent;
    parent.setLookAndFeel(&look);
    parent.setSize(446, 56);
    sw::MakeProgressKey make("MAKE");
    make.setBounds(parent.getLocalBounds());
    parent.addAndMakeVisible(make);
    const juce::Rectangle<int> leftQuarter{20, 10, 80, 36}, rightQuarter{340, 10, 80, 36};
    // Renders afresh on each call, so a progress value assigned just before is seen without a
    // repaint. Each area holds 80 x 36 = 2880 pixels.
    const auto accent = [&](juce::Rectangle<int> area) { return countPixels(render(parent), area, isAccent); };

    EXPECT_GT(accent(leftQuarter), 1000);
    EXPECT_GT(accent(rightQuarter), 1000);

    // Half of 446 is x 223: past the left area, which ends at 100, and short of the right one,
    // which starts at 340.
    make.progress = 0.5f;
    EXPECT_GT(accent(leftQuarter), 1000);
    EXPECT_EQ(accent(rightQuarter), 0);

    make.progress = -1.0f;
    make.setEnabled(false);
    EXPECT_EQ(accent(leftQuarter), 0);

    // The key is still disabled here, so the full bar comes from the progress and not from the
    // enabled idle state.
    make.progress = 1.5f;
    EXPECT_GT(accent(rightQuarter), 1000);
    parent.setLookAndFeel(nullptr);
}
