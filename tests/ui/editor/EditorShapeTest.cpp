/*
 * Follows the shape panel through its life inside the editor: opened by the SHAPE key, refreshed,
 * then closed by DONE, by Escape or by the editor's own end. DONE and Escape only post a close
 * message, so the panel outlives the call and pump() has to run before a test can expect it gone.
 * A change made after the opening decides whether DONE also asks for a MAKE. With no recording
 * loaded, a MAKE leaves a refusal in the status text, and an empty status therefore shows that
 * none was asked for. Other tests cover the info line, also against a second thread, and a picture
 * taken in mid-drag.
 */
#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using editortest::click;

namespace
{
juce::File artifactFolder()
{
    return juce::File(SW_TEST_ARTIFACT_DIR);
}

float brightness(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getBrightness();
}

class EditorShapeTest : public ::testing::Test
{
protected:
    EditorShapeTest() : editor(std::make_unique<SorrelwickEditor>(processor)) {}

    // Copies the text under the mutex that guards it, so the caller can compare it after the lock
    // is released.
    juce::String status()
    {
        const juce::ScopedLock lock(processor.mutex);
        return processor.statusText;
    }
    // Dispatches pending messages (the panel's close message among them).
    void pump()
    {
#if JUCE_LINUX || JUCE_BSD
        // At most 50 messages are handled, so a handler that keeps posting new ones cannot hold
        // the test here for good.
        for (int i = 0; i < 50; ++i)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                break;
#endif
    }
    void setOn(const char* id, bool on)
    {
        editortest::setNormalised(processor, id, on ? 1.0f : 0.0f);
    }

    // Declared before the editor, which is built on a reference to it. Members are initialised in
    // this order whatever the constructor above says, and destroyed in reverse.
    SorrelwickProcessor processor;
    std::unique_ptr<SorrelwickEditor> editor;
};
} // namespace

TEST_F(EditorShapeTest, TheShapeKeyOpensOnePanelOverTheWholeEditorAndRelightsOnEveryClick)
{
    editor->openModOverlay(4);
    setOn("shapeBellOn", true);
    editor->shapeKey.onClick(); // the key is enabled only with a recording
    auto* panel = editor->shapePanel.get();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(editor->modOverlay, nullptr);
    EXPECT_EQ(panel->getBounds(), editor->getLocalBounds());
    for (auto* child : editor->getChildren()) // above every child but the tooltip window
    {
        if (child != panel && dynamic_cast<juce::TooltipWindow*>(child) == nullptr)
        {
            EXPECT_LT(editor->getIndexOfChildComponent(child), editor->getIndexOfChildComponent(panel));
        }
    }
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(processor.shapePanelOpen.load());
    // The key is lit because BELL is on, not because the panel is open; the second click below
    // finds it unlit with the panel still there.
    EXPECT_TRUE(editor->shapeKey.getToggleState());
    // The info line comes with the first refresh after the editor installed its source.
    EXPECT_TRUE(panel->infoLine.isEmpty());
    panel->refresh();
    EXPECT_TRUE(panel->infoLine.startsWith("Choose a snippet on the stage first"));

    // A click on a toggle key could flip its light by itself. With the last effect off, the click
    // has to leave it dark and must not build a second panel.
    setOn("shapeBellOn", false);
    editor->shapeKey.onClick();
    EXPECT_EQ(editor->shapePanel.get(), panel);
    EXPECT_FALSE(editor->shapeKey.getToggleState());
}

TEST_F(EditorShapeTest, TheInfoLineReadsTheWorkingRangeThePreviewPitchAndNorm)
{
    // The ends are stored as dragged, start after end. The info line has to put them in order, or
    // a length of -1.5 s would pass for no snippet at all.
    processor.snippetStart = 3.0;
    processor.snippetEnd = 1.5; // dragged leftwards
    // 261.63 Hz is middle C, called C3 in the numbering used here, and it is printed to one
    // decimal.
    processor.shapingPitch.store(261.63);
    {
        const juce::ScopedLock lock(processor.mutex);
        processor.recordingNorm = {false, 1.0, 2.0};
    }
    EXPECT_EQ(editor->shapeInfoText(),
              "The pitch is found before shaping: C3 (261.6 Hz). NORM brings the shaped snippet's loudest peak to "
              "full level.");
}

