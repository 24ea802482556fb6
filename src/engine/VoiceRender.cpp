#include "engine/LoopEngine.h"
#include "engine/SincBank.h"
#include "engine/SyncTables.h"
#include "engine/VoiceRandom.h"
#include "engine/WickWorkerPool.h"

#include <algorithm>
#include <cmath>

// The chunk driver of the voice engine: cutting a host block into chunks, the control and clock lanes
// every voice reads, the voice dispatch, mixing, finishing and the voice snapshot. Audio thread only,
// except voiceTask, which a real-time worker may run.
namespace sw
{
namespace
{
    constexpr double kBeatTolerance = 1.0e-9;   // quarter notes
    constexpr double kMaxBoundaryGuess = 1.0e9; // samples: a larger guess means no boundary in the block
    constexpr double kFallbackTempo = 120.0;

    double positiveOrFallback(double v, double fallback) noexcept
    {
        return std::isfinite(v) && v > 0.0 ? v : fallback;
    }

    float finiteOr(double v, float fallback) noexcept
    {
        return std::isfinite(v) ? (float) v : fallback;
    }
} // namespace

//==================================================================================================
// Cutting the block

void LoopEngine::renderVoices(juce::AudioBuffer<float>& out, int start, int count) noexcept
{
    const auto plain = [&](int from, int samples)
    {
        do
        {
            const int n = std::min(samples, kMaxChunk);
            renderChunk(out, from, n);
            from += n;
            samples -= n;
        } while (samples > 0);
    };

    const double l = clock.blockStart, m = clock.quartersPerSample, h = clock.beatQuarters;
    const auto beatOf = [&](int s) { return std::floor((l + m * (s + 1) - kBeatTolerance) / h); };
    const int end = start + std::max(count, 0);
    int from = start;
    while (clock.beatSplit && m > 0.0 && h > 0.0 && from < end)
    {
        const double v = beatOf(from);
        const double guess = std::ceil(((v + 1.0) * h - l - m + kBeatTolerance) / m);
        if (!(guess < kMaxBoundaryGuess) || !(guess > -kMaxBoundaryGuess))
            break;
        int s = std::clamp((int) guess, from + 1, end);
        while (s - 1 > from && beatOf(s - 1) > v)
            --s;
        while (s < end && beatOf(s) <= v)
            ++s;
        if (s >= end)
            break;
        plain(from, s - from);
        from = s;
    }
    plain(from, end - from);
}

//==================================================================================================
// One chunk

void LoopEngine::setLaneTargets() noexcept
{
    const auto& s = settings;
    auto& t = laneCurrent;
    t[laneVolume] = outputGain;
    t[laneOnset] = clampOrLow(s.onset, 0.0f, 1.0f);
    t[laneSteady] = clampOrLow(s.steady, 0.0f, 1.0f);
    t[lanePhase] = clampOrLow(s.phase, 0.0f, 1.0f);
    t[laneEnvAmount] = clampOrLow(s.envAmount, -1.0f, 1.0f);
    t[laneFilterVelocity] = clampOrLow(s.filterVelocity, 0.0f, 1.0f);
    t[laneKeyTrack] = clampOrLow(s.keyTrack, 0.0f, 1.0f);
    t[laneResonance] = finiteOr(s.resonance, 0.0f);
    t[lanePan] = clampOrLow(s.pan, -1.0f, 1.0f);
    t[laneSpread] = clampOrLow(s.spread, 0.0f, 1.0f);
    t[laneAnalog] = clampOrLow(s.analog, 0.0f, 1.0f);
    t[laneFluctuations] = clampOrLow(s.fluctuations, 0.0f, 1.0f);
    cutoffTarget = std::log2(clampOrLow(s.cutoff, kMinCutoffHz, kMaxCutoffHz));
}

void LoopEngine::fillLanes(int start, int n, bool write) noexcept
{
    const double c = laneCoefficient;
    if (laneReset)
    {
        for (int k = 0; k < kNumLanes; ++k)
        {
            lanePrevious[(size_t) k] = laneCurrent[(size_t) k];
            laneSmoothers[(size_t) k] = laneCurrent[(size_t) k];
        }
        cutoffSmoother = cutoffTarget;
        laneReset = false;
    }

    const auto follow = [c](double& s, double t)
    {
        s += (t - s) * c;
        if (std::abs(t - s) <= std::max(std::abs(t), 1.0) * kLaneSnap)
            s = t;
    };

    const double blockSamples = (double) std::max(blockLength, 1);
    for (int k = 0; k < kNumLanes; ++k)
    {
        auto& lane = lanes[(size_t) k];
        double& s = laneSmoothers[(size_t) k];
        const double prev = lanePrevious[(size_t) k], cur = laneCurrent[(size_t) k];
        if (prev == cur)
        {
            if (s == cur)
            {
                if (write)
                    std::fill(lane.begin(), lane.begin() + n, (float) cur);
                continue;
            }
            for (int j = 0; j < n; ++j)
            {
                follow(s, cur);
                lane[(size_t) j] = (float) s;
            }
            continue;
        }
        // A changed setting ramps across the whole host block, then through the smoother.
        for (int j = 0; j < n; ++j)
        {
            follow(s, prev + (cur - prev) * (start + 1 + j) / blockSamples);
            lane[(size_t) j] = (float) s;
        }
    }

    if (cutoffSmoother == cutoffTarget)
    {
        if (write)
            std::fill(cutoffLane.begin(), cutoffLane.begin() + n, (float) cutoffTarget);
    }
    else
        for (int j = 0; j < n; ++j)
        {
            follow(cutoffSmoother, cutoffTarget);
            cutoffLane[(size_t) j] = (float) cutoffSmoother;
        }
}

void LoopEngine::fillClockLanes(int start, int n) noexcept
{
    context.beatStarts = false;
    clock.beatBoundary = -1.0;
    if (!clock.active)
        return;

    double phase = clock.phase;
    for (int j = 0; j < n; ++j)
    {
        clock.phaseLane[(size_t) j] = phase;
        phase += clock.cyclesPerSample;
        phase -= std::floor(phase);
    }
    clock.phase = std::isfinite(phase) ? phase : 0.0;

    const double l = clock.blockStart, m = clock.quartersPerSample, h = clock.beatQuarters;
    const double first = std::floor((l + m * (start + 1) - kBeatTolerance) / h);
    context.beatStarts = first != clock.lastBeat;
    clock.lastBeat = std::floor((l + m * (start + n) - kBeatTolerance) / h);
    if (!clock.beatSplit)
        return;
    for (int j = 0; j < n; ++j)
        clock.positionLane[(size_t) j] = l + m * (start + j);
    const double boundary = h * first;
    if (context.beatStarts && boundary >= l + m * start - kBeatTolerance)
        clock.beatBoundary = boundary;
}

void LoopEngine::renderChunk(juce::AudioBuffer<float>& out, int start, int n) noexcept
{
    const auto* sound = playingSound.load(std::memory_order_relaxed);
    taskCount = 0;
    mixedCount = 0;
    for (int i = 0; i < kMaxVoices; ++i)
    {
        outputs[(size_t) i].count = 0;
        outputs[(size_t) i].finished = false;
        if (voiceSlots[(size_t) i].active)
            taskList[(size_t) taskCount++] = (uint64_t) i;
    }
    // Without a voice nobody reads the lanes or finishes, and the snapshot stays as published: a quiet
    // chunk only moves the smoothers, the clock and the LFOs on.
    const bool voices = taskCount > 0;

    if (n >= 1)
    {
        fillLanes(start, n, voices || !idleSkip);
        fillClockLanes(start, n);
        const double bpm = positiveOrFallback(settings.hostBpm, kFallbackTempo);
        const double qps = bpm / (60.0 * sampleRate);
        const double at = clock.beatBoundary >= 0.0 ? clock.beatBoundary : hostPosition + start * qps;
        for (int i = 0; i < lfo::kNumLfos; ++i)
            lfo::beginChunk(globalLfos[(size_t) i], lfoConfigs[(size_t) i], hostPlaying, at, qps, n);
    }

    context.pool = workers.load(std::memory_order_acquire);
    context.sound = sound;
    context.n = std::clamp(n, 0, kMaxChunk);
    context.start = start;
    context.filterType = std::clamp((int) settings.filterType, 0, 3);
    context.lead = voices ? leadVoice() : -1;

    liveBands.fresh.store(false, std::memory_order_relaxed);
    liveFilter.fresh.store(false, std::memory_order_relaxed);

    if (context.n >= 1)
    {
        // Dispatch: shared with the workers when the chunk is long enough and several voices sound;
        // otherwise the voices render one after another on this thread.
        const bool parallel = context.pool != nullptr && context.n >= WickWorkerPool::kMinParallelSamples
                              && taskCount >= WickWorkerPool::kMinParallelTasks;
        // With the filter on, a task renders four voices (neighbours in the task list), or two, so that
        // one call steps their filters side by side: the filter's steps fill wide registers only with
        // several voices in their lanes. Shared with the workers, groups are made only while there are at
        // least as many as workers, so the chunk still spreads over them. Each voice's samples do not
        // depend on the grouping, so parallel output stays that of serial.
        const auto enoughTasks = [&](int perTask) noexcept
        {
            const int groups = (taskCount + perTask - 1) / perTask;
            return !parallel || groups >= std::max(context.pool->numWorkers(), WickWorkerPool::kMinParallelTasks);
        };
        voicesPerTask = 1;
        if (settings.filterOn && taskCount >= 2)
            voicesPerTask = taskCount >= 4 && enoughTasks(4) ? 4 : enoughTasks(2) ? 2 : 1;
        const int tasks = (taskCount + voicesPerTask - 1) / voicesPerTask;
        mixTarget = &out;
        mixStart = start;
        if (parallel)
        {
            // While the last voices render on the workers, the audio thread already mixes those that have
            // ended, in the order of the task list as mixVoices does, so the sum stays that of serial.
            for (int t = 0; t < tasks; ++t)
                taskEnded[(size_t) t].store(false, std::memory_order_relaxed);
            // The workers may watch for the next chunk only while the block goes on: after its last
            // chunk the next batch waits for the host's next block.
            context.pool->run(&LoopEngine::voiceTask, this, tasks, &LoopEngine::mixEndedVoices,
                              start + n < blockLength);
        }
        else
            for (int i = 0; i < tasks; ++i)
                voiceTask(this, i);
    }

    liveBands.freshPrevious.store(liveBands.fresh.load(std::memory_order_relaxed), std::memory_order_relaxed);
    liveFilter.freshPrevious.store(liveFilter.fresh.load(std::memory_order_relaxed), std::memory_order_relaxed);

    if (context.n >= 1)
        mixVoices(out, start);
    if (voices || !idleSkip)
        finishVoices();

    if (n >= 1)
        for (int i = 0; i < lfo::kNumLfos; ++i)
            lfo::endChunk(globalLfos[(size_t) i], lfoConfigs[(size_t) i], n);

    // No voice was active, so none started or ended: after one silent snapshot the keys stay as they are.
    if (voices || !snapshotSilent || !idleSkip)
        writeSnapshot();
    snapshotSilent = !voices || activeCount() == 0;
    completeSwitchIfQuiet();
}

void LoopEngine::voiceTask(void* engine, int i) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    auto* e = static_cast<LoopEngine*>(engine);
    if (i < 0)
        return;
    const int first = e->voicesPerTask * i;
    const int count = std::min(e->voicesPerTask, e->taskCount - first);
    if (count == 1)
        e->renderVoice((unsigned long) e->taskList[(size_t) first]);
    else if (count > 1)
        e->renderVoiceGroup(e->taskList.data() + first, count);
    if (i < kMaxVoices)
        e->taskEnded[(size_t) i].store(true, std::memory_order_release);
}

