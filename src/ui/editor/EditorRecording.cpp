// The stage side's handlers: reload, the snippet views and bar, the stage and view keys, the stem keys,
// SEPARATE, the auditions, REV and NORM.

#include "ui/editor/PluginEditor.h"

#include "core/PluginProcessor.h"
#include "persistence/HexDouble.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kCloseUpMargin = 0.06; // share of the selection shown on each side of the close-up
// Samples, so a very short or empty-looking selection still opens a close-up with some waveform
// around it.
constexpr double kMinCloseUpSamples = 48.0;
// Menu item ids start at 1 because JUCE reports 0 for a menu closed without a choice, and
// normaliseChosen drops results of 0 or less.
constexpr int kNormWhole = 1, kNormSnippet = 2, kNormAsItWas = 3;

const char* const kNoSoundNote = "There is no sound, so no recording to reload.";
// It has no full stop because reloadRecording finishes the sentence, with "." when no path is
// stored and with ": " and the path otherwise.
const char* const kNotFoundNote = "The recording this sound was made from can't be found";
const char* const kNoRecordingNote = "Drag a recording onto Sorrelwick first.";
const char* const kStillStoppingNote =
    "The last separation is still stopping. Please press SEPARATE again in a moment.";
} // namespace

//==============================================================================
// The recording dialog: a click on the empty stage or on the source line naming the file.

void SorrelwickEditor::SourceNameKey::mouseUp(const juce::MouseEvent& e)
{
    // As a key: only a release over the line counts, with Shift as it is at the release.
    if (onClick && e.mouseWasClicked() && getLocalBounds().contains(e.getPosition()))
        onClick(e.mods.isShiftDown());
}

// An empty reloadName means there is nothing to reload, so the click is described as opening the
// file dialog. The wording has to agree with the choice emptyStageClicked makes.
void SorrelwickEditor::showEmptyStageText(const juce::String& reloadName)
{
    juce::String text, tooltip;
    if (reloadName.isEmpty())
    {
        text = "Drag a recording here or click to choose one (up to 60 seconds)";
        tooltip = "Drag a recording onto the stage, or click to choose one in a file dialog. Up to 60 seconds are "
                  "read. Hold Shift to keep the controls as they are.";
    }
    else
    {
        text = "Drag a recording here (up to 60 seconds), or click to reload " + reloadName;
        tooltip = "Click to reload " + reloadName + ", the recording this sound was made from, or drag " +
                  "another recording onto the stage.";
    }
    // All four views get the same text, so switching between flat and 3D, or between stages,
    // leaves the offer unchanged.
    for (auto* wave : {&sourceWave, &snippetWave})
    {
        wave->setEmptyText(text);
        wave->setEmptyTooltip(tooltip);
        wave->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    }
    for (auto* landscape : {&sourceLandscape, &snippetLandscape})
    {
        landscape->setEmptyText(text);
        landscape->setEmptyTooltip(tooltip);
        landscape->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    }
}

void SorrelwickEditor::emptyStageClicked()
{
    // The reload is taken only while no recording is loaded and the sound names one. Shift matters
    // only on the other way, since a reload puts back the stored recording state.
    if (processor.processedSources() == nullptr && processor.soundRecordingPath().isNotEmpty())
        reloadRecording();
    else
        chooseRecording(juce::ModifierKeys::currentModifiers.isShiftDown()); // as at the click
}

juce::File SorrelwickEditor::recordingFolder() const
{
    // Candidates in order: the loaded recording's path, the path stored with the sound, then the
    // home folder. A folder that has since gone fails isDirectory and also ends at the home
    // folder.
    juce::String path;
    if (const auto set = processor.processedSources())
        path = set->path;
    if (path.isEmpty())
        path = processor.soundRecordingPath().trim();
    // A stored path comes from a project or a preset: only an absolute one names a folder.
    if (juce::File::isAbsolutePath(path))
        if (const auto folder = juce::File(path).getParentDirectory(); folder.isDirectory())
            return folder;
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

void SorrelwickEditor::chooseRecording(bool keepControls)
{
    const auto patterns = recordingPatterns().joinIntoString(";");
    // The dialog answers later, when the editor may already be closed; the SafePointer is then
    // null and the answer is dropped.
    juce::Component::SafePointer<SorrelwickEditor> self(this);
    auto chosen = [self, keepControls](const juce::File& file)
    {
        if (self != nullptr)
            self->recordingChosen(file, keepControls);
    };
    // When recordingDialog is set it stands in for the JUCE chooser, with the same folder,
    // patterns and callback, and no fileChooser is made.
    if (recordingDialog)
    {
        recordingDialog(recordingFolder(), patterns, std::move(chosen));
        return;
    }
    // The editor owns the chooser, so a dialog still open when the editor closes goes with it.
    fileChooser = std::make_unique<juce::FileChooser>("Choose a recording", recordingFolder(), patterns, true);
    // The callback is copied into the lambda because this function returns before the user has
    // chosen. A cancelled dialog gives an empty File, which recordingChosen ignores.
    fileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [chosen](const juce::FileChooser& chooser) { chosen(chooser.getResult()); });
}

