/*
 * Drives the mod overlay through its click, menu and mouse handlers and checks what they do to the
 * processor's route list, the row keys, the layout and the painting. A typical test writes routes
 * into the matrix, opens an overlay on one target, calls handlers with a source number and reads
 * the routes back. Route edits can be checked at once, but added or removed rows and dismissals go
 * through the message queue, so drain() has to run before those are checked. The clipboard belongs
 * to the class and not to an overlay, so it is shared by overlays and carries over between tests
 * unless cleared.
 */
#include "ui/panels/WickModOverlay.h"
#include "core/PluginProcessor.h"
#include "core/ProcessorJobSupport.h"
#include "ui/look/WickLook.h"
#include "ui/panels/WickModSummary.h"
#include "ui/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace
{
using sw::mod::Route;

// Builds a route with only the basic four values set. Via, quantise, scale and mute keep the
// defaults of Route, and a test that needs them sets them on the returned copy.
Route route(int source, int target, float depth = 0.5f, bool bipolar = true)
{
    Route r;
    r.source = source;
    r.target = target;
    r.depth = depth;
    r.bipolar = bipolar;
    return r;
}

// Runs the messages already queued (rebuilds, dismissals, the desktop listener's registration), however
// slow the machine.
void drain()
{
#if JUCE_LINUX || JUCE_BSD
    // The dispatch in the condition does the work, so the body is empty. With true it returns
    // false on an empty queue instead of waiting, and the limit of 1000 ends the loop even if
    // messages keep posting new ones.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
#endif
}

class ModOverlayTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The clipboard is static: routes left in it would reach the next test, and the paste test
        // starts by relying on an empty one.
        sw::WickModOverlay::clipboard().clear();
        // A COPY or PASTE flash ends 220 ms later on a delayed call: let every one fire, so that none is
        // left pending when the test program ends.
        jobtest::pumpUntil([] { return false; }, 1000);
    }

    // Put the routes in the matrix before calling this: the height is taken from preferredHeight()
    // here, and the rows exist as soon as it returns, without a drain(). The bounds matter because
    // the mouse, layout and snapshot tests work in the overlay's own pixel coordinates.
    std::unique_ptr<sw::WickModOverlay> open(int target)
    {
        auto overlay = std::make_unique<sw::WickModOverlay>(look, matrix(), target);
        overlay->setBounds(0, 0, sw::WickModOverlay::kWidth, overlay->preferredHeight());
        return overlay;
    }

    // The live vector itself. Writing through it leaves the version counter alone and skips the
    // handlers' duplicate and capacity checks, so a test can set up states that the overlay would
    // refuse to create.
    std::vector<Route>& routes() { return processor.modMatrix.routes; }
    sw::WickModMatrix& matrix() { return processor.modMatrix; }
    int version() { return processor.modMatrix.version.load(); }

    // The routes of `target`, in order.
    std::vector<Route> of(int target)
    {
        // Returns copies, so a kept result does not follow later edits; the tests call of() again
        // after each change.
        std::vector<Route> result;
        for (const auto& r : routes())
            if (r.target == target)
                result.push_back(r);
        return result;
    }

    // Fills the matrix up to `count` routes aimed at targets other than 12 and 13.
    void fillOthers(int count)
    {
        // Runs through the 12 sources for one target before moving to the next, so no source and
        // target pair repeats within the 64 routes used here. For example, i = 63 gives source 3
        // on target 14 + 5 = 19. The loop tests the total size, so routes already present count
        // towards `count`.
        for (int i = 0; (int) routes().size() < count; ++i)
            routes().push_back(route(i % 12, 14 + (i / 12) % 16));
    }

    // Overlays are given the matrix and the look, and as locals of a test body they are destroyed
    // before these members.
    SorrelwickProcessor processor;
    sw::WickLook look;
};
} // namespace

