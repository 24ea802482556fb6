/*
 * Builds the plugin's editor window and keeps it in step with the processor. The constructor
 * creates the controls in steps, taking many captions, tooltips and parameter ids from constant
 * tables and sending clicks to handler methods, then sizes the window and fills it from the
 * processor. After that a timer polls the processor, so the controls follow changes made
 * elsewhere. The order of the steps matters: colours come before the controls that copy them, and
 * knobs before the modulation step that looks them up. The destructor stops the timer, then drops
 * the panels while the rest of the editor still exists.
 */
#include "ui/editor/PluginEditor.h"

#include "BinaryData.h"
#include "core/PluginProcessor.h"
#include "core/WickGlobalSettings.h"
#include "engine/ModRoutes.h"
#include "engine/SyncTables.h"
#include "ui/look/Typefaces.h"

#include <algorithm>
#include <cmath>

using Pill = sw::WickLook::Pill;
using Place = sw::WickKnob::Place;

namespace
{

struct KeyText
{
    const char* caption;
    const char* tooltip; // null: none
};

constexpr KeyText kStageKeys[] = {
    {"SOURCE", "The recording (or the stem chosen): choose the snippet here"},
    {"SNIPPET", "The snippet close up, with what MAKE found in it"},
    {"MADE", "The sound MAKE made, as you play it"},
};
constexpr const char* kViewCaptions[] = {"2D", "3D"};

// The ids and the captions are two tables read with the same index, so their order has to match.
// The id is what a click hands to sourceKeyClicked; the caption is only what the key shows.
constexpr const char* kSourceIds[] = {"original", "bass", "drums", "vocals", "other"};
constexpr const char* kSourceCaptions[] = {"ORIGINAL", "BASS", "DRUMS", "VOCALS", "OTHER"};

// A row's index is the number its key passes to the click handler, here and in the filter type and
// slope tables below. Reordering the rows would put a caption on another handler number.
constexpr KeyText kMethodKeys[] = {
    {"FROZEN TONE", "Frozen tone"},
    {"MOVING FROZEN", "Moving frozen tone"},
    {"HARMONICS", "Harmonics + remainder"},
    {"MOVING HARMONICS", "Moving harmonics"},
};

constexpr KeyText kFilterTypeKeys[] = {
    {"LP", "Low-pass"},
    {"BP", "Band-pass"},
    {"HP", "High-pass"},
    {"NOTCH", "Notch: takes out a band of frequencies around the cutoff; RESONANCE sets how wide and deep the "
              "notch is"},
};
constexpr KeyText kSlopeKeys[] = {
    {"12 dB", "12 dB per octave: a two-pole filter, gentle and open"},
    {"24 dB", "24 dB per octave: a four-pole ladder, steep and strong"},
};

// One knob of the deck. The id names the parameter the knob is attached to and is also what
// knobFor searches by. Captions cannot serve for that, since several rows share one: three are
// called MOVEMENT, and ATTACK, DECAY, SUSTAIN, RELEASE and VELOCITY each appear twice.
struct KnobRow
{
    const char* id;
    const char* caption;
    Place place;
    bool bipolar;
    bool large;
    const char* tooltip;
};

// The deck's knobs in creation order.
const KnobRow kKnobRows[SorrelwickEditor::kNumKnobs] = {
    {"speed", "MOVEMENT", Place::Deck, true, true,
     "The speed of the snippet's movement in the moving methods, and of its attack in all four. Centred: its own "
     "speed. Left: slower, to a sixteenth. Right: faster, to sixteen times."},
    {"fluctuations", "FLUCTUATIONS", Place::Deck, false, false,
     "Makes every note fluctuate in everything but its pitch. Its speed through its ONSET and STEADY loop, the "
     "level of each of its frequency bands and each band's place between left and right all wander, smoothly and "
     "at random, and it starts up to 100 ms late and from its own place in the loop. Each UNISON voice fluctuates "
     "on its own. 0 % changes nothing, the left half stays subtle, and 100 % is extreme on purpose. It works with "
     "SYNC on too."},
    {"syncLength", "MOVEMENT", Place::Deck, false, true,
     "Sync: the movement's length in bars and notes at the DAW's tempo, from 16 bars (left) to a sixteenth "
     "triplet (right). Option-click: the length nearest the sound's own movement."},
    {"syncEvenLength", "MOVEMENT", Place::Deck, false, true,
     "Sync, even lengths only: the movement's length at the DAW's tempo, from 16 bars (left) to a sixteenth "
     "(right), each half the one before, with no dotted or triplet lengths. Option-click: the even length nearest "
     "the sound's own movement."},
    {"phase", "PHASE", Place::Glass, false, false,
     "Frozen methods: 0 % gives every harmonic a random phase (the soft PADsynth pad). 100 % gives them the "
     "source's own alignment, for its wave shape and bite."},
    {"onset", "ONSET", Place::Glass, false, false,
     "The volume of the attack MAKE found at the start of the snippet, played at the start of every key. 100 % "
     "plays it as it was; 0 % silences it. Greyed out when the snippet has no attack."},
    {"steady", "STEADY", Place::Glass, false, false,
     "The volume of the seamless loop that plays after the attack (and under it). 100 % plays it as it was; 0 % "
     "silences it."},
    {"coarse", "COARSE", Place::Deck, true, false, "Tuning in semitones"},
    {"fine", "FINE", Place::Deck, true, false, "Tuning in cents"},
    {"attack", "ATTACK", Place::Strip, false, false, "Seconds to fade in when a key is pressed"},
    {"decay", "DECAY", Place::Strip, false, false, "Seconds to fall from the top of the attack to the SUSTAIN level"},
    {"sustain", "SUSTAIN", Place::Strip, false, false, "The level held while a key stays down, after the DECAY"},
    {"release", "RELEASE", Place::Strip, false, false, "Seconds to fade out when a key is let go"},
    {"velocity", "VELOCITY", Place::Strip, false, false, "How much playing harder makes it louder"},
    {"pan", "PAN", Place::Strip, true, false,
     "Where the sound sits between left and right. A balance: towards one side the other side fades, so a stereo "
     "sound keeps its width. C is the centre, as recorded."},
    {"spread", "SPREAD", Place::Strip, false, false,
     "Gives every key you play its own random place between left and right, as far either side of PAN as this is "
     "set. 0 % plays every key where PAN puts it; 100 % can put a key anywhere from fully left to fully right."},
    {"volume", "VOLUME", Place::Strip, false, false, "Output level"},
    {"analog", "ANALOG", Place::Strip, false, false,
     "Makes each key you play stray in pitch and, with the filter on, in cutoff, and drift while it is held, as on "
     "an old analog synthesiser. 0 % keeps every key exact, and the lower half of the knob stays subtle; at 100 % "
     "a key can be struck up to 40 cents out of tune and its cutoff up to half an octave away, and then drift up "
     "to 15 cents and a quarter of an octave further."},
    {"unison", "UNISON", Place::Strip, false, false,
     "How many voices each key plays at once, 1 to 8, all started together. Each has its own ANALOG and SPREAD, so "
     "with ANALOG up they drift against each other for a chorus. The key stays about as loud as one voice. VOICES "
     "counts every voice."},
    {"eqBass", "BASS", Place::Strip, true, false,
     "Output EQ: a gentle shelf below 100 Hz, -12 to +12 dB. At 0 dB it is not in the path."},
    {"eqMid", "MID", Place::Strip, true, false,
     "Output EQ: a wide bell around 1 kHz (about 500 Hz to 2 kHz), -12 to +12 dB. At 0 dB it is not in the path."},
    {"eqTreble", "TREBLE", Place::Strip, true, false,
     "Output EQ: a gentle shelf above 8 kHz, -12 to +12 dB. At 0 dB it is not in the path."},
    {"fAttack", "ATTACK", Place::Strip, false, false, "Filter envelope: seconds to rise when a key is pressed"},
    {"fDecay", "DECAY", Place::Strip, false, false,
     "Filter envelope: seconds to fall from the top of the attack to the SUSTAIN level"},
    {"fSustain", "SUSTAIN", Place::Strip, false, false, "Filter envelope: the level held while a key stays down"},
    {"fRelease", "RELEASE", Place::Strip, false, false, "Filter envelope: seconds to fall back when a key is let go"},
    {"cutoff", "CUTOFF", Place::Strip, false, false, "The filter's cutoff frequency"},
    {"resonance", "RESONANCE", Place::Strip, false, false,
     "The filter's resonance: a peak at the cutoff, ringing on its own at 100 %"},
    {"envAmount", "ENV", Place::Strip, true, false,
     "How far the filter envelope moves the cutoff: up to the right, down to the left (10 octaves at either end)"},
    {"filterVelocity", "VELOCITY", Place::Strip, false, false,
     "How much playing harder opens the cutoff (up to 4 octaves for a key struck at full strength)"},
};

// Positions in kKnobRows of the rows that setupKnobs treats specially. They are plain numbers, so
// a row inserted before or among these four has to be matched here. The sync rows have to stay in
// this order, because the even knob copies its text functions from the sync knob already built.
constexpr int kSpeedRow = 0, kFluctuationsRow = 1, kSyncLengthRow = 2, kSyncEvenRow = 3;

// A knob that each LFO has. The suffix is joined to the LFO's prefix to give the parameter id, and
// the tooltip to its title: for the second LFO the first row gives "lfo2Rate" and "LFO 2: its
// speed, 0.01 to 120 Hz".
struct LfoKnobRow
{
    const char* suffix;
    const char* caption;
    const char* tooltip; // follows the LFO's title
};
constexpr LfoKnobRow kLfoKnobRows[] = {
    {"Rate", "RATE", ": its speed, 0.01 to 120 Hz"},
    {"Smooth", "SMOOTH", ": rounds its shape (softens the square's and S&H's steps), in seconds"},
    {"Fade", "FADE", ": fades it in from the start of each key, up to 2 s (with SYNC on, up to a bar)"},
};

constexpr int kTooltipDelayMs = 700;
// One tick about every 33 ms, which is also the longest a change in the processor normally waits
// before the controls show it.
constexpr int kRefreshHz = 30;
// Shown in the VOICES box only when the processor has no "voices" parameter to read.
constexpr int kDefaultVoices = 16;

// A caption is replaced, with a repaint, only when it differs.
void setCaption(juce::Button& key, const juce::String& caption)
{
    if (key.getButtonText() != caption)
        key.setButtonText(caption);
}
} // namespace