bool LoopEngine::mixEndedVoices(void* engine) noexcept
{
    auto* e = static_cast<LoopEngine*>(engine);
    const int before = e->mixedCount;
    while (e->mixedCount < e->taskCount)
    {
        const int task = e->mixedCount / e->voicesPerTask;
        if (!e->taskEnded[(size_t) task].load(std::memory_order_acquire))
            break;
        e->mixVoice(*e->mixTarget, e->mixStart, e->mixedCount++);
    }
    return e->mixedCount != before;
}

void LoopEngine::mixVoices(juce::AudioBuffer<float>& out, int start) noexcept
{
    // The voices still out: all of them, unless a shared chunk mixed some while it ran.
    for (; mixedCount < taskCount; ++mixedCount)
        mixVoice(out, start, mixedCount);
}

void LoopEngine::mixVoice(juce::AudioBuffer<float>& out, int start, int t) noexcept
{
    const int channels = out.getNumChannels();
    const auto& o = outputs[(size_t) taskList[(size_t) t]];
    const int count = std::min(o.count, out.getNumSamples() - start);
    if (channels < 1 || count <= 0)
        return;
    const float* left = o.lanes[outFinal0].data();
    const float* right = o.lanes[outFinal1].data();
    if (channels >= 2)
    {
        float* c0 = out.getWritePointer(0, start);
        float* c1 = out.getWritePointer(1, start);
        for (int j = 0; j < count; ++j)
        {
            c0[j] += left[j];
            c1[j] += right[j];
        }
        return;
    }
    float* c0 = out.getWritePointer(0, start);
    for (int j = 0; j < count; ++j)
        c0[j] += 0.5f * (left[j] + right[j]);
}

