/*
 * Opens the editor on a real processor and checks what its constructor leaves behind: captions,
 * styles, places, visibility, stacking order, theme, notice and tooltip window, and finally what
 * closing it does to the processor. Whatever the constructor should pick up, such as the stored
 * LFO, a notice or the colours, is set on the processor before openEditor() is called. The tests
 * read the editor's members directly and call its handlers by hand, so none of them waits for a
 * timer.
 */
#include "ui/editor/EditorTestSupport.h"

#include "core/WickGlobalSettings.h"
#include "presets/PresetFixtures.h"

#include <gtest/gtest.h>

using editortest::click;

namespace
{
// A new fixture is made for each test, so processor state does not carry over. The folders are
// declared before the processor and so exist first and go last.
class EditorConstructionTest : public ::testing::Test
{
protected:
    // The caller owns the editor and must destroy it before the fixture's processor; a local
    // pointer in the test body does that by itself.
    std::unique_ptr<SorrelwickEditor> openEditor() { return std::make_unique<SorrelwickEditor>(processor); }

    presettest::PresetFolders presetFolders; // the preset keys list private, empty folders
    SorrelwickProcessor processor;
};

// Reads the style number stored as a component property. A component without that property gives
// -1, which has to stay equal to kNoPill.
int pillOf(const juce::Component& c)
{
    const auto* value = c.getProperties().getVarPointer("wickPill");
    return value == nullptr ? -1 : (int) *value;
}

constexpr int kNoPill = -1, kLight = 0, kDark = 1, kGhost = 2, kSlate = 3, kWell = 4;
const juce::String kNone; // no tooltip

// What one key should look like in a newly opened editor. The tooltip is compared only by its
// beginning, and empty bounds mean that the place is not checked. The key pointer refers into the
// open editor, so a case must not outlive it.
struct KeyCase
{
    juce::Button* key;
    juce::String caption;
    int pill;
    juce::String tooltipStart; // kNone: no tooltip
    bool visible;
    juce::Rectangle<int> bounds;
};
} // namespace