//==============================================================================

SorrelwickEditor::SorrelwickEditor(SorrelwickProcessor& p) : processor(p)
{
    // Child components without a look and feel of their own find this one through their parent, so
    // setting it on the editor covers the plain keys and labels added below.
    setLookAndFeel(&look);

    logo = juce::ImageCache::getFromMemory(BinaryData::OsmarindLogo_png, BinaryData::OsmarindLogo_pngSize);
    titleFont = makeTitleFont(look, BinaryData::DisplayFace_otf, (size_t) BinaryData::DisplayFace_otfSize);

    // The accents have to be in place before the setup steps. setupKeys and setupDeckKeys mix the
    // two half and half and store the result in the progress bar and in the outlines of the number
    // boxes, so those colours are copies that do not follow a later change to the look by
    // themselves.
    const auto colours = processor.themeColours();
    look.accent1 = juce::Colour(colours[0]);
    look.accent2 = juce::Colour(colours[1]);

    setupStageViews();

    // These layers are added after the stage views and so lie in front of them. They let clicks
    // through; otherwise the wave views would get no mouse events wherever a layer covers them.
    for (auto* decoration : std::initializer_list<juce::Component*>{&stageGlass, &stagePlate, &deckCurveLayer})
    {
        decoration->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*decoration);
    }
    addChildComponent(snippetBar);

    setupStageKeys();
    setupKeys();
    setupKnobs();
    setupDeckKeys();

    // A notice taken from the processor is shown as an error. Empty text means there was none, and
    // the error flag then stays off.
    loadMessage = processor.takePendingNotice();
    loadMessageIsError = loadMessage.isNotEmpty();

    setupLfos();
    // Clamped because a stored number outside the groups would match no group in showLfo and leave
    // every LFO's controls hidden. showLfo writes the clamped number back to the processor.
    showLfo(juce::jlimit(0, kNumLfos - 1, processor.storedLfo()));

    // setSize runs resized() at once. It comes after the setup steps because the knobs and the LFO
    // controls are held by pointer and are null until those steps have created them.
    setSize(kWidth, kHeight);

    refreshFromProcessor(true);
    showStageView();

    // Needs the knobs from setupKnobs and setupLfos, since it stores plain pointers to them. A
    // knob created again later would leave a dangling pointer in modKnobs unless this step ran
    // again.
    setupModulation();

    applyTooltips();
    // Timer callbacks arrive on the message thread, so the first tick comes after the constructor
    // has returned.
    startTimerHz(kRefreshHz);
}

