/*
 * Drives the wave view through mouse, wheel and pinch events without a window and checks what it
 * reports and where its visible range ends up. A fixture builds a view on known audio and records
 * its callbacks in order, so a test can check which ones fired, how often and with which
 * arguments. The gesture table runs a setup, an act and a check on a fresh fixture per row; the
 * separate tests below it cover snapping, zoom limits, double clicks, auto-scroll, sample
 * summaries, source ownership and late repaints. Times are in seconds, while view ranges are in
 * samples.
 */
#include "ui/views/SnippetWaveView.h"
#include "ui/look/WickLook.h"

#include "ui/views/ReadoutRepaintWait.h"
#include "ui/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using sw::SnippetWaveView;
using viewtest::mouseAt;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kW = 1240, kH = 368;
// A press at this height can grab the attack end's handle as well as a snippet edge or body, so
// the default height of the gestures below serves them all.
constexpr float kMiddle = 179.0f; // 34 + (368 - 78) / 2

// Every callback the view fires, in order, with its arguments.
struct Call
{
    std::string name;
    // Snippet indices are stored here as doubles too. Callbacks without arguments leave both at
    // zero, so check the name before reading anything into a zero.
    double a = 0.0, b = 0.0;
};

// The view alone in a bare parent that carries the look, on 10 s of a quiet sine at 48 kHz.
struct WaveFixture
{
    // Members are destroyed in reverse order, so the look, declared first, outlives the parent and
    // the view that refer to it.
    sw::WickLook look;
    juce::Component parent;
    std::unique_ptr<SnippetWaveView> view = std::make_unique<SnippetWaveView>(look);
    std::vector<Call> calls;

    explicit WaveFixture(std::shared_ptr<const juce::AudioBuffer<float>> audio = viewtest::sineBuffer(220.0, 10.0,
                                                                                                      kRate, 0.5f, 2))
    {
        parent.setLookAndFeel(&look);
        parent.setSize(kW, kH);
        parent.addAndMakeVisible(*view);
        view->setBounds(0, 0, kW, kH);
        // The source is set before the callbacks are attached, so nothing the view might report
        // during construction can end up in the recorded calls.
        view->setSource(std::move(audio), kRate, true);
        auto& v = *view;
        // The callbacks capture this fixture's address, so a fixture must stay where it was built
        // and not be copied or moved.
        v.onSnippetChanged = [this](double s, double e) { calls.push_back({"changed", s, e}); };
        v.onReload = [this] { calls.push_back({"reload"}); };
        v.onAttackEndChanged = [this](double s) { calls.push_back({"attack", s}); };
        v.onAttackEndAuto = [this] { calls.push_back({"auto"}); };
        v.onPickSnippet = [this](int i) { calls.push_back({"pick", double(i)}); };
        v.onNewSnippetBegin = [this] { calls.push_back({"begin"}); };
        v.onNewSnippetCancel = [this] { calls.push_back({"cancel"}); };
        v.onRemoveSnippet = [this](int i) { calls.push_back({"remove", double(i)}); };
    }

    ~WaveFixture()
    {
        // The view goes first, while its parent and look still exist. The parent then drops the
        // look, since JUCE expects no component to refer to a look that is being destroyed. A test
        // may already have reset the view; a second reset does nothing.
        view.reset();
        parent.setLookAndFeel(nullptr);
    }

    // The result depends on the visible range at the time of the call, so set the range first and
    // ask again after any scroll or zoom.
    float x(double seconds) const { return view->xFor(seconds); }

    void press(float px, float py = kMiddle, bool shift = false)
    {
        // Kept because every drag and release event also carries the point where the button went
        // down. A drag without a press before it would report the previous press, or the origin.
        down = {px, py};
        view->mouseDown(mouseAt(*view, down, down, viewtest::shiftKey(shift)));
    }
    void drag(float px, float py = kMiddle, bool shift = false)
    {
        view->mouseDrag(mouseAt(*view, {px, py}, down, viewtest::shiftKey(shift)));
    }
    void release(float px, float py = kMiddle) { view->mouseUp(mouseAt(*view, {px, py}, down)); }
    // Sends the double click alone, without the presses that come before it in real use, so the
    // recorded calls are those of the double-click handler only.
    void doubleClick(float px, float py = kMiddle)
    {
        view->mouseDoubleClick(mouseAt(*view, {px, py}, {px, py}, {}, 2));
    }