TEST_F(ModOverlayTest, AddMenuListsEverySourceAndAddingRefusesDuplicatesAndOverflow)
{
    auto overlay = open(12);
    EXPECT_TRUE(overlay->rows.empty());
    EXPECT_TRUE(overlay->addKey.isEnabled());

    // Each item is stored with the number of headings seen before it, so "1:VELOCITY" at index 6
    // and "2:FILTER ENV" at index 7 pin both the order and the place where the second section
    // starts. The text is cut at "  (" to drop any bracketed suffix.
    juce::StringArray headings, items;
    int enabled = 0;
    const auto menu = overlay->addMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            headings.add(item.text);
        else if (item.itemID > 0)
        {
            items.add(juce::String(headings.size()) + ":" + item.text.upToFirstOccurrenceOf("  (", false, false));
            enabled += item.isEnabled ? 1 : 0;
        }
    }
    EXPECT_EQ(headings.joinIntoString("|"), "MIDI|ENVELOPES AND LFOS");
    EXPECT_EQ(items.size(), 12);
    EXPECT_EQ(items[6], "1:VELOCITY");
    EXPECT_EQ(items[7], "2:FILTER ENV");
    EXPECT_EQ(enabled, 12);

    overlay->addChosen(6); // MOD WHEEL: unipolar
    overlay->addChosen(9); // LFO 1: bipolar
    ASSERT_EQ(of(12).size(), 2u);
    EXPECT_FALSE(of(12)[0].bipolar);
    EXPECT_TRUE(of(12)[1].bipolar);
    EXPECT_FLOAT_EQ(of(12)[1].depth, 0.5f);
    // An unchanged version shows that a refused duplicate makes no edit at all, rather than adding
    // a route and taking it out again.
    const int before = version();
    overlay->addChosen(6);
    EXPECT_EQ(of(12).size(), 2u);
    EXPECT_EQ(version(), before);
    drain();
    EXPECT_EQ(overlay->rows.size(), 2u);

    // Two of the twelve are already routed and are refused again, so the ten new ones bring the
    // rows to 12. With no source left to add, the ADD key goes disabled.
    for (int s = 1; s <= 12; ++s)
        overlay->addChosen(s);
    drain();
    EXPECT_EQ(overlay->rows.size(), 12u);
    EXPECT_FALSE(overlay->addKey.isEnabled());

    routes().clear();
    // All 64 routes aim elsewhere and target 13 has none, so the refusal below can only come from
    // the full matrix and not from the duplicate check.
    fillOthers(64);
    auto second = open(13);
    const auto full = routes();
    second->addChosen(1);
    EXPECT_EQ(routes().size(), full.size());
    EXPECT_EQ(of(13).size(), 0u);
}

TEST_F(ModOverlayTest, PolaritySwitchResetsDepthInTwoEdits)
{
    routes() = {route(3, 12, -0.3f, true)};
    auto overlay = open(12);
    // Held by reference across both clicks with no drain(), so a polarity click has to refresh the
    // existing row in place; replacing the row would leave this dangling.
    auto& key = overlay->rows[0]->polarityKey;
    EXPECT_EQ(key.getButtonText(), "BIP");
    for (bool bipolar : {false, true})
    {
        // One click raises the version by two, since the polarity and the depth are written as
        // separate edits. The first pass starts from a depth of -0.3, which shows that the old
        // depth is not carried into the new polarity.
        const int before = version();
        overlay->polarityClicked(3);
        EXPECT_EQ(routes()[0].bipolar, bipolar);
        EXPECT_FLOAT_EQ(routes()[0].depth, 0.5f);
        EXPECT_EQ(version(), before + 2);
        EXPECT_EQ(key.getButtonText(), bipolar ? "BIP" : "UNI");
        EXPECT_EQ(key.getToggleState(), bipolar);
    }
}