void SorrelwickEditor::recordingChosen(const juce::File& file, bool keepControls)
{
    if (file.getFullPathName().isEmpty())
        return;
    // From here a chosen file takes the same way as a dropped one, as a list of one path.
    loadDropped({file.getFullPathName()}, keepControls);
}

//==============================================================================
// Reload from the stored sound.

void SorrelwickEditor::reloadRecording()
{
    // A reload fills an empty stage only. With a recording loaded it would overwrite that
    // recording's snippets and tempo with the stored ones.
    if (processor.processedSources() != nullptr || processor.soundRecordingPath().isEmpty())
        return;

    // Both are read before loadFile runs, so the tempo put back afterwards is the one held at the
    // click, whatever the load does to these fields.
    const double soundTempo = processor.soundBpm.load();
    const auto soundTempoFrom = processor.soundBpmFrom.load();

    juce::String note, path, sourceId;
    std::unique_ptr<juce::XmlElement> sound;
    double attackEnd = -1.0;
    bool reversed = false;
    sw::RecordingNorm norm;
    {
        // Everything needed from the stored sound is copied in one hold of the mutex, which is let
        // go before the slow file load.
        const juce::ScopedLock hold(processor.mutex);
        if (processor.storedSound == nullptr)
            note = kNoSoundNote;
        else
        {
            const auto& stored = *processor.storedSound;
            path = stored.getStringAttribute("recording");
            // A sound that names no source counts as made from the original recording, so no stem
            // notice appears for it.
            sourceId = stored.getStringAttribute("sourceId", sw::recording::kOriginalName);
            // A deep copy, because storedSound may be replaced once the mutex is free and the
            // snippets are read from it after the load.
            sound = std::make_unique<juce::XmlElement>(stored);
            // -1.0 stands for no attack end set by hand, the same value attackEndAuto passes on.
            attackEnd = sw::hexdouble::readAttribute(stored, "attackEndByHand", -1.0);
            reversed = stored.getBoolAttribute("recordingReversed", false);
            norm.whole = stored.getBoolAttribute("recordingNormalised", false);
            norm.from = stored.getDoubleAttribute("normaliseFrom", 0.0);
            norm.to = stored.getDoubleAttribute("normaliseTo", 0.0);
        }
    }

    // note carries the outcome from step to step: while it is empty the reload goes on, and the
    // first text put in it stops the rest and becomes the message.
    if (note.isEmpty())
    {
        // The path comes from a project or a preset: only an absolute path to a regular file is opened.
        // A relative path would resolve against whatever the host's working folder is, and a FIFO or a
        // device would block the message thread or read without end.
        if (path.trim().isEmpty())
            note = juce::String(kNotFoundNote) + ".";
        else if (!juce::File::isAbsolutePath(path) || !sw::platform::isRegularFile(juce::File(path)))
            note = juce::String(kNotFoundNote) + ": " + path;
        else
            note = processor.loadFile(juce::File(path));
    }

    if (note.isEmpty())
    {
        // The stored state is laid over the fresh load: reversal and normalisation, source,
        // snippets, then the attack end. None of this runs after a failed load, so the processor's
        // present state is not mixed with the sound's.
        processor.applyRecordingChanges(reversed, norm);
        // A fresh load has no stems yet, so the original is chosen even if the sound came from a
        // stem; the notice below tells the user how to get the stems back.
        processor.setChosenSource(sw::recording::kOriginalName);
        processor.setSnippetsFromSound(*sound);
        processor.setAttackEnd(attackEnd);
        // A tempo of 0 means the sound knows none, and whatever tempo the load arrived at stays.
        if (soundTempo > 0.0)
            processor.setRecordingTempo(soundTempo, soundTempoFrom);
        if (sourceId != sw::recording::kOriginalName)
            processor.setPendingNotice("This sound was made from the " + sourceId +
                                       " stem. Press SEPARATE to make the stems again.");
    }

    // The notice is taken even when the load failed, so it does not turn up later beside something
    // else. A load error wins over it, and both are shown in the error style.
    const auto pending = processor.takePendingNotice();
    loadMessage = note.isNotEmpty() ? note : pending;
    loadMessageIsError = loadMessage.isNotEmpty();

    showSource(processor.chosenSource());
    // After a successful load the processor's set differs from shownSources, so syncSnippets
    // inside this call runs the whole refresh before the close-up is framed.
    afterSnippets();
    // Forced, so the source set is handed to the views again and the model line is renewed even if
    // the step above already did it.
    refreshFromProcessor(true);
    repaint();
}

