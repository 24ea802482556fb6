/*
 * Drives the plug-in editor in-process and checks what arrives on the other side: parameter
 * values, mod matrix routes, overlays, captions and the gestures a host would count. Input comes
 * as synthetic mouse events on a knob's face, as direct calls to callbacks and editor functions,
 * or as writes to the processor's parameters. Where the editor shows a parameter, the test writes
 * the value, calls the refresh itself and then reads the control. The gesture tests create their
 * counter before the input, so a whole press, drag and release is seen.
 */
#include "ui/editor/EditorTestSupport.h"

#include "engine/ModRoutes.h"
#include "engine/SyncTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using editortest::faceOf;
using editortest::GestureCounter;
using editortest::mouseEvent;

namespace
{
// GoogleTest builds a new fixture for each test, so routes and parameter values changed in one do
// not reach the next.
class EditorWiringTest : public ::testing::Test
{
protected:
    // Declared before the editor, which is built on it: members are destroyed in reverse order, so
    // the editor goes first.
    SorrelwickProcessor processor;
    SorrelwickEditor editor{processor};
};
} // namespace

TEST_F(EditorWiringTest, EachModulationKnobDrivesItsTargetsParameter)
{
    for (int target = 0; target < sw::mod::kNumTargets; ++target)
    {
        const char* id = sw::mod::paramId[(size_t) target];
        SCOPED_TRACE(id);
        auto* knob = editor.modKnobs[(size_t) target];
        // ASSERT ends the whole test here, because the lines below dereference the knob.
        ASSERT_NE(knob, nullptr);
        EXPECT_TRUE(knob->onModulate && knob->onBadgeClick && knob->onHover);

        auto& face = faceOf(*knob);
        // 30 % of the way along the face's own range: a face from 0 to 10 would go to 3. The last
        // check of the loop needs this point to differ from the target's default, otherwise a knob
        // wired to nothing could not be told from a working one.
        const double target01 = face.getMinimum() + 0.3 * (face.getMaximum() - face.getMinimum());
        // The synchronous notification runs the listeners before setValue returns, so the
        // parameter can be read straight away.
        face.setValue(target01, juce::sendNotificationSync);
        auto* parameter = processor.parameters.getParameter(id);
        // Compared with the face's value and not with target01: a slider may snap what it is given
        // to its interval.
        EXPECT_NEAR(parameter->convertFrom0to1(parameter->getValue()), face.getValue(), 1e-3);
        EXPECT_NE(parameter->getValue(), parameter->getDefaultValue());
    }
}

TEST_F(EditorWiringTest, KnobsOutsideTheTargetsGetNoModulationCallbacks)
{
    for (const char* id : {"unison", "eqBass", "eqMid", "eqTreble"})
    {
        SCOPED_TRACE(id);
        auto* knob = editor.knobFor(id);
        // Joined with "or", so a single callback set on one of these knobs is enough to fail.
        EXPECT_FALSE(knob->onModulate || knob->onBadgeClick || knob->onHover);
    }
    for (const auto& lfo : editor.lfoControls)
        EXPECT_FALSE(lfo.smoothKnob->onModulate || lfo.smoothKnob->onBadgeClick || lfo.smoothKnob->onHover);
}

