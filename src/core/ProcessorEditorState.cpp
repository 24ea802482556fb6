/*
 * Holds the editor's reads and writes of the processor's state, mostly under the mutex, so that
 * values which belong together are never seen half changed. Reads hand out copies or shared
 * pointers, which the caller can use after the lock is gone. State shared with the audio thread
 * follows other rules: the audition and the modulation routes have spin locks of their own, and
 * the live filter and band values are atomics read without a lock. Playing the joined snippets
 * therefore builds its audio first and takes the audition's lock only for the exchange.
 */
#include "core/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <utility>

std::array<juce::uint32, 2> SorrelwickProcessor::themeColours() const
{
    const juce::ScopedLock hold(mutex);
    return {colour1, colour2};
}

void SorrelwickProcessor::setThemeColours(juce::uint32 first, juce::uint32 second)
{
    const juce::ScopedLock hold(mutex);
    colour1 = first;
    colour2 = second;
}

int SorrelwickProcessor::storedLfo() const
{
    const juce::ScopedLock hold(mutex);
    return editorLfo;
}

void SorrelwickProcessor::setStoredLfo(int group)
{
    const juce::ScopedLock hold(mutex);
    editorLfo = group;
}

juce::String SorrelwickProcessor::takePendingNotice()
{
    const juce::ScopedLock hold(mutex);
    // The exchange leaves an empty string behind, so a notice is delivered once.
    return std::exchange(noticeText, juce::String());
}

//==============================================================================
// Project fields the editor writes, each in one hold of the mutex.

void SorrelwickProcessor::setSnippetRange(double start, double end)
{
    const juce::ScopedLock hold(mutex);
    snippetStart = start;
    snippetEnd = end;
    // A negative attack end means none was set by hand. The check runs after both ends are stored,
    // so it never sees a half-changed range.
    if (attackEnd >= 0.0)
        applyAttackEndCheck();
}

std::pair<double, double> SorrelwickProcessor::snippetRange() const
{
    const juce::ScopedLock hold(mutex);
    return {snippetStart, snippetEnd};
}

void SorrelwickProcessor::setAttackEnd(double seconds)
{
    const juce::ScopedLock hold(mutex);
    // NaN, infinity and negative input all become -1, the one value for "not set by hand"; 0 is a
    // valid attack end and is kept.
    attackEnd = std::isfinite(seconds) && seconds >= 0.0 ? seconds : -1.0;
}

double SorrelwickProcessor::handSetAttackEnd() const
{
    const juce::ScopedLock hold(mutex);
    return attackEnd;
}

bool SorrelwickProcessor::addSnippet()
{
    const juce::ScopedLock hold(mutex);
    if ((int) spans.size() >= sw::recording::kMaxSnippets)
        return false;
    spans = snippetSpans();
    // Counted before the push: with two spans in the list the new one gets index 2, which also
    // serves as its letter and as its entry in the order.
    const int added = (int) spans.size();
    spans.push_back({0.0, 0.0, added});
    order.push_back(added);
    selected = added;
    // The new span is selected and still empty, so the working range must match its 0 to 0.
    snippetStart = snippetEnd = 0.0;
    return true;
}

void SorrelwickProcessor::setSamePitch(bool on)
{
    const juce::ScopedLock hold(mutex);
    samePitch = on;
}

int SorrelwickProcessor::storedStage() const
{
    const juce::ScopedLock hold(mutex);
    return stageView;
}

bool SorrelwickProcessor::storedStage3D() const
{
    const juce::ScopedLock hold(mutex);
    return stage3D;
}

sw::EditorView SorrelwickProcessor::editorView() const
{
    sw::EditorView v;
    // One hold for the whole copy, so the view cannot mix fields from before and after a change.
    const juce::ScopedLock hold(mutex);
    v.sources = sources;
    v.sound = currentSound;
    v.source = source;
    v.snippetStart = snippetStart;
    v.snippetEnd = snippetEnd;
    v.attackEnd = attackEnd;
    v.stage = stageView;
    v.view3d = stage3D;
    v.colours = {colour1, colour2};
    v.spans = snippetSpans();
    v.order = order;
    v.selected = selected;
    v.samePitch = samePitch;
    v.reversed = recordingReversed;
    v.norm = recordingNorm;
    v.recordingBpm = sourceBpm;
    v.recordingBpmFrom = sourceBpmFrom;
    v.statusText = statusText;
    v.statusIsError = statusIsError;
    v.presetName = presetName;
    v.hasStoredSound = storedSound != nullptr;
    // An empty path can also mean a stored sound without that attribute; hasStoredSound tells the
    // two cases apart.
    v.soundRecordingPath = storedSound != nullptr ? storedSound->getStringAttribute("recording") : juce::String();
    return v;
}

void SorrelwickProcessor::setChosenSource(const juce::String& id)
{
    const juce::ScopedLock hold(mutex);
    source = id;
}

juce::String SorrelwickProcessor::chosenSource() const
{
    const juce::ScopedLock hold(mutex);
    return source;
}

