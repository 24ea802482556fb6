// Recording import and source sets: reading a dropped file, the processed (reversed, normalised) sources,
// stem sets from the separation job, and unloading.

#include "core/PluginProcessor.h"

#include "core/RecordingReader.h"
#include "core/Tempo.h"
#include "platform/LargeAudioBuffer.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
using sw::SourceSet;

// Seconds or samples arrive as doubles from files and users: clamp in double, so a NaN or a huge value
// never reaches the int conversion. NaN gives `lo`.
int clampToInt(double x, int lo, int hi) noexcept
{
    if (!(x > lo))
        return lo;
    if (!(x < hi))
        return hi;
    return static_cast<int>(x);
}

// Far beyond any real ramp (768 kHz × 5 ms is 3840), and small enough that s1 + ramp cannot overflow.
constexpr int kMaxRampSamples = 1 << 24;

int sampleAt(double seconds, double rate, int lo, int hi) noexcept
{
    return clampToInt(std::round(seconds * rate), lo, hi);
}

float peakOf(const SourceSet& set, bool whole, int s0, int s1)
{
    float peak = 0.0f;
    for (const auto& source : set.sources)
    {
        if (source.audio == nullptr || source.audio->hasBeenCleared())
            continue;
        const auto& b = *source.audio;
        const int n = b.getNumSamples();
        const int from = whole ? 0 : std::min(s0, n);
        const int to = whole ? n : std::min(s1, n);
        if (to <= from)
            continue;
        for (int c = 0; c < b.getNumChannels(); ++c)
            peak = std::max(peak, b.getMagnitude(c, from, to - from));
    }
    return peak;
}

// One channel of the processed audio, written straight into `d` from `s` (n samples each).
struct ChannelRecipe
{
    bool reversed = false;
    bool whole = false;
    float gain = 1.0f;
    int s0 = 0, s1 = 0, ramp = 1; // range mode only
};

void writeChannel(const float* s, float* d, int n, const ChannelRecipe& r)
{
    if (r.whole || r.gain == 1.0f)
    {
        // One pass: reversal and the whole-recording gain need no second look at the audio.
        if (r.reversed)
            for (int i = 0; i < n; ++i)
                d[i] = s[n - 1 - i] * r.gain;
        else
            juce::FloatVectorOperations::copyWithMultiply(d, s, r.gain, n);
        return;
    }

    juce::FloatVectorOperations::copy(d, s, n);
    const float g1 = r.gain - 1.0f;
    const float ramp = static_cast<float>(r.ramp);

    const int riseFrom = r.s0 - r.ramp;
    for (int i = std::max(0, riseFrom); i < std::min(n, r.s0); ++i)
        d[i] *= 1.0f + g1 * static_cast<float>(i - riseFrom) / ramp;

    if (const int from = std::min(n, r.s0), to = std::min(n, r.s1); to > from)
        juce::FloatVectorOperations::multiply(d + from, r.gain, to - from);

    for (int i = std::min(n, r.s1); i < std::min(n, r.s1 + r.ramp); ++i)
        d[i] *= 1.0f + g1 * (1.0f - static_cast<float>(i - r.s1 + 1) / ramp);

    // After the gain, so the range is in unreversed time.
    if (r.reversed)
        std::reverse(d, d + n);
}
} // namespace

std::shared_ptr<const SourceSet> SorrelwickProcessor::processed(const std::shared_ptr<const SourceSet>& raw,
                                                                bool reversed, const sw::RecordingNorm& request)
{
    if (raw == nullptr)
        return nullptr;
    const bool whole = request.whole;
    const bool range = request.isRange();
    if (!reversed && !whole && !range)
        return raw;

    ChannelRecipe recipe;
    recipe.reversed = reversed;
    recipe.whole = whole;
    if (range)
    {
        recipe.s0 = sampleAt(request.from, raw->sampleRate, 0, raw->length);
        recipe.s1 = sampleAt(request.to, raw->sampleRate, recipe.s0, raw->length);
        recipe.ramp = clampToInt(std::round(raw->sampleRate * sw::recording::kNormRampSeconds), 1, kMaxRampSamples);
    }
    if (whole || range)
        if (const float peak = peakOf(*raw, whole, recipe.s0, recipe.s1); peak > sw::recording::kSilentPeak)
            recipe.gain = 1.0f / peak;

    auto out = std::make_shared<SourceSet>(*raw);
    for (auto& source : out->sources)
    {
        // Audio that would come out unchanged stays shared: sets are immutable.
        if (source.audio == nullptr || source.audio->hasBeenCleared() || (!reversed && recipe.gain == 1.0f))
            continue;
        const auto& in = *source.audio;
        auto copy = sw::platform::makeLargeAudioBuffer(in.getNumChannels(), in.getNumSamples());
        if (copy == nullptr)
            throw std::bad_alloc();
        for (int c = 0; c < in.getNumChannels(); ++c)
            writeChannel(in.getReadPointer(c), copy->getWritePointer(c), in.getNumSamples(), recipe);
        source.audio = std::move(copy);
    }
    return out;
}

SorrelwickProcessor::Retired SorrelwickProcessor::installSources(std::shared_ptr<const SourceSet> raw,
                                                                 std::shared_ptr<const SourceSet> built)
{
    Retired old{rawSources, sources};
    rawSources = std::move(raw);
    {
        const juce::SpinLock::ScopedLockType hold(audition.lock);
        const auto* source = built != nullptr ? built->find(audition.sourceName) : nullptr;
        if (audition.playing && source != nullptr && source->audio != nullptr &&
            built->sampleRate == audition.sourceRate)
        {
            audition.buffer = source->audio.get();
            audition.active.store(true, std::memory_order_release);
        }
        else
        {
            audition.playing = false;
            audition.buffer = nullptr;
            audition.active.store(false, std::memory_order_release);
        }
    }
    // The old processed set outlives the audition's last look at it: the caller frees it after the
    // mutex is released.
    sources = std::move(built);
    return old;
}