void LoopEngine::finishVoices() noexcept
{
    for (int i = 0; i < kMaxVoices; ++i)
    {
        auto& v = voiceSlots[(size_t) i];
        if (!outputs[(size_t) i].finished)
            continue;
        v.active = false;
        v.fading = false;
        if (!v.pending)
            continue;
        v.pending = false;
        const bool switching =
            publishedSound.load(std::memory_order_acquire) != playingSound.load(std::memory_order_relaxed);
        if (!switching && playable())
            start(v, v.pendingNote, v.pendingVelocity, v.pendingChannel, v.pendingSustained, v.pendingSostenuto,
                  v.pendingUnisonCount);
        else if (switching && !v.pendingSustained)
            addHeld(v.pendingNote, v.pendingVelocity, v.pendingChannel);
    }
}

void LoopEngine::writeSnapshot() noexcept
{
    const auto* sound = context.sound;
    for (int i = 0; i < kMaxVoices; ++i)
    {
        const auto& v = voiceSlots[(size_t) i];
        auto& k = snapshot.keys[(size_t) i];
        k.state = !v.active ? 0 : (v.held && !v.fading ? 1 : 2);
        if (!v.active || sound == nullptr)
            continue;
        const auto& m = sound->methods[(size_t) std::clamp(v.method, 0, made::kNumMethods - 1)];
        const auto& onset = sound->onset;
        const bool inOnset = onset.available && onset.numFrames > 0 && v.onsetFramePosition < onset.numFrames;
        k.method = v.method;
        k.note = v.note;
        k.onsetSeconds = inOnset ? (float) (v.onsetFramePosition * onset.frameSeconds) : -1.0f;
        k.cyclePhase = m.numFrames >= 2 ? (float) (v.framePosition / m.numFrames) : 0.0f;
        k.cycles = v.movementCycles;
        k.ageSeconds = (float) (v.age / sampleRate);
        k.loopSeconds = inOnset ? 0.0f : (float) (v.movementTime / sampleRate);
        k.loopPosition = m.length >= 1 ? (float) (v.loopPosition / m.length) : 0.0f;
    }
    // Silent chunks repeat the same keys; the editor's copy needs no rewrite then.
    if (snapshot.keys == published.keys)
        return;
    published = snapshot;
    snapshotSlot.publish(snapshot);
}