SorrelwickEditor::~SorrelwickEditor()
{
    // Stopped first, so that no tick can refresh controls while they are being taken down.
    stopTimer();

    // Released by hand while the look, the knobs and the processor reference are still there, so
    // their destruction does not depend on the order in which the members are declared.
    modOverlay.reset();
    modSummary.reset();
    colourPanel.reset();

    if (shapePanel != nullptr)
    {
        // The audio thread releases the preview voices once it takes the closed request.
        if (processor.shapePanelOpen.load())
            processor.setShapePanelOpen(false);
        // This path does not go through shapePanelClosed, so closing the editor with changed SHAPE
        // settings starts no MAKE. A Done or Cancel message still waiting in the queue holds a
        // SafePointer, finds the editor gone and does nothing.
        shapePanel.reset();
    }
    adviceNote.reset();

    // The look is a member and dies with the editor. JUCE requires that no component still refers
    // to a look and feel when it is destroyed, so the editor lets go of it here.
    setLookAndFeel(nullptr);
}

juce::Font SorrelwickEditor::makeTitleFont(const DesignSystem& look, const void* data, size_t size)
{
    // Bytes that are not a named face give no typeface; the caps title stands in for the display face.
    if (auto face = sw::look::typefaceFromData(data, size); face != nullptr && face->getName().isNotEmpty())
        return juce::Font(face).withHeight(17.0f).withExtraKerningFactor(0.12f);

    return look.capsTitleFont().withHeight(22.0f).withExtraKerningFactor(0.28f);
}

//==============================================================================
// Construction steps.

void SorrelwickEditor::setupStageViews()
{
    // Both wave views get the same handlers, so an edit made in either reaches the same code. Only
    // snippetChanged is also told which view it came from, through the captured pointer; the views
    // are members, so that pointer stays valid as long as the handlers do.
    for (auto* wave : {&sourceWave, &snippetWave})
    {
        wave->onSnippetChanged = [this, wave](double start, double end) { snippetChanged(start, end, *wave); };
        wave->onReload = [this] { emptyStageClicked(); };
        wave->onAttackEndChanged = [this](double seconds) { attackEndChanged(seconds); };
        wave->onAttackEndAuto = [this] { attackEndAuto(); };
        wave->onPickSnippet = [this](int i) { viewPickedSnippet(i); };
        wave->onNewSnippetBegin = [this] { newSnippetBegin(); };
        wave->onNewSnippetCancel = [this] { newSnippetCancel(); };
        wave->onRemoveSnippet = [this](int i) { removeSnippet(i); };
    }
    snippetWave.setMode(sw::SnippetWaveView::Snippet);

    for (auto* landscape : {&sourceLandscape, &snippetLandscape})
    {
        landscape->onReload = [this] { emptyStageClicked(); };
    }
    snippetLandscape.setMode(sw::SpectrumLandscapeView::Snippet);
    showEmptyStageText({});

    madeLanes.setEmptyText(kMadeEmptyText);
    madeRing.setEmptyText(kMadeEmptyText);

    snippetBar.onAddModeChanged = [this](bool on) { addModeChanged(on); };
    snippetBar.onRemoveCurrent = [this] { removeCurrentSnippet(); };
    snippetBar.onPickSnippet = [this](int i) { barPickedSnippet(i); };
    snippetBar.onOrderChanged = [this](std::vector<int> order) { snippetOrderChanged(std::move(order)); };
    snippetBar.onSamePitchChanged = [this](bool on) { samePitchChanged(on); };

    // addChildComponent leaves the views hidden, unlike addAndMakeVisible. The constructor calls
    // showStageView() once the first refresh has run.
    for (auto* view : std::initializer_list<juce::Component*>{&sourceWave, &snippetWave, &sourceLandscape,
                                                              &snippetLandscape, &madeLanes, &madeRing})
        addChildComponent(*view);
}

