// The shaping pipeline: while the SHAPE panel is open or a shape process is on, keeps a shaped copy of
// the snippet for the editor and publishes it to the preview voices.

#include "core/PluginProcessor.h"

#include "core/MakeOrchestration.h"
#include "making/AutoRoot.h"
#include "making/SnippetShaper.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
namespace flow = sw::makeflow;
using Span = sw::SnippetJoiner::Span;

// Two weak pointers match when neither orders before the other, meaning they share one control
// block. This works on expired pointers without locking them, and holding the weak pointer keeps
// its control block from being reused, so a new set at an old address is not mistaken for the old
// one. Two empty pointers also match.
template <typename T> bool sameOwner(const std::weak_ptr<T>& a, const std::weak_ptr<T>& b) noexcept
{
    return !a.owner_before(b) && !b.owner_before(a);
}

// What one shaping job works on: copies taken by the tick on the message thread.
struct ShapeJob
{
    std::shared_ptr<const sw::SourceSet> set;
    sw::ShapeSettings settings;
    juce::String sourceName;
    // With fewer than two spans these bound the region to shape. With more, only firstStart
    // matters, as the place where the lead-in ends.
    int firstStart = 0, firstEnd = 0; // samples
    std::vector<Span> spans;
    bool samePitch = false;
    bool rangeNormalise = false;
    double sampleRate = 44100.0;
    double hostBpm = 120.0;
    // The value of shapeGeneration when the job was queued; the job is stale once the two differ.
    int generation = 0;
};

// One gain for all channels keeps their balance: a loudest sample of 0.25 gives a gain of 4.
// Near-silent audio is left alone, which also avoids dividing by zero.
void bringToFullPeak(juce::AudioBuffer<float>& b)
{
    if (b.hasBeenCleared())
        return;
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        peak = std::max(peak, b.getMagnitude(c, 0, b.getNumSamples()));
    if (peak > flow::kSilentPeak)
        b.applyGain(1.0f / peak);
}

// Shaping pool thread. Ends without touching the processor when the job went stale.
void runShapeJob(SorrelwickProcessor& p, const std::atomic<bool>& alive, const ShapeJob& job)
{
    // The order matters: once alive is false, the processor is not read at all.
    const auto current = [&] { return alive.load() && job.generation == p.shapeGeneration.load(); };
    if (!current())
        return;

    const auto* source = job.set->find(job.sourceName);
    if (source == nullptr || source->audio == nullptr)
        return;
    const auto& audio = *source->audio;
    const double rate = job.sampleRate;
    // Written as a negation so that a NaN rate is turned away too.
    if (!(rate > 0.0))
        return;
    const int n = audio.getNumSamples();
    const int d = std::clamp(job.firstStart, 0, n);
    const int e = std::clamp(job.firstEnd, d, n);

    const juce::AudioBuffer<float>* input = &audio;
    juce::AudioBuffer<float> joinedInput;
    int regionStart = d, regionEnd = e;
    std::vector<SorrelwickProcessor::ShapedSegment> segments;

    // A lone snippet is shaped in place within the recording, so nothing is copied and its segment
    // covers the whole region at ratio 1.
    if (job.spans.size() < 2)
        segments.push_back({d / rate, 0, e - d, 1.0});
    else
    {
        auto joined = sw::SnippetJoiner::join(audio, rate, job.spans, job.samePitch);
        if (job.rangeNormalise)
            bringToFullPeak(joined.buffer);
        const int joinedLength = joined.buffer.getNumSamples();
        // Capped at d so the copy below cannot start before the recording: with d at 1000 and a
        // wished lead-in of 4410 samples, only 1000 are taken.
        const int leadIn = std::min(int(std::lround(flow::kShapeLeadInSeconds * rate)), d);
        joinedInput.setSize(audio.getNumChannels(), leadIn + joinedLength);
        // Channels that the joined buffer lacks stay silent after the lead-in instead of holding
        // uninitialised samples.
        joinedInput.clear();
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            joinedInput.copyFrom(c, 0, audio, c, d - leadIn, leadIn);
            if (c < joined.buffer.getNumChannels())
                joinedInput.copyFrom(c, leadIn, joined.buffer, c, 0, joinedLength);
        }
        input = &joinedInput;
        regionStart = leadIn;
        // A same-pitch join may stretch far past the snippets' own length: shape at most 20 s of it.
        const int shown = std::min(joinedLength, flow::samplesAt(flow::kMaxSnippetSeconds, rate, joinedLength));
        regionEnd = leadIn + shown;

        const auto& parts = joined.segments;
        for (size_t k = 0; k < parts.size(); ++k)
        {
            // Offsets count from the region start, without the lead-in, and stop at the shaped
            // length. Parts at samples 0, 400 and 800 of a 1000-sample join with 600 shown get
            // lengths 400, 200 and 0, so there is still one segment per part.
            const int offset = std::min(flow::samplesAt(parts[k].offset, rate, joinedLength), shown);
            const int end = std::min(
                k + 1 < parts.size() ? flow::samplesAt(parts[k + 1].offset, rate, joinedLength) : joinedLength, shown);
            segments.push_back({parts[k].start, offset, std::max(0, end - offset), parts[k].ratio});
        }
    }

    auto& cache = p.shapePitchCache;
    const std::weak_ptr<const sw::SourceSet> setId = job.set;
    // The pitch is measured before shaping, so a change of settings alone can reuse it for a
    // single snippet. A join is measured each time, because its region bounds do not tell which
    // snippets went into it.
    if (job.spans.size() >= 2 || !sameOwner(cache.sources, setId) || cache.sourceName != job.sourceName ||
        cache.start != regionStart || cache.end != regionEnd)
    {
        const auto measured = flow::measureBeforeShaping(*input, regionStart, regionEnd, rate);
        cache.hz = measured.hz;
        cache.pitched = measured.pitched;
        cache.sources = setId;
        cache.sourceName = job.sourceName;
        cache.start = regionStart;
        cache.end = regionEnd;
    }
    p.shapingPitch.store(cache.hz);

    auto shaped = sw::SnippetShaper::shape(*input, regionStart, regionEnd, rate, job.settings, cache.hz, job.hostBpm);

    // Checked again because a newer job may have been queued, or the shaped copy dropped, during
    // the measuring and shaping.
    if (!current())
        return;
    // Stays empty when the panel is open but no process is on: setShaped then clears the stored
    // copy, while the preview still gets its sound.
    SorrelwickProcessor::ShapedSnippet result;
    if (flow::anyShapeOn(job.settings))
    {
        // Copies the buffer, and must come before the move into the preview below.
        result.buffer = std::make_shared<const juce::AudioBuffer<float>>(shaped);
        result.segments = std::move(segments);
        result.sampleRate = rate;
        result.sources = job.set;
        result.sourceName = job.sourceName;
    }
    p.setShaped(std::move(result));
    p.shapePreview.publish(
        sw::ShapePreview::Sound::make(std::move(shaped), rate, p.previewRootMidi(cache.hz, cache.pitched)));
    // Stored last, so whoever sees this generation as finished finds both the snippet and the
    // preview sound in place. Jobs that end early do not store it.
    p.finishedShapeGeneration.store(job.generation);
}
} // namespace