TEST_F(EditorConstructionTest, EveryKeyHasItsCaptionStyleTooltipVisibilityAndPlace)
{
    auto e = openEditor();
    auto& ed = *e;
    // Bound as const, so the rows have to cast constness away for the keys held by value. The wave
    // key sits behind a pointer and needs no cast.
    const auto& lfo1 = ed.lfoControls[0];
    const auto& lfo2 = ed.lfoControls[1];

    // The order of the rows matters: each key is clicked at the end of its turn, so later rows are
    // checked after the effects of all earlier clicks. The LFO rows expect group 1 to be shown and
    // must come before the tabs.
    const KeyCase cases[] = {
        {&ed.stageKeys[0], "SOURCE", kGhost, "The recording (or the stem chosen)", true, {934, 73, 76, 22}},
        {&ed.stageKeys[1], "SNIPPET", kGhost, "The snippet close up", true, {1012, 73, 80, 22}},
        {&ed.stageKeys[2], "MADE", kGhost, "The sound MAKE made", true, {1094, 73, 64, 22}},
        {&ed.viewKeys[0], "2D", kGhost, kNone, true, {1172, 73, 42, 22}},
        {&ed.viewKeys[1], "3D", kGhost, kNone, true, {1216, 73, 38, 22}},
        {&ed.gearKey,
         "COLOURS",
         kNoPill,
         "The two colours Sorrelwick is drawn in",
         true,
         {1224, 11, 34, 34}}, // opens the settings panel
        {&ed.sourceKeys[0].key, "ORIGINAL", kLight, kNone, true, {34, 532, 114, 34}},
        {&ed.sourceKeys[1].key, "BASS", kLight, kNone, true, {157, 532, 114, 34}},
        {&ed.sourceKeys[2].key, "DRUMS", kLight, kNone, true, {280, 532, 114, 34}},
        {&ed.sourceKeys[3].key, "VOCALS", kLight, kNone, true, {34, 575, 114, 34}},
        {&ed.sourceKeys[4].key, "OTHER", kLight, kNone, true, {157, 575, 114, 34}},
        {&ed.separateKey, "SEPARATE", kDark, kNone, true, {280, 575, 114, 34}},
        {&ed.playAllKey, "P. ALL", kLight, "Play all: the whole recording", true, {34, 618, 65, 28}},
        {&ed.playSnippetKey, "P. SNIP", kLight, "Play snippet: just the snippet", true, {108, 618, 65, 28}},
        {&ed.reverseKey, "REV", kLight, "Reverse: the recording and its stems", true, {182, 618, 64, 28}},
        {&ed.normaliseKey, "NORM", kLight, "Normalise: choose the whole recording", true, {255, 618, 65, 28}},
        {&ed.shapeKey, "SHAPE", kLight, "Shape: eight processes", true, {329, 618, 65, 28}},
        {&ed.methodKeys[0], "FROZEN TONE", kLight, "Frozen tone", true, {420, 532, 216, 34}},
        {&ed.methodKeys[1], "MOVING FROZEN", kLight, "Moving frozen tone", true, {644, 532, 216, 34}},
        {&ed.methodKeys[2], "HARMONICS", kLight, "Harmonics + remainder", true, {420, 574, 216, 34}},
        {&ed.methodKeys[3], "MOVING HARMONICS", kLight, "Moving harmonics", true, {644, 574, 216, 34}},
        {&ed.makeKey, "MAKE", kNoPill, "Make the seamless loops", true, {417, 620, 446, 56}},
        {&ed.snapKey, "SNAP", kLight, "Snap: correct the sound's own pitch", true, {1100, 694, 140, 28}},
        {&ed.autoKey, "AUTO", kLight, "Auto: the root note is the nearest", true, {1140, 728, 60, 28}},
        {&ed.rootDownKey, "-", kLight, kNone, true, {1100, 728, 36, 28}},
        {&ed.rootUpKey, "+", kLight, kNone, true, {1204, 728, 36, 28}},
        {&ed.rootKey, "C3", kWell, "The root note: the key that plays", true, {1100, 652, 140, 34}},
        {&ed.initKey, "INIT", kLight, "Clear everything", true, {324, 457, 84, 24}},
        {&ed.presetPrevKey, "<", kLight, "The previous preset", true, {420, 457, 34, 24}},
        {&ed.presetNameKey, "Untitled", kWell, "The preset playing.", true, {460, 457, 264, 24}},
        {&ed.presetNextKey, ">", kLight, "The next preset", true, {730, 457, 34, 24}},
        {&ed.saveKey, "SAVE", kLight, "Save the sound, its method", true, {776, 457, 84, 24}},
        {&ed.filterOnKey, "ON", kSlate, "Switches the filter on.", true, {834, 893, 72, 28}},
        {&ed.filterTypeKeys[0], "LP", kSlate, "Low-pass", true, {922, 893, 47, 28}},
        {&ed.filterTypeKeys[1], "BP", kSlate, "Band-pass", true, {973, 893, 47, 28}},
        {&ed.filterTypeKeys[2], "HP", kSlate, "High-pass", true, {1024, 893, 47, 28}},
        {&ed.filterTypeKeys[3], "NOTCH", kSlate, "Notch: takes out", true, {1075, 893, 47, 28}},
        {&ed.slopeKeys[0], "12 dB", kSlate, "12 dB per octave", true, {1138, 893, 52, 28}},
        {&ed.slopeKeys[1], "24 dB", kSlate, "24 dB per octave", true, {1194, 893, 52, 28}},
        {&ed.syncKey, "SYNC", kLight, "Sync: the movement lasts", true, {902, 748, 72, 28}},
        {&ed.evenKey, "EVEN", kLight, "Even: with SYNC on", true, {982, 748, 72, 28}},
        {lfo1.waveKey.get(), "WAVE", kLight, "The LFO's shape: click to choose", true, {34, 784, 50, 26}},
        {const_cast<juce::TextButton*>(&lfo1.divisionKey),
         "1/4",
         kLight,
         "LFO 1: one cycle lasts",
         false,
         {92, 785, 58, 24}},
        {const_cast<juce::TextButton*>(&lfo1.retrigKey),
         "RETRIG",
         kLight,
         "LFO 1 RETRIG: each key",
         true,
         {284, 785, 56, 24}},
        {const_cast<juce::TextButton*>(&lfo1.syncKey),
         "SYNC",
         kLight,
         "LFO 1 SYNC: its speed",
         true,
         {346, 785, 48, 24}},
        {lfo2.waveKey.get(), "WAVE", kLight, "The LFO's shape", false, {34, 784, 50, 26}},
        {const_cast<juce::TextButton*>(&lfo2.divisionKey),
         "1/4",
         kLight,
         "LFO 2: one cycle lasts this long",
         false,
         {92, 785, 58, 24}},
        {const_cast<juce::TextButton*>(&lfo2.retrigKey),
         "RETRIG",
         kLight,
         "LFO 2 RETRIG: each key starts its own LFO",
         false,
         {284, 785, 56, 24}},
        {const_cast<juce::TextButton*>(&lfo2.syncKey),
         "SYNC",
         kLight,
         "LFO 2 SYNC: its speed is a length",
         false,
         {346, 785, 48, 24}},
        {&ed.snippetBar.addKey, "+", kGhost, "Add a snippet: then drag", true, {}},
        {&ed.snippetBar.removeKey,
         juce::String::fromUTF8("\xe2\x88\x92"),
         kGhost,
         "Delete the selected snippet.",
         true,
         {}},
        {&ed.snippetBar.samePitchKey, "SAME PITCH", kGhost, "Retune every snippet", true, {}},
        // Last: a tab click shows its group.
        {&ed.lfoTabKeys[0], "1", kLight, "Show LFO 1's controls", true, {320, 753, 22, 18}},
        {&ed.lfoTabKeys[1], "2", kLight, "Show LFO 2's controls", true, {346, 753, 22, 18}},
        {&ed.lfoTabKeys[2], "3", kLight, "Show LFO 3's controls", true, {372, 753, 22, 18}},
    };

    for (const auto& c : cases)
    {
        // Names the key in each failure message, as all rows share the same checks.
        SCOPED_TRACE(c.caption);
        auto& key = *c.key;
        EXPECT_EQ(key.getButtonText(), c.caption);
        EXPECT_EQ(pillOf(key), c.pill);
        // An empty expected text demands that there is no tooltip at all. It needs its own branch,
        // because every string starts with an empty one and the check below would accept anything.
        if (c.tooltipStart.isEmpty())
            EXPECT_TRUE(key.getTooltip().isEmpty()) << key.getTooltip();
        else
            EXPECT_TRUE(key.getTooltip().startsWith(c.tooltipStart)) << key.getTooltip();
        EXPECT_EQ(key.isVisible(), c.visible);
        // Skipped for the snippet bar's keys, whose rows give empty bounds.
        if (!c.bounds.isEmpty())
        {
            EXPECT_EQ(key.getBounds(), c.bounds);
        }
        // A click must not flip the key's lit state by itself; that state is left to the editor's
        // code.
        EXPECT_FALSE(key.getClickingTogglesState());
        // The snippet bar's keys stay disabled until the refresh hands the bar its snippets; the other
        // keys' enabled states are the refresh's, so they are enabled here to reach their handlers.
        if (key.getParentComponent() == &ed.snippetBar)
            EXPECT_FALSE(key.isEnabled());
        else
            key.setEnabled(true);
        // Keys with a pill style show the pointing hand. The root key is the exception, although
        // the preset name shares its style, and its normal cursor is checked after the loop.
        // COLOURS and MAKE have no pill and are passed over.
        if (c.pill >= 0 && &key != &ed.rootKey)
        {
            EXPECT_EQ(key.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
        }

        // Keys that open a menu need a display; their results reach named handlers tested elsewhere.
        const bool opensMenu = dynamic_cast<sw::WickLfoWaveKey*>(&key) != nullptr || &key == &ed.normaliseKey ||
                               std::any_of(ed.lfoControls.begin(), ed.lfoControls.end(),
                                           [&](const auto& lfo) { return &key == &lfo.divisionKey; });
        // Clicks hidden keys as well, such as LFO 2's RETRIG, so their handlers run too. Left out
        // are the wave keys, NORM and the division keys.
        if (!opensMenu)
            click(key);
    }
    EXPECT_EQ(ed.rootKey.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
}

TEST_F(EditorConstructionTest, EditorIsItsFixedSizeWithViewsHiddenUnderTheDecorations)
{
    auto e = openEditor();
    auto& ed = *e;
    EXPECT_EQ(ed.getBounds(), juce::Rectangle<int>(0, 0, 1280, 1080));
    // Compared by address: the editor must use its own member, not a default look.
    EXPECT_EQ(&ed.getLookAndFeel(), static_cast<juce::LookAndFeel*>(&ed.look));

    // A higher child index is drawn further in front. All six views must lie at or below the made
    // ring, and the decorations are then checked to lie above it, which puts each of them in front
    // of every view.
    const int topView = ed.getIndexOfChildComponent(&ed.madeRing);
    for (auto* view : std::initializer_list<juce::Component*>{&ed.sourceWave, &ed.snippetWave, &ed.sourceLandscape,
                                                              &ed.snippetLandscape, &ed.madeLanes, &ed.madeRing})
    {
        // The views share one rectangle and cover each other, so the stage depends on showing just
        // one at a time.
        EXPECT_EQ(view->getBounds(), juce::Rectangle<int>(20, 66, 1240, 368));
        EXPECT_LE(ed.getIndexOfChildComponent(view), topView);
    }
    // The stored stage (SOURCE in 2D) is the one view shown.
    EXPECT_TRUE(ed.sourceWave.isVisible());
    EXPECT_FALSE(ed.snippetWave.isVisible() || ed.sourceLandscape.isVisible() || ed.madeLanes.isVisible());

    for (auto* decoration : std::initializer_list<juce::Component*>{&ed.stageGlass, &ed.stagePlate, &ed.deckCurveLayer})
    {
        // Both start as true, so the checks below pass only if the component really reports false.
        // The decorations lie in front of the views and would otherwise take the clicks meant for
        // them.
        bool self = true, children = true;
        decoration->getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self);
        EXPECT_FALSE(children);
        EXPECT_TRUE(decoration->isVisible());
        EXPECT_GT(ed.getIndexOfChildComponent(decoration), topView);
    }
    // The snippet bar has keys to click, so it belongs in front of the decorations, even though it
    // is hidden while nothing is loaded.
    EXPECT_GT(ed.getIndexOfChildComponent(&ed.snippetBar), ed.getIndexOfChildComponent(&ed.deckCurveLayer));
    EXPECT_FALSE(ed.snippetBar.isVisible());

    EXPECT_EQ(ed.sourceWave.getEmptyText(), "Drag a recording here or click to choose one (up to 60 seconds)");
    EXPECT_EQ(ed.snippetLandscape.getEmptyText(), "Drag a recording here or click to choose one (up to 60 seconds)");
    EXPECT_EQ(ed.madeRing.getEmptyText(),
              "Choose a snippet and press MAKE: the sound it makes is drawn here as you play it.");
    // The same view class draws both the recording and the snippet; only the mode tells the two
    // apart.
    EXPECT_EQ(ed.snippetWave.getMode(), sw::SnippetWaveView::Snippet);
    EXPECT_EQ(ed.sourceWave.getMode(), sw::SnippetWaveView::Source);
    EXPECT_EQ(ed.snippetLandscape.getMode(), sw::SpectrumLandscapeView::Snippet);

    // Hidden parts are laid out all the same: the tempo box is invisible here, but its bounds are
    // checked further down.
    EXPECT_FALSE(ed.separationBar.isVisible());
    EXPECT_FALSE(ed.tempoCaption.isVisible());
    EXPECT_FALSE(ed.bpmBox.isVisible());
    EXPECT_TRUE(ed.voicesBox.isVisible());
    EXPECT_TRUE(ed.outputMeter.isVisible());
    EXPECT_TRUE(ed.keyTrackSwitch->isVisible());
    // Under the one-line description "No recording yet. Drag one onto the stage.".
    EXPECT_EQ(ed.bpmBox.getBounds(), juce::Rectangle<int>(34, 674, 46, 18));
    EXPECT_EQ(ed.voicesBox.getBounds(), juce::Rectangle<int>(367, 898, 46, 18));
    EXPECT_EQ(ed.outputMeter.getBounds(), juce::Rectangle<int>(996, 961, 250, 58));
    EXPECT_EQ(ed.keyTrackSwitch->getBounds(), juce::Rectangle<int>(754, 875, 72, 82));
    EXPECT_TRUE(ed.keyTrackSwitch->getTooltip().endsWith("plays in tune"));
    EXPECT_TRUE(ed.voicesBox.getTooltip().startsWith("How many keys this sound can play at once"));
    EXPECT_TRUE(ed.bpmBox.getTooltip().startsWith("The recording's tempo."));

    // The constructor's forced refresh has run: the stage caption says nothing is loaded.
    EXPECT_EQ(ed.stageCaptionText, juce::String(juce::CharPointer_UTF8("SOURCE  \xc2\xb7  NOTHING LOADED")));
}

TEST_F(EditorConstructionTest, EveryKnobHasItsCaptionPlaceAndVisibility)
{
    auto e = openEditor();
    auto& ed = *e;
    // Bounds are x, y, width and height within the editor. The speed knob and the two synced
    // lengths share one place, so only one of the three may be visible; with SYNC off in a new
    // sound it is the speed.
    const struct
    {
        const char* id;
        juce::Rectangle<int> bounds;
        bool visible;
    } cases[] = {
        {"speed", {890, 532, 176, 216}, true},
        {"syncLength", {890, 532, 176, 216}, false},
        {"syncEvenLength", {890, 532, 176, 216}, false},
        {"fluctuations", {892, 778, 172, 44}, true},
        {"coarse", {1090, 532, 78, 92}, true},
        {"fine", {1172, 532, 78, 92}, true},
        {"phase", {640, 716, 66, 82}, true},
        {"onset", {710, 716, 66, 82}, true},
        {"steady", {780, 716, 66, 82}, true},
        {"attack", {34, 975, 72, 82}, true},
        {"volume", {594, 975, 72, 82}, true},
        {"analog", {754, 975, 72, 82}, true},
        {"unison", {834, 975, 72, 82}, true},
        {"fAttack", {34, 875, 72, 82}, true},
        {"cutoff", {434, 875, 72, 82}, true},
        {"filterVelocity", {674, 875, 72, 82}, true},
        {"eqBass", {1066, 1021, 60, 56}, true},
        {"eqMid", {1126, 1021, 60, 56}, true},
        {"eqTreble", {1186, 1021, 60, 56}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto* knob = ed.knobFor(c.id);
        // Fatal, because the next lines use the pointer.
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(knob->getBounds(), c.bounds);
        EXPECT_EQ(knob->isVisible(), c.visible);
    }
    EXPECT_EQ(ed.knobFor("eqBass")->getParentComponent(), &ed);
    // An id that no knob has gives null rather than a failure, so callers must check the result.
    EXPECT_EQ(ed.knobFor("nothing"), nullptr);

    // Every knob of the deck is a child, and the three LFO groups share one set of bounds.
    for (const auto& knob : ed.knobs)
        EXPECT_EQ(knob->getParentComponent(), &ed);
    // The groups lie on top of each other, and choosing a tab only changes which one is visible.
    for (const auto& lfo : ed.lfoControls)
    {
        EXPECT_EQ(lfo.rateKnob->getBounds(), juce::Rectangle<int>(90, 771, 62, 70));
        EXPECT_EQ(lfo.smoothKnob->getBounds(), juce::Rectangle<int>(152, 771, 62, 70));
        EXPECT_EQ(lfo.fadeKnob->getBounds(), juce::Rectangle<int>(214, 771, 62, 70));
    }
}

TEST_F(EditorConstructionTest, StoredLfoChoiceIsClampedAndShownWithRateOrDivisionBySync)
{
    // The valid choices are 0 to 2: a stored -1 opens on group 0, and 5 on group 2. The two rows
    // with 1 keep the group the same and change only the sync, so a wrong choice of rate or
    // division stands out.
    const struct
    {
        int stored;
        bool sync;
        int shown;
    } cases[] = {{-1, false, 0}, {5, true, 2}, {1, false, 1}, {1, true, 1}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.stored) + (c.sync ? " synced" : ""));
        // Has to happen before the editor is opened, since the constructor decides from it which
        // group to show. All three sync parameters are set alike, so the hidden groups can be
        // checked as well.
        processor.setStoredLfo(c.stored);
        for (const char* id : {"lfo1Sync", "lfo2Sync", "lfo3Sync"})
            editortest::setNormalised(processor, id, c.sync ? 1.0f : 0.0f);

        auto e = openEditor();
        // The processor has to report the limited choice too, not only the editor: after opening,
        // a stored 5 reads back as 2.
        EXPECT_EQ(processor.storedLfo(), c.shown);
        for (int i = 0; i < 3; ++i)
        {
            const auto& lfo = e->lfoControls[(size_t) i];
            const bool shown = i == c.shown;
            EXPECT_EQ(e->lfoTabKeys[(size_t) i].getToggleState(), shown);
            EXPECT_EQ(lfo.waveKey->isVisible(), shown);
            EXPECT_EQ(lfo.smoothKnob->isVisible(), shown);
            EXPECT_EQ(lfo.fadeKnob->isVisible(), shown);
            EXPECT_EQ(lfo.retrigKey.isVisible(), shown);
            EXPECT_EQ(lfo.syncKey.isVisible(), shown);
            // Does not depend on which group is shown: the sync keys of hidden groups must be lit
            // correctly too, so that changing tabs never reveals an old state.
            EXPECT_EQ(lfo.syncKey.getToggleState(), c.sync);
            // The rate knob and the division key overlap, the knob at {90, 771, 62, 70} and the
            // key at {92, 785, 58, 24}, so the shown group has exactly one of them visible and the
            // hidden groups have neither.
            EXPECT_EQ(lfo.rateKnob->isVisible(), shown && !c.sync);
            EXPECT_EQ(lfo.divisionKey.isVisible(), shown && c.sync);
        }
    }
}