TEST_F(ModOverlayTest, QuantiseAndScaleExcludeEachOtherAndOctavesNeedAScale)
{
    auto r = route(8, 12);
    r.scale = 2; // Major
    routes() = {r};
    auto overlay = open(12);
    auto& row = *overlay->rows[0];
    EXPECT_EQ(row.scaleKey.getButtonText(), "MAJOR");
    EXPECT_TRUE(row.octaveKey.isEnabled());

    overlay->quantiseClicked(8);
    EXPECT_EQ(routes()[0].quant, 2);
    EXPECT_EQ(routes()[0].scale, 0);
    EXPECT_EQ(row.quantiseKey.getButtonText(), "2");
    EXPECT_EQ(row.scaleKey.getButtonText(), "P");
    EXPECT_FALSE(row.octaveKey.isEnabled());

    // Menu results are the scale number plus one, because JUCE reports a dismissed menu as 0. So 1
    // means scale 0 (off), 8 means scale 7, and 0 changes nothing. Only choosing a real scale
    // clears the quantise value.
    overlay->scaleChosen(8, 1); // "Off" keeps Q
    EXPECT_EQ(routes()[0].quant, 2);
    overlay->scaleChosen(8, 0); // dismissed
    EXPECT_EQ(routes()[0].scale, 0);
    overlay->scaleChosen(8, 8); // Mixolydian switches Q off
    EXPECT_EQ(routes()[0].scale, 7);
    EXPECT_EQ(routes()[0].quant, 0);
    EXPECT_EQ(row.scaleKey.getButtonText(), "MIXO");
    EXPECT_EQ(row.quantiseKey.getButtonText(), "Q");

    // Pairs of value before and after a click. The cycle is 0, 2, 4, 8, 16, 32 and back to 0; a
    // value that is not in it, such as 7 or -3, goes to 0.
    const int quantSteps[][2] = {{0, 2}, {2, 4}, {4, 8}, {8, 16}, {16, 32}, {32, 0}, {7, 0}, {-3, 0}};
    for (const auto& step : quantSteps)
    {
        routes()[0].quant = step[0];
        overlay->quantiseClicked(8);
        EXPECT_EQ(routes()[0].quant, step[1]) << step[0];
    }
    // The cycle is 1 to 4 and back to 1. A value outside that range goes to the nearer end instead
    // of wrapping: 7 gives 4, and -2 gives 1.
    const int octaveSteps[][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {0, 1}, {7, 4}, {-2, 1}};
    for (const auto& step : octaveSteps)
    {
        routes()[0].scaleOct = step[0];
        overlay->octaveClicked(8);
        EXPECT_EQ(routes()[0].scaleOct, step[1]) << step[0];
    }
}

TEST_F(ModOverlayTest, ViaKeyRemovesAViaWithoutAMenuAndTheMenuSetsOne)
{
    auto r = route(2, 12);
    r.via = sw::mod::kViaSmooth;
    r.viaAmount = 0.7f;
    routes() = {r};
    auto overlay = open(12);
    // A row with a via is 84 high and one without is 56; the other 90 are the fixed parts above
    // and below the rows. Removing the via therefore takes the height from 174 to 146.
    EXPECT_EQ(overlay->getHeight(), 84 + 90);
    EXPECT_TRUE(overlay->rows[0]->viaAmountSlider.isVisible());

    overlay->viaClicked(2);
    // No open menu shows that a click on a set via removes it directly. The amount stays at 0.7 in
    // the route even though its slider is hidden.
    EXPECT_EQ(overlay->openMenus, 0);
    EXPECT_EQ(routes()[0].via, -1);
    EXPECT_FLOAT_EQ(routes()[0].viaAmount, 0.7f);
    drain();
    EXPECT_EQ(overlay->getHeight(), 146);
    EXPECT_FALSE(overlay->rows[0]->viaAmountSlider.isVisible());

    // Results 1 and 2 select the special vias 100 and 101, while results from 10 up are a source
    // number plus ten, so 21 gives source 11. Each choice also writes its own starting amount over
    // the one before.
    const struct
    {
        int result, via;
        float amount;
    } choices[] = {{1, 100, 0.25f}, {2, 101, 0.5f}, {10, 0, 1.0f}, {21, 11, 1.0f}};
    for (const auto& c : choices)
    {
        overlay->viaChosen(2, c.result);
        EXPECT_EQ(routes()[0].via, c.via);
        EXPECT_FLOAT_EQ(routes()[0].viaAmount, c.amount);
    }
    // Amounts above 1 are clamped, so 1.4 is stored as 1.
    overlay->viaAmountChanged(2, 1.4);
    EXPECT_FLOAT_EQ(routes()[0].viaAmount, 1.0f);
}