TEST_F(EditorShapeTest, TheInfoLineTakesBothEndsOfTheRangeFromOneHoldWhileAnotherThreadWritesIt)
{
    // Two ranges a host's thread swaps between: 10..10 (nothing chosen) and 40..15 (25 s, over the
    // preview's 20 s). Ends taken from different writes read 10..15 (5 s), a line of neither.
    processor.shapingPitch.store(261.63);
    // Both reference lines are made before the second thread starts, so each surely belongs to one
    // whole range.
    processor.setSnippetRange(10.0, 10.0);
    const auto empty = editor->shapeInfoText();
    processor.setSnippetRange(40.0, 15.0);
    const auto longer = editor->shapeInfoText();
    ASSERT_NE(empty, longer);

    std::atomic<bool> stop{false};
    std::thread host(
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
                processor.setSnippetRange(i % 2 == 0 ? 10.0 : 40.0, i % 2 == 0 ? 10.0 : 15.0);
        });
    // Stops and joins the thread on every way out of the test, since destroying a std::thread that
    // is still joinable ends the program. It is declared after the flag and the thread, so it is
    // destroyed before them.
    struct Joiner
    {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner()
        {
            stop.store(true);
            thread.join();
        }
    } joiner{stop, host};

    int torn = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const auto line = editor->shapeInfoText();
        // Mixed lines are counted and checked once after the loop, so a failure gives one number
        // and not up to 2000 messages.
        torn += line != empty && line != longer ? 1 : 0;
    }
    EXPECT_EQ(torn, 0);
}

TEST_F(EditorShapeTest, DoneClosesOnALaterMessageAndMakesOnlyWhenSomethingChanged)
{
    editor->shapeKey.onClick();
    editor->shapePanel->doneClicked();
    ASSERT_NE(editor->shapePanel, nullptr); // never deleted from inside its own key
    pump();
    EXPECT_EQ(editor->shapePanel, nullptr);
    EXPECT_FALSE(processor.shapePanelOpen.load());
    EXPECT_TRUE(status().isEmpty()); // no MAKE was asked for

    editor->shapeKey.onClick();
    // Changed after the opening, so it counts as a difference from the state the panel started
    // with. In the first half nothing was changed, and DONE only closed.
    setOn("shapeFoldOn", true);
    editor->shapePanel->refresh();
    EXPECT_EQ(editor->shapePanel->doneKey.getButtonText(), "DONE AND MAKE");
    click(editor->shapePanel->doneKey);
    pump();
    EXPECT_EQ(editor->shapePanel, nullptr);
    EXPECT_TRUE(editor->shapeKey.getToggleState()); // relit: FOLD stays on
    // MAKE ran and refused: there is no recording.
    EXPECT_EQ(status(), "Drag a recording onto Sorrelwick first.");
}

TEST_F(EditorShapeTest, DoneAndMakeWhileMakeRunsClosesAndQueuesNothing)
{
    editor->shapeKey.onClick();
    setOn("shapeCrushOn", true);
    // Only the flag is set; no job runs behind it, which is why the test also has to clear it by
    // hand further down.
    processor.makeRunning.store(true);
    editor->shapePanel->doneClicked();
    editor->shapePanel->doneClicked(); // a second DONE before the close message finds no panel
    pump();
    EXPECT_EQ(editor->shapePanel, nullptr);
    EXPECT_FALSE(processor.shapePanelOpen.load());
    EXPECT_TRUE(status().isEmpty());
    // An empty status alone could mean a MAKE still waiting its turn; the empty pool rules that
    // out.
    EXPECT_EQ(processor.filesPool.getNumJobs(), 0);
    processor.makeRunning.store(false);
    EXPECT_TRUE(processor.parameters.getParameter("shapeCrushOn")->getValue() > 0.5f); // kept for the next MAKE
}