void SorrelwickEditor::setupStageKeys()
{
    for (int i = 0; i < (int) stageKeys.size(); ++i)
    {
        auto& key = stageKeys[(size_t) i];
        setCaption(key, kStageKeys[i].caption);
        sw::WickLook::setPill(key, Pill::Ghost);
        // The index is captured by value, because the loop variable is gone by the time the key is
        // clicked. The same holds for the other key loops here.
        key.onClick = [this, i] { stageKeyClicked(i); };
        addAndMakeVisible(key);
    }
    for (int i = 0; i < (int) stageKeys.size(); ++i)
        stageKeys[(size_t) i].setTooltip(kStageKeys[i].tooltip);

    for (int i = 0; i < (int) viewKeys.size(); ++i)
    {
        auto& key = viewKeys[(size_t) i];
        setCaption(key, kViewCaptions[i]);
        sw::WickLook::setPill(key, Pill::Ghost);
        key.onClick = [this, i] { viewKeyClicked(i); };
        addAndMakeVisible(key);
    }

    gearKey.setTooltip("The two colours Sorrelwick is drawn in");
    gearKey.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    gearKey.onClick = [this] { openColourPanel(); };
    addAndMakeVisible(gearKey);
}

void SorrelwickEditor::setupKeys()
{
    for (int i = 0; i < kNumSources; ++i)
    {
        auto& source = sourceKeys[(size_t) i];
        source.id = kSourceIds[i];
        setCaption(source.key, kSourceCaptions[i]);
        // A click calls the handler without flipping the key's own toggle state. The lit state
        // therefore has to be set by code, without a notification, as relightShapeKey does for the
        // SHAPE key.
        source.key.setClickingTogglesState(false);
        sw::WickLook::setPill(source.key, Pill::Light);
        // Captures a copy of the id under a new name, so the handler is told which source was
        // meant rather than a position in the row of keys.
        source.key.onClick = [this, id = source.id] { sourceKeyClicked(id); };
        addAndMakeVisible(source.key);
    }

    for (auto* key : {&playAllKey, &playSnippetKey, &reverseKey, &normaliseKey, &shapeKey})
    {
        sw::WickLook::setPill(*key, Pill::Light);
        addAndMakeVisible(*key);
    }
    playAllKey.setTooltip("Play all: the whole recording, or the stem chosen, once. Click again to stop.");
    playSnippetKey.setTooltip("Play snippet: just the snippet, once. Click again to stop.");
    reverseKey.setTooltip("Reverse: the recording and its stems play backwards, the snippet turned round with "
                          "them. Click again for the recording as it was. Press MAKE to make the sound from it.");
    normaliseKey.setTooltip("Normalise: choose the whole recording, turned up with its stems until the loudest "
                            "peak is at full level, or only the snippet, turned up until its own loudest peak is. "
                            "Choose As it was to undo it. Press MAKE to make the sound from it.");

    sw::WickLook::setPill(separateKey, Pill::Dark);
    addAndMakeVisible(separateKey);

    separateKey.onClick = [this] { separateClicked(); };
    playAllKey.onClick = [this] { playAllClicked(); };
    playSnippetKey.onClick = [this] { playSnippetClicked(); };
    reverseKey.onClick = [this] { reverseClicked(); };
    normaliseKey.onClick = [this] { normaliseClicked(); };

    shapeKey.setTooltip("Shape: eight processes that change the snippet's own sound before MAKE. While the panel "
                        "is open the keys play the snippet, shaped, so you hear each change. Press MAKE afterwards "
                        "to make the sound from it.");
    shapeKey.onClick = [this] { openShapePanel(); };

    separationBar.setPercentageDisplay(true);
    separationBar.setColour(juce::ProgressBar::backgroundColourId, juce::Colour(0xffc9c8d3));
    // Half way between the two accents, worked out once. A new pair of colours needs this set
    // again.
    separationBar.setColour(juce::ProgressBar::foregroundColourId, look.accent1.interpolatedWith(look.accent2, 0.5f));
    addChildComponent(separationBar);

    sourceNameKey.setTooltip("Click to choose another recording (or drag one onto the stage). Hold Shift to keep "
                             "the controls as they are.");
    sourceNameKey.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    sourceNameKey.onClick = [this](bool shift) { chooseRecording(shift); };
    addChildComponent(sourceNameKey);

    for (int i = 0; i < (int) methodKeys.size(); ++i)
    {
        auto& key = methodKeys[(size_t) i];
        setCaption(key, kMethodKeys[i].caption);
        sw::WickLook::setPill(key, Pill::Light);
        key.setTooltip(kMethodKeys[i].tooltip);
        key.onClick = [this, i] { methodKeyClicked(i); };
        addAndMakeVisible(key);
    }

    for (auto* key : {&snapKey, &autoKey, &rootDownKey, &rootUpKey})
    {
        sw::WickLook::setPill(*key, Pill::Light);
        addAndMakeVisible(*key);
    }

    for (auto* key : {&initKey, &presetPrevKey, &presetNextKey, &saveKey})
    {
        sw::WickLook::setPill(*key, Pill::Light);
        addAndMakeVisible(*key);
    }
    sw::WickLook::setPill(presetNameKey, Pill::Well);
    addAndMakeVisible(presetNameKey);

    presetPrevKey.setTooltip("The previous preset");
    presetNextKey.setTooltip("The next preset");
    presetNameKey.setTooltip("The preset playing. Click to browse your presets by name, tag and favourite.");
    saveKey.setTooltip("Save the sound, its method and every knob as a preset");
    initKey.setTooltip("Clear everything: the recording, the sound, every knob and all modulation, as Sorrelwick "
                       "is when first opened");

    presetPrevKey.onClick = [this] { stepPreset(-1); };
    presetNextKey.onClick = [this] { stepPreset(1); };
    presetNameKey.onClick = [this] { openPresetBrowser(false); };
    saveKey.onClick = [this] { saveClicked(); };
    initKey.onClick = [this] { initClicked(); };

    // rootKey is a readout in the form of a key: it gets no click handler here and keeps the
    // ordinary arrow cursor. The root note is changed with rootDownKey and rootUpKey, which step
    // by -1 and 1, and with autoKey.
    sw::WickLook::setPill(rootKey, Pill::Well);
    rootKey.setMouseCursor(juce::MouseCursor::NormalCursor);
    rootKey.setTooltip("The root note: the key that plays the sound at its own pitch");
    addAndMakeVisible(rootKey);

    makeKey.setTooltip("Make the seamless loops from the chosen snippet, by all four methods. The method whose key "
                       "is lit plays.");
    makeKey.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible(makeKey);

    snapKey.setTooltip("Snap: correct the sound's own pitch to the exact root note");
    autoKey.setTooltip("Auto: the root note is the nearest note to the measured pitch");

    makeKey.onClick = [this] { makeClicked(); };
    snapKey.onClick = [this] { snapClicked(); };
    autoKey.onClick = [this] { autoClicked(); };
    rootDownKey.onClick = [this] { rootStepClicked(-1); };
    rootUpKey.onClick = [this] { rootStepClicked(1); };
}

