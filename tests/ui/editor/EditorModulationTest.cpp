/*
 * Checks the editor's modulation overlay, hover summary and mute badge against routes placed
 * directly in the processor's matrix. Tests call the editor's own entry points or send events to
 * its components, then compare positions in editor coordinates, where the editor is 1280 by 1080.
 * Closing the overlay is deferred to the message loop, so tests pump messages before they look at
 * the result. The final test builds its own editor with a native window, since it needs presses
 * that arrive through the desktop.
 */
#include "ui/editor/EditorTestSupport.h"

#include "engine/ModRoutes.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#endif

using editortest::faceOf;
using editortest::mouseEvent;

namespace
{
// Depth, polarity and via keep the defaults of a new route; the summary test relies on these
// reading "50 %" and "UNI".
sw::mod::Route route(int source, int target, bool muted = false)
{
    sw::mod::Route r;
    r.source = source;
    r.target = target;
    r.muted = muted;
    return r;
}

// Runs the messages already queued (rebuilds, dismissals, the desktop listener's registration), however
// slow the machine.
void drain()
{
#if JUCE_LINUX || JUCE_BSD
    // Passing true makes the call return when the queue is empty, which ends the loop. The cap of
    // 1000 stops messages that keep posting new ones from hanging the test. On other platforms
    // nothing is pumped here.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
#endif
}

class EditorModulationTest : public ::testing::Test
{
protected:
    // Knobs may sit inside other components, so their own bounds can't be compared with the
    // overlay's until they are converted from the parent's space.
    juce::Rectangle<int> boundsOf(juce::Component& c)
    {
        return editor.getLocalArea(c.getParentComponent(), c.getBounds());
    }

    // Must stay declared before the editor, which holds on to it: members are built in this order
    // and destroyed in reverse.
    SorrelwickProcessor processor;
    SorrelwickEditor editor{processor};
};
} // namespace

TEST_F(EditorModulationTest, OverlayOpensBelowItsKnobWithinTheEditor)
{
    // The knobs furthest left, right and down, with five VIA rows so that the overlay is 510 high.
    int left = -1, right = -1, low = -1;
    for (int t = 0; t < sw::mod::kNumTargets; ++t)
    {
        auto* k = editor.modKnobs[(size_t) t];
        if (k == nullptr || !k->isVisible())
            continue;
        const auto b = boundsOf(*k);
        if (left < 0 || b.getCentreX() < boundsOf(*editor.modKnobs[(size_t) left]).getCentreX())
            left = t;
        if (right < 0 || b.getCentreX() > boundsOf(*editor.modKnobs[(size_t) right]).getCentreX())
            right = t;
        if (low < 0 || b.getBottom() > boundsOf(*editor.modKnobs[(size_t) low]).getBottom())
            low = t;
    }
    // The first visible knob sets all three indexes, so checking one of them covers the others.
    ASSERT_GE(left, 0);
    for (int target : {left, right, low})
    {
        SCOPED_TRACE(target);
        processor.modMatrix.routes.clear();
        for (int s = 0; s < 5; ++s)
        {
            auto r = route(s, target);
            r.via = sw::mod::kViaSlow;
            processor.modMatrix.routes.push_back(r);
        }
        editor.openModOverlay(target);
        ASSERT_NE(editor.modOverlay, nullptr);
        const auto o = editor.modOverlay->getBounds();
        const auto k = boundsOf(*editor.modKnobs[(size_t) target]);
        EXPECT_EQ(o.getWidth(), 452);
        EXPECT_EQ(o.getHeight(), 5 * 84 + 90);
        EXPECT_EQ(editor.modOverlay->getParentComponent(), &editor);

        // 226 is half the overlay's width of 452.
        const int centred = k.getCentreX() - 226;
        // Keeps a margin of 8 on both sides: the rightmost x is 1280 - 452 - 8 = 820.
        EXPECT_EQ(o.getX(), std::clamp(centred, 8, 1280 - 460));
        if (target == left)
        {
            EXPECT_EQ(o.getX(), 8);
        }
        if (target == right)
        {
            EXPECT_EQ(o.getX(), 1280 - 460);
        }
        // The overlay goes 6 below the knob unless that passes y 1072. A knob spanning 540 to 600
        // would need 600 + 6 + 510 = 1116, so the overlay flips above it and spans 24 to 534. With
        // a knob top at 500, its bottom would be 494 and its top off the editor, so the bottom is
        // held at 518 and the top at 8.
        if (k.getBottom() + 6 + o.getHeight() > 1080 - 8)
        {
            EXPECT_EQ(o.getBottom(), std::max(k.getY() - 6, o.getHeight() + 8));
        }
        else
        {
            EXPECT_EQ(o.getY(), k.getBottom() + 6);
        }
        if (target == low)
        {
            EXPECT_LT(o.getY(), k.getY());
        }
    }
}

