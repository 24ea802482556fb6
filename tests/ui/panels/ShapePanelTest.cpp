/*
 * Tests the panel of eight cards on a real processor, by clicks, drags and changes to its state.
 * Switches and knob values live in the processor's parameters, while the card order and the list
 * of cards put aside are the text properties shapeOrder and shapeRecall. The panel takes a copy of
 * these when it is built, which cancel() puts back and DONE compares with. Knob states and the
 * card order follow changes from elsewhere at refresh(), which the tests call by hand. A drag
 * changes layoutOrder at once but the stored order only on release.
 */
#include "ui/panels/ShapePanel.h"
#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using editortest::GestureCounter;
using editortest::mouseEvent;

namespace
{
// The place in this list is the card's index, so it must keep the order of the panel's cards.
const char* const kOnIds[] = {"shapeEqOn",     "shapeDriveOn", "shapeFoldOn", "shapeCrushOn",
                              "shapeExciteOn", "shapeCombOn",  "shapeBellOn", "shapeChopOn"};

class ShapePanelTest : public ::testing::Test
{
protected:
    ShapePanelTest()
    {
        panel = std::make_unique<sw::ShapePanel>(look, processor.parameters);
        panel->setBounds(0, 0, 1280, 1080);
    }

    juce::ValueTree state() { return processor.parameters.state; }
    float value(const char* id) { return processor.parameters.getParameter(id)->getValue(); }
    void set(const char* id, float normalised) { editortest::setNormalised(processor, id, normalised); }
    void setOn(int card, bool on) { set(kOnIds[card], on ? 1.0f : 0.0f); }
    bool isOn(int card) { return value(kOnIds[card]) > 0.5f; }
    juce::String orderText() { return state().getProperty("shapeOrder").toString(); }

    // Pointer events on a card given in panel coordinates (the card moves while dragged).
    juce::MouseEvent at(sw::ShapePanel::Card& card, juce::Point<int> inPanel)
    {
        // A card's events count from its own corner, so the offset is taken from where it stands
        // at this moment; a dragged card has moved since the last event.
        return mouseEvent(card, (inPanel - card.getPosition()).toFloat());
    }
    // Grabs the card's title strip 30 points in and drags it so that its top-left lands on `topLeft`.
    void dragTo(sw::ShapePanel::Card& card, juce::Point<int> topLeft)
    {
        // The grip lies in the title strip (x 16 to 160, y 16 to 53); a press elsewhere on the
        // card starts no drag.
        const juce::Point<int> grip(30, 30);
        card.mouseDown(at(card, card.getPosition() + grip));
        card.mouseDrag(at(card, topLeft + grip));
    }
    void release(sw::ShapePanel::Card& card) { card.mouseUp(at(card, card.getPosition())); }

    // The panel is declared after the processor and the look it refers to, so it is destroyed
    // before them.
    SorrelwickProcessor processor;
    sw::WickLook look;
    std::unique_ptr<sw::ShapePanel> panel;
    // Layout numbers in the tests are offsets from the point (131, 386) in the panel.
    static constexpr int D = 131, T = 386;
};
} // namespace

