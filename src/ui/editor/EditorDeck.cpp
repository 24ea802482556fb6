// The deck's handlers: method, MAKE, SNAP, AUTO, root, filter, SYNC and EVEN keys, the BPM and VOICES
// boxes, the movement knobs' readouts and typed lengths, SAVE and INIT.

#include "ui/editor/PluginEditor.h"

#include "core/PluginProcessor.h"
#include "engine/SyncTables.h"
#include "ui/editor/MovementSync.h"

#include <algorithm>
#include <cmath>

namespace
{
// Highest row of the length table; stored sync lengths are clamped to it before they index
// kLengths, which must not be empty.
constexpr int kLastRow = (int) sw::movesync::kLengths.size() - 1;
// The millionth above log2(16) = 4 lets a factor of exactly 16 through when rounding lands a
// little over 4.
constexpr double kMaxSpeedOctaves = 4.000001; // typed speeds beyond 16 times either way are refused
constexpr double kBarTolerance = 0.005;       // beats short of a bar that still read as bars
constexpr double kWholeTolerance = 0.005;
constexpr double kMinTypedBpm = 15.0, kMaxTypedBpm = 240.0;
constexpr int kMaxBpmChars = 6, kMaxVoicesChars = 2;
constexpr int kMinVoices = 1, kMaxVoices = 32, kDefaultVoices = 16;
constexpr double kMidiA4 = 69.0, kHzA4 = 440.0;

const char* const kNothingToSave = "Press MAKE first: there is no sound to save yet.";

// The recording tempo in the BPM box: whole when within kWholeTolerance of a whole number.
juce::String tempoText(double bpm)
{
    // Written as a negated test so that NaN, like zero and negative tempos, gives an empty text.
    if (!(bpm > 0.0))
        return {};
    // 119.997 lies 0.003 from 120 and prints as "120"; 119.99 lies 0.01 away and prints as
    // "119.99".
    const double whole = std::round(bpm);
    return std::abs(bpm - whole) < kWholeTolerance ? juce::String((int) whole) : juce::String(bpm, 2);
}

// The lock is held just long enough to copy the shared pointer. The copy keeps the sound alive for
// the caller even if the processor drops it meanwhile, and it is null when there is no sound.
std::shared_ptr<const sw::LoopSet> soundOf(SorrelwickProcessor& processor)
{
    const juce::ScopedLock hold(processor.mutex);
    return processor.currentSound;
}

// An out-of-range method falls to the nearest one there is. The result refers into `sound`, so
// callers hold their shared pointer for as long as they use it.
const sw::MethodLoops& methodOf(const sw::LoopSet& sound, int method)
{
    return sound.methods[(size_t) std::clamp(method, 0, (int) sound.methods.size() - 1)];
}

// One frame has nothing to cycle through, so movement takes at least two frames of a banded
// method.
bool moves(const sw::MethodLoops& m)
{
    return m.banded && m.numFrames >= 2;
}
} // namespace

// Takes the value in the parameter's own units and converts it to the 0..1 form JUCE expects. An
// unknown id is ignored. The gesture around the write marks it to the host as one complete edit.
void SorrelwickEditor::writeParameter(juce::StringRef id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter(id);
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
    parameter->endChangeGesture();
}

//==============================================================================
// Movement: the sound's own cycle in seconds and musical lengths.

SorrelwickEditor::MovementReadout SorrelwickEditor::movementReadout() const
{
    // Without a sound, or with one that does not move, the readout goes back as constructed;
    // callers test `moving` before they use the other fields.
    MovementReadout r;
    const auto sound = soundOf(processor);
    if (sound == nullptr)
        return r;
    const auto s = processor.readSettings();
    const auto& m = methodOf(*sound, s.method);
    if (!moves(m))
        return r;

    r.moving = true;
    r.synced = s.sync;
    r.ownSeconds = m.numFrames * m.frameSeconds;
    // The floor of 1 BPM keeps the divisions below finite when the host reports no tempo.
    const double bpm = std::max(s.hostBpm, 1.0);
    const double bar = s.barQuarters;
    if (r.synced)
    {
        const int row = std::clamp((int) s.syncLength, 0, kLastRow);
        r.lengthText = sw::movesync::kLengths[(size_t) row].label;
        // Beats to seconds: 4 beats at 120 BPM last 4 * 60 / 120 = 2 s.
        r.seconds = sw::movesync::rowBeats(row, bar) * 60.0 / bpm;
    }
    else
    {
        // Speed is a factor here: a cycle of 3 s at speed 2 takes 1.5 s, which at 120 BPM is 3
        // beats.
        r.seconds = r.ownSeconds / s.speed;
        const double beats = bpm * r.seconds / 60.0;
        // With a bar of 4 quarters, 3.996 beats are within the tolerance and read "1.00 BARS",
        // while 3.99 beats read "3.99 BEATS".
        r.lengthText =
            beats >= bar - kBarTolerance ? juce::String(beats / bar, 2) + " BARS" : juce::String(beats, 2) + " BEATS";
    }
    r.secondsText = juce::String(r.seconds, 2) + " s";
    return r;
}

