/*
 * Drives the snippet bar with made-up mouse events and handed states, and records what it reports.
 * BarFixture stands in for the editor: it hands a state over through setState and collects picks
 * and new orders from the callbacks, but never answers them. That is why the tests can see what
 * the bar changes by itself, the live order during a drag, and what waits for the next setState. A
 * drag goes through press(), dragBy() and release(), in that order.
 */
#include "ui/views/SnippetBar.h"
#include "ui/look/WickLook.h"

#include "ui/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using viewtest::mouseAt;

namespace
{
// The bar alone in a bare parent with the look, sized by the editor's rule for its chips.
struct BarFixture
{
    sw::WickLook look;
    juce::Component parent;
    sw::SnippetBar bar{look};
    std::vector<int> picks;
    std::vector<std::vector<int>> orders;
    juce::Point<float> down;

    explicit BarFixture(std::vector<int> order = {0, 1, 2})
    {
        parent.setLookAndFeel(&look);
        parent.setSize(600, 100);
        parent.addAndMakeVisible(bar);
        // 29 points for each chip and 178 for the rest: 265 for three chips. An empty order still
        // gets the room of one.
        bar.setBounds(10, 10, std::max(int(order.size()), 1) * 29 + 178, 28);
        bar.onPickSnippet = [this](int i) { picks.push_back(i); };
        bar.onOrderChanged = [this](std::vector<int> o) { orders.push_back(std::move(o)); };
        // After the order and the current snippet come add mode, add enabled, remove enabled, same
        // pitch and same pitch enabled.
        bar.setState(order, 0, false, true, true, false, true);
    }
    ~BarFixture() { parent.setLookAndFeel(nullptr); }

    // Chip at `position`, pressed 5 points from its left edge.
    void press(int position)
    {
        // Chips start at x = 72 and repeat every 29 points, so position 1 is pressed at 106.
        down = {float(72 + 29 * position + 5), 14.0f};
        bar.mouseDown(mouseAt(bar, down, down));
    }
    // The distance counts from the press and not from the last move, so dragBy(45) followed by
    // dragBy(3) ends 3 points from the start.
    void dragBy(float dx) { bar.mouseDrag(mouseAt(bar, down.translated(dx, 0.0f), down)); }
    // Lets go at the press point, wherever the drag went, so the reported order comes from the
    // last drag and not from this event.
    void release() { bar.mouseUp(mouseAt(bar, down, down)); }
};
} // namespace