TEST_F(ModOverlayTest, CopyAndPasteReplaceTheKnobsRoutes)
{
    auto a1 = route(1, 12, 0.2f, false);
    a1.quant = 4;
    a1.muted = true;
    // Two routes on 12 to copy, one on 13 that the paste must replace, and one on 20 that must
    // survive. After the paste the order is 12, 12, 20, 13, 13, which is why index 2 is checked
    // for target 20.
    routes() = {a1, route(5, 12, -0.4f), route(2, 13), route(7, 20)};
    auto a = open(12);
    auto b = open(13);

    // An empty clipboard only flashes the key.
    int before = version();
    b->pasteClicked();
    EXPECT_EQ(version(), before);
    EXPECT_TRUE(b->pasteKey.getToggleState());
    // Waits for the flash to end by itself, so the key is back to normal before the real paste.
    EXPECT_TRUE(jobtest::pumpUntil([&] { return !b->pasteKey.getToggleState(); }, 3000));

    a->copyClicked();
    EXPECT_TRUE(a->copyKey.getToggleState());
    b->pasteClicked();
    ASSERT_EQ(of(13).size(), 2u);
    EXPECT_EQ(of(13)[0].source, 1);
    EXPECT_EQ(of(13)[0].quant, 4);
    EXPECT_TRUE(of(13)[0].muted);
    EXPECT_FLOAT_EQ(of(13)[1].depth, -0.4f);
    EXPECT_EQ(of(12).size(), 2u);
    EXPECT_EQ(routes()[2].target, 20); // the others keep their order

    // The clipboard still holds both routes copied from 12, so pasting onto their own target
    // brings back the erased one in its old place without doubling the other.
    routes().erase(routes().begin()); // A loses a route; pasting on A restores it
    a->pasteClicked();
    ASSERT_EQ(of(12).size(), 2u);
    EXPECT_EQ(of(12)[0].source, 1);
    EXPECT_EQ(of(12)[1].source, 5);

    // With 63 routes besides B's, only the first clipboard route finds room.
    routes().clear();
    fillOthers(63);
    b->pasteClicked();
    EXPECT_EQ(routes().size(), 64u);
    ASSERT_EQ(of(13).size(), 1u);
    EXPECT_EQ(of(13)[0].source, 1);

    // A clipboard route from outside (a preset) with a source out of range is skipped.
    sw::WickModOverlay::clipboard() = {route(12, 3), route(4, 3)};
    routes().clear();
    b->pasteClicked();
    ASSERT_EQ(of(13).size(), 1u);
    EXPECT_EQ(of(13)[0].source, 4);
}