    // Searches from the newest call backwards and gives null if there is none of that name. The
    // pointer leads into the vector, so another recorded call may invalidate it; fetch it again
    // after each further gesture.
    const Call* last(const std::string& name) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }

    // Joins the names with single spaces, so one comparison checks the order and the number of
    // calls at once: "begin changed" fails if a second change was reported.
    std::string names() const
    {
        std::string s;
        for (const auto& c : calls)
            s += (s.empty() ? "" : " ") + c.name;
        return s;
    }

    juce::Point<float> down;
};

// One row of the gesture table: how the view is set up, what the mouse does (in seconds on the
// whole-buffer window), and what must come out.
struct Gesture
{
    const char* name;
    // Runs after the callbacks are attached. Rows that compare the whole list of names therefore
    // also prove that the setters they use report nothing.
    std::function<void(SnippetWaveView&)> setup;
    std::function<void(WaveFixture&)> act;
    // Takes the fixture as mutable because some checks carry on with the same drag.
    std::function<void(WaveFixture&)> check;
};

using viewtest::letReadoutRepaintsFire;
} // namespace

TEST(SnippetWaveView, GestureTableReportsTheRightCallbacksAndArguments)
{
    const std::vector<Gesture> rows = {
        {"a Shift-click in the left half of a 1 s selection moves its start to the click",
         [](auto& v) { v.setSelection(2.0, 3.0); },
         [](auto& f)
         {
             f.press(f.x(2.3), kMiddle, true);
             f.release(f.x(2.3));
         },
         [](auto& f)
         {
             ASSERT_NE(f.last("changed"), nullptr);
             EXPECT_NEAR(f.last("changed")->a, f.view->timeAt(f.x(2.3)), 1e-9);
             EXPECT_DOUBLE_EQ(f.last("changed")->b, 3.0);
         }},
        {"a Shift-click leaves at least 0.02 s before the end",
         [](auto& v)
         {
             v.setSelection(2.0, 2.03);
             // The window spans only 0.05 s, so the click at 2.0145 falls clearly left of the
             // selection's middle, 2.015, and picks the start edge. The start then stops at 2.03 -
             // 0.02 = 2.01, short of the click.
             v.setViewRange(2.0 * kRate, 0.05 * kRate);
         },
         [](auto& f) { f.press(f.x(2.0145), kMiddle, true); },
         [](auto& f)
         {
             ASSERT_NE(f.last("changed"), nullptr);
             EXPECT_NEAR(f.last("changed")->a, 2.01, 1e-9);
             EXPECT_EQ(f.view->getDragMode(), SnippetWaveView::StartEdge);
         }},
        {"a start edge dragged past the end swaps the edges, and back again", [](auto& v) { v.setSelection(2.0, 3.0); },
         [](auto& f)
         {
             f.press(f.x(2.0));
             f.drag(f.x(4.0));
         },
         [](auto& f)
         {
             EXPECT_EQ(f.view->getDragMode(), SnippetWaveView::EndEdge);
             EXPECT_DOUBLE_EQ(f.last("changed")->a, 3.0);
             EXPECT_NEAR(f.last("changed")->b, 4.0, 0.01);
             // The button is still down. The edge that stayed at 3.0 is the fixed one throughout:
             // it was the end, became the start at 4.0, and is the end again at 1.0.
             f.drag(f.x(1.0));
             EXPECT_EQ(f.view->getDragMode(), SnippetWaveView::StartEdge);
             EXPECT_NEAR(f.last("changed")->a, 1.0, 0.01);
             EXPECT_DOUBLE_EQ(f.last("changed")->b, 3.0);
         }},
        {"a snapped move near the end at 120 BPM steps back whole beats",
         [](auto& v)
         {
             v.setSelection(6.9, 9.2);
             v.setBeatGrid(120.0, 4, 4);
         },
         [](auto& f)
         {
             f.press(f.x(8.0));
             // Moving by 1.63 s puts the start at 8.53, which snaps to the beat at 8.5. The 2.3 s
             // snippet would then end at 10.8, past the 10 s of audio, so it goes back by 0.5 s
             // beats: 8.0 still ends at 10.3, 7.5 ends at 9.8 and fits.
             f.drag(f.x(9.63));
         },
         [](auto& f)
         {
             ASSERT_NE(f.last("changed"), nullptr);
             EXPECT_NEAR(f.last("changed")->a, 7.5, 1e-9);
             EXPECT_NEAR(f.last("changed")->b, 9.8, 1e-9);
         }},
        {"the same move with Shift is only clamped to the end",
         [](auto& v)
         {
             v.setSelection(6.9, 9.2);
             v.setBeatGrid(120.0, 4, 4);
         },
         [](auto& f)
         {
             f.press(f.x(8.0));
             // Without snapping, the start at 8.53 is simply held to the last place where the
             // snippet fits, 10.0 - 2.3 = 7.7, which is on no beat.
             f.drag(f.x(9.63), kMiddle, true);
         },
         [](auto& f)
         {
             ASSERT_NE(f.last("changed"), nullptr);
             EXPECT_NEAR(f.last("changed")->a, 7.7, 1e-6);
             EXPECT_NEAR(f.last("changed")->b, 10.0, 1e-6);
         }},
        {"the attack end of a 0.4 s lead stays within its first 0.2 s",
         [](auto& v)
         {
             v.setLeadSnippet(2.0, 2.4);
             v.setAttackEnd(2.1, false);
             // At 1.5 s across 1216 points the attack end lies about 81 points from the lead's
             // start; on the whole 10 s it would be about 12.
             v.setViewRange(1.5 * kRate, 1.5 * kRate);
         },
         [](auto& f)
         {
             f.press(f.x(2.1));
             f.drag(f.x(2.38));
         },
         [](auto& f)
         {
             ASSERT_NE(f.last("attack"), nullptr);
             EXPECT_NEAR(f.last("attack")->a, 2.2, 1e-9);
             // The setup passed false for this flag, so it is the drag that turned an automatic
             // attack end into one set by hand.
             EXPECT_TRUE(f.view->isAttackByHand());
             EXPECT_EQ(f.last("changed"), nullptr);
         }},
        {"the attack end of a 3 s lead stays within its first 2.5 s",
         [](auto& v)
         {
             v.setLeadSnippet(2.0, 5.0);
             v.setAttackEnd(2.5, true);
         },
         [](auto& f)
         {
             f.press(f.x(2.5));
             // The drag asks for 2.9 s into the lead and is held at 2.5 s, giving 4.5. Half the
             // lead would give 3.5, so the limit of the row above is not simply half the length.
             f.drag(f.x(4.9));
         },
         [](auto& f) { EXPECT_NEAR(f.last("attack")->a, 4.5, 1e-9); }},
        {"an add-mode press released without moving begins, then cancels",
         [](auto& v)
         {
             v.setSelection(2.0, 3.0);
             v.setAddMode(true);
         },
         [](auto& f)
         {
             f.press(f.x(5.0));
             // Two points of travel are too few to count as a move, so no change is reported and
             // the release cancels the snippet that the press began.
             f.drag(f.x(5.0) + 2.0f);
             f.release(f.x(5.0) + 2.0f);
         },
         [](auto& f) { EXPECT_EQ(f.names(), "begin cancel"); }},
        {"an add-mode press that moves draws the new snippet and does not cancel", [](auto& v) { v.setAddMode(true); },
         [](auto& f)
         {
             f.press(f.x(5.0));
             f.drag(f.x(6.0));
             f.release(f.x(6.0));
         },
         [](auto& f)
         {
             EXPECT_EQ(f.names(), "begin changed");
             EXPECT_NEAR(f.last("changed")->a, 5.0, 0.01);
             EXPECT_NEAR(f.last("changed")->b, 6.0, 0.01);
         }},
        {"a press in the overview strip centres the window on the clicked point",
         [](auto& v) { v.setViewRange(0.0, kRate); }, [](auto& f) { f.press(12.0f + 0.5f * 1216.0f, 356.0f); },
         [](auto& f)
         {
             EXPECT_EQ(f.view->getDragMode(), SnippetWaveView::Scroll);
             EXPECT_DOUBLE_EQ(f.view->getViewStart(), 5.0 * kRate - 0.5 * kRate);
             f.drag(12.0f + 0.25f * 1216.0f, 356.0f);
             EXPECT_DOUBLE_EQ(f.view->getViewStart(), 2.5 * kRate - 0.5 * kRate);
             EXPECT_TRUE(f.calls.empty());
         }},
        {"a press on another snippet's body picks it",
         [](auto& v)
         {
             v.setSnippets({{1.0, 2.0, 0}, {4.0, 5.0, 1}}, 0);
             v.setSelection(1.0, 2.0);
         },
         [](auto& f) { f.press(f.x(4.5)); },
         [](auto& f)
         {
             EXPECT_EQ(f.names(), "pick");
             EXPECT_EQ(f.last("pick")->a, 1.0);
         }},
        {"a press on a view without audio asks for a reload", [](auto& v) { v.setSource(nullptr, kRate, true); },
         [](auto& f) { f.press(600.0f); }, [](auto& f) { EXPECT_EQ(f.names(), "reload"); }},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        WaveFixture f;
        row.setup(*f.view);
        row.act(f);
        // A failed ASSERT inside a row's lambda returns from that lambda only, so the remaining
        // rows still run.
        row.check(f);
    }
    // The fixtures of all rows are gone by now, so repaints still pending from their gestures come
    // due after their views were deleted.
    letReadoutRepaintsFire();
}