// The row of the length table nearest the sound's cycle at its natural speed; the speed control
// plays no part. Without a moving sound it falls back to kOneBar.
int SorrelwickEditor::ownSyncLength() const
{
    constexpr int kOneBar = 4;
    const auto sound = soundOf(processor);
    if (sound == nullptr)
        return kOneBar;
    const auto s = processor.readSettings();
    const auto& m = methodOf(*sound, s.method);
    if (!moves(m))
        return kOneBar;
    // The sound's own tempo wins over the host's when it is known (above 0). A cycle of 2 s at 120
    // BPM is then 4 beats, whatever the host runs at.
    const double soundTempo = processor.soundBpm.load();
    const double tempo = soundTempo > 0.0 ? soundTempo : s.hostBpm;
    return sw::movesync::nearest(std::max(tempo, 1.0) * m.numFrames * m.frameSeconds / 60.0, s.barQuarters);
}

juce::String SorrelwickEditor::movementReadout(bool syncKnob, bool second) const
{
    const auto r = movementReadout();
    if (!r.moving)
        return {};
    // The speed knob leads with seconds, the sync knobs with the musical length.
    return syncKnob != second ? r.lengthText : r.secondsText;
}

// The text an edit starts from is a bare number that parseMovement() can read back: seconds while
// the sound moves, otherwise the speed factor, or nothing for a sync knob.
juce::String SorrelwickEditor::movementEditText(bool syncKnob) const
{
    const auto r = movementReadout();
    if (r.moving)
        return juce::String(r.seconds, 2);
    return syncKnob ? juce::String() : juce::String(processor.readSettings().speed, 2);
}

// Turns a typed number into the plain value of the given parameter, or nullopt to refuse it. Speed
// comes back in octaves, syncLength as a row, and other ids as the even length nearest that row.
std::optional<float> SorrelwickEditor::parseMovement(juce::StringRef parameterId, double typed)
{
    // An infinite length would otherwise pick the longest row, and NaN passes every range test.
    if (!std::isfinite(typed) || !(typed > 0.0))
        return std::nullopt;
    const auto s = processor.readSettings();
    const juce::String id(parameterId);
    if (id == "speed")
    {
        const auto r = movementReadout();
        // A moving sound is typed in seconds, a still one as a factor, matching
        // movementEditText(). For a cycle of 4 s, typing 2 gives factor 2 and so 1 octave; typing
        // 0.1 gives factor 40, about 5.3 octaves, and is refused.
        const double factor = r.moving ? r.ownSeconds / typed : typed;
        const double octaves = std::log2(factor);
        if (!std::isfinite(octaves) || std::abs(octaves) > kMaxSpeedOctaves)
            return std::nullopt;
        return (float) octaves;
    }
    // Typed seconds become beats at the host's tempo and snap to the nearest row: 2 s at 120 BPM
    // ask for 4 beats.
    const int row = sw::movesync::nearest(typed * s.hostBpm / 60.0, s.barQuarters);
    if (id == "syncLength")
        return (float) row;
    return (float) sw::movesync::nearestEven(sw::movesync::rowBeats(row, s.barQuarters), s.barQuarters);
}

void SorrelwickEditor::syncAltClicked(bool even)
{
    const int row = ownSyncLength();
    if (!even)
    {
        writeParameter("syncLength", (float) row);
        return;
    }
    const double bar = processor.readSettings().barQuarters;
    writeParameter("syncEvenLength", (float) sw::movesync::nearestEven(sw::movesync::rowBeats(row, bar), bar));
}