//==============================================================================
// The snippet views and the snippet bar.

void SorrelwickEditor::snippetChanged(double start, double end, sw::SnippetWaveView& view)
{
    processor.setSnippetRange(start, end);

    // A drag to the left gives an end before the start; the views are given the range in rising
    // order.
    const double low = std::min(start, end), high = std::max(start, end);
    // The reporting view is passed over here; syncSnippets then sends the selection to both wave
    // views.
    for (auto* wave : {&sourceWave, &snippetWave})
        if (wave != &view)
        {
            wave->setSelection(low, high);
            wave->repaint();
        }

    // The landscapes take the range through syncSnippets; it only marks them stale, and a hidden one
    // analyses nothing until it is shown.
    syncSnippets();
}

void SorrelwickEditor::afterSnippets()
{
    // This comes first because it brings the selection in snippetWave up to date, and the framing
    // below reads it from there. Handlers that call syncSnippets alone leave the close-up where it
    // is, so it does not jump during a drag.
    syncSnippets();

    const auto set = processor.processedSources();
    const auto* shown = set != nullptr ? set->find(processor.chosenSource()) : nullptr;
    // A hidden close-up is left alone, since showStageView frames it when it comes into view.
    if (snippetWave.isVisible() && snippetWave.hasAudio() && shown != nullptr)
    {
        const double n = set->length, rate = set->sampleRate;
        const double a = snippetWave.getSelectionStart(), b = snippetWave.getSelectionEnd();
        double viewStart = 0.0, viewLength = n;
        // At 48000 Hz a selection from 1.0 to 1.5 s is 24000 samples with a margin of 1440, so the
        // view starts at 46560 and is 26880 long. Without a selection the whole recording is
        // shown.
        if (b > a)
        {
            const double length = (b - a) * rate;
            const double margin = kCloseUpMargin * length;
            viewStart = a * rate - margin;
            viewLength = length + 2.0 * margin;
        }
        // The length is settled first because the start's upper bound depends on it. Near the end
        // of the recording the window slides left: with n 48000, a start of 42912 and a length of
        // 5376, the start becomes 42624.
        viewLength = viewLength < kMinCloseUpSamples ? kMinCloseUpSamples : std::min(viewLength, n);
        viewStart = viewStart < 0.0 ? 0.0 : std::min(viewStart, n - viewLength);
        snippetWave.setViewRange(viewStart, viewLength);
        snippetWave.repaint();
    }
}

void SorrelwickEditor::attackEndChanged(double seconds)
{
    processor.setAttackEnd(seconds);
    syncSnippets();
}

void SorrelwickEditor::attackEndAuto()
{
    // A negative value hands the choice back: refreshStage then places the handle from the lead
    // snippet's start and the measured attack.
    processor.setAttackEnd(-1.0);
    syncSnippets();
}

void SorrelwickEditor::viewPickedSnippet(int index)
{
    // Unlike barPickedSnippet this does not frame the close-up again, so the view that was clicked
    // keeps its range.
    processor.selectSnippet(index);
    syncSnippets();
}

void SorrelwickEditor::newSnippetBegin()
{
    {
        const juce::ScopedLock hold(processor.mutex);
        // Remembered before addSnippet runs, because adding moves the selection to the new snippet
        // and newSnippetCancel has to find its way back.
        snippetBeforeAdd = processor.selected;
    }
    processor.addSnippet();
    addMode = false; // one + press adds at most one snippet
    syncSnippets();
}