bool SorrelwickProcessor::ShapeKey::operator==(const ShapeKey& o) const
{
    return settings == o.settings && sameOwner(sources, o.sources) && sourceName == o.sourceName &&
           firstStart == o.firstStart && firstEnd == o.firstEnd && rootHash == o.rootHash && hostBpm == o.hostBpm &&
           spanTimes == o.spanTimes && samePitch == o.samePitch && rangeNormalise == o.rangeNormalise;
}

bool SorrelwickProcessor::ShapedSnippet::isFrom(const std::shared_ptr<const sw::SourceSet>& set) const
{
    // The null test is needed because an empty set would otherwise match a snippet without
    // sources.
    return set != nullptr && sameOwner(sources, std::weak_ptr<const sw::SourceSet>(set));
}

// Positions outside the span list and spans that are too short are skipped; a position listed
// twice gives its span twice.
std::vector<sw::SnippetJoiner::Span> SorrelwickProcessor::snippetsInOrder() const
{
    const auto copies = snippetSpans();
    std::vector<Span> inOrder;
    for (const int position : order)
        if (position >= 0 && position < int(copies.size()) &&
            copies[size_t(position)].end - copies[size_t(position)].start >= flow::kMinSpanSeconds)
            inOrder.push_back(copies[size_t(position)]);
    return inOrder;
}