TEST(SnippetWaveView, SnapsToBeatsWithinSixPointsAndNeverWithShift)
{
    // 120 BPM in quarter notes: beats 0.5 s apart; the whole 10 s spans 1216 points (121.6 a second).
    const double point = 1.0 / 121.6;
    for (const bool shift : {false, true})
    {
        SCOPED_TRACE(shift ? "Shift held" : "no Shift");
        WaveFixture f;
        f.view->setBeatGrid(120.0, 4, 4);
        // The press is 5 points past the beat at 3.0 and snaps to it; the drag ends 7 points past
        // the one at 5.0 and stays put. The press never carries Shift, so the key state during the
        // drag decides for the starting point too.
        f.press(f.x(3.0 + 5.0 * point));
        f.drag(f.x(5.0 + 7.0 * point), kMiddle, shift);
        ASSERT_NE(f.last("changed"), nullptr);
        if (shift)
            EXPECT_NEAR(f.last("changed")->a, 3.0 + 5.0 * point, 1e-4);
        else
            EXPECT_DOUBLE_EQ(f.last("changed")->a, 3.0);
        EXPECT_NEAR(f.last("changed")->b, 5.0 + 7.0 * point, 1e-4);
    }
}

TEST(SnippetWaveView, ZoomStopsAt48SamplesAndIgnoresABadPinch)
{
    WaveFixture f;
    const auto at = mouseAt(*f.view, {300.0f, kMiddle}, {300.0f, kMiddle});
    juce::MouseWheelDetails in{};
    in.deltaY = 1.0f;
    // Going from 480000 samples to 48 is a factor of 10000; forty wheel steps are more than enough
    // to reach the limit and then push against it.
    for (int i = 0; i < 40; ++i)
        f.view->mouseWheelMove(at, in);
    EXPECT_DOUBLE_EQ(f.view->getViewLength(), 48.0);

    f.view->setViewRange(0.0, 480000.0);
    // Zero, negative and NaN factors must leave the length as it was; the valid factor 2
    // afterwards halves it, which shows that pinching still works.
    for (const float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        f.view->mouseMagnify(at, bad);
    EXPECT_DOUBLE_EQ(f.view->getViewLength(), 480000.0);
    f.view->mouseMagnify(at, 2.0f);
    EXPECT_DOUBLE_EQ(f.view->getViewLength(), 240000.0);

    // Shift-wheel scrolls by half a window per unit.
    f.view->setViewRange(100000.0, 48000.0);
    juce::MouseWheelDetails up{};
    // A negative delta moves towards later audio: half of 48000 samples added to 100000 gives
    // 124000, with the length unchanged.
    up.deltaY = -1.0f;
    f.view->mouseWheelMove(mouseAt(*f.view, {300.0f, kMiddle}, {300.0f, kMiddle}, viewtest::shiftKey()), up);
    EXPECT_DOUBLE_EQ(f.view->getViewStart(), 124000.0);
    EXPECT_DOUBLE_EQ(f.view->getViewLength(), 48000.0);
}

TEST(SnippetWaveView, DoubleClickClearsASingleSnippetAndRemovesOneOfSeveral)
{
    {
        WaveFixture f;
        f.view->setSnippets({{2.0, 3.0, 0}}, 0);
        f.view->setSelection(2.0, 3.0);
        // The click is far outside the snippet at 2 to 3 s; with a single snippet the place does
        // not matter. Clearing is reported as a change to 0, 0.
        f.doubleClick(f.x(7.0));
        EXPECT_EQ(f.names(), "changed");
        EXPECT_EQ(f.last("changed")->a, 0.0);
        EXPECT_EQ(f.last("changed")->b, 0.0);
        EXPECT_EQ(f.view->getSelectionEnd(), 0.0);
    }
    {
        WaveFixture f;
        f.view->setSnippets({{2.0, 3.0, 0}, {5.0, 6.0, 1}}, 0);
        f.view->setSelection(2.0, 3.0);
        f.doubleClick(f.x(5.5));
        f.doubleClick(f.x(2.5));
        f.doubleClick(f.x(8.0)); // outside every snippet: nothing
        ASSERT_EQ(f.names(), "remove remove");
        EXPECT_EQ(f.calls[0].a, 1.0);
        EXPECT_EQ(f.calls[1].a, 0.0);
    }
    {
        WaveFixture f;
        f.view->setLeadSnippet(2.0, 3.0);
        f.view->setAttackEnd(2.2, true);
        // On the attack end a double click asks for the automatic position and neither clears nor
        // removes a snippet.
        f.doubleClick(f.x(2.2));
        EXPECT_EQ(f.names(), "auto");
    }
}

TEST(SnippetWaveView, DragPastTheRightEdgeAutoScrollsAndStopsOnRelease)
{
    WaveFixture f;
    f.view->setViewRange(0.0, 2.0 * kRate);
    f.press(f.x(1.0));
    // The wave ends at 12 + 1216 = 1228, so 1236 is 8 points past its right edge.
    f.drag(1236.0f);
    EXPECT_TRUE(f.view->isAutoScrolling());
    const double before = f.view->getViewStart();
    // Called directly for one scroll step, so the test need not wait for a real timer.
    f.view->timerCallback();
    EXPECT_GT(f.view->getViewStart(), before);
    EXPECT_GT(f.last("changed")->b, 2.0);
    f.release(1236.0f);
    EXPECT_FALSE(f.view->isAutoScrolling());
    letReadoutRepaintsFire();
}

TEST(SnippetWaveView, AnotherSourceEndsTheDragInProgress)
{
    WaveFixture f;
    f.press(f.x(1.0));
    f.drag(1236.0f);
    ASSERT_TRUE(f.view->isAutoScrolling());
    f.view->setSource(viewtest::sineBuffer(110.0, 5.0, kRate), kRate, false);
    // No release was sent, so it is the change of source that ended both the drag and its
    // scrolling.
    EXPECT_EQ(f.view->getDragMode(), SnippetWaveView::None);
    EXPECT_FALSE(f.view->isAutoScrolling());
    EXPECT_DOUBLE_EQ(f.view->getViewLength(), 5.0 * kRate); // kept, then clamped to the shorter buffer
}

TEST(SnippetWaveView, SummariesGiveTheDisplayGainAndStayFiniteOnNaN)
{
    struct Case
    {
        float peak;
        float gain;
    };
    for (const auto c : {Case{0.05f, 8.0f}, Case{0.5f, 1.9f}, Case{0.0f, 1.0f}})
    {
        WaveFixture f(viewtest::sineBuffer(100.0, 1.0, kRate, 1.0f));
        // The one sample that isn't silent is negative, so the peak must be taken from its
        // magnitude. A peak of 0.5 times 1.9 reaches 0.95; 0.05 would need 19 for that but gets 8,
        // and silence keeps a gain of 1 with no division by zero. The 4800 samples make 150 blocks
        // of 32.
        f.view->setSource(viewtest::monoBuffer(4800, [&](int i) { return i == 100 ? -c.peak : 0.0f; }), kRate, true);
        EXPECT_FLOAT_EQ(f.view->getPeak(), c.peak);
        EXPECT_NEAR(f.view->getDisplayGain(), c.gain, 1e-5f);
        EXPECT_EQ(f.view->getBlocks().size(), 150u);
    }

    // Stems come from a model: NaN and infinity count as silence everywhere.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    WaveFixture f(viewtest::monoBuffer(
        48000 * 2, [&](int i) { return i % 7 == 0    ? nan
                                       : i % 11 == 0 ? inf
                                                     : 0.3f * std::sin(i * 0.01f); }, 2));
    for (const auto& b : f.view->getBlocks())
        ASSERT_TRUE(std::isfinite(b.min) && std::isfinite(b.max) && std::isfinite(b.energy) &&
                    std::isfinite(b.slopeEnergy));
    EXPECT_TRUE(std::isfinite(f.view->getPeak()));
    // The infinite samples must not count as the peak, which leaves the 0.3 sine as the upper
    // bound.
    EXPECT_LE(f.view->getPeak(), 0.3f);
    f.view->setSelection(0.5, 1.0);
    // The 24000 shaped samples match the selection from 0.5 to 1.0 s at 48 kHz.
    f.view->setShaped(viewtest::monoBuffer(24000, [&](int i) { return i % 3 == 0 ? nan : 0.2f; }),
                      {{0.5, 0, 24000, 1.0}});
    for (const auto& b : f.view->getShapedBlocks())
        ASSERT_TRUE(std::isfinite(b.first) && std::isfinite(b.second));
    for (const double spp : {400.0, 20.0, 0.2}) // columns, line, dots
    {
        // Samples per point times the 1216 points gives the window's length: 20 asks for 24320
        // samples, and 0.2 for about 243, or five points to a sample.
        f.view->setViewRange(48000.0 * 0.7, spp * 1216.0);
        viewtest::snapshot(*f.view, "wave-nan-" + juce::String(spp));
    }
}