TEST_F(EditorShapeTest, EscapeRestoresClosesAndNeverMakes)
{
    editor->shapeKey.onClick();
    setOn("shapeExciteOn", true);
    // The return value tells JUCE that the key was used up, so it is not passed on to the parent
    // component.
    EXPECT_TRUE(editor->shapePanel->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    pump();
    EXPECT_EQ(editor->shapePanel, nullptr);
    EXPECT_FALSE(processor.parameters.getParameter("shapeExciteOn")->getValue() > 0.5f);
    EXPECT_TRUE(status().isEmpty());
}

TEST_F(EditorShapeTest, AnEditorGoneMidGlideBeforeTheCloseMessageLeavesNothingBehind)
{
    editor->shapeKey.onClick();
    setOn("shapeChopOn", true);
    // The order must name each of 0 to 7 once. Only the first four places differ from the plain
    // order, so four cards have to move.
    sw::shape::writeOrder(processor.parameters, {3, 2, 1, 0, 4, 5, 6, 7});
    editor->shapePanel->refresh(); // four cards start to glide
    ASSERT_TRUE(juce::Desktop::getInstance().getAnimator().isAnimating());
    editor->shapePanel->doneClicked();
    // Cleared after DONE, so the true value read below can only come from the editor's
    // destruction.
    processor.shapePreview.releaseRequest.store(false);
    editor.reset(); // tells the processor the panel closed, restores nothing
    // The animator belongs to the Desktop and outlives the editor, so a glide left running would
    // go on with cards that are already deleted.
    EXPECT_FALSE(juce::Desktop::getInstance().getAnimator().isAnimating());
    EXPECT_FALSE(processor.shapePanelOpen.load());
    EXPECT_TRUE(processor.shapePreview.releaseRequest.load());
    // The close message posted by DONE is still in the queue and now finds no editor; it must
    // neither fail nor start a MAKE.
    pump();
    EXPECT_TRUE(status().isEmpty());
    EXPECT_TRUE(processor.parameters.getParameter("shapeChopOn")->getValue() > 0.5f);
}

TEST_F(EditorShapeTest, OpenPanelIsKeptAsAPictureWithTheStageClearAndTheRestDimmed)
{
    // Taken before the panel opens, as the reference for which pixels get darker and which stay
    // the same.
    const auto before = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    setOn("shapeEqOn", true);
    setOn("shapeCombOn", true);
    processor.snippetStart = 1.0;
    processor.snippetEnd = 3.5;
    processor.shapingPitch.store(220.0);
    editor->shapeKey.onClick();
    auto& panel = *editor->shapePanel;
    panel.refresh();
    // Mid-drag, so the placeholder shows too.
    auto& bell = *panel.cards[6];
    const juce::Point<int> grip(40, 30);
    bell.mouseDown(editortest::mouseEvent(bell, grip.toFloat()));
    // The target is in the panel's coordinates: slot 2's corner plus (30, 40) plus the grip, so
    // (70, 70) into the slot. Mouse events are relative to the card, hence the card's position is
    // subtracted in the next step.
    const auto target = panel.slotBounds(2).getPosition() + juce::Point<int>(30, 40) + grip;
    bell.mouseDrag(editortest::mouseEvent(bell, (target - bell.getPosition()).toFloat()));
    panel.placeCards(false);

    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    const auto file = artifactFolder().getChildFile("shape-panel.png");
    file.deleteFile();
    {
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    }

    const int d = panel.sheetLeft(), t = panel.sheetTop();
    // The stage above the sheet is not veiled; the header and the deck beside the sheet are.
    EXPECT_EQ(image.getPixelAt(640, 300), before.getPixelAt(640, 300));
    // The deck must lose at least 30 percent of its brightness, so a barely visible veil does not
    // pass.
    EXPECT_LT(brightness(image, 60, 700), brightness(before, 60, 700) * 0.7f);
    EXPECT_LT(brightness(image, 640, 30) + 0.001f, brightness(before, 640, 30) + 0.01f);
    // The sheet is light; a lit card's border is tinted, an unlit one's grey.
    EXPECT_GT(brightness(image, d + 12, t + 600), 0.8f);
    // Both borders are read at the same offset, (120, 6), so the tint is what sets the two pixels
    // apart. EQ was switched on above; the card at index 1 was left alone.
    const auto eqBorder = image.getPixelAt(panel.cards[0]->getX() + 120, panel.cards[0]->getY() + 6);
    const auto driveBorder = image.getPixelAt(panel.cards[1]->getX() + 120, panel.cards[1]->getY() + 6);
    EXPECT_GT(eqBorder.getSaturation(), driveBorder.getSaturation() + 0.1f);
    // Ends the drag begun above, so the editor is not destroyed with a card still held.
    bell.mouseUp(editortest::mouseEvent(bell, {}));
}