void SorrelwickEditor::setupKnobs()
{
    // A knob sits at the same index as its row in kKnobRows. knobFor and the named row constants
    // rely on that, so the array must not be filled in another order.
    for (int row = 0; row < kNumKnobs; ++row)
    {
        const auto& r = kKnobRows[row];
        auto& knob = knobs[(size_t) row];
        knob = std::make_unique<sw::WickKnob>(look, processor.parameters, r.id, r.caption, r.tooltip, r.place,
                                              r.bipolar, r.large);
        addAndMakeVisible(*knob);

        switch (row)
        {
            case kSpeedRow:
                knob->labelLift = 5;
                // The first argument of movementReadout says whether a sync length is shown
                // instead of the free speed; the second asks for the sub-readout instead of the
                // main one.
                knob->readoutText = [this] { return movementReadout(false, false); };
                knob->subReadoutText = [this] { return movementReadout(false, true); };
                break;
            case kFluctuationsRow:
                knob->setHorizontal();
                break;
            case kSyncLengthRow:
                knob->labelLift = 5;
                // Three knobs carry the caption MOVEMENT, each attached to a parameter of its own.
                // The two sync knobs start hidden, so at first only the speed knob is seen.
                knob->setVisible(false);
                knob->readoutText = [this] { return movementReadout(true, false); };
                knob->subReadoutText = [this] { return movementReadout(true, true); };
                knob->onAltClick = [this] { syncAltClicked(false); };
                knob->editText = [this] { return movementEditText(true); };
                // The id says which parameter the typed number is meant for. The three MOVEMENT
                // knobs share one parser but not one range of values, so each has to pass its own.
                knob->parseTyped = [this](double typed) { return parseMovement("syncLength", typed); };
                break;
            case kSyncEvenRow:
            {
                knob->labelLift = 5;
                knob->setVisible(false);
                // Safe to dereference because rows are built in order and the sync knob is row 2,
                // before this row 3. Its functions capture only the editor, not the knob, so
                // copies of them work just as well on this one.
                const auto& syncKnob = *knobs[kSyncLengthRow];
                knob->readoutText = syncKnob.readoutText;
                knob->subReadoutText = syncKnob.subReadoutText;
                knob->onAltClick = [this] { syncAltClicked(true); };
                knob->editText = syncKnob.editText;
                knob->parseTyped = [this](double typed) { return parseMovement("syncEvenLength", typed); };

                // The speed knob's typing functions are set here, not in its own case above.
                // Taking out the even knob's case would therefore also take typed values away from
                // the speed knob.
                auto& speed = *knobs[kSpeedRow];
                speed.editText = [this] { return movementEditText(false); };
                speed.parseTyped = [this](double typed) { return parseMovement("speed", typed); };
                break;
            }
            default:
                break;
        }
    }
}