void SorrelwickProcessor::shapeTick()
{
    auto settings = sw::shape::read(parameters);
    std::shared_ptr<const sw::SourceSet> set;
    {
        const juce::ScopedLock hold(mutex);
        set = sources;
        settings.normaliseToPeak = recordingNorm.isRange();
    }
    const bool open = shapePanelOpen.load();
    auto spansInOrder = snippetsInOrder();

    const auto* shown = set != nullptr ? set->find(source) : nullptr;
    if ((!open && !flow::anyShapeOn(settings)) || shown == nullptr || shown->audio == nullptr || spansInOrder.empty())
    {
        bool held = false;
        {
            const juce::ScopedLock hold(shapedLock);
            held = shapedData.buffer != nullptr;
        }
        if (held)
        {
            ++shapeGeneration; // a running job must not publish any more
            setShaped({});
        }
        // An empty key has no source set, so it cannot equal one built below, and the next tick
        // that has work queues a job.
        lastShapeKey = {};
        // Rest means that shaping is wanted but there is no audio or usable snippet yet.
        shapeWatch.watch(!open && !flow::anyShapeOn(settings) ? ShapeWatch::Need::nothing : ShapeWatch::Need::rest);
        return;
    }
    shapeWatch.watch(ShapeWatch::Need::watch);

    // Only a lone snippet is cut here; a join is cut in the job, once its length is known.
    if (spansInOrder.size() == 1)
        spansInOrder.front().end =
            std::min(spansInOrder.front().end, spansInOrder.front().start + flow::kMaxSnippetSeconds);

    ShapeKey key;
    key.settings = settings;
    key.sources = set;
    key.sourceName = source;
    const double rate = set->sampleRate;
    key.firstStart = flow::samplesAt(spansInOrder.front().start, rate, set->length);
    key.firstEnd = flow::samplesAt(spansInOrder.front().end, rate, set->length);
    using Raw = sw::RawParameters;
    // Packs three parameters into one number: snap on, auto root on and note 60 give 101060. The
    // job does not carry them, but previewRootMidi reads them on publishing, so a change must
    // queue a new job.
    key.rootHash =
        rawParameters[Raw::snap] * 100000.0 + rawParameters[Raw::rootAuto] * 1000.0 + rawParameters[Raw::rootNote];
    key.hostBpm = hostBpm.load();
    for (const auto& s : spansInOrder)
    {
        key.spanTimes.push_back(s.start);
        key.spanTimes.push_back(s.end);
    }
    key.samePitch = samePitch;
    key.rangeNormalise = settings.normaliseToPeak;

    if (key == lastShapeKey)
        return;
    lastShapeKey = key;

    auto job = std::make_shared<ShapeJob>();
    job->set = set;
    job->settings = settings;
    job->sourceName = source;
    job->firstStart = key.firstStart;
    job->firstEnd = key.firstEnd;
    job->spans = std::move(spansInOrder);
    job->samePitch = samePitch;
    job->rangeNormalise = key.rangeNormalise;
    job->sampleRate = rate;
    job->hostBpm = key.hostBpm;
    // Raising the generation makes every earlier job stale, whether queued or running.
    job->generation = ++shapeGeneration;

    shapePool.addJob(
        [this, job, aliveFlag = alive]() mutable
        {
            try
            {
                runShapeJob(*this, *aliveFlag, *job);
            }
            catch (const std::bad_alloc&)
            {
                // The preview keeps what it had; a later change of the key tries again.
            }
            job.reset(); // the source set is let go here, on the pool thread, before the job counts as done
        });
}

void SorrelwickProcessor::setShapePanelOpen(bool open)
{
    if (shapePanelOpen.load() == open)
        return;
    if (!open)
    {
        shapePanelOpen.store(false);
        shapePreview.releaseRequest.store(true);
        return;
    }
    allNotesOffRequest.store(true);
    stopAudition();
    // Forgetting the key makes the tick below queue a job even if nothing changed since the last
    // one. The open flag must be set before that tick, which reads it.
    lastShapeKey = {};
    shapePanelOpen.store(true);
    shapeTick();
}

SorrelwickProcessor::ShapedSnippet SorrelwickProcessor::shapedSnippet() const
{
    const juce::ScopedLock hold(shapedLock);
    return shapedData;
}

// The version rises after the swap, so a reader who sees the new number gets this snippet or a
// later one.
void SorrelwickProcessor::setShaped(ShapedSnippet s)
{
    {
        const juce::ScopedLock hold(shapedLock);
        std::swap(shapedData, s);
    }
    ++shapedVersion; // `s` now holds the old snippet, freed here outside the lock
}

double SorrelwickProcessor::previewRootMidi(double pitchHz, bool pitched) const
{
    const bool measured = pitchHz > 0.0 && std::isfinite(pitchHz);
    const auto note = fileNote();

    const int nameNoteMidi = sw::autoroot::nameNote(note.pitchClass, note.octave, measured && pitched, pitchHz);

    const int rootNoteValue =
        std::clamp(int(std::lround(rawParameters[sw::RawParameters::rootNote])), 0, flow::kMaxMidiNote);
    double root = sw::autoroot::rootNote(rawParameters[sw::RawParameters::rootAuto] > 0.5f, rootNoteValue, nameNoteMidi,
                                         pitched, pitchHz);

    // Snap shifts the root by the measured detuning: a pitch at 60.3 adds 0.3, one at 59.6 takes
    // away 0.4. If the file name gives a note of another pitch class, such as 67 against 60, the
    // root stays put.
    if (rawParameters[sw::RawParameters::snap] > 0.5f && measured)
    {
        const double y = flow::midiOf(pitchHz);
        const double nearest = std::round(y);
        // The second modulo keeps negative notes in 0 to 11: -1 gives 11.
        const int nearestClass = ((int(nearest) % 12) + 12) % 12;
        if (nameNoteMidi < 0 || nameNoteMidi % 12 == nearestClass)
            root += y - nearest;
    }
    return root;
}