TEST_F(EditorConstructionTest, TabKeyShowsItsGroupAndClosesTheModulationEditor)
{
    auto e = openEditor();
    // The overlay must really be open before the click; otherwise finding it null at the end would
    // prove nothing.
    e->openModOverlay(12);
    ASSERT_NE(e->modOverlay, nullptr);

    click(e->lfoTabKeys[2]);
    // The click has to reach the processor as well as the screen, because the next editor opens on
    // the stored choice.
    EXPECT_EQ(processor.storedLfo(), 2);
    EXPECT_TRUE(e->lfoControls[2].waveKey->isVisible());
    EXPECT_FALSE(e->lfoControls[0].waveKey->isVisible());
    EXPECT_TRUE(e->lfoTabKeys[2].getToggleState());
    EXPECT_FALSE(e->lfoTabKeys[0].getToggleState());
    EXPECT_EQ(e->modOverlay, nullptr);
}

TEST_F(EditorConstructionTest, PendingNoticeMovesIntoTheFirstEditorOnly)
{
    // Set directly on the processor, as if a project had been loaded while no editor was open.
    processor.noticeText = "The recording this project used was not found: /gone/take.wav";
    {
        // The inner scope destroys the first editor before the second is made, so the two never
        // exist together.
        auto first = openEditor();
        EXPECT_EQ(first->loadMessage, "The recording this project used was not found: /gone/take.wav");
        EXPECT_TRUE(first->loadMessageIsError);
    }
    // The first editor must have taken the notice out of the processor, not copied it. Asking
    // here, before the second editor opens, shows that nothing was left for that one to find.
    EXPECT_TRUE(processor.takePendingNotice().isEmpty());
    auto second = openEditor();
    EXPECT_TRUE(second->loadMessage.isEmpty());
    EXPECT_FALSE(second->loadMessageIsError);
}