void SorrelwickEditor::setupDeckKeys()
{
    keyTrackSwitch = std::make_unique<sw::WickThreeWaySwitch>(
        look, processor.parameters, "keyTrack", "KEY TRACK",
        "How far the cutoff follows the keys played: 0 not at all, 0.5 half way, 1 exactly (CUTOFF is its frequency "
        "at C3), so at 100 % resonance the filter plays in tune");
    keyTrackSwitch->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible(*keyTrackSwitch);

    sw::WickLook::setPill(filterOnKey, Pill::Slate);
    filterOnKey.setTooltip("Switches the filter on. Off, every sound plays exactly as made.");
    filterOnKey.onClick = [this] { filterOnClicked(); };
    addAndMakeVisible(filterOnKey);

    sw::WickLook::setPill(syncKey, Pill::Light);
    syncKey.setTooltip("Sync: the movement lasts an exact musical length at the DAW's tempo (1/16T to 16 bars, "
                       "with dotted and triplet lengths), locked to the DAW's bars. MOVEMENT then steps through "
                       "the lengths.");
    syncKey.onClick = [this] { movementSyncClicked(); };
    addAndMakeVisible(syncKey);

    sw::WickLook::setPill(evenKey, Pill::Light);
    evenKey.setTooltip("Even: with SYNC on, MOVEMENT steps through the even lengths only (16 bars to 1/16, each "
                       "half the one before, no dotted or triplet lengths), so a modulation route's Q steps land "
                       "only on them.");
    evenKey.onClick = [this] { evenClicked(); };
    addAndMakeVisible(evenKey);

    tempoCaption.setFont(look.standardFont().withHeight(12.5f));
    tempoCaption.setBorderSize({0, 0, 0, 0});
    tempoCaption.setJustificationType(juce::Justification::centredLeft);
    tempoCaption.setColour(juce::Label::textColourId, sw::look::deckDim);
    tempoCaption.setInterceptsMouseClicks(false, false);
    addChildComponent(tempoCaption);

    const auto editOutline = look.accent1.interpolatedWith(look.accent2, 0.5f);
    // The two number boxes differ only in their colours, so the loop below styles both from this
    // table. The struct holds a reference to each label; the table is local and is gone when the
    // method returns, while the labels stay.
    const struct
    {
        juce::Label& box;
        juce::Colour background, outline, text, textEditing;
    } boxes[] = {
        {bpmBox, juce::Colours::white, juce::Colour(0xffc6c5d0), sw::look::deckText, juce::Colours::black},
        {voicesBox, juce::Colours::black, juce::Colour(0xff57506a), juce::Colours::white, juce::Colours::white},
    };
    for (const auto& b : boxes)
    {
        b.box.setFont(look.capsTitleFont().withHeight(12.5f));
        b.box.setBorderSize({0, 2, 0, 2});
        b.box.setJustificationType(juce::Justification::centred);
        b.box.setColour(juce::Label::backgroundColourId, b.background);
        b.box.setColour(juce::Label::outlineColourId, b.outline);
        b.box.setColour(juce::Label::textColourId, b.text);
        b.box.setColour(juce::Label::textWhenEditingColourId, b.textEditing);
        // The background stays the same while typing. What marks a box as being edited is the
        // accent outline and, in the BPM box, the switch to black text.
        b.box.setColour(juce::Label::backgroundWhenEditingColourId, b.background);
        b.box.setColour(juce::Label::outlineWhenEditingColourId, editOutline);
        // A single click opens the box for typing. The last argument means that losing the focus
        // keeps the typed text instead of dropping it, so clicking elsewhere commits the number
        // and runs onTextChange just as Return does.
        b.box.setEditable(true, false, false);
        b.box.setMouseCursor(juce::MouseCursor::IBeamCursor);
    }

    bpmBox.setTooltip("The recording's tempo. Click and type it (15 to 240 BPM), then press Return. It sets the "
                      "beat lines, where the snippet's edges snap, and MOVEMENT's SYNC.");
    bpmBox.onEditorShow = [this] { bpmBoxShown(); };
    bpmBox.onTextChange = [this] { bpmTyped(); };
    addChildComponent(bpmBox);

    voicesBox.setTooltip("How many keys this sound can play at once, 1 to 32 (1 plays one key at a time, like a "
                         "monophonic synth). Click and type it, then press Return. Past it, a new key takes over "
                         "the oldest note. Kept with the preset; a new recording starts with MAX VOICES from the "
                         "cog panel.");
    voicesBox.onEditorShow = [this] { voicesBoxShown(); };
    voicesBox.onTextChange = [this] { voicesTyped(); };
    setVoicesText();
    addAndMakeVisible(voicesBox);

    for (int i = 0; i < (int) filterTypeKeys.size(); ++i)
    {
        auto& key = filterTypeKeys[(size_t) i];
        setCaption(key, kFilterTypeKeys[i].caption);
        key.setTooltip(kFilterTypeKeys[i].tooltip);
        sw::WickLook::setPill(key, Pill::Slate);
        key.onClick = [this, i] { filterTypeClicked(i); };
        addAndMakeVisible(key);
    }
    for (int i = 0; i < (int) slopeKeys.size(); ++i)
    {
        auto& key = slopeKeys[(size_t) i];
        setCaption(key, kSlopeKeys[i].caption);
        key.setTooltip(kSlopeKeys[i].tooltip);
        sw::WickLook::setPill(key, Pill::Slate);
        key.onClick = [this, i] { slopeClicked(i); };
        addAndMakeVisible(key);
    }

    addAndMakeVisible(outputMeter);
}