TEST(SnippetBar, ChipDragsReportOnlyAChangedOrderOnRelease)
{
    struct Case
    {
        const char* name;
        int position;
        std::vector<float> moves;
        std::vector<int> live;     // shown order before release
        std::vector<int> reported; // empty: nothing reported
    };
    // A chip goes to the slot nearest to it: 45 points are 16 past slot 1 (29) but only 13 short
    // of slot 2 (58). 10 points are less than half a step and change nothing. Moves of 3 points do
    // not start a drag.
    const std::vector<Case> cases = {
        {"A dragged right, nearer slot 2 than slot 1", 0, {10.0f, 45.0f}, {1, 2, 0}, {1, 2, 0}},
        {"A dragged out and back to its own slot", 0, {45.0f, 3.0f}, {0, 1, 2}, {}},
        {"A dragged far right stops at the last slot", 0, {5000.0f}, {1, 2, 0}, {1, 2, 0}},
        {"C dragged far left stops at the first slot", 2, {-5000.0f}, {2, 0, 1}, {2, 0, 1}},
        {"a 3-point move only picks", 1, {3.0f, -3.0f}, {0, 1, 2}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BarFixture f;
        f.press(c.position);
        // Stops here on failure, since without the pick the rest of the case says nothing.
        ASSERT_EQ(f.picks.size(), 1u); // the press picks at once
        for (float dx : c.moves)
            f.dragBy(dx);
        EXPECT_EQ(f.bar.getShownOrder(), c.live);
        f.release();
        EXPECT_FALSE(f.bar.isDragging());
        if (c.reported.empty())
        {
            EXPECT_TRUE(f.orders.empty());
            EXPECT_EQ(f.bar.getShownOrder(), f.bar.getHandedOrder());
        }
        else
        {
            ASSERT_EQ(f.orders.size(), 1u);
            EXPECT_EQ(f.orders[0], c.reported);
            EXPECT_EQ(f.bar.getShownOrder(), c.reported); // kept until the editor hands the new order back
        }
        EXPECT_EQ(f.picks.size(), 1u);
    }
}

TEST(SnippetBar, ARefreshDuringADragKeepsTheLiveOrderForTheRelease)
{
    BarFixture f;
    f.press(0);
    f.dragBy(45.0f);
    ASSERT_TRUE(f.bar.isDragging());
    // The keys take the new values at once while the order waits, so both have to be checked.
    f.bar.setState({0, 1, 2}, 0, false, false, true, true, true); // the editor's refresh mid-drag
    EXPECT_EQ(f.bar.getShownOrder(), (std::vector<int>{1, 2, 0}));
    EXPECT_TRUE(f.bar.samePitchKey.getToggleState());
    f.release();
    ASSERT_EQ(f.orders.size(), 1u);
    EXPECT_EQ(f.orders[0], (std::vector<int>{1, 2, 0}));

    // A snippet removed meanwhile ends the drag: the dragged order would name one that is gone.
    BarFixture g;
    g.press(0);
    g.dragBy(45.0f);
    g.bar.setState({0, 1}, 0, false, true, true, false, true);
    EXPECT_FALSE(g.bar.isDragging());
    EXPECT_EQ(g.bar.getShownOrder(), (std::vector<int>{0, 1}));
    g.release();
    EXPECT_TRUE(g.orders.empty());
}

TEST(SnippetBar, OneChipIsPickedButNeverDragged)
{
    BarFixture f({0});
    f.press(0);
    f.dragBy(40.0f);
    EXPECT_FALSE(f.bar.isDragging());
    f.release();
    EXPECT_EQ(f.picks, (std::vector<int>{0}));
    EXPECT_TRUE(f.orders.empty());

    // A press between chips or beside them picks nothing.
    f.picks.clear();
    // Chips are 29 points apart but narrower than that: 27 points from the left edge is already
    // beside the chip.
    const juce::Point<float> gap{72.0f + 27.0f, 14.0f};
    f.bar.mouseDown(mouseAt(f.bar, gap, gap));
    EXPECT_TRUE(f.picks.empty());
}

TEST(SnippetBar, KeysFollowTheHandedStateAndReportTheirToggle)
{
    BarFixture f;
    std::vector<bool> addCalls, pitchCalls;
    int removes = 0;
    f.bar.onAddModeChanged = [&](bool on) { addCalls.push_back(on); };
    f.bar.onSamePitchChanged = [&](bool on) { pitchCalls.push_back(on); };
    f.bar.onRemoveCurrent = [&] { ++removes; };

    struct Case
    {
        bool addMode, addEnabled, removeEnabled, samePitch, samePitchEnabled;
        bool addKeyEnabled;
    };
    // The first row is the special one: add mode is on while adding is not possible, and the key
    // stays enabled so that the mode can be left. Same pitch has no such exception, as the second
    // row shows it on and disabled.
    for (const auto c : {Case{true, false, true, false, true, true}, Case{false, false, false, true, false, false},
                         Case{false, true, true, false, true, true}})
    {
        f.bar.setState({0, 1, 2}, 1, c.addMode, c.addEnabled, c.removeEnabled, c.samePitch, c.samePitchEnabled);
        EXPECT_EQ(f.bar.addKey.isEnabled(), c.addKeyEnabled);
        EXPECT_EQ(f.bar.addKey.getToggleState(), c.addMode);
        EXPECT_EQ(f.bar.removeKey.isEnabled(), c.removeEnabled);
        EXPECT_EQ(f.bar.samePitchKey.getToggleState(), c.samePitch);
        EXPECT_EQ(f.bar.samePitchKey.isEnabled(), c.samePitchEnabled);
    }

    f.bar.setState({0, 1, 2}, 1, true, true, true, true, true);
    // Calling onClick directly leaves the button's own state alone. Both keys were handed true, so
    // each reports false, the state it asks for.
    f.bar.addKey.onClick();
    f.bar.samePitchKey.onClick();
    f.bar.removeKey.onClick();
    EXPECT_EQ(addCalls, (std::vector<bool>{false}));
    EXPECT_EQ(pitchCalls, (std::vector<bool>{false}));
    EXPECT_EQ(removes, 1);
    // The keys change nothing themselves: the editor answers through setState.
    EXPECT_TRUE(f.bar.addKey.getToggleState());

    EXPECT_EQ(f.bar.addKey.getProperties()["wickPill"], juce::var(2));
    // The text is not ASCII, so its bytes go through CharPointer_UTF8; the plain char constructor
    // of juce::String expects ASCII.
    EXPECT_EQ(f.bar.removeKey.getButtonText(), juce::String(juce::CharPointer_UTF8("\xe2\x88\x92")));
    EXPECT_EQ(f.bar.samePitchKey.getButtonText(), "SAME PITCH");
}

TEST(SnippetBar, PaintsTheLiftedChipAtTheDragPosition)
{
    BarFixture f;
    f.bar.setState({0, 1, 2}, 1, false, true, true, false, true); // B selected: the accent chip
    const auto rest = viewtest::snapshot(f.bar, "bar-rest");
    f.press(0);
    // 20 points are more than half of the 29-point step, so the slots change. The lifted chip then
    // starts near x = 92 and leaves the sampled point at x = 76 to B. The press on A does not move
    // the accent, because nobody answers the pick with setState.
    f.dragBy(20.0f);
    const auto dragging = viewtest::snapshot(f.bar, "bar-dragging");
    // A lifted past the middle of slot 1: B moves into slot 0 while A is still held.
    const auto slot0 = [](const juce::Image& image) { return viewtest::brightness(image.getPixelAt(72 + 4, 14)); };
    EXPECT_LT(slot0(rest), 0.2f);
    EXPECT_GT(slot0(dragging), 0.3f);
    f.release();
}