void SorrelwickEditor::newSnippetCancel()
{
    int selected = 0, count = 1;
    {
        const juce::ScopedLock hold(processor.mutex);
        // The snippet to drop is the selected one, so this must follow newSnippetBegin with no
        // other selection made in between.
        selected = processor.selected;
    }
    processor.removeSnippet(selected);
    {
        const juce::ScopedLock hold(processor.mutex);
        count = (int) processor.spans.size();
    }
    // The count is read after the removal, so the remembered index is held to the snippets that
    // remain. With 2 remembered and 3 left it stays 2; a negative one becomes 0.
    processor.selectSnippet(snippetBeforeAdd < 0 ? 0 : std::min(snippetBeforeAdd, count - 1));
    afterSnippets();
}

void SorrelwickEditor::removeSnippet(int index)
{
    processor.removeSnippet(index);
    afterSnippets();
}

void SorrelwickEditor::addModeChanged(bool on)
{
    // In the 3D view pushSnippets switches the mode off again, as snippets are not added there.
    addMode = on;
    syncSnippets();
}

void SorrelwickEditor::removeCurrentSnippet()
{
    // Cleared before afterSnippets, so the bar and the views are told in the same pass that adding
    // has ended.
    addMode = false;
    int selected = 0;
    {
        const juce::ScopedLock hold(processor.mutex);
        selected = processor.selected;
    }
    processor.removeSnippet(selected);
    afterSnippets();
}

void SorrelwickEditor::barPickedSnippet(int index)
{
    processor.selectSnippet(index);
    afterSnippets();
}

void SorrelwickEditor::snippetOrderChanged(std::vector<int> order)
{
    processor.setSnippetOrder(std::move(order));
    afterSnippets();
}

void SorrelwickEditor::samePitchChanged(bool on)
{
    processor.setSamePitch(on);
    afterSnippets();
}

//==============================================================================
// Stage, view and stem keys.

void SorrelwickEditor::stageKeyClicked(int stage)
{
    // The stage is stored in the processor first, with the 2D or 3D choice kept, and showStageView
    // then reads both back from there.
    processor.setStageView(juce::jlimit(0, 2, stage), processor.storedStage3D());
    showStageView();
}

void SorrelwickEditor::viewKeyClicked(int view)
{
    processor.setStageView(processor.storedStage(), view == 1);
    showStageView();
}

void SorrelwickEditor::sourceKeyClicked(const juce::String& id)
{
    // An audition is started on the chosen source, so it is stopped before another one is chosen.
    processor.stopAudition();
    showSource(id);
}

//==============================================================================
// SEPARATE, the auditions, REV and NORM.

void SorrelwickEditor::separateClicked()
{
    auto& job = processor.separationJob;
    // While a separation runs the same key reads CANCEL, so a click stops the job and starts
    // nothing.
    if (job.status().running)
    {
        job.cancel();
        return;
    }

    loadMessage.clear();
    loadMessageIsError = false;
    std::shared_ptr<const sw::SourceSet> raw;
    int generation = 0;
    {
        // The set and its generation are read in one hold, so the job cannot be given one
        // recording's audio with another's number.
        const juce::ScopedLock hold(processor.mutex);
        raw = processor.rawSources;
        generation = processor.recordingGeneration;
    }

    const bool started = raw != nullptr && !raw->sources.empty() && job.start(raw, generation);
    if (!started)
    {
        // With a recording loaded, a refused start is reported as the earlier run still stopping.
        loadMessage = processor.processedSources() == nullptr ? kNoRecordingNote : kStillStoppingNote;
        loadMessageIsError = true;
    }
    tick();
}

void SorrelwickEditor::playAllClicked()
{
    // auditionKind is 1 for the whole recording, 2 for the snippets and 0 for neither. Both tests
    // are needed, since the kind can still be set after the sound has run out.
    if (processor.audition.active.load() && auditionKind == 1)
    {
        processor.stopAudition();
        auditionKind = 0;
        return;
    }
    if (const auto set = processor.processedSources())
    {
        processor.play(processor.chosenSource(), 0.0, set->lengthSeconds());
        auditionKind = 1;
    }
}

