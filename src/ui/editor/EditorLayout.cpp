#include "ui/editor/PluginEditor.h"

// The editor never changes size (the window scales it), so every child has a fixed place, worked out
// from the layout rectangles below in editor points.

namespace
{
const juce::Rectangle<int> kViews{20, 66, 1240, 368};
const juce::Rectangle<int> kLeft{34, 506, 360, 340};
const juce::Rectangle<int> kMid{420, 506, 440, 340};
const juce::Rectangle<int> kRight{890, 506, 360, 340};
const juce::Rectangle<int> kGlass{420, 696, 440, 122};
const juce::Rectangle<int> kGlassRecess{420, 692, 440, 122};
const juce::Rectangle<int> kPresetRow{420, 457, 440, 24};

constexpr int kDeckRowX = 34;      // first slot of the amplitude and filter rows
constexpr int kDeckSlotPitch = 80; // between slots of those rows
constexpr int kAmplitudeRowY = 975;
constexpr int kFilterRowY = 875;
constexpr int kStripKnobWidth = 72, kStripKnobHeight = 82;

juce::Rectangle<int> stripSlot(int slot, int y)
{
    return {kDeckRowX + kDeckSlotPitch * slot, y, kStripKnobWidth, kStripKnobHeight};
}
} // namespace

void SorrelwickEditor::resized()
{
    // Preset row: "<" at its left, SAVE at its right, ">" before SAVE; the name takes the rest.
    const int presetY = kPresetRow.getY(), presetH = kPresetRow.getHeight();
    initKey.setBounds(kPresetRow.getX() - 96, presetY, 84, presetH);
    presetPrevKey.setBounds(kPresetRow.getX(), presetY, 34, presetH);
    saveKey.setBounds(kPresetRow.getRight() - 84, presetY, 84, presetH);
    presetNextKey.setBounds(saveKey.getX() - 12 - 34, presetY, 34, presetH);
    const int nameX = presetPrevKey.getRight() + 6;
    presetNameKey.setBounds(nameX, presetY, presetNextKey.getX() - 6 - nameX, presetH);

    for (auto* view : std::initializer_list<juce::Component*>{&sourceWave, &snippetWave, &sourceLandscape,
                                                              &snippetLandscape, &madeLanes, &madeRing})
        view->setBounds(kViews);

    const int stageKeyY = kViews.getY() + 7;
    stageKeys[0].setBounds(934, stageKeyY, 76, 22);
    stageKeys[1].setBounds(1012, stageKeyY, 80, 22);
    stageKeys[2].setBounds(1094, stageKeyY, 64, 22);
    viewKeys[0].setBounds(1172, stageKeyY, 42, 22);
    viewKeys[1].setBounds(1216, stageKeyY, 38, 22);
    gearKey.setBounds(1224, 11, 34, 34);

    stagePlate.setBounds(0, 66, kWidth, 36);
    stageGlass.setBounds(0, 57, kWidth, 399);
    deckCurveLayer.setBounds(0, 430, kWidth, 76);

    // Source column: three stem keys a row, SEPARATE in the second row's third place.
    const int sourceW = (kLeft.getWidth() - 18) / 3, sourcePitch = sourceW + 9, sourceH = 34;
    const int sourceRowY[] = {532, 575};
    for (int i = 0; i < kNumSources; ++i)
        sourceKeys[(size_t) i].key.setBounds(kLeft.getX() + sourcePitch * (i % 3), sourceRowY[i / 3], sourceW, sourceH);
    separateKey.setBounds(kLeft.getX() + sourcePitch * 2, sourceRowY[1], sourceW, sourceH);

    playAllKey.setBounds(34, 618, 65, 28);
    playSnippetKey.setBounds(108, 618, 65, 28);
    reverseKey.setBounds(182, 618, 64, 28);
    normaliseKey.setBounds(255, 618, 65, 28);
    shapeKey.setBounds(329, 618, 65, 28);

    // The source lines under the audition keys; the refresh moves them down under a longer description.
    const int sourceLineY = playAllKey.getBottom() + 10;
    bpmBox.setBounds(kLeft.getX(), sourceLineY, 46, 18);
    tempoCaption.setBounds(kLeft.getX() + 52, sourceLineY, 308, 18);
    separationBar.setBounds(kLeft.getX(), playAllKey.getBottom() + 12, kLeft.getWidth(), 18);

    const int methodW = (kMid.getWidth() - 8) / 2;
    for (int i = 0; i < (int) methodKeys.size(); ++i)
        methodKeys[(size_t) i].setBounds(kMid.getX() + (methodW + 8) * (i % 2), i < 2 ? 532 : 574, methodW, 34);

    // Glass knobs, vertically centred in the glass panel, from its right edge leftwards.
    const int glassKnobY = kGlass.getY() + (kGlass.getHeight() - 82) / 2;
    const int steadyX = kGlass.getRight() - 80;
    knobFor("steady")->setBounds(steadyX, glassKnobY, 66, 82);
    knobFor("onset")->setBounds(steadyX - 70, glassKnobY, 66, 82);
    knobFor("phase")->setBounds(steadyX - 140, glassKnobY, 66, 82);

    makeKey.setBounds(kMid.getX() - 3, kGlassRecess.getY() - 72, kMid.getWidth() + 6, 56);

    // Movement and pitch column.
    const juce::Rectangle<int> speedBounds(kRight.getX(), 532, 176, 216);
    knobFor("speed")->setBounds(speedBounds);
    knobFor("syncLength")->setBounds(speedBounds);
    knobFor("syncEvenLength")->setBounds(speedBounds);
    knobFor("coarse")->setBounds(kRight.getRight() - 160, 532, 78, 92);
    knobFor("fine")->setBounds(kRight.getRight() - 78, 532, 78, 92);

    rootKey.setBounds(1100, 652, 140, 34);
    snapKey.setBounds(1100, rootKey.getBottom() + 8, 140, 28);
    const int rootRowY = snapKey.getBottom() + 6;
    rootDownKey.setBounds(1100, rootRowY, 36, 28);
    autoKey.setBounds(1140, rootRowY, 60, 28);
    rootUpKey.setBounds(1204, rootRowY, 36, 28);

    const int speedCentreX = speedBounds.getCentreX();
    syncKey.setBounds(speedCentreX - 76, 748, 72, 28);
    evenKey.setBounds(speedCentreX + 4, 748, 72, 28);
    knobFor("fluctuations")->setBounds(speedBounds.getX() + 2, syncKey.getBottom() + 2, speedBounds.getWidth() - 4, 44);

    // LFO panel: tabs right-aligned in the left column, then one group (all three share the bounds).
    for (int i = 0; i < kNumLfos; ++i)
        lfoTabKeys[(size_t) i].setBounds(kLeft.getRight() - 22 - 26 * (kNumLfos - 1 - i), 753, 22, 18);
    for (auto& lfo : lfoControls)
    {
        lfo.waveKey->setBounds(34, 784, 50, 26);
        lfo.rateKnob->setBounds(90, 771, 62, 70);
        lfo.divisionKey.setBounds(92, 785, 58, 24);
        lfo.smoothKnob->setBounds(152, 771, 62, 70);
        lfo.fadeKnob->setBounds(214, 771, 62, 70);
        lfo.retrigKey.setBounds(284, 785, 56, 24);
        lfo.syncKey.setBounds(346, 785, kLeft.getWidth() - 312, 24);
    }

    // Bottom strip: the amplitude row (slot 8 stays free) and the filter row (slot 4 holds VOICES).
    const char* const amplitudeRow[] = {"attack", "decay",  "sustain", "release", "velocity", "pan",
                                        "spread", "volume", nullptr,   "analog",  "unison"};
    for (int slot = 0; slot < (int) std::size(amplitudeRow); ++slot)
        if (amplitudeRow[slot] != nullptr)
            knobFor(amplitudeRow[slot])->setBounds(stripSlot(slot, kAmplitudeRowY));

    const char* const filterRow[] = {"fAttack", "fDecay",    "fSustain",  "fRelease",      nullptr,
                                     "cutoff",  "resonance", "envAmount", "filterVelocity"};
    for (int slot = 0; slot < (int) std::size(filterRow); ++slot)
        if (filterRow[slot] != nullptr)
            knobFor(filterRow[slot])->setBounds(stripSlot(slot, kFilterRowY));
    keyTrackSwitch->setBounds(stripSlot(9, kFilterRowY));

    voicesBox.setBounds(kLeft.getX() + 333, 898, 46, 18);

    outputMeter.setBounds(996, 961, 250, 58);
    const int eqY = outputMeter.getBottom() + 2;
    knobFor("eqBass")->setBounds(outputMeter.getRight() - 180, eqY, 60, 56);
    knobFor("eqMid")->setBounds(outputMeter.getRight() - 120, eqY, 60, 56);
    knobFor("eqTreble")->setBounds(outputMeter.getRight() - 60, eqY, 60, 56);

    // Filter keys, from the meter's right edge leftwards: 24 dB, 12 dB, then the four types.
    const int filterKeyY = 893, filterKeyH = 28;
    slopeKeys[1].setBounds(outputMeter.getRight() - 52, filterKeyY, 52, filterKeyH);
    slopeKeys[0].setBounds(slopeKeys[1].getX() - 4 - 52, filterKeyY, 52, filterKeyH);
    filterOnKey.setBounds(834, filterKeyY, 72, filterKeyH);
    const int typeLeft = kLeft.getX() + 888, typeRight = slopeKeys[0].getX() - 16;
    const int span = typeRight - typeLeft;
    const int typeW = (span < 12 ? span - 9 : span - 12) / 4;
    for (int i = 0; i < (int) filterTypeKeys.size(); ++i)
        filterTypeKeys[(size_t) i].setBounds(typeLeft + (typeW + 4) * i, filterKeyY, typeW, filterKeyH);

    for (auto* overlay : std::initializer_list<juce::Component*>{colourPanel.get(), presetBrowser.get()})
        if (overlay != nullptr)
            overlay->setBounds(getLocalBounds());

    deckImage = {};
}