TEST_F(ShapePanelTest, CardsKeysAndKnobsStandWhereTheLayoutPutsThem)
{
    ASSERT_EQ(panel->cards.size(), 8u);
    const char* titles[] = {"EQ", "DRIVE", "FOLD", "CRUSH", "EXCITE", "COMB", "BELL", "CHOP"};
    for (int i = 0; i < 8; ++i)
    {
        auto& card = *panel->cards[(size_t) i];
        SCOPED_TRACE(titles[i]);
        EXPECT_EQ(card.title, titles[i]);
        // Two rows of four: card 5 is in column 1 of row 1, so it stands at 131 + 24 + 243 = 398
        // and 386 + 112 + 236 = 734.
        EXPECT_EQ(card.getBounds(), juce::Rectangle<int>(D + 24 + 243 * (i % 4), T + 112 + 236 * (i / 4), 241, 234));
        EXPECT_EQ(card.onKey.getBounds(), juce::Rectangle<int>(161, 20, 58, 26));
        EXPECT_TRUE(card.onKey.getClickingTogglesState());
        EXPECT_EQ(card.onKey.getTooltip(), "Switches " + card.title + " on or off. The keys follow straight away.");
        std::vector<int> xs;
        for (auto& knob : card.knobs)
        {
            xs.push_back(knob->getX());
            EXPECT_EQ(knob->place, sw::WickKnob::Place::Deck);
            EXPECT_FALSE(knob->bipolar || knob->large);
            EXPECT_FALSE(knob->isEnabled()); // every process starts off
        }
        const auto expectedXs = i == 5 ? std::vector<int>{24, 89, 154} : std::vector<int>{43, 131};
        EXPECT_EQ(xs, expectedXs);
    }
    EXPECT_EQ(panel->randomKey.getBounds(), juce::Rectangle<int>(D + 594, T + 619, 112, 34));
    EXPECT_EQ(panel->asItWasKey.getBounds(), juce::Rectangle<int>(D + 716, T + 619, 112, 34));
    EXPECT_EQ(panel->doneKey.getBounds(), juce::Rectangle<int>(D + 838, T + 619, 150, 34));
    // Eight switches and 7 * 2 + 3 = 17 knobs make the 25 saved parameters.
    EXPECT_EQ(panel->snapshot.size(), 25u);
}

TEST_F(ShapePanelTest, AnOnKeyFollowsItsParameterAndEnablesItsKnobsAtTheNextRefresh)
{
    auto& drive = *panel->cards[1];
    editortest::click(drive.onKey);
    EXPECT_TRUE(isOn(1));
    set("shapeDriveOn", 0.0f);
    // The key follows its parameter without a refresh, while lit and the knobs wait for the one
    // below.
    EXPECT_FALSE(drive.onKey.getToggleState());
    set("shapeDriveOn", 1.0f);
    EXPECT_TRUE(drive.onKey.getToggleState());
    panel->refresh();
    EXPECT_TRUE(drive.lit);
    EXPECT_TRUE(drive.knobs[0]->isEnabled() && drive.knobs[1]->isEnabled());
    EXPECT_FALSE(panel->cards[0]->knobs[0]->isEnabled());
}

TEST_F(ShapePanelTest, AsItWasPutsTheLitCardsAsideAndBringsThemBack)
{
    set("shapeTilt", 0.25f);
    // A tilt and a reversed order that the key must leave alone; both are checked again at the
    // end.
    sw::shape::writeOrder(processor.parameters, {7, 6, 5, 4, 3, 2, 1, 0});

    // Nothing lit: nothing happens.
    panel->asItWasClicked();
    EXPECT_FALSE(state().hasProperty("shapeRecall"));
    EXPECT_FALSE(panel->asItWasKey.getToggleState());

    setOn(0, true);
    setOn(5, true);
    panel->refresh();
    panel->asItWasClicked();
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(isOn(i)) << i;
    // Listed by card index and not by place in the order, where 5 stands before 0.
    EXPECT_EQ(state().getProperty("shapeRecall").toString(), "0,5");
    EXPECT_TRUE(panel->asItWasKey.getToggleState());

    panel->asItWasClicked();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(isOn(i), i == 0 || i == 5) << i;
    EXPECT_FALSE(state().hasProperty("shapeRecall"));
    EXPECT_FALSE(panel->asItWasKey.getToggleState());

    // A card switched on by hand forgets the list within one refresh.
    panel->asItWasClicked();
    setOn(3, true);
    panel->refresh();
    EXPECT_FALSE(state().hasProperty("shapeRecall"));
    EXPECT_FALSE(panel->asItWasKey.getToggleState());

    EXPECT_FLOAT_EQ(value("shapeTilt"), 0.25f);
    EXPECT_EQ(orderText(), "7,6,5,4,3,2,1,0");
}

TEST_F(ShapePanelTest, AsItWasBringsBackOnlyTokensThatNameACard)
{
    // Just "0003" and "7" name a card. The others are a number with a space before it, text, a
    // negative, one past the last card, an empty token, a number too long for an int and a number
    // with a letter after it.
    state().setProperty("shapeRecall", " 1,x,-2,8,0003,,99999999999,6a,7", nullptr);
    panel->asItWasClicked();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(isOn(i), i == 3 || i == 7) << i;
    EXPECT_FALSE(state().hasProperty("shapeRecall"));
}