TEST_F(EditorConstructionTest, EditorTakesTheProcessorsThemeColours)
{
    {
        // The colours are written under the processor's mutex, and the scope releases it before
        // the editor is built. The values are ARGB, with ff in front for full opacity.
        const juce::ScopedLock hold(processor.mutex);
        processor.colour1 = 0xff112233;
        processor.colour2 = 0xff445566;
    }
    auto e = openEditor();
    EXPECT_EQ(e->look.accent1, juce::Colour(0xff112233));
    EXPECT_EQ(e->look.accent2, juce::Colour(0xff445566));
}

TEST_F(EditorConstructionTest, TitleFontFallsBackToTheCapsTitleFontWhenTheFaceCannotBeRead)
{
    const sw::WickLook look;
    const char garbage[] = "not a font at all";
    // Two kinds of unreadable face: bytes that are no font, and no data at all. The function is
    // static, so no editor is needed.
    for (const auto& font : {SorrelwickEditor::makeTitleFont(look, garbage, sizeof(garbage)),
                             SorrelwickEditor::makeTitleFont(look, nullptr, 0)})
    {
        // Only the typeface comes from the fallback; height and letter spacing are checked against
        // fixed numbers, so the title keeps its size and spacing whichever face is used.
        EXPECT_FLOAT_EQ(font.getHeight(), 22.0f);
        EXPECT_FLOAT_EQ(font.getExtraKerningFactor(), 0.28f);
        EXPECT_EQ(font.getTypefaceName(), look.capsTitleFont().getTypefaceName());
    }
}

