// What the handlers hand the views and keys after an action, until the editor's refresh takes it over.

#include "ui/editor/PluginEditor.h"

#include "core/PluginProcessor.h"

#include <algorithm>

namespace
{
// Adding another snippet is refused once the joined length reaches this many seconds. The overlap
// below is the most that one join can take off that length.
constexpr double kMaxJoinedSeconds = 19.95;
constexpr double kJoinOverlapSeconds = 0.25;
constexpr int kBarChipPitch = 29, kBarFrame = 178, kBarHeight = 28, kBarGap = 4;
constexpr int kStageTop = 66, kCentreX = 640;
constexpr double kDefaultRate = 44100.0;
} // namespace

void SorrelwickEditor::showSource(const juce::String& id)
{
    processor.setChosenSource(id);
    // The keys follow the id without notification, so setting them here does not set off their
    // click handlers.
    for (auto& source : sourceKeys)
        source.key.setToggleState(source.id == id, juce::dontSendNotification);

    const auto set = processor.processedSources();
    const auto* shown = set != nullptr ? set->find(id) : nullptr;
    const double rate = set != nullptr && set->sampleRate > 0.0 ? set->sampleRate : kDefaultRate;
    const juce::String path = set != nullptr ? set->path : juce::String();
    // Compared before shownSourcePath is overwritten, or it could never differ. Switching between
    // sources of one file gives false; a new path, or losing the loaded set, gives true.
    const bool otherFile = path != shownSourcePath;
    shownSourcePath = path;
    for (auto* wave : {&sourceWave, &snippetWave})
        wave->setSource(shown != nullptr ? shown->audio : nullptr, rate, otherFile);
}

// Copies the snippet state under the lock, then works out the ranges, the joined length and the
// key states from the copies and hands them to both waves and the bar.
void SorrelwickEditor::pushSnippets()
{
    std::vector<sw::SnippetJoiner::Span> spans;
    std::vector<int> order;
    int selected = 0;
    double low = 0.0, high = 0.0;
    bool samePitch = false, view3d = false;
    sw::SnippetJoiner::Span lead;
    {
        // One lock covers all the reads, so the indices in order, the selected index and the spans
        // are taken together. It is released before any view is called.
        const juce::ScopedLock hold(processor.mutex);
        spans = processor.snippetSpans();
        order = processor.order;
        selected = processor.selected;
        // The two ends may be stored in either order. Equal ends leave high equal to low, which
        // counts below as no selection.
        low = std::min(processor.snippetStart, processor.snippetEnd);
        high = std::max(processor.snippetStart, processor.snippetEnd);
        samePitch = processor.samePitch;
        lead = processor.leadSnippet();
        view3d = processor.stage3D;
    }
    const bool loaded = processor.processedSources() != nullptr;

    std::vector<sw::SnippetWaveView::SnippetRange> ranges;
    double joined = 0.0, previous = 0.0;
    // An index outside spans is skipped. Each range carries its index i, because its place in
    // ranges follows order and not spans.
    for (const int i : order)
        if (i >= 0 && i < (int) spans.size())
        {
            const double length = spans[(size_t) i].end - spans[(size_t) i].start;
            ranges.push_back({spans[(size_t) i].start, spans[(size_t) i].end, i});
            // Each join after the first snippet shortens the total by half of the shorter
            // neighbour, at most 0.25 s. Lengths 4.0, 0.3 and 2.0 add 4.0, 0.15 and 1.85, giving
            // 6.0 s.
            joined +=
                length - (ranges.size() > 1 ? std::min({previous * 0.5, length * 0.5, kJoinOverlapSeconds}) : 0.0);
            previous = length;
        }

    for (auto* wave : {&sourceWave, &snippetWave})
    {
        wave->setSnippets(ranges, selected);
        wave->setSelection(low, high);
        wave->setLeadSnippet(lead.start, lead.end);
        wave->setAddMode(addMode && !view3d);
        wave->updateCursorNow();
    }

    const int count = (int) spans.size();
    const bool full = count >= sw::recording::kMaxSnippets;
    const bool canAdd = loaded && !view3d && !full && high > low && joined < kMaxJoinedSeconds;
    // A full set keeps this on even with nothing loaded. Otherwise a loaded source needs two
    // snippets or a selection.
    const bool removeOn = full || (loaded && (count >= 2 || high > low));
    const bool samePitchOn = full || (loaded && count >= 2);
    snippetBar.setState(order, selected, addMode, canAdd, removeOn, samePitch, samePitchOn);

    // No snippets still takes the width of one chip. Three give 3 * 29 + 178 = 265, so the bar
    // starts at 640 - 132 = 508.
    const int width = std::max(count, 1) * kBarChipPitch + kBarFrame;
    snippetBar.setBounds(kCentreX - width / 2, kStageTop + kBarGap, width, kBarHeight);
    snippetBar.setVisible(loaded && processor.storedStage() != 2);
    snippetBar.toFront(false);
}

void SorrelwickEditor::refreshStage()
{
    const bool loaded = processor.processedSources() != nullptr;
    const double handSet = processor.handSetAttackEnd();
    sw::SnippetJoiner::Span lead;
    {
        const juce::ScopedLock hold(processor.mutex);
        lead = processor.leadSnippet();
    }
    const bool byHand = handSet >= 0.0;
    // -1 means no attack end. A negative hand-set value falls back to the lead snippet's start: -1
    // with a lead at 0.8 gives 0.8, with byHand false.
    const double attackEnd = !loaded ? -1.0 : byHand ? handSet : lead.start;
    for (auto* wave : {&sourceWave, &snippetWave})
    {
        wave->setAttackEnd(attackEnd, byHand);
        wave->setLeadSnippet(lead.start, lead.end);
    }
}

void SorrelwickEditor::updateButtons()
{
    const bool separating = processor.separationJob.status().running;
    if (separateKey.getButtonText() != (separating ? "CANCEL" : "SEPARATE"))
        separateKey.setButtonText(separating ? "CANCEL" : "SEPARATE");

    bool reversed = false, normalised = false;
    {
        const juce::ScopedLock hold(processor.mutex);
        reversed = processor.recordingReversed;
        normalised = !processor.recordingNorm.isOff();
    }
    reverseKey.setToggleState(reversed, juce::dontSendNotification);
    normaliseKey.setToggleState(normalised, juce::dontSendNotification);
    const auto chosen = processor.chosenSource();
    for (auto& source : sourceKeys)
        source.key.setToggleState(source.id == chosen, juce::dontSendNotification);
}

juce::String SorrelwickEditor::bpmText() const
{
    if (processor.processedSources() == nullptr)
        return {};
    const double tempo = processor.recordingTempo();
    // Written as a negated test so that NaN also counts as unknown, which tempo <= 0.0 would let
    // through.
    if (!(tempo > 0.0))
        return "BPM: not known. Click the box and type it.";
    switch (processor.recordingTempoFrom())
    {
        case sw::tempo::From::FileName:
            return "BPM, from the file name.";
        case sw::tempo::From::FileLength:
            return "BPM, guessed from the file's length.";
        case sw::tempo::From::Typed:
            return "BPM, typed in.";
        default:
            return "BPM.";
    }
}