TEST_F(ShapePanelTest, CancelPutsBackWhatMovedAsOneGestureEachAndNothingElse)
{
    set("shapeDrive", 0.3f);
    // The panel takes its copy when it is built, so the drive and the missing list have to be in
    // place before the next line.
    state().removeProperty("shapeRecall", nullptr);
    auto reopened = std::make_unique<sw::ShapePanel>(look, processor.parameters);
    reopened->setBounds(0, 0, 1280, 1080);
    int cancels = 0;
    reopened->onCancel = [&] { ++cancels; };

    setOn(2, true);
    set("shapeDrive", 0.9f);
    set("shapeTilt", value("shapeTilt") + 5.0e-7f); // within the tolerance: not written back
    sw::shape::writeOrder(processor.parameters, {1, 0, 2, 3, 4, 5, 6, 7});
    state().setProperty("shapeRecall", "4", nullptr);
    const float tiltNow = value("shapeTilt");

    // Created after the changes, so it counts the gestures of cancel() alone: one for FOLD's
    // switch and one for the drive. The order and the list are properties of the state and make
    // none.
    GestureCounter gestures(processor);
    reopened->cancel();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(gestures.begins, 2);
    EXPECT_EQ(gestures.ends, 2);
    EXPECT_FALSE(isOn(2));
    EXPECT_FLOAT_EQ(value("shapeDrive"), 0.3f);
    EXPECT_EQ(value("shapeTilt"), tiltNow);
    EXPECT_EQ(orderText(), "0,1,2,3,4,5,6,7");
    EXPECT_FALSE(state().hasProperty("shapeRecall"));
    EXPECT_FALSE(reopened->differsFromOpen());

    // A recall list present at opening is put back.
    state().setProperty("shapeRecall", "2,6", nullptr);
    // Built while the list is there, so its removal afterwards is a difference that cancel() has
    // to undo.
    auto third = std::make_unique<sw::ShapePanel>(look, processor.parameters);
    state().removeProperty("shapeRecall", nullptr);
    third->cancel();
    EXPECT_EQ(state().getProperty("shapeRecall").toString(), "2,6");
}