void SorrelwickEditor::setupLfos()
{
    // Counts from 1 because the parameter ids and the titles do, while the arrays and the handlers
    // count from 0. For n = 2 the group is 1, the prefix "lfo2" and the title "LFO 2".
    for (int n = 1; n <= kNumLfos; ++n)
    {
        const int group = n - 1;
        const juce::String prefix = "lfo" + juce::String(n);
        const juce::String title = "LFO " + juce::String(n);
        auto& lfo = lfoControls[(size_t) group];

        lfo.waveKey = std::make_unique<sw::WickLfoWaveKey>(look);
        lfo.waveKey->onChoose = [this, group](int wave) { lfoWaveChosen(group, wave); };
        addChildComponent(*lfo.waveKey);

        // Has to list the knobs in the order of kLfoKnobRows: the loop pairs slot k with row k, so
        // a swap would attach the RATE knob to the smoothing parameter.
        std::unique_ptr<sw::WickKnob>* slots[] = {&lfo.rateKnob, &lfo.smoothKnob, &lfo.fadeKnob};
        for (int k = 0; k < 3; ++k)
        {
            const auto& row = kLfoKnobRows[k];
            auto& knob = *slots[k];
            knob = std::make_unique<sw::WickKnob>(look, processor.parameters, prefix + row.suffix, row.caption,
                                                  title + row.tooltip, Place::Deck, false, false);
            addChildComponent(*knob);
        }

        // FADE alone among these knobs gets its own text functions, because its value is read in
        // seconds or as part of a bar depending on the SYNC of the same LFO. The captured group
        // tells the functions which LFO to look at.
        lfo.fadeKnob->readoutText = [this, group] { return lfoFadeReadout(group); };
        lfo.fadeKnob->editText = [this, group] { return lfoFadeEditText(group); };
        lfo.fadeKnob->parseTyped = [this, group](double typed) { return parseLfoFade(group, typed); };

        sw::WickLook::setPill(lfo.divisionKey, Pill::Light);
        lfo.divisionKey.setTooltip(title + ": one cycle lasts this long at the DAW's tempo");
        lfo.divisionKey.onClick = [this, group] { lfoDivisionClicked(group); };
        // Goes in hidden like the rest of the group. It takes over from the RATE knob when SYNC is
        // on, and refreshLfos decides which of the two is seen.
        addChildComponent(lfo.divisionKey);

        sw::WickLook::setPill(lfo.retrigKey, Pill::Light);
        lfo.retrigKey.setTooltip(title + " RETRIG: each key starts its own LFO from the start of its cycle. Off: "
                                         "every key follows one LFO.");
        lfo.retrigKey.onClick = [this, group] { lfoRetrigClicked(group); };
        addChildComponent(lfo.retrigKey);

        sw::WickLook::setPill(lfo.syncKey, Pill::Light);
        lfo.syncKey.setTooltip(title + " SYNC: its speed is a length in bars and notes at the DAW's tempo, chosen "
                                       "where RATE was");
        lfo.syncKey.onClick = [this, group] { lfoSyncClicked(group); };
        addChildComponent(lfo.syncKey);

        auto& tab = lfoTabKeys[(size_t) group];
        setCaption(tab, juce::String(n));
        sw::WickLook::setPill(tab, Pill::Light);
        tab.setTooltip("Show " + title + "'s controls");
        tab.onClick = [this, group] { showLfo(group); };
        // The tabs stay visible for all LFOs, unlike the controls above, since they are the way to
        // reach a hidden group.
        addAndMakeVisible(tab);
    }
}

void SorrelwickEditor::setupModulation()
{
    // The targets' knobs: the deck's own, and the RATE and FADE knobs of the LFO groups.
    for (int target = 0; target < sw::mod::kNumTargets; ++target)
    {
        const juce::String id = sw::mod::paramId[(size_t) target];
        // The deck's knobs are tried first. The search through the LFO groups runs only while
        // nothing has been found, and its loop condition ends it at the first match.
        sw::WickKnob* knob = knobFor(id);
        for (int group = 0; group < kNumLfos && knob == nullptr; ++group)
        {
            const juce::String prefix = "lfo" + juce::String(group + 1);
            auto& lfo = lfoControls[(size_t) group];
            if (id == prefix + "Rate")
                knob = lfo.rateKnob.get();
            else if (id == prefix + "Fade")
                knob = lfo.fadeKnob.get();
        }
        // Stays null for a target whose parameter has no knob in either place, so code that reads
        // modKnobs has to check for that.
        modKnobs[(size_t) target] = knob;
    }

    // Ties a knob's three modulation gestures to one target number. The number is captured by
    // value, so several knobs can be wired to the same target.
    auto wire = [this](sw::WickKnob& knob, int target)
    {
        knob.onModulate = [this, target] { openModOverlay(target); };
        knob.onBadgeClick = [this, target] { badgeClicked(target); };
        knob.onHover = [this, target](bool on) { showModSummary(target, on); };
    };
    for (int target = 0; target < kNumKnobs; ++target)
        if (auto* knob = modKnobs[(size_t) target])
            wire(*knob, target);
    // The two sync lengths are wired to target 0 by hand, so their gestures open the same
    // modulation whichever of them is showing. modKnobs has room for only one knob per target and
    // cannot hold them as well.
    wire(*knobs[kSyncLengthRow], 0);
    wire(*knobs[kSyncEvenRow], 0);
}