void SorrelwickProcessor::mirrorSnippets(double seconds)
{
    const juce::ScopedLock hold(mutex);
    // jlimit needs its upper bound at or above the lower one, hence no negative length.
    const double length = std::max(seconds, 0.0);
    auto mirrored = snippetSpans();
    // Mirroring also swaps the two ends: in a recording of 10 s, 2 to 3 becomes 7 to 8. An empty
    // span is left alone, as 0 to 0 would otherwise land at the recording's end.
    for (auto& span : mirrored)
        if (span.end > span.start)
            span = {juce::jlimit(0.0, length, length - span.end), juce::jlimit(0.0, length, length - span.start),
                    span.letter};
    spans = std::move(mirrored);
    // The working range repeats the selected span and would still give the place before the
    // mirroring.
    if (selected >= 0 && selected < (int) spans.size())
    {
        snippetStart = spans[(size_t) selected].start;
        snippetEnd = spans[(size_t) selected].end;
    }
}

void SorrelwickProcessor::setRecordingTempo(double bpm, sw::tempo::From from)
{
    const juce::ScopedLock hold(mutex);
    // Tempo and origin change as a pair: a tempo that is not finite or not above zero is stored as
    // 0 with the origin None.
    const bool known = std::isfinite(bpm) && bpm > 0.0;
    sourceBpm = known ? bpm : 0.0;
    sourceBpmFrom = int(known ? from : sw::tempo::From::None);
}

double SorrelwickProcessor::recordingTempo() const
{
    const juce::ScopedLock hold(mutex);
    return sourceBpm;
}

sw::tempo::From SorrelwickProcessor::recordingTempoFrom() const
{
    const juce::ScopedLock hold(mutex);
    return sw::tempo::From(sourceBpmFrom);
}

void SorrelwickProcessor::setPendingNotice(const juce::String& text)
{
    const juce::ScopedLock hold(mutex);
    noticeText = text;
}

std::shared_ptr<const sw::SourceSet> SorrelwickProcessor::processedSources() const
{
    const juce::ScopedLock hold(mutex);
    return sources;
}

bool SorrelwickProcessor::playJoinedSnippets()
{
    const auto set = processedSources();
    if (set == nullptr)
        return false;
    auto joined = joinedSnippets(*set);
    // Refused before the audition is touched, so one that is already playing goes on.
    if (joined.buffer.getNumSamples() < sw::recording::kMinAuditionSamples)
        return false;

    auto audio = std::make_shared<juce::AudioBuffer<float>>(std::move(joined.buffer));
    // The audition starts at the gain of the current volume, about 0.5 at -6 dB, so the per-sample
    // glide in mixAudition has no old level to climb or fall from.
    const float volumeDb = rawParameters[sw::RawParameters::volume];
    const float level = std::pow(10.0f, volumeDb / 20.0f);

    // The buffer the audition played before is freed here, after the lock is released, never by the
    // audio thread.
    std::shared_ptr<juce::AudioBuffer<float>> previous;
    std::vector<sw::SnippetPart> previousParts;
    {
        // mixAudition tries this lock once per block and stays silent for the block if it is
        // taken, so the hold must stay short.
        const juce::SpinLock::ScopedLockType lock(audition.lock);
        previous = std::exchange(audition.joinedAudio, audio);
        previousParts = std::exchange(audition.joinedParts, std::move(joined.segments));
        audition.joined = true;
        // A raw pointer for the audio thread; joinedAudio owns the buffer, so the two must change
        // in the same hold.
        audition.buffer = audio.get();
        audition.sourceName.clear();
        audition.sourceRate = set->sampleRate;
        audition.position = audition.start = 0.0;
        audition.end = audio->getNumSamples();
        audition.playing = true;
        audition.level = level;
        audition.active.store(true, std::memory_order_release);
        audition.playheadSeconds.store(0.0, std::memory_order_release);
    }
    return true;
}

void SorrelwickProcessor::setStageView(int stage, bool view3d)
{
    const juce::ScopedLock hold(mutex);
    stageView = stage;
    stage3D = view3d;
}

void SorrelwickProcessor::copyRoutes(std::vector<sw::mod::Route>& into) const
{
    const juce::SpinLock::ScopedLockType hold(modMatrix.lock);
    // assign reuses the capacity the caller's vector already has, so a list that fits is copied
    // without allocating inside the spin lock.
    into.assign(modMatrix.routes.begin(), modMatrix.routes.end());
}

bool SorrelwickProcessor::readLiveFilter(float& cutoffHz, float& resonance) const noexcept
{
    const auto& live = engine.liveFilter;
    // The acquire load keeps the relaxed reads below from moving ahead of it. On false both
    // outputs keep what the caller had in them.
    if (!live.freshPrevious.load(std::memory_order_acquire))
        return false;
    cutoffHz = live.cutoffHz.load(std::memory_order_relaxed);
    resonance = live.resonance.load(std::memory_order_relaxed);
    // Both outputs are already written here, so a caller must go by the result and not by the
    // values.
    return std::isfinite(cutoffHz) && std::isfinite(resonance);
}

int SorrelwickProcessor::readLiveBands(std::array<float, 48>& left, std::array<float, 48>& right) const noexcept
{
    // Cleared first, so the bands past the returned count, or all of them when nothing is fresh,
    // read as 0.
    left.fill(0.0f);
    right.fill(0.0f);
    const auto& live = engine.liveBands;
    if (!live.freshPrevious.load(std::memory_order_acquire))
        return 0;
    const int n = std::clamp((int) live.count.load(std::memory_order_relaxed), 0, sw::LiveBandGains::kMaxBands);
    for (int i = 0; i < n; ++i)
    {
        left[(size_t) i] = live.left[(size_t) i].load(std::memory_order_relaxed);
        right[(size_t) i] = live.right[(size_t) i].load(std::memory_order_relaxed);
    }
    return n;
}
