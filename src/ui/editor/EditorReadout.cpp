#include "ui/editor/PluginEditor.h"

#include "ui/editor/ChangedOnly.h"

#include "core/PluginProcessor.h"
#include "making/Pitch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

// The resynthesis readout: method keys, MAKE key and its finish flash, the empty-stage text, the preset
// row, the deck's toggles and enabled states, the root display, the glass texts and the advice notes.

namespace
{
const juce::Rectangle<int> kGlass{420, 696, 440, 122};
constexpr int kFlashTicks = 36;
constexpr double kTrebleLossLimitDb = 10.0;
const char* const kMethodNames[] = {"Frozen tone", "Moving frozen tone", "Harmonics + remainder", "Moving harmonics"};
const char* const kAdviceTitle = "ABOUT THIS SNIPPET";
const char* const kAdviceTexts[] = {
    "As this note fades it loses much of its fundamental, so the loop, made from the fading part, sounds thinner "
    "than the start. For the note's true character, choose a shorter snippet nearer the start.",
    "This sound has a strong attack, and its high frequencies fade away quickly after it. Held notes play the loop, "
    "which is made from the part after ATTACK END, so they can sound much duller than the start of the snippet. For "
    "a brighter held sound, drag ATTACK END close to the start of the snippet.",
};

// The exact MIDI pitch of a frequency; empty for one that is not a positive finite number, or whose
// pitch would not fit an int.
std::optional<double> midiPitch(double hz)
{
    if (!(hz > 0.0) || !std::isfinite(hz))
        return {};
    const double x = 69.0 + 12.0 * std::log2(hz / 440.0);
    if (!std::isfinite(x) || std::abs(x) > 1.0e6)
        return {};
    return x;
}

int pitchClass(int n)
{
    const int c = n % 12;
    return c < 0 ? c + 12 : c;
}

const sw::MethodLoops* methodOf(const sw::LoopSet* sound, int m)
{
    return sound != nullptr && m >= 0 && m < (int) sound->methods.size() ? &sound->methods[(size_t) m] : nullptr;
}

juce::String seconds2(double s)
{
    return juce::String(std::isfinite(s) ? s : 0.0, 2);
}

using sw::changed::setButtonText;
using sw::changed::setEnabledIfChanged;
} // namespace

//==============================================================================

// Lays a text out in at most `maxLines` lines 18 points apart, whatever the font's own line height;
// `lines` receives how many there are.
juce::GlyphArrangement sourceWords(const juce::String& text, const juce::Font& font, float x, float y, float width,
                                   int maxLines, int& lines)
{
    lines = 0;
    juce::GlyphArrangement glyphs;
    if (text.isEmpty())
        return glyphs;
    glyphs.addFittedText(font, text, x, y, width, (float) maxLines * 36.0f, juce::Justification::topLeft, maxLines,
                         0.9f);

    std::vector<float> baselines;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const float b = glyphs.getGlyph(i).getBaselineY();
        if (std::none_of(baselines.begin(), baselines.end(), [b](float seen) { return std::abs(seen - b) < 1.0f; }))
            baselines.push_back(b);
    }
    std::sort(baselines.begin(), baselines.end());
    lines = (int) baselines.size();

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        auto& glyph = glyphs.getGlyph(i);
        const float b = glyph.getBaselineY();
        for (size_t j = 0; j < baselines.size(); ++j)
            if (std::abs(baselines[j] - b) < 1.0f)
            {
                glyph.moveBy(0.0f, baselines.front() + 18.0f * (float) j - b);
                break;
            }
    }
    return glyphs;
}

juce::String SorrelwickEditor::noteText(int n)
{
    n = std::clamp(n, 0, 127);
    return sw::pitch::noteName(n);
}

int SorrelwickEditor::rootInUse(const sw::LoopSet* sound, const sw::EngineSettings& s)
{
    const int m = (int) s.method;
    if (s.rootAuto && s.nameRootNote >= 0)
        return std::clamp((int) s.nameRootNote, 0, 127);
    if (s.rootAuto)
        if (const auto* loops = methodOf(sound, m))
            if (const auto x = midiPitch(loops->rootHz))
                return (int) std::clamp(std::round(*x), 0.0, 127.0);
    return std::clamp((int) s.rootNote, 0, 127);
}