//==================================================================================================
// Per-voice modulation helpers

void LoopEngine::evaluateVoiceRoutes(Voice& v, int n, float* sums) noexcept
{
    std::fill(sums, sums + mod::kNumTargets, 0.0f);
    if (!routesActive)
        return;
    if (routeCopy->version != v.routeVersion)
    {
        v.routeStates.fill(0.0f);
        v.routeVersion = routeCopy->version;
    }
    addRouteSums(v.sources.data(), v.sourceScales.data(), v.routeStates.data(), (float) (n / sampleRate), sums);
}

void LoopEngine::setEnvelopes(Voice& v, const float* sums) noexcept
{
    const auto& s = settings;
    const bool routed = sums != nullptr && routeCopy != nullptr;
    const auto value = [&](int target, double plain)
    {
        if (!routed || !hasRoute(target))
            return plain;
        return (double) mappedTarget(target, sums[target]);
    };
    constexpr int kAttack = 6, kDecay = 7, kSustain = 8, kRelease = 9;
    constexpr int kFilterAttack = 16, kFilterDecay = 17, kFilterSustain = 18, kFilterRelease = 19;
    const auto sustain = [&](int target, double plain)
    {
        if (!routed || !hasRoute(target))
            return plain;
        return (double) mappedTarget(target, sums[target]) / 100.0;
    };
    v.ampEnvelope.applyTimes(WickEnvelope::limitTimes(value(kAttack, s.attack), value(kDecay, s.decay),
                                                      sustain(kSustain, s.sustain), value(kRelease, s.release)),
                             v.ampTimes);
    v.filterEnvelope.applyTimes(WickEnvelope::limitTimes(value(kFilterAttack, s.fAttack), value(kFilterDecay, s.fDecay),
                                                         sustain(kFilterSustain, s.fSustain),
                                                         value(kFilterRelease, s.fRelease)),
                                v.filterTimes);
}

LoopEngine::VersionChoice LoopEngine::chooseVersion(double peakStep, int versions) noexcept
{
    VersionChoice c;
    const int top = std::clamp(versions, 1, made::kMaxVersions) - 1;
    const double peak = std::isfinite(peakStep) ? peakStep : 1.0e300;
    while (c.version < top && peak / std::ldexp(1.0, c.version + 1) >= 1.0)
        ++c.version;
    const double bw = std::min(std::ldexp(1.0, c.version) / std::max(peak, kMinStep), 1.0);
    c.row = sinc::Bank::rowFor(bw);
    return c;
}
} // namespace sw