TEST(SnippetWaveView, HiddenViewKeepsTheSourceOfAReleasedSetAlive)
{
    WaveFixture f;
    auto set = std::make_shared<std::vector<std::shared_ptr<const juce::AudioBuffer<float>>>>();
    set->push_back(viewtest::sineBuffer(330.0, 3.0, kRate, 0.4f, 2));
    f.view->setSource(set->front(), kRate, true);
    // A weak pointer watches the buffer without keeping it alive, so once the set is gone only the
    // view's own reference can stop it from expiring.
    std::weak_ptr<const juce::AudioBuffer<float>> watch = set->front();
    f.view->setVisible(false);
    set.reset(); // the editor replaced its source set
    EXPECT_FALSE(watch.expired());
    juce::Image image(juce::Image::ARGB, kW, kH, true);
    juce::Graphics g(image);
    f.view->paint(g);
    // Letting go of the source must free the buffer at once, so the view may keep no second
    // reference, for example in a cached picture.
    f.view->setSource(nullptr, kRate, true);
    EXPECT_TRUE(watch.expired());
}

TEST(SnippetWaveView, AViewDeletedBeforeItsReadoutRepaintIsNotTouched)
{
    WaveFixture f;
    f.press(f.x(1.0));
    f.drag(f.x(2.0));
    f.release(f.x(2.0));
    // Deletes the view while the repaint its gesture asked for may still be waiting; running the
    // wait afterwards must not reach the deleted view.
    f.view.reset();
    letReadoutRepaintsFire();
}

TEST(SnippetWaveView, ModeSnippetZoomsToTheSelectionWithSixPercentEachSide)
{
    WaveFixture f;
    f.view->setSelection(2.0, 4.0);
    f.view->setMode(SnippetWaveView::Snippet);
    // Six percent of the 2 s selection is 0.12 s, so the window runs from 1.88 to 4.12 s, 2.24 s
    // in all.
    EXPECT_NEAR(f.view->getViewStart(), (2.0 - 0.12) * kRate, 1e-6);
    EXPECT_NEAR(f.view->getViewLength(), 2.24 * kRate, 1e-6);
    f.view->setSelection(0.0, 0.0);
    // With an empty selection there is nothing to zoom to, and the same mode shows the whole 10 s.
    f.view->setMode(SnippetWaveView::Snippet);
    EXPECT_DOUBLE_EQ(f.view->getViewLength(), 10.0 * kRate);
}