juce::String SorrelwickEditor::detailSentence(const sw::LoopSet* sound, const sw::EngineSettings& s, bool busy)
{
    if (sound == nullptr && busy)
        return kBusyDetail;
    if (sound == nullptr)
        return "Choose a snippet of the original or a stem, then press MAKE to turn it into a playable sound.";
    const int m = (int) s.method;
    const auto* loops = methodOf(sound, m);
    const juce::String name = m >= 0 && m <= 3 ? kMethodNames[m] : "";
    if (loops == nullptr || !loops->available)
        return name + " is not available: " + (loops != nullptr ? loops->whyNot : juce::String());

    const int r = rootInUse(sound, s);
    const int hint = (int) s.nameRootNote;
    juce::String text = "Playing " + name + ". Snippet: " + seconds2(sound->snippetStart) + " s to " +
                        seconds2(sound->snippetEnd) + " s. Root " + noteText(r);

    const auto x = midiPitch(loops->rootHz);
    if (!x)
        return text + ".";
    const int w = (int) std::round(*x);
    const bool classAgrees = hint < 0 || pitchClass(w) == pitchClass(hint);
    if (s.rootAuto && !classAgrees)
        return text + ".";
    if (r != w)
        text << "; the sound is " << noteText(w);
    if (s.snap && classAgrees)
        return text + ", snapped to exact pitch.";
    const int c = std::clamp((int) std::lround(std::abs(*x - w) * 100.0), 0, 50);
    if (c == 0)
        return text + ", in tune.";
    return text + ", " + juce::String(c) + (c == 1 ? " cent" : " cents") + (*x < w ? " flat." : " sharp.");
}

juce::String SorrelwickEditor::snippetText() const
{
    if (shownSources == nullptr)
        return "No recording yet. Drag one onto the stage.";
    const double rate = shownSources->sampleRate;
    const double length = rate > 0.0 ? shownSources->length / rate : 0.0;
    juce::String text = juce::File(shownSources->path).getFileName() + ", " + seconds2(length) + " s";
    if (shownSources->cut)
        text << " (the first 60 s of a longer file)";
    text << ".";
    if (view.snippetStart < view.snippetEnd)
        text << " Snippet " << seconds2(view.snippetStart) << " s to " << seconds2(view.snippetEnd) << " s, "
             << seconds2(view.snippetEnd - view.snippetStart) << " s long.";
    return text;
}