void SorrelwickEditor::movementSyncClicked()
{
    const auto s = processor.readSettings();
    if (s.sync)
    {
        writeParameter("sync", 0.0f);
        return;
    }
    // SYNC starts from the length nearest the sound's own cycle.
    const int row = ownSyncLength();
    // The length is written before sync goes on, so sync does not start with the length left from
    // earlier use.
    if (s.syncEven)
        writeParameter("syncEvenLength",
                       (float) sw::movesync::nearestEven(sw::movesync::rowBeats(row, s.barQuarters), s.barQuarters));
    else
        writeParameter("syncLength", (float) row);
    writeParameter("sync", 1.0f);
}

void SorrelwickEditor::evenClicked()
{
    const auto s = processor.readSettings();
    if (s.syncEven)
    {
        // The snapshot's syncLength is already the row the even value stands for.
        writeParameter("syncLength", (float) s.syncLength);
        writeParameter("syncEven", 0.0f);
        return;
    }
    // The even length is derived from the current row before the switch, so EVEN starts near the
    // length that was playing.
    const int row = std::clamp((int) s.syncLength, 0, kLastRow);
    writeParameter("syncEvenLength",
                   (float) sw::movesync::nearestEven(sw::movesync::rowBeats(row, s.barQuarters), s.barQuarters));
    writeParameter("syncEven", 1.0f);
}

//==============================================================================
// Keys.

void SorrelwickEditor::methodKeyClicked(int method)
{
    writeParameter("method", (float) method);
}

void SorrelwickEditor::makeClicked()
{
    // A click is ignored while a sound is being made or the hold-off still counts.
    if (processor.makeRunning.load() || makeHoldOff > 0)
        return;
    processor.startMake(); // a refusal is the processor's status sentence
}

void SorrelwickEditor::snapClicked()
{
    writeParameter("snap", processor.readSettings().snap ? 0.0f : 1.0f);
}

void SorrelwickEditor::autoClicked()
{
    writeParameter("rootAuto", processor.readSettings().rootAuto ? 0.0f : 1.0f);
}

// Steps from the root that is in effect, not from the stored manual note: AUTO uses the note from
// the name if there is one, else the measured pitch. The step then becomes the manual root and
// AUTO goes off.
void SorrelwickEditor::rootStepClicked(int step)
{
    const auto s = processor.readSettings();
    const bool named = s.nameRootNote >= 0;
    double base = s.rootAuto && named ? s.nameRootNote : s.rootNote;
    if (const auto sound = soundOf(processor); sound != nullptr && s.rootAuto && !named)
    {
        // The root AUTO was showing: the note nearest the measured pitch.
        const double hz = methodOf(*sound, s.method).rootHz;
        // 261.63 Hz gives 69 + 12 * log2(261.63 / 440) = 60, so a step of +1 writes 61. Without a
        // measured pitch the manual note is the start.
        base = hz > 0.0 ? std::clamp(std::round(kMidiA4 + 12.0 * std::log2(hz / kHzA4)), 0.0, 127.0) : s.rootNote;
    }
    writeParameter("rootAuto", 0.0f);
    writeParameter("rootNote", (float) std::clamp(base + step, 0.0, 127.0));
}

void SorrelwickEditor::filterOnClicked()
{
    writeParameter("filterOn", processor.readSettings().filterOn ? 0.0f : 1.0f);
}

void SorrelwickEditor::filterTypeClicked(int type)
{
    writeParameter("filterType", (float) type);
}

void SorrelwickEditor::slopeClicked(int slope)
{
    writeParameter("filterSlope", (float) slope);
}

void SorrelwickEditor::saveClicked()
{
    bool hasSound = false;
    {
        // The status text is written under the same lock as the test; the browser opens below,
        // after the lock is released.
        const juce::ScopedLock hold(processor.mutex);
        hasSound = processor.storedSound != nullptr;
        if (!hasSound)
        {
            processor.statusText = kNothingToSave;
            processor.statusIsError = true;
        }
    }
    if (hasSound)
        openPresetBrowser(true);
}

void SorrelwickEditor::initClicked()
{
    // The processor is emptied first and the display refreshed last, so the refresh reads the
    // state after the reset.
    closeModOverlay();
    processor.unloadRecording();
    processor.releaseSound();
    processor.resetControls();
    // A negative note means that no name gives a root; rootStepClicked() tests for it.
    processor.nameRootNote.store(-1);
    loadMessage.clear();
    loadMessageIsError = false;
    showLfo(juce::jlimit(0, kNumLfos - 1, processor.storedLfo()));
    processor.setStageView(0, false);
    refreshFromProcessor(true);
    showStageView();
}