TEST_F(ModOverlayTest, DepthDragFollowsTheBar)
{
    routes() = {route(8, 12, 0.3f, true), route(5, 12, 0.3f, false)};
    auto overlay = open(12);
    // The rows start at y = 42 and are 56 apart here, since neither route has a via; 6 further
    // down lies on the depth bar.
    const float bipolarY = 42 + 6, unipolarY = 42 + 56 + 6;
    // The bar starts at x = 118 and is 312 wide. The position t = (x - 118) / 312 is the depth
    // itself on a unipolar row and 2t - 1 on a bipolar one: x = 274 gives t = 0.5 and a bipolar
    // depth of 0, and x = 196 gives a unipolar 0.25.
    const struct
    {
        float x, y;
        int modifiers;
        size_t index;
        float depth;
    } presses[] = {
        {118 + 156, bipolarY, 0, 0, 0.0f}, // the middle of a bipolar bar
        {118, bipolarY, 0, 0, -1.0f},      // its left end
        {429, bipolarY, 0, 0, 311.0f / 312.0f * 2.0f - 1.0f},
        {118, unipolarY, 0, 1, 0.0f}, // a unipolar bar's left end
        {118 + 78, unipolarY, 0, 1, 0.25f},
        {200, bipolarY, juce::ModifierKeys::rightButtonModifier, 0, 0.25f}, // a menu click drags nothing
        {100, unipolarY, 0, 1, 0.25f},                                      // left of the zone
    };
    routes()[0].depth = 0.25f;
    for (const auto& p : presses)
    {
        overlay->mouseDown(viewtest::mouseAt(*overlay, {p.x, p.y}, {p.x, p.y}, juce::ModifierKeys(p.modifiers)));
        overlay->mouseUp(viewtest::mouseAt(*overlay, {p.x, p.y}, {p.x, p.y}));
        EXPECT_FLOAT_EQ(routes()[p.index].depth, p.depth) << p.x << " " << p.y;
        // Puts both depths back to 0.25 so that one press does not affect the next, and so that a
        // press which must do nothing has a known value to keep.
        routes()[0].depth = 0.25f;
        routes()[1].depth = 0.25f;
    }

    // A drag moves the pressed row's depth.
    overlay->mouseDown(viewtest::mouseAt(*overlay, {274, bipolarY}, {274, bipolarY}));
    // x = 470 is past the right end, where t would be 352 / 312, so this also checks the clamp to
    // full depth.
    overlay->mouseDrag(viewtest::mouseAt(*overlay, {430 + 40, bipolarY + 30}, {274, bipolarY}));
    EXPECT_FLOAT_EQ(routes()[0].depth, 1.0f);
    overlay->mouseUp(viewtest::mouseAt(*overlay, {470, bipolarY}, {274, bipolarY}));
    EXPECT_EQ(overlay->dragRow, -1);

    // Narrower than 142 the position divides by 1.
    overlay->setSize(130, overlay->getHeight());
    // setDepthFrom() acts on the row in dragRow, which is set by hand here in place of a press.
    // Row 1 is unipolar, so its depth is the plain quotient: (119 - 118) / 1 = 1.
    overlay->dragRow = 1;
    overlay->setDepthFrom(119);
    EXPECT_FLOAT_EQ(routes()[1].depth, 1.0f);
    overlay->setDepthFrom(118);
    EXPECT_FLOAT_EQ(routes()[1].depth, 0.0f);
}

TEST_F(ModOverlayTest, HeightAndKeysFollowTheRows)
{
    auto via = route(4, 12);
    via.via = 9;
    // The height is 90 plus the rows, and an empty overlay keeps the room of one 56 high row, so
    // none and one both give 146. The ADD key sits 40 above the bottom edge in all three cases.
    const struct
    {
        std::vector<Route> routes;
        int height, addTop;
    } cases[] = {
        {{}, 146, 106},
        {{route(1, 12)}, 146, 106},
        {{route(1, 12), via}, 230, 190},
    };
    for (const auto& c : cases)
    {
        routes() = c.routes;
        auto overlay = open(12);
        EXPECT_EQ(overlay->getHeight(), c.height);
        EXPECT_EQ(overlay->addKey.getY(), c.addTop);
        EXPECT_EQ(overlay->copyKey.getBounds(), juce::Rectangle<int>(14, 7, 58, 22));
        EXPECT_EQ(overlay->pasteKey.getBounds(), juce::Rectangle<int>(78, 7, 62, 22));
        if (!overlay->rows.empty())
        {
            const auto& row = *overlay->rows.back();
            // Counts 56 for every row above the last one. That holds because the taller via row
            // comes last in its case; a via on an earlier route would need 84 here.
            const int top = 42 + 56 * ((int) overlay->rows.size() - 1);
            EXPECT_EQ(row.polarityKey.getBounds(), juce::Rectangle<int>(118, top + 28, 44, 22));
            EXPECT_EQ(row.octaveKey.getBounds(), juce::Rectangle<int>(280, top + 28, 56, 22));
            EXPECT_EQ(row.viaKey.getBounds(), juce::Rectangle<int>(362, top + 28, 44, 22));
            EXPECT_EQ(row.removeKey.getBounds(), juce::Rectangle<int>(412, top + 28, 26, 22));
            EXPECT_EQ((int) row.polarityKey.getProperties()["wickPill"], 3);
        }
    }
}