// Compares the id with every row and returns the knob at the same index. An id that is not in
// kKnobRows gives null, which is how setupModulation notices that it has to look among the LFOs.
// The editor keeps ownership of the knob returned.
sw::WickKnob* SorrelwickEditor::knobFor(juce::StringRef parameterId) const
{
    for (int row = 0; row < kNumKnobs; ++row)
        if (parameterId == juce::StringRef(kKnobRows[row].id))
            return knobs[(size_t) row].get();
    return nullptr;
}

//==============================================================================
// Shown LFO, tooltips and the VOICES box.

void SorrelwickEditor::showLfo(int n)
{
    // Stored before anything else, because refreshLfos at the end reads the number back from the
    // processor to decide which group may show its RATE knob or its division key.
    processor.setStoredLfo(n);
    for (int i = 0; i < kNumLfos; ++i)
    {
        const bool shown = i == n;
        auto& lfo = lfoControls[(size_t) i];
        lfoTabKeys[(size_t) i].setToggleState(shown, juce::dontSendNotification);
        // The RATE knob and the division key are left out of this list: which of them shows also
        // depends on SYNC, so refreshLfos sets them.
        lfo.waveKey->setVisible(shown);
        lfo.smoothKnob->setVisible(shown);
        lfo.fadeKnob->setVisible(shown);
        lfo.retrigKey.setVisible(shown);
        lfo.syncKey.setVisible(shown);
    }
    // Closed on every switch, since the overlay may belong to a knob of the group that has just
    // been hidden. The constructor comes through here before any overlay exists.
    closeModOverlay();
    refreshLfos();
}

void SorrelwickEditor::refreshLfos()
{
    // One snapshot serves all groups, so a change arriving during the loop cannot make them
    // disagree.
    const auto settings = processor.readSettings();
    const int shown = processor.storedLfo();
    constexpr int lastDivision = (int) sw::kBeatDivisions.size() - 1;
    for (int i = 0; i < kNumLfos; ++i)
    {
        const auto& values = settings.lfos[(size_t) i];
        auto& lfo = lfoControls[(size_t) i];
        lfo.waveKey->setWave(values.wave);
        lfo.retrigKey.setToggleState(values.retrig, juce::dontSendNotification);
        lfo.syncKey.setToggleState(values.sync, juce::dontSendNotification);
        // RATE and the division key take turns. With LFO 2 shown and its SYNC on, its division key
        // appears and its RATE knob hides; for the other LFOs both stay hidden.
        lfo.rateKnob->setVisible(i == shown && !values.sync);
        lfo.divisionKey.setVisible(i == shown && values.sync);
        // The index is clamped to the table before use, so a division of -1 shows the first label
        // and one past the end shows the last.
        setCaption(lfo.divisionKey, sw::kBeatDivisions[(size_t) juce::jlimit(0, lastDivision, (int) values.div)].label);
        // The FADE text changes with SYNC, which is not the knob's own parameter, so the knob gets
        // no notice of its own and has to be repainted here.
        if (i == shown)
            lfo.fadeKnob->repaint();
    }
}

void SorrelwickEditor::applyTooltips()
{
    // The controls keep their tooltip texts either way; JUCE shows them only while a TooltipWindow
    // exists. Being called on each tick, this picks up a change of the shared setting within a
    // tick, and it creates or removes the window only when the setting and the window disagree.
    const bool on = sw::WickGlobalSettings::instance().tooltips.load();
    if (on && tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow>(this, kTooltipDelayMs);
    else if (!on && tooltipWindow != nullptr)
        tooltipWindow.reset();
}

void SorrelwickEditor::setVoicesText()
{
    // Read through the settings snapshot: a restored project can leave a non-finite value in the tree,
    // which the snapshot replaces by the default before it is rounded.
    const bool hasVoices = processor.parameters.getParameter("voices") != nullptr;
    const int voices =
        hasVoices ? juce::jlimit(1, sw::LoopEngine::kMaxVoices, (int) processor.readSettings().voices) : kDefaultVoices;
    const juce::String text(voices);
    // Sent without a notification, as otherwise onTextChange would run voicesTyped as if the
    // musician had entered the number. The comparison spares a repaint on each tick.
    if (voicesBox.getText() != text)
        voicesBox.setText(text, juce::dontSendNotification);
}

void SorrelwickEditor::timerCallback()
{
    tick();
}

void SorrelwickEditor::tick()
{
    tickFilterView();
    // Label::setText closes an open editor and discards what is in it, so the box is left alone
    // while someone is typing.
    if (!voicesBox.isBeingEdited())
        setVoicesText();
    applyTooltips();
    refreshFromProcessor(false);
}