//==============================================================================
// The BPM and VOICES boxes.

void SorrelwickEditor::bpmBoxShown()
{
    auto* editor = bpmBox.getCurrentTextEditor();
    if (editor == nullptr)
        return;
    editor->setInputRestrictions(kMaxBpmChars, "0123456789.");
    editor->setJustification(juce::Justification::centred);
    // Replaces the "--" of an unknown tempo by an empty text, without a change message. The
    // restrictions above filter characters only, so bpmTyped() still checks the number's form and
    // range.
    editor->setText(tempoText(processor.recordingTempo()), false);
    editor->selectAll();
}

// Accepts a number from 15 to 240 while a recording is loaded. Whatever happens, the box is then
// rewritten from the processor, so a refused entry gives way to the tempo in force.
void SorrelwickEditor::bpmTyped()
{
    const auto text = bpmBox.getText().trim();
    // At most one point: "12.0.5" is not 12.
    const bool number = text.containsOnly("0123456789.") && text.containsAnyOf("0123456789") &&
                        text.indexOfChar('.') == text.lastIndexOfChar('.');
    const auto set = processor.processedSources();
    if (number && set != nullptr)
    {
        const double bpm = text.getDoubleValue();
        if (bpm >= kMinTypedBpm && bpm <= kMaxTypedBpm)
        {
            processor.setRecordingTempo(bpm, sw::tempo::From::Typed);
            // The sound takes the typed tempo too, but only if it was made from the recording now
            // loaded; a sound from another file keeps its own.
            bool sameFile = false;
            {
                const juce::ScopedLock hold(processor.mutex);
                if (processor.storedSound != nullptr)
                {
                    const auto recording = processor.storedSound->getStringAttribute("recording");
                    // The path is tested first because juce::File expects an absolute one.
                    sameFile = juce::File::isAbsolutePath(recording) &&
                               juce::File(recording).getFullPathName().equalsIgnoreCase(set->path);
                }
            }
            if (sameFile)
                processor.setSoundBpm(bpm, sw::tempo::From::Typed);
        }
    }

    const double tempo = processor.recordingTempo();
    bpmBox.setText(set == nullptr || !(tempo > 0.0) ? juce::String("--") : tempoText(tempo),
                   juce::dontSendNotification);
    tempoCaption.setText(bpmText(), juce::dontSendNotification);
    refreshStage();
}

void SorrelwickEditor::voicesBoxShown()
{
    auto* editor = voicesBox.getCurrentTextEditor();
    if (editor == nullptr)
        return;
    editor->setInputRestrictions(kMaxVoicesChars, "0123456789");
    editor->setJustification(juce::Justification::centred);
    editor->setColour(juce::TextEditor::textColourId, juce::Colours::white);
    editor->setColour(juce::CaretComponent::caretColourId, juce::Colours::white);
    editor->setColour(juce::TextEditor::highlightColourId, look.mix(0.5f).withMultipliedAlpha(0.5f));
    auto* voices = processor.parameters.getParameter("voices");
    const int value =
        voices != nullptr ? juce::roundToInt(voices->convertFrom0to1(voices->getValue())) : kDefaultVoices;
    editor->setText(juce::String(value), false);
    editor->selectAll();
}

// Takes whole numbers from 1 to 32; "0", "33" or an empty box change nothing. The box then shows
// the parameter's value again, so a refused entry disappears.
void SorrelwickEditor::voicesTyped()
{
    const auto text = voicesBox.getText().trim();
    const int n = text.getIntValue();
    auto* voices = processor.parameters.getParameter("voices");
    // The one write without a gesture: a typed number is no drag the host could merge.
    if (voices != nullptr && text.isNotEmpty() && text.containsOnly("0123456789") && n >= kMinVoices && n <= kMaxVoices)
        voices->setValueNotifyingHost(voices->convertTo0to1((float) n));
    const int value =
        voices != nullptr ? juce::roundToInt(voices->convertFrom0to1(voices->getValue())) : kDefaultVoices;
    voicesBox.setText(juce::String(value), juce::dontSendNotification);
}