TEST_F(EditorModulationTest, RightClickOnTheEvenSyncKnobOpensMovementAtThatKnob)
{
    auto* even = editor.knobFor("syncEvenLength");
    even->setVisible(true);
    // The press goes to the knob's face, the child that receives the mouse, not to the knob
    // itself.
    auto& face = faceOf(*even);
    face.mouseDown(mouseEvent(face, {20.0f, 20.0f}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
    ASSERT_NE(editor.modOverlay, nullptr);
    EXPECT_EQ(editor.modOverlay->target, 0);
    EXPECT_STREQ(sw::mod::displayName(editor.modOverlay->target), "MOVEMENT");
    // The position has to follow the knob that was clicked, even though the overlay edits target
    // 0.
    const auto k = boundsOf(*even);
    EXPECT_EQ(editor.modOverlay->getX(), std::clamp(k.getCentreX() - 226, 8, 820));
}

TEST_F(EditorModulationTest, EscapeClosesTheOverlayAndShiftEscapeIsLeftToOthers)
{
    editor.openModOverlay(12);
    ASSERT_NE(editor.modOverlay, nullptr);
    // Returning false marks the key as unhandled, so JUCE can offer it to other components.
    EXPECT_FALSE(
        editor.modOverlay->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    // Gives a wrongly queued close the chance to run before the overlay is checked again.
    drain();
    ASSERT_NE(editor.modOverlay, nullptr);
    EXPECT_TRUE(editor.modOverlay->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    // The close is waited for because it arrives as a later message; the overlay is not deleted
    // inside its own key handler.
    EXPECT_TRUE(jobtest::pumpUntil([&] { return editor.modOverlay == nullptr; }, 3000));
    EXPECT_EQ(editor.getIndexOfChildComponent(nullptr), -1);
}

TEST_F(EditorModulationTest, SummaryListsTheRoutesAboveTheKnobButNotOverAnOverlay)
{
    auto muted = route(11, 12, true);
    muted.depth = -0.25f;
    muted.bipolar = true;
    // Three of the four routes aim at knob 12. The one to target 3 must be left out, which puts
    // the muted route at line index 2, still listed.
    processor.modMatrix.routes = {route(1, 12), route(5, 3), route(8, 12), muted};
    auto* knob = editor.modKnobs[12];
    knob->onHover(true);
    ASSERT_NE(editor.modSummary, nullptr);
    const auto s = editor.modSummary->getBounds();
    const auto k = boundsOf(*knob);
    EXPECT_EQ(s.getWidth(), 220);
    EXPECT_EQ(s.getHeight(), 92);
    EXPECT_EQ(s.getX(), std::max(4, std::min(k.getCentreX() - 110, 1280 - 224)));
    // Leaves a gap of 4 above the knob: a knob top at 300 gives y 204 and a bottom edge at 296.
    // Near the editor's top, y never goes below 4.
    EXPECT_EQ(s.getY(), std::max(k.getY() - 92, 8) - 4);
    EXPECT_EQ(editor.modSummary->title, "CUTOFF");
    ASSERT_EQ(editor.modSummary->lines.size(), 3u);
    EXPECT_EQ(editor.modSummary->lines[0].label, "CHANNEL AT");
    EXPECT_EQ(editor.modSummary->lines[0].amount, "50 %");
    EXPECT_EQ(editor.modSummary->lines[0].mode, "UNI");
    EXPECT_EQ(editor.modSummary->lines[2].amount, "-25 %");
    EXPECT_TRUE(editor.modSummary->lines[2].muted);

    editor.openModOverlay(12);
    EXPECT_EQ(editor.modSummary, nullptr);
    knob->onHover(true);
    EXPECT_EQ(editor.modSummary, nullptr);

    // With the overlay gone, only the lack of routes can keep the next summary from appearing.
    editor.modOverlay.reset();
    editor.modKnobs[20]->onHover(true); // no routes: nothing, and no stale summary
    EXPECT_EQ(editor.modSummary, nullptr);
}

TEST_F(EditorModulationTest, BadgeMutesAllOfAKnobsRoutesThenUnmutesThem)
{
    // Starts from a mixed state, one of the knob's three routes already muted. The first click
    // must mute all three, not invert each; the second finds them all muted and frees them. The
    // route to target 5 stays unmuted throughout.
    processor.modMatrix.routes = {route(1, 12), route(2, 12, true), route(3, 5), route(4, 12)};
    auto* knob = editor.modKnobs[12];
    for (bool muted : {true, false})
    {
        knob->onBadgeClick();
        for (const auto& r : processor.modMatrix.routes)
            EXPECT_EQ(r.muted, r.target == 12 && muted);
    }
}

// The overlay listens to the whole desktop: a press on another window component closes it. Needs a
// display (the "ui" test runs it under Xvfb); skipped without one.
TEST(ModOverlayDesktop, APressElsewhereOnTheDesktopClosesTheOverlay)
{
    if (std::getenv("DISPLAY") == nullptr || juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";
#if JUCE_LINUX || JUCE_BSD
    // A bare X server has no window manager, so some of the window-manager atoms the framework sets are
    // missing; a plug-in host or the Standalone ignores those errors, Xlib's default handler exits.
    if (auto* x11 = dlopen("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = (void* (*) (int (*)(void*, void*))) dlsym(x11, "XSetErrorHandler"))
            setHandler([](void*, void*) { return 0; });
#endif
    SorrelwickProcessor processor;
    SorrelwickEditor editor(processor);
    // Gives the editor a native window, and with it the peer that the presses are sent through.
    editor.addToDesktop(0);
    editor.setVisible(true);
    auto* peer = editor.getPeer();
    ASSERT_NE(peer, nullptr);

    editor.openModOverlay(12);
    ASSERT_NE(editor.modOverlay, nullptr);
    drain(); // the overlay registers with the desktop on the next message

    const auto press = [&](juce::Point<float> at, bool down)
    {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at,
                               down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::Time::currentTimeMillis());
    };
    // A full click inside the overlay must leave it open, so that its own controls stay usable.
    const auto inside = editor.modOverlay->getBounds().getCentre().toFloat().translated(0.0f, 20.0f);
    press(inside, true);
    press(inside, false);
    drain();
    ASSERT_NE(editor.modOverlay, nullptr);

    // The editor's bottom left corner, away from the overlay.
    press({30.0f, 1060.0f}, true);
    press({30.0f, 1060.0f}, false);
    EXPECT_TRUE(jobtest::pumpUntil([&] { return editor.modOverlay == nullptr; }, 3000));
    editor.removeFromDesktop();
}