TEST_F(EditorWiringTest, RightClickOnEitherSyncKnobOpensTheSpeedTarget)
{
    // Both knobs lead to the same target, index 0, so neither id can be used to look the target up
    // one to one.
    for (const char* id : {"syncLength", "syncEvenLength"})
    {
        SCOPED_TRACE(id);
        auto& face = faceOf(*editor.knobFor(id));
        // Without the reset, the overlay opened by the first knob would satisfy the checks for the
        // second.
        editor.modOverlay.reset();
        face.mouseDown(mouseEvent(face, {20.0f, 20.0f}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
        ASSERT_NE(editor.modOverlay, nullptr);
        EXPECT_EQ(editor.modOverlay->target, 0);
    }
}

TEST_F(EditorWiringTest, BadgeClickAndHoverReachTheirFunctionsWithTheTarget)
{
    for (int target : {0, 12, 21, 29})
    {
        SCOPED_TRACE(target);
        auto& matrix = processor.modMatrix;
        sw::mod::Route route;
        // The route keeps its default mute state, and the click below must find it unmuted: a
        // target whose routes are all muted would be unmuted instead.
        route.source = 5;
        route.target = target;
        // Replaces the whole list, so that index 0 is this target's only route in each round.
        matrix.routes = {route};
        auto* knob = editor.modKnobs[(size_t) target];
        knob->onBadgeClick();
        EXPECT_TRUE(matrix.routes[0].muted);
        knob->onHover(true);
        ASSERT_NE(editor.modSummary, nullptr);
        EXPECT_EQ(editor.modSummary->title, sw::mod::displayName(target));
        // Leaving the knob removes the summary, so the next round's title check cannot read a
        // stale one.
        knob->onHover(false);
        EXPECT_EQ(editor.modSummary, nullptr);
    }
}

// The click is one switch for all routes of a target: if at least one sounds, all are muted, and
// only when all are muted are they unmuted. With {false, true} both end muted; with {true, true}
// both end unmuted.
TEST_F(EditorWiringTest, BadgeClickMutesTheTargetsRoutesUnlessAllAreMuted)
{
    auto route = [](int target, bool muted)
    {
        sw::mod::Route r;
        r.target = target;
        r.muted = muted;
        return r;
    };
    const struct
    {
        std::vector<bool> muted; // routes of target 12
        // Not compared in the case without routes: there the loop at the end has nothing to visit,
        // and only the version and the other target's route are checked.
        bool expected;           // every one of them afterwards
    } cases[] = {{{true, true}, false}, {{false, true}, true}, {{false}, true}, {{}, false}};

    for (const auto& c : cases)
    {
        auto& matrix = processor.modMatrix;
        matrix.routes.clear();
        matrix.routes.push_back(route(3, false)); // another target's route stays as it is
        for (bool m : c.muted)
            matrix.routes.push_back(route(12, m));
        // Read after the list is filled, so the difference of one below belongs to the click
        // alone. It is expected even when the target has no route.
        const int version = matrix.version.load();

        editor.badgeClicked(12);

        EXPECT_EQ(matrix.version.load(), version + 1);
        EXPECT_FALSE(matrix.routes[0].muted);
        for (size_t i = 1; i < matrix.routes.size(); ++i)
            EXPECT_EQ(matrix.routes[i].muted, c.expected);
    }
}

TEST_F(EditorWiringTest, LfoGroupsCarryTheirParametersCaptionsAndTooltips)
{
    for (int n = 1; n <= 3; ++n)
    {
        // Parameter ids count from 1 and lfoControls from 0: "lfo2" belongs to lfoControls[1].
        const juce::String prefix = "lfo" + juce::String(n);
        // Wave, Div, Retrig and Sync are only looked up here; the three knobs are also moved
        // below.
        for (const char* suffix : {"Wave", "Rate", "Smooth", "Fade", "Div", "Retrig", "Sync"})
            EXPECT_NE(processor.parameters.getParameter(prefix + suffix), nullptr) << prefix + suffix;

        const auto& lfo = editor.lfoControls[(size_t) n - 1];
        const std::pair<sw::WickKnob*, const char*> knobs[] = {
            {lfo.rateKnob.get(), "Rate"}, {lfo.smoothKnob.get(), "Smooth"}, {lfo.fadeKnob.get(), "Fade"}};
        for (const auto& [knob, suffix] : knobs)
        {
            auto& face = faceOf(*knob);
            // The end of the range is normalised 1 whatever the curve between the ends, so the
            // check needs no knowledge of each parameter's scale.
            face.setValue(face.getMaximum(), juce::sendNotificationSync);
            auto* parameter = processor.parameters.getParameter(prefix + suffix);
            EXPECT_FLOAT_EQ(parameter->getValue(), 1.0f) << prefix + suffix;
        }
        EXPECT_TRUE(faceOf(*lfo.rateKnob).getTooltip().startsWith("LFO " + juce::String(n) + ": its speed"));
    }
    EXPECT_EQ(editor.lfoControls[1].divisionKey.getTooltip(), "LFO 2: one cycle lasts this long at the DAW's tempo");
    EXPECT_EQ(editor.lfoControls[1].retrigKey.getTooltip(),
              "LFO 2 RETRIG: each key starts its own LFO from the start of its cycle. Off: every key follows one "
              "LFO.");
    // Nothing above moves a Div parameter, so this is the caption of the default division in a
    // newly built editor.
    EXPECT_EQ(editor.lfoControls[0].divisionKey.getButtonText(), "1/4");
}

TEST_F(EditorWiringTest, RefreshNamesTheDivisionAndShowsTheWave)
{
    auto* div = processor.parameters.getParameter("lfo2Div");
    // setValueNotifyingHost takes 0 to 1, so the index 14 has to be converted first.
    div->setValueNotifyingHost(div->convertTo0to1(14.0f));
    auto* wave = processor.parameters.getParameter("lfo2Wave");
    wave->setValueNotifyingHost(wave->convertTo0to1(4.0f));
    editor.refreshLfos();
    EXPECT_EQ(editor.lfoControls[1].divisionKey.getButtonText(), sw::kBeatDivisions[14].label);
    EXPECT_EQ(editor.lfoControls[1].waveKey->getWave(), 4);

    // A project can leave a non-finite value in the tree: the default division is shown, no stray index.
    processor.parameters.getRawParameterValue("lfo2Div")->store(std::numeric_limits<float>::quiet_NaN());
    // The NaN went straight into the raw atomic, which calls no listener; the explicit refresh is
    // what makes the editor read it.
    editor.refreshLfos();
    // Taken from the parameter itself, so the test still holds if the default changes.
    const int defaultDivision = juce::roundToInt(div->convertFrom0to1(div->getDefaultValue()));
    EXPECT_EQ(editor.lfoControls[1].divisionKey.getButtonText(), sw::kBeatDivisions[(size_t) defaultDivision].label);
}

TEST_F(EditorWiringTest, VoicesBoxShowsTheRoundedValueWithoutATextChange)
{
    auto* voices = processor.parameters.getParameter("voices");
    voices->setValueNotifyingHost(voices->convertTo0to1(7.0f));
    editor.tick();
    EXPECT_EQ(editor.voicesBox.getText(), "7");
    EXPECT_EQ(voices->convertFrom0to1(voices->getValue()), 7.0f); // shown, not typed back

    processor.parameters.getRawParameterValue("voices")->store(std::numeric_limits<float>::quiet_NaN());
    editor.tick();
    EXPECT_EQ(editor.voicesBox.getText(),
              juce::String(juce::roundToInt(voices->convertFrom0to1(voices->getDefaultValue()))));
    // Showing the default must not write it: the NaN is still in the tree after the tick.
    EXPECT_TRUE(std::isnan(processor.parameters.getRawParameterValue("voices")->load()));
}

//==============================================================================
// Gestures the host sees from the editor's controls.

TEST_F(EditorWiringTest, KnobDragIsOneGesture)
{
    GestureCounter gestures(processor);
    auto& face = faceOf(*editor.knobFor("sustain"));
    const float before = editortest::normalised(processor, "sustain");
    // The drag goes down in five steps of 8, from y 30 to y 70, and the release is at the last
    // point, so it adds no movement. Each event also carries the press position.
    const juce::Point<float> down(27.0f, 30.0f);
    face.mouseDown(mouseEvent(face, down));
    for (int step = 1; step <= 5; ++step)
        face.mouseDrag(mouseEvent(face, down.translated(0.0f, 8.0f * (float) step), {}, down));
    face.mouseUp(mouseEvent(face, down.translated(0.0f, 40.0f), {}, down));

    EXPECT_LT(editortest::normalised(processor, "sustain"), before);
    // Five drag events, but one begin and one end: a pair per step would reach the host as five
    // separate edits.
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
}

TEST_F(EditorWiringTest, OptionClickOnSpeedResetsItToItsDefaultInOneGesture)
{
    auto* speed = processor.parameters.getParameter("speed");
    // Starts away from the default, otherwise the final comparison would hold without a reset.
    speed->setValueNotifyingHost(0.9f);
    GestureCounter gestures(processor);
    auto& face = faceOf(*editor.knobFor("speed"));
    // altModifier is the Option key on macOS. Press and release both carry it, with no drag
    // between.
    face.mouseDown(mouseEvent(face, {40.0f, 40.0f}, juce::ModifierKeys(juce::ModifierKeys::altModifier)));
    face.mouseUp(mouseEvent(face, {40.0f, 40.0f}, juce::ModifierKeys(juce::ModifierKeys::altModifier)));

    EXPECT_FLOAT_EQ(speed->getValue(), speed->getDefaultValue());
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
}

TEST_F(EditorWiringTest, KeyTrackDragAcrossTheStopsIsOneGesture)
{
    auto& key = *editor.keyTrackSwitch;
    auto* parameter = processor.parameters.getParameter("keyTrack");
    GestureCounter gestures(processor);
    // The positions follow the key's height: at a height of 97, t is 80 and the pointer visits y
    // 67, 40 and 13. The middle point makes the drag cross a stop on its way, which must not start
    // a second gesture.
    const float h = (float) key.getHeight(), t = h - 17.0f;
    const juce::Point<float> bottom(36.0f, t - 13.0f), top(36.0f, 13.0f);
    key.mouseDown(mouseEvent(key, bottom));
    key.mouseDrag(mouseEvent(key, {36.0f, t / 2.0f}, {}, bottom));
    key.mouseDrag(mouseEvent(key, top, {}, bottom));
    key.mouseUp(mouseEvent(key, top, {}, bottom));

    EXPECT_EQ(juce::roundToInt(parameter->convertFrom0to1(parameter->getValue())), 2);
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
}

TEST_F(EditorWiringTest, TypedVolumeIsOneGesture)
{
    auto& knob = *editor.knobFor("volume");
    auto& face = faceOf(knob);
    GestureCounter gestures(processor);
    face.mouseDoubleClick(mouseEvent(face, {30.0f, 30.0f}));
    ASSERT_TRUE(knob.typedEntry.isVisible());
    // Setting the text sends nothing; the value is only taken by finishTyping(false), which also
    // hides the entry.
    knob.typedEntry.setText("-6", juce::dontSendNotification);
    knob.finishTyping(false);

    auto* volume = processor.parameters.getParameter("volume");
    // The value has been through the normalised range and back, hence the tolerance.
    EXPECT_NEAR(volume->convertFrom0to1(volume->getValue()), -6.0f, 0.01f);
    EXPECT_FALSE(knob.typedEntry.isVisible());
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
}