TEST_F(ShapePanelTest, OnlyAPlainEscapeOrAPressOutsideTheSheetCancels)
{
    int cancels = 0;
    panel->onCancel = [&] { ++cancels; };
    setOn(4, true);

    EXPECT_FALSE(panel->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(panel->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    panel->mouseDown(mouseEvent(*panel, {(float) D + 500.0f, (float) T + 20.0f})); // inside the sheet
    panel->mouseDown(mouseEvent(*panel, {(float) D + 1.0f, (float) T + 679.0f}));  // inside, near its corner
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(isOn(4));

    // During a drag cancel does nothing.
    auto& card = *panel->cards[1];
    // The press alone starts the drag. Escape is still taken, so that it goes no further, but the
    // panel stays; without the release below the next Escape would have no effect either.
    card.mouseDown(at(card, card.getPosition() + juce::Point<int>(30, 30)));
    EXPECT_TRUE(panel->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(cancels, 0);
    release(card);

    EXPECT_TRUE(panel->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(isOn(4));

    setOn(4, true);
    panel->mouseDown(mouseEvent(*panel, {(float) D, (float) T + 300.0f})); // the sheet's edge is outside
    EXPECT_EQ(cancels, 2);
    EXPECT_FALSE(isOn(4));
}

TEST_F(ShapePanelTest, DoneReadsDoneAndMakeOnlyWhileSomethingDiffersFromOpening)
{
    std::vector<bool> done;
    panel->onDone = [&](bool changed) { done.push_back(changed); };
    EXPECT_EQ(panel->doneKey.getButtonText(), "DONE");
    panel->doneClicked();

    const float tilt = value("shapeTilt");
    set("shapeTilt", tilt + 0.1f);
    panel->refresh();
    EXPECT_EQ(panel->doneKey.getButtonText(), "DONE AND MAKE");
    EXPECT_TRUE(panel->doneKey.getTooltip().startsWith("Closes SHAPE and runs MAKE"));
    panel->doneClicked();

    set("shapeTilt", tilt);
    auto& eq = *panel->cards[0];
    dragTo(eq, {D + 24 + 243, T + 112}); // to slot 1
    release(eq);
    panel->refresh();
    EXPECT_EQ(panel->doneKey.getButtonText(), "DONE AND MAKE");

    // The comparison goes by the order itself, so a card brought back counts as unchanged though
    // shapeOrder has been written in between.
    dragTo(eq, {D + 24, T + 112}); // and back
    release(eq);
    panel->refresh();
    EXPECT_EQ(panel->doneKey.getButtonText(), "DONE");
    EXPECT_TRUE(panel->doneKey.getTooltip().startsWith("Closes SHAPE. Nothing has changed"));
    panel->doneClicked();
    EXPECT_EQ(done, (std::vector<bool>{false, true, false}));
}

TEST_F(ShapePanelTest, RandomDrawsInItsFixedOrderAndTouchesOnlyTheCardsItSwitchesOn)
{
    state().setProperty("shapeRecall", "1", nullptr);
    std::map<juce::String, float> before;
    for (auto& [parameter, saved] : panel->snapshot)
        before[parameter->getParameterID()] = parameter->getValue();

    const juce::int64 seed = 20261216;
    sw::ShapePanel::seedRandomForTests(seed);
    GestureCounter gestures(processor);
    panel->randomClicked();

    // A second generator with the same seed makes the same draws in the same sequence: the number
    // of cards, their shuffle, the knobs of each card switched on, then the new order. One draw
    // more or less in randomClicked() would shift those that follow and fail the test.
    juce::Random replay(seed);
    const int k = 2 + replay.nextInt(3);
    std::array<int, 8> perm{0, 1, 2, 3, 4, 5, 6, 7};
    // Each place from the last down swaps with one at or below it, so nextInt(i + 1) draws from 0
    // to i. Another kind of shuffle would use up the draws differently.
    for (int i = 7; i >= 1; --i)
        std::swap(perm[(size_t) i], perm[(size_t) replay.nextInt(i + 1)]);
    int knobCount = 0;
    std::set<juce::String> drawn;
    for (int i = 0; i < 8; ++i)
    {
        auto& card = *panel->cards[(size_t) perm[(size_t) i]];
        EXPECT_EQ(isOn(card.index), i < k) << card.title;
        if (i >= k)
            continue;
        for (const char* id : card.knobIds)
        {
            auto* p = processor.parameters.getParameter(id);
            // Through the real value and back, because a parameter with steps snaps the drawn
            // number to the nearest one.
            const float expected = p->convertTo0to1(p->convertFrom0to1(replay.nextFloat()));
            EXPECT_NEAR(p->getValue(), expected, 1.0e-6f) << id;
            drawn.insert(id);
            ++knobCount;
        }
    }
    std::array<int, 8> newOrder{0, 1, 2, 3, 4, 5, 6, 7};
    for (int i = 7; i >= 1; --i)
        std::swap(newOrder[(size_t) i], newOrder[(size_t) replay.nextInt(i + 1)]);
    juce::StringArray parts;
    for (int v : newOrder)
        parts.add(juce::String(v));

    EXPECT_GE(k, 2);
    EXPECT_LE(k, 4);
    EXPECT_EQ(orderText(), parts.joinIntoString(","));
    EXPECT_EQ(panel->order, sw::shape::orderFrom(orderText()));
    EXPECT_FALSE(state().hasProperty("shapeRecall"));
    // All eight switches get a gesture even if they keep their value; with two cards of two knobs
    // that makes 8 + 4 = 12.
    EXPECT_EQ(gestures.begins, 8 + knobCount);
    for (auto& [id, v] : before)
    {
        if (!drawn.count(id) && !id.endsWith("On"))
        {
            EXPECT_EQ(value(id.toRawUTF8()), v) << id;
        }
    }
    EXPECT_EQ(panel->doneKey.getButtonText(), "DONE AND MAKE");
}

TEST_F(ShapePanelTest, InfoLineFollowsLengthPitchAndNorm)
{
    const juce::String choose =
        "Choose a snippet on the stage first: while this panel is open, the keys play it shaped.";
    const juce::String noPitch =
        "No pitch was found in the snippet, so ROOT sets which key plays it at its own pitch. ";
    const juce::String keeps = "The shaped sound keeps the snippet's loudness.";
    const juce::String norm = "NORM brings the shaped snippet's loudest peak to full level.";
    // A length that is too short or NaN asks for a snippet, whatever the pitch. Above 20 s the
    // line says how much is played; at exactly 20 s it does not. A pitch of 0, below 0, NaN or
    // infinite counts as not found, and one beyond the MIDI notes is named after the top note, G8.
    const struct
    {
        double seconds, hz;
        bool norm;
        juce::String line;
    } cases[] = {
        {0.01, 261.63, true, choose},
        {std::nan(""), 261.63, false, choose},
        {25.0, 0.0, false, "The keys play the first 20 s of the snippet. " + noPitch + keeps},
        {1.0, 261.63, false, "The pitch is found before shaping: C3 (261.6 Hz). " + keeps},
        {1.0, 0.0, true, noPitch + norm},
        {1.0, -5.0, false, noPitch + keeps},
        {1.0, std::numeric_limits<double>::infinity(), false, noPitch + keeps},
        {1.0, std::nan(""), false, noPitch + keeps},
        {1.0, 1.0e9, false, "The pitch is found before shaping: G8 (1000000000.0 Hz). " + keeps},
        {20.0, 440.0, true, "The pitch is found before shaping: A3 (440.0 Hz). " + norm},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sw::ShapePanel::infoFor(c.seconds, c.hz, c.norm), c.line) << c.seconds << " s, " << c.hz << " Hz";
}

TEST_F(ShapePanelTest, DraggingEqToSlotFiveReordersLiveAndStoresOnRelease)
{
    auto& eq = *panel->cards[0];
    dragTo(eq, {D + 24 + 243, T + 112 + 236}); // its centre on slot 5's
    // Card 0 takes slot 5 and cards 1 to 5 each move up one slot to close the gap.
    EXPECT_EQ(panel->layoutOrder, (sw::ShapePanel::Order{1, 2, 3, 4, 5, 0, 6, 7}));
    EXPECT_EQ(panel->slotOf(0), 5);
    EXPECT_FALSE(state().hasProperty("shapeOrder"));
    panel->refresh(); // a refresh during the drag keeps the live order
    EXPECT_EQ(panel->layoutOrder, (sw::ShapePanel::Order{1, 2, 3, 4, 5, 0, 6, 7}));

    release(eq);
    EXPECT_EQ(panel->dragIndex, -1);
    EXPECT_EQ(orderText(), "1,2,3,4,5,0,6,7");
    EXPECT_EQ(panel->order, panel->layoutOrder);
    EXPECT_EQ(juce::Desktop::getInstance().getAnimator().getComponentDestination(&eq),
              panel->slotBounds(5)); // glides home
}

TEST_F(ShapePanelTest, DroppingOnItsOwnSlotStoresNothing)
{
    auto& fold = *panel->cards[2];
    // The card is now about 72 points from its own slot, but more than 176 from the one below and
    // more than 203 from the one to its right, so slot 2 stays nearest.
    dragTo(fold, fold.getPosition() + juce::Point<int>(40, 60));
    release(fold);
    EXPECT_FALSE(state().hasProperty("shapeOrder"));
    EXPECT_EQ(panel->layoutOrder, sw::ShapeSettings::kDefaultOrder);
}

TEST_F(ShapePanelTest, AnExactTieGoesToTheLowerSlot)
{
    // Halfway between slot 1's centre and slot 5's, straight below and above: 118 points from each.
    auto& drive = *panel->cards[1];
    // Slots 1 and 5 begin at 112 and 348, so 112 + 118 = 230 is halfway.
    dragTo(drive, {D + 24 + 243, T + 112 + 118});
    EXPECT_EQ(panel->slotOf(1), 1);
    release(drive);

    auto& bell = *panel->cards[6]; // from slot 6 to the tie between 1 and 5: slot 1
    // Coming from elsewhere shows that the tie goes by slot number and not by where the card was.
    dragTo(bell, {D + 24 + 243, T + 112 + 118});
    EXPECT_EQ(panel->slotOf(6), 1);
    EXPECT_EQ(panel->nearestSlot({D + 144 + 243, T + 229 + 118}), 1);
    release(bell);
}

TEST_F(ShapePanelTest, FarDragsStayInsideTheSheet)
{
    auto& chop = *panel->cards[7];
    const juce::Point<int> corners[] = {{-5000, -5000}, {5000, 5000}, {-5000, 5000}, {5000, -5000}};
    for (auto corner : corners)
    {
        dragTo(chop, corner);
        EXPECT_GE(chop.getX(), D + 10);
        EXPECT_LE(chop.getRight(), D + 1008);
        EXPECT_GE(chop.getY(), T + 80);
        EXPECT_LE(chop.getBottom(), T + 636);
        release(chop);
    }
}

TEST_F(ShapePanelTest, APressOutsideTheTitleStripNeitherDragsNorChangesAnything)
{
    auto& crush = *panel->cards[3];
    const auto home = crush.getBounds();
    // Below the strip, right of it and below, and on the first column past it, where the ON key
    // begins.
    for (auto p : {juce::Point<int>(40, 190), juce::Point<int>(200, 100), juce::Point<int>(161, 30)})
    {
        crush.mouseDown(mouseEvent(crush, p.toFloat()));
        EXPECT_EQ(panel->dragIndex, -1);
        crush.mouseDrag(mouseEvent(crush, (p + juce::Point<int>(300, 200)).toFloat()));
        crush.mouseUp(mouseEvent(crush, p.toFloat()));
    }
    EXPECT_EQ(crush.getBounds(), home);
    EXPECT_FALSE(state().hasProperty("shapeOrder"));
    EXPECT_TRUE(crush.inTitleStrip({16, 53}) && crush.inTitleStrip({160, 16}));
    EXPECT_FALSE(crush.inTitleStrip({161, 30}) || crush.inTitleStrip({30, 54}) || crush.inTitleStrip({15, 30}));
}

TEST_F(ShapePanelTest, AStoredOrderFromElsewhereMovesTheCardsAndAMalformedOneReadsAsIdentity)
{
    sw::shape::writeOrder(processor.parameters, {7, 6, 5, 4, 3, 2, 1, 0});
    panel->refresh();
    EXPECT_EQ(panel->order, (sw::ShapePanel::Order{7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(juce::Desktop::getInstance().getAnimator().getComponentDestination(panel->cards[7].get()),
              panel->slotBounds(0));

    // 1 comes twice and 0 is missing, so this is no order of the eight cards, and the whole text
    // is dropped rather than mended.
    state().setProperty("shapeOrder", "7,6,5,4,3,2,1,1", nullptr);
    panel->refresh();
    EXPECT_EQ(panel->order, sw::ShapeSettings::kDefaultOrder);
}

TEST_F(ShapePanelTest, DeletingThePanelWhileCardsGlideLeavesTheAnimatorNothing)
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    auto& eq = *panel->cards[0];
    dragTo(eq, {D + 24 + 243 * 3, T + 112 + 236}); // slot 7: seven cards glide aside
    ASSERT_TRUE(animator.isAnimating(panel->cards[1].get()));
    release(eq);

    // The release has started one more glide, so tasks are running for cards about to be deleted.
    panel.reset();
    // The tasks themselves are gone, not only their cards.
    EXPECT_FALSE(animator.isAnimating());
    // Let the animator's timer run over where the cards were.
    const auto until = juce::Time::getMillisecondCounter() + 200;
    jobtest::pumpUntil([&] { return juce::Time::getMillisecondCounter() > until; });
}

TEST_F(ShapePanelTest, CardsGlideToTheirSlotsOnTheMessageLoop)
{
    sw::shape::writeOrder(processor.parameters, {1, 0, 2, 3, 4, 5, 6, 7});
    panel->refresh();
    auto& eq = *panel->cards[0];
    // refresh() only starts the glide; the card moves when the message loop runs the animator's
    // timer.
    EXPECT_NE(eq.getBounds(), panel->slotBounds(1));
    ASSERT_TRUE(jobtest::pumpUntil([&] { return eq.getBounds() == panel->slotBounds(1); }, 5000));
}