void SorrelwickProcessor::setRawSources(std::shared_ptr<const SourceSet> raw)
{
    for (;;)
    {
        bool reversed = false;
        sw::RecordingNorm request;
        {
            const juce::ScopedLock hold(mutex);
            reversed = recordingReversed;
            request = recordingNorm;
        }
        auto built = processed(raw, reversed, request);

        Retired old; // freed after the mutex is released
        {
            const juce::ScopedLock hold(mutex);
            // The reversal or the request moved meanwhile: build again, outside the mutex.
            if (reversed != recordingReversed || !(request == recordingNorm))
                continue;
            old = installSources(std::move(raw), std::move(built));
        }
        return;
    }
}

bool SorrelwickProcessor::takeSeparation(std::shared_ptr<const SourceSet> stems, int generation)
{
    if (stems == nullptr)
        return false;

    for (;;)
    {
        // The delivered set is const and shared: copy it (buffers stay shared) and give it the
        // recording's own first source.
        auto set = std::make_shared<SourceSet>(*stems);
        SourceSet::Source first;
        bool reversed = false;
        sw::RecordingNorm request;
        {
            const juce::ScopedLock hold(mutex);
            if (generation != recordingGeneration || rawSources == nullptr)
                return false;
            if (!rawSources->sources.empty())
                first = rawSources->sources.front();
            reversed = recordingReversed;
            request = recordingNorm;
        }
        if (set->sources.empty())
            set->sources.push_back(first);
        else
            set->sources.front() = first;

        std::shared_ptr<const SourceSet> raw = std::move(set);
        auto built = processed(raw, reversed, request);

        Retired old;
        {
            const juce::ScopedLock hold(mutex);
            if (generation != recordingGeneration || rawSources == nullptr)
                return false;
            const bool sameFirst =
                rawSources->sources.empty() ? first.audio == nullptr : rawSources->sources.front().audio == first.audio;
            if (!sameFirst || reversed != recordingReversed || !(request == recordingNorm))
                continue;
            old = installSources(std::move(raw), std::move(built));
        }
        return true;
    }
}

void SorrelwickProcessor::applyRecordingChanges(bool reversed, const sw::RecordingNorm& request)
{
    for (;;)
    {
        std::shared_ptr<const SourceSet> raw;
        {
            const juce::ScopedLock hold(mutex);
            if (reversed == recordingReversed && request == recordingNorm)
                return;
            raw = rawSources;
        }
        auto built = processed(raw, reversed, request);

        Retired old;
        {
            const juce::ScopedLock hold(mutex);
            // New sources arrived meanwhile: build again for them, outside the mutex.
            if (rawSources != raw)
                continue;
            recordingReversed = reversed;
            recordingNorm = request;
            old = installSources(std::move(raw), std::move(built));
        }
        return;
    }
}

SorrelwickProcessor::Retired SorrelwickProcessor::replaceRecording(std::shared_ptr<const SourceSet> raw)
{
    // A separation still running belongs to the recording being replaced; the new generation makes its
    // result stale should it arrive anyway.
    separationJob.cancel();
    Retired old;
    {
        const juce::ScopedLock hold(mutex);
        ++recordingGeneration;
        stopAudition();
        recordingReversed = false;
        recordingNorm = {};
        // Nothing is asked of a new recording, so its processed set is the raw set itself.
        old = installSources(raw, raw);
    }

    source = sw::recording::kOriginalName;
    resetSnippets();
    return old;
}

juce::String SorrelwickProcessor::loadFile(const juce::File& file)
{
    const double host = hostBpm.load(); // the tempo the length guess is measured against

    auto read = sw::recording::read(formats, file);
    if (read.set == nullptr)
        return read.error;

    // Process-wide, so that a recording's number tells it from any other loaded in this process.
    static std::atomic<int> loads{0};
    read.set->loadNumber = ++loads;
    std::shared_ptr<const SourceSet> raw = std::move(read.set);

    const auto old = replaceRecording(raw); // freed when this returns, after the mutex is released

    const auto name = file.getFileNameWithoutExtension();
    if (const double named = sw::tempo::fromFileName(name); named > 0.0)
    {
        sourceBpm = named;
        sourceBpmFrom = int(sw::tempo::From::FileName);
    }
    else if (const double guessed = sw::tempo::fromLength(read.fileSeconds, host); guessed > 0.0)
    {
        sourceBpm = guessed;
        sourceBpmFrom = int(sw::tempo::From::FileLength);
    }
    else
    {
        sourceBpm = 0.0;
        sourceBpmFrom = int(sw::tempo::From::None);
    }
    nameNote.store(sw::filenote::fromFileName(name).pack(), std::memory_order_relaxed);

    takePendingNotice();
    if (read.notice.isNotEmpty())
        setPendingNotice(read.notice);
    return {};
}

void SorrelwickProcessor::unloadRecording()
{
    const auto old = replaceRecording(nullptr); // freed when this returns, after the mutex is released

    sourceBpm = 0.0;
    sourceBpmFrom = int(sw::tempo::From::None);
    nameNote.store(sw::filenote::FromName{}.pack(), std::memory_order_relaxed);
    takePendingNotice();
}

juce::String SorrelwickProcessor::soundRecordingPath() const
{
    const juce::ScopedLock hold(mutex);
    return storedSound != nullptr ? storedSound->getStringAttribute("recording") : juce::String();
}