TEST_F(EditorConstructionTest, TooltipWindowExistsOnlyWhileTheSettingIsOn)
{
    // This setting belongs to the whole process, not to the fixture, so its value is remembered
    // here and put back at the end; otherwise later tests would open their editors with a changed
    // setting.
    auto& tooltips = sw::WickGlobalSettings::instance().tooltips;
    const bool saved = tooltips.load();

    tooltips.store(true);
    auto e = openEditor();
    EXPECT_NE(e->tooltipWindow, nullptr);
    // The window must be a child of the editor, not one of its own on the desktop.
    EXPECT_EQ(e->tooltipWindow->getParentComponent(), e.get());

    tooltips.store(false);
    // Changing the setting does nothing to an open editor by itself; the next tick notices it and
    // removes the window. The test calls tick() directly instead of waiting for it.
    e->tick();
    EXPECT_EQ(e->tooltipWindow, nullptr);

    tooltips.store(true);
    // The direct way to the same result: the window comes back at once, without a tick.
    e->applyTooltips();
    EXPECT_NE(e->tooltipWindow, nullptr);

    tooltips.store(saved);
}

TEST_F(EditorConstructionTest, ClosingWithTheShapePanelOpenClearsItsFlagAndRaisesTheClosedRequest)
{
    auto e = openEditor();
    e->openShapePanel();
    ASSERT_NE(e->shapePanel, nullptr);
    ASSERT_TRUE(processor.shapePanelOpen.load());
    // Lowered after the panel has opened, so that finding it raised at the end can only come from
    // what follows, the closing included.
    processor.shapePreview.releaseRequest.store(false);
    // Opens two more panels, so that the destructor has to deal with more than the shape panel.
    e->openColourPanel();
    e->openModOverlay(3);

    // Destroys the editor while the processor lives on, as a host does when it closes the window.
    // The flags checked next belong to the processor and would stay wrong if the destructor did
    // not settle them.
    e.reset();
    EXPECT_FALSE(processor.shapePanelOpen.load());
    EXPECT_TRUE(processor.shapePreview.releaseRequest.load());
}