void SorrelwickEditor::playSnippetClicked()
{
    if (processor.audition.active.load() && auditionKind == 2)
    {
        processor.stopAudition();
        auditionKind = 0;
        return;
    }

    // Count and range are read together. Below two snippets the selection itself is played; from
    // two on they are played joined, in play order.
    size_t count = 0;
    double start = 0.0, end = 0.0;
    {
        const juce::ScopedLock hold(processor.mutex);
        count = processor.snippetsInOrder().size();
        start = processor.snippetStart;
        end = processor.snippetEnd;
    }
    if (count < 2)
    {
        if (!(start < end))
            return; // nothing to play: the keys stay as they are
        processor.play(processor.chosenSource(), start, end);
    }
    else
        processor.playJoinedSnippets();
    auditionKind = 2;
}

void SorrelwickEditor::reverseClicked()
{
    if (processor.audition.active.load())
        auditionKind = 0;

    bool reversed = false;
    sw::RecordingNorm norm;
    {
        const juce::ScopedLock hold(processor.mutex);
        reversed = processor.recordingReversed;
        norm = processor.recordingNorm;
    }
    if (const auto set = processor.processedSources())
        processor.mirrorSnippets(set->lengthSeconds());

    // An attack end set by hand marks a moment in the sound played the other way round, so it goes
    // back to automatic.
    processor.setAttackEnd(-1.0);
    processor.stopAudition();
    // The normalisation range stays: it is kept in the unreversed recording's time.
    processor.applyRecordingChanges(!reversed, norm);
    tick();
}

juce::PopupMenu SorrelwickEditor::normaliseMenu() const
{
    sw::RecordingNorm norm;
    double start = 0.0, end = 0.0;
    {
        const juce::ScopedLock hold(processor.mutex);
        norm = processor.recordingNorm;
        start = processor.snippetStart;
        end = processor.snippetEnd;
    }
    // Whole wins over a range, and a range counts only when it has length; otherwise no item is
    // ticked and "As it was" is left out.
    const int mode = norm.whole ? kNormWhole : norm.to > norm.from ? kNormSnippet : 0;

    juce::PopupMenu menu;
    menu.addItem(kNormWhole, "Normalise the whole recording", true, mode == kNormWhole);
    menu.addItem(kNormSnippet, "Normalise the snippet", end > start, mode == kNormSnippet);
    if (mode != 0)
    {
        menu.addSeparator();
        menu.addItem(kNormAsItWas, "As it was", true, false);
    }
    return menu;
}

void SorrelwickEditor::normaliseClicked()
{
    bool lit = false;
    {
        const juce::ScopedLock hold(processor.mutex);
        lit = !processor.recordingNorm.isOff();
    }
    // The menu answers after this function has returned, by which time the editor may be gone;
    // normaliseChosen tests for that.
    juce::Component::SafePointer<SorrelwickEditor> self(this);
    normaliseMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&normaliseKey),
                                  [self](int result) { normaliseChosen(self, result); });
    // The click itself does not light the key; a chosen item does, through the refresh.
    normaliseKey.setToggleState(lit, juce::dontSendNotification);
}

void SorrelwickEditor::normaliseChosen(juce::Component::SafePointer<SorrelwickEditor> editor, int result)
{
    if (editor == nullptr || result <= 0)
        return;
    auto& processor = editor->processor;

    // Read again here because the selection and the direction may have changed while the menu
    // stood open.
    bool reversed = false;
    double start = 0.0, end = 0.0;
    {
        const juce::ScopedLock hold(processor.mutex);
        reversed = processor.recordingReversed;
        start = processor.snippetStart;
        end = processor.snippetEnd;
    }

    if (result == kNormWhole)
        processor.applyRecordingChanges(reversed, {true, 0.0, 0.0});
    else if (result == kNormSnippet)
    {
        const auto set = processor.processedSources();
        if (set != nullptr && end > start)
        {
            // The range is kept in the unreversed recording's time.
            const double length = set->lengthSeconds();
            // In a reversed recording of 10 s, a snippet from 2 to 3 s is kept as 7 to 8 s. Start
            // and end change places in the subtraction, so from stays below to.
            const auto request = reversed ? sw::RecordingNorm{false, length - end, length - start}
                                          : sw::RecordingNorm{false, start, end};
            processor.applyRecordingChanges(reversed, request);
        }
    }
    else if (result == kNormAsItWas)
        processor.applyRecordingChanges(reversed, {});
    editor->tick();
}