void SorrelwickEditor::refreshResynthesis()
{
    // 1. Snapshot: the processor's fields were copied by this refresh (view), the parameters here.
    const auto s = processor.readSettings();
    const auto sound = view.sound;
    const int m = (int) s.method;

    // 2. Method keys.
    for (int i = 0; i < (int) methodKeys.size(); ++i)
    {
        auto& key = methodKeys[(size_t) i];
        key.setToggleState(m == i, juce::dontSendNotification);
        const bool enabled = sound == nullptr || sound->methods[(size_t) i].available;
        setEnabledIfChanged(key, enabled);
        key.setTooltip(enabled ? juce::String(kMethodNames[i]) : sound->methods[(size_t) i].whyNot);
    }

    // 3. A MAKE has just finished without an error: flash, and perhaps advise.
    const bool running = processor.makeRunning.load();
    if (wasMaking && !running && !view.statusIsError)
    {
        makeHoldOff = kFlashTicks;
        if (sound != nullptr && sound != advisedSound.lock())
        {
            using Note = SorrelwickProcessor::MakeNote;
            const bool show0 = sound->toneWarning == 1 && !processor.makeNoteShown(Note::Thinner);
            const bool show1 = sound->trebleLossDb >= kTrebleLossLimitDb && !processor.makeNoteShown(Note::Duller);
            if (show0)
                processor.markMakeNoteShown(Note::Thinner);
            if (show1)
                processor.markMakeNoteShown(Note::Duller);
            if (show0 || show1)
            {
                advisedSound = sound;
                showAdvice(sound, show0, show1);
            }
        }
    }

    // 4. MAKE key.
    wasMaking = running;
    bool blinking = false;
    if (makeHoldOff >= 1)
    {
        blinking = makeHoldOff != 1;
        --makeHoldOff;
    }
    setButtonText(makeKey, running ? "MAKING" : "MAKE");
    float progress =
        running ? std::clamp(processor.makeProgress.load(), 0.0f, 1.0f) : (makeHoldOff >= 1 ? 1.0f : -1.0f);
    if (!std::isfinite(progress))
        progress = 0.0f;
    if (std::abs(progress - makeKey.progress) >= 0.002f)
    {
        makeKey.progress = progress;
        makeKey.repaint();
    }
    const bool showCaption = makeHoldOff == 0 || (makeHoldOff / 6) % 2 == 1;
    if (showCaption != makeKey.showCaption)
    {
        makeKey.showCaption = showCaption;
        makeKey.repaint();
    }
    setEnabledIfChanged(makeKey,
                        running || blinking || (shownSources != nullptr && view.snippetStart < view.snippetEnd));

    // 5. Empty-stage text: offers to reload the stored sound's recording when none is loaded.
    const juce::String path = shownSources != nullptr ? juce::String() : view.soundRecordingPath;
    if (path != reloadPath)
    {
        reloadPath = path;
        const auto name = path.fromLastOccurrenceOf("/", false, false).fromLastOccurrenceOf("\\", false, false);
        showEmptyStageText(name.isNotEmpty() ? name : path);
    }

    // 6. Preset row.
    const bool busy = running || processor.soundLoading.load();
    // The MADE stage keeps no stale request for MAKE while the new sound is on its way.
    if (const juce::String madeText = busy ? kMadeBusyText : kMadeEmptyText; madeText != madeLanes.getEmptyText())
    {
        madeLanes.setEmptyText(madeText);
        madeRing.setEmptyText(madeText);
    }
    setButtonText(presetNameKey, view.presetName);
    setEnabledIfChanged(saveKey, !busy && view.hasStoredSound);
    for (auto* key : {&presetPrevKey, &presetNextKey, &presetNameKey})
        setEnabledIfChanged(*key, !busy);

    // 7. Toggles.
    snapKey.setToggleState(s.snap, juce::dontSendNotification);
    filterOnKey.setToggleState(s.filterOn, juce::dontSendNotification);
    for (int i = 0; i < (int) filterTypeKeys.size(); ++i)
        filterTypeKeys[(size_t) i].setToggleState(s.filterType == i, juce::dontSendNotification);
    slopeKeys[0].setToggleState(!s.filterSlope24, juce::dontSendNotification);
    slopeKeys[1].setToggleState(s.filterSlope24, juce::dontSendNotification);
    autoKey.setToggleState(s.rootAuto, juce::dontSendNotification);

    // 8. Movement.
    const bool moving = m == 1 || m == 3;
    auto* speed = knobFor("speed");
    auto* syncLength = knobFor("syncLength");
    auto* syncEven = knobFor("syncEvenLength");
    setEnabledIfChanged(*speed, true);
    setEnabledIfChanged(syncKey, moving);
    syncKey.setToggleState(s.sync, juce::dontSendNotification);
    refreshLfos();
    setEnabledIfChanged(*syncLength, moving);
    setEnabledIfChanged(*syncEven, moving);
    setEnabledIfChanged(evenKey, s.sync && moving);
    evenKey.setToggleState(s.syncEven, juce::dontSendNotification);
    const bool even = moving && s.sync && s.syncEven, plain = moving && s.sync && !s.syncEven;
    if (syncEven->isVisible() != even || syncLength->isVisible() != plain || speed->isVisible() != (!even && !plain))
    {
        speed->setVisible(!even && !plain);
        syncLength->setVisible(plain);
        syncEven->setVisible(even);
    }

    // 9. Further knobs.
    const auto* loops = methodOf(sound.get(), m);
    setEnabledIfChanged(*knobFor("phase"),
                        m <= 1 && (sound == nullptr || (loops != nullptr && !loops->phaseLayers.empty())));
    for (auto* id : {"cutoff", "resonance", "envAmount", "filterVelocity"})
        setEnabledIfChanged(*knobFor(id), s.filterOn);
    setEnabledIfChanged(*keyTrackSwitch, s.filterOn);
    for (auto& key : filterTypeKeys)
        setEnabledIfChanged(key, s.filterOn);
    for (auto& key : slopeKeys)
        setEnabledIfChanged(key, s.filterOn);
    setEnabledIfChanged(*knobFor("onset"), sound == nullptr || sound->onset.available);

    // 10. Movement readout.
    {
        const auto text = (speed->readoutText ? speed->readoutText() : juce::String()) + "|" +
                          (speed->subReadoutText ? speed->subReadoutText() : juce::String());
        if (text != movementText)
        {
            movementText = text;
            speed->repaint();
            syncLength->repaint();
            syncEven->repaint();
        }
    }

    // 11. Root display.
    const int r = rootInUse(sound.get(), s);
    setButtonText(rootKey, noteText(r));
    const bool pitched = sound != nullptr && (s.nameRootNote >= 0 || (loops != nullptr && midiPitch(loops->rootHz)));
    setEnabledIfChanged(snapKey, pitched);
    setEnabledIfChanged(autoKey, pitched || sound == nullptr);

    // 12. Glass texts.
    const auto glassArea = kGlass.getIntersection(getLocalBounds());
    if (view.statusText != glassHeadline || view.statusIsError != glassHeadlineWarning)
    {
        glassHeadline = view.statusText;
        glassHeadlineWarning = view.statusIsError;
        repaint(glassArea);
    }
    if (const auto detail = detailSentence(sound.get(), s, busy); detail != glassDetail)
    {
        glassDetail = detail;
        repaint(glassArea);
    }
}

void SorrelwickEditor::showAdvice(std::shared_ptr<const sw::LoopSet>, bool note0, bool note1)
{
    juce::StringArray parts;
    if (note0)
        parts.add(kAdviceTexts[0]);
    if (note1)
        parts.add(kAdviceTexts[1]);

    adviceNote.reset();
    adviceNote = std::make_unique<sw::AdviceNote>(kAdviceTitle, parts.joinIntoString("\n\n"), look,
                                                  juce::Rectangle<int>(0, 57, 1280, 378));
    // The note asks from its own handler: it is deleted on the next turn of the message loop.
    adviceNote->onClose = [self = juce::Component::SafePointer<SorrelwickEditor>(this)]
    {
        juce::MessageManager::callAsync(
            [self]
            {
                if (self != nullptr)
                {
                    self->adviceNote.reset();
                    self->repaint();
                }
            });
    };
    adviceNote->setBounds(getLocalBounds());
    addAndMakeVisible(*adviceNote);
    adviceNote->toFront(true);
    adviceNote->grabKeyboardFocus();
}