TEST_F(ModOverlayTest, LiveMarkerReadsThePublishedValues)
{
    // Where the white marker diamond sits: probed just above the track, where nothing else is white.
    const auto markerAt = [&](sw::WickModOverlay& overlay, int x)
    {
        const auto image = overlay.createComponentSnapshot(overlay.getLocalBounds(), true, 1.0f);
        return viewtest::isWhitish(image.getPixelAt(x, 42 + 6));
    };
    // Every published value is 1, so a route that reads its slot puts the marker at the right end,
    // and a marker in the middle can only mean that the value was not read.
    for (auto& v : matrix().routeValues)
        v.store(1.0f);

    // A SMOOTH route past the 64th reads 0 (a bipolar 0 sits mid-bar), one within reads its value.
    auto smooth = route(1, 12, 1.0f, true);
    smooth.via = sw::mod::kViaSmooth;
    for (bool past : {true, false})
    {
        routes().clear();
        fillOthers(past ? 64 : 0);
        // Pushed straight into the vector, so it can become the 65th route, at index 64. In the
        // second pass fillOthers(0) adds nothing and the route has index 0.
        routes().push_back(smooth);
        auto overlay = open(12);
        EXPECT_EQ(markerAt(*overlay, 274), past);
        EXPECT_EQ(markerAt(*overlay, 429), !past);
    }

    // A unipolar marker adds the level: value 0 at level 0 is the left end, at level 1 the middle.
    matrix().sourceValues[5].store(0.0f);
    for (float level : {0.0f, 1.0f})
    {
        matrix().sourceLevels[5].store(level);
        routes() = {route(5, 12, 1.0f, false)};
        auto overlay = open(12);
        EXPECT_EQ(markerAt(*overlay, 274), level == 1.0f);
    }
}

TEST_F(ModOverlayTest, EscapeAloneAsksToClose)
{
    auto overlay = open(12);
    int dismissed = 0;
    overlay->onDismiss = [&] { ++dismissed; };
    // Escape with a modifier and other keys return false, which leaves them for other components
    // to handle.
    EXPECT_FALSE(overlay->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(overlay->keyPressed(juce::KeyPress('a')));
    drain();
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(overlay->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    // The callback is posted, so an owner that destroys the overlay in onDismiss does so after
    // keyPressed() has returned.
    EXPECT_EQ(dismissed, 0); // on a later turn of the message loop
    drain();
    EXPECT_EQ(dismissed, 1);
}

TEST_F(ModOverlayTest, PressesOutsideCloseUnlessAMenuIsOpen)
{
    // Stands in for the rest of the screen: the events below come from it and carry its
    // coordinates, so the overlay has to convert them to its own. (50, 50) is outside, and (320,
    // 320) is 20 pixels inside its top left corner. It is declared before the overlay and so
    // outlives it.
    juce::Component desk;
    desk.setBounds(0, 0, 1280, 1080);
    auto overlay = open(12);
    overlay->setTopLeftPosition(300, 300);
    desk.addAndMakeVisible(*overlay);
    int dismissed = 0;
    overlay->onDismiss = [&] { ++dismissed; };

    // A nonzero count marks an open menu, and a press outside then must not close the overlay. One
    // drain() after both presses covers this case and the press inside.
    overlay->openMenus = 1;
    overlay->mouseDown(viewtest::mouseAt(desk, {50, 50}, {50, 50}));
    overlay->openMenus = 0;
    overlay->mouseDown(viewtest::mouseAt(desk, {320, 320}, {320, 320})); // inside
    drain();
    EXPECT_EQ(dismissed, 0);
    overlay->mouseDown(viewtest::mouseAt(desk, {50, 50}, {50, 50}));
    drain();
    EXPECT_EQ(dismissed, 1);
}

TEST_F(ModOverlayTest, EditsAndPaintingHoldUpWhileAHostSetsTheState)
{
    // The host thread replaces the routes (a state set) while the message thread edits and paints.
    routes() = {route(1, 12), route(4, 12, 0.2f, false), route(9, 3)};
    juce::MemoryBlock state;
    // Saved before the thread starts, so that the thread sets the same three routes over and over
    // from a block that nobody writes to any more.
    processor.getStateInformation(state);
    auto overlay = open(12);

    std::atomic<bool> stop{false};
    // Captures locals and the fixture by reference, so it must be joined before the test ends.
    std::thread host(
        [&]
        {
            while (!stop.load())
                processor.setStateInformation(state.getData(), (int) state.getSize());
        });
    // The height is fixed because the number of rows changes during the loop; what does not fit is
    // clipped.
    juce::Image image(juce::Image::ARGB, overlay->getWidth(), 400, true);
    for (int i = 0; i < 200; ++i)
    {
        // The sources and row 0 used here may be gone by the time a handler runs, because the host
        // thread can swap the routes between any two calls. The handlers have to cope with a route
        // they no longer find.
        overlay->polarityClicked(1);
        overlay->quantiseClicked(4);
        overlay->dragRow = 0;
        overlay->setDepthFrom(118 + i);
        overlay->addChosen(1 + i % 12);
        overlay->removeClicked(i % 12);
        overlay->copyClicked();
        overlay->pasteClicked();
        // Called directly because nothing in the loop dispatches the queued rebuilds.
        overlay->buildRows();
        juce::Graphics g(image);
        overlay->paintEntireComponent(g, true);
        std::vector<Route> now;
        // Reads through copyRoutes() and not routes(), as the plain vector may be replaced by the
        // other thread at this moment.
        matrix().copyRoutes(now);
        // The outcome depends on timing, so only the upper limit can be checked. Keep this an
        // EXPECT: an ASSERT would return with the thread still joinable, and its destructor would
        // then end the program.
        EXPECT_LE(now.size(), (size_t) sw::mod::kMaxRoutes);
    }
    stop.store(true);
    host.join();
}

TEST_F(ModOverlayTest, SnapshotsOfTheOverlayAndTheSummary)
{
    look.accent1 = juce::Colour(0xff7a2cffu);
    look.accent2 = juce::Colour(0xffff2bd6u);
    auto smooth = route(8, 12, -0.25f, true);
    smooth.via = sw::mod::kViaSmooth;
    smooth.viaAmount = 1.0f;
    auto scaled = route(5, 12, 0.7f, false);
    scaled.scale = 2;
    scaled.scaleOct = 2;
    auto muted = route(3, 12, 0.5f, true);
    muted.muted = true;
    muted.quant = 8;
    auto gated = route(11, 12, 0.125f, true);
    gated.via = 6;
    gated.viaAmount = 0.4f;
    routes() = {smooth, scaled, muted, gated};
    matrix().sourceValues[5].store(0.2f);
    matrix().sourceValues[3].store(-0.5f);
    matrix().sourceValues[11].store(0.6f);
    // Route values go by position in the list, so slot 0 belongs to the smooth route; source
    // values go by source number.
    matrix().routeValues[0].store(0.4f);
    auto overlay = open(12);
    EXPECT_EQ(overlay->getHeight(), 84 + 56 + 56 + 84 + 90);
    viewtest::snapshot(*overlay, "mod-overlay");

    routes().clear();
    auto empty = open(29);
    const auto picture = viewtest::snapshot(*empty, "mod-overlay-empty");
    // Takes the brightest pixel along y = 70, halfway down the one-row space from 42 to 98, so the
    // check does not depend on where single letters fall.
    float brightest = 0.0f; // the empty sentence's text across the middle of the row area
    for (int x = 60; x < 390; ++x)
        brightest = std::max(brightest, viewtest::brightness(picture.getPixelAt(x, 70)));
    EXPECT_GT(brightest, 0.3f);

    std::vector<sw::WickModSummary::Line> lines;
    for (const auto& r : {smooth, scaled, muted})
        lines.push_back(sw::WickModSummary::lineFor(r));
    sw::WickModSummary summary(look, sw::mod::displayName(12), lines);
    summary.setSize(sw::WickModSummary::kWidth, sw::WickModSummary::heightFor(3));
    EXPECT_EQ(summary.getHeight(), 92);
    EXPECT_EQ(lines[0].amount, "-25 %");
    EXPECT_EQ(lines[1].mode, "UNI");
    EXPECT_TRUE(lines[2].muted);
    // Both start as true, so the check passes only if the summary turns clicks off for itself and
    // for its children.
    bool clicks = true, childClicks = true;
    summary.getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks || childClicks);
    viewtest::snapshot(summary, "mod-summary");
}
