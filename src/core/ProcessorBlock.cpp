#include "core/PluginProcessor.h"

#include "core/WickGlobalSettings.h"
#include "platform/ThreadCancellation.h"

#include <algorithm>
#include <cmath>

namespace
{
using Raw = sw::RawParameters;

constexpr int kMidiReserveBytes = 8192; // per MIDI buffer; a larger block still gets every event
constexpr int kMidiChannels = 16;
constexpr uint8_t kControllerStatus = 0xb0;
constexpr uint8_t kAllNotesOff = 123;
constexpr double kQuartersPerWhole = 4.0;
constexpr double kMinBarQuarters = 0.25, kMaxBarQuarters = 64.0;
constexpr double kDefaultBarQuarters = 4.0;
constexpr float kSilentDb = -96.0f;         // a "volume" at or below this is silence
constexpr float kCentsPerSemitone = 100.0f; // "fine"
constexpr float kPercent = 100.0f;          // "velocity"
constexpr float kMaxVelocity = 127.0f;
constexpr double kAuditionFadeSeconds = 0.005; // linear fade at both ends of an audition
constexpr float kAuditionGlide = 0.002f;       // per-sample share of the way to the new audition level

float gainForDb(float dB) noexcept
{
    return dB > kSilentDb ? std::pow(10.0f, dB / 20.0f) : 0.0f;
}

bool isNoteOn(const uint8_t* data, int size) noexcept
{
    return size >= 3 && (data[0] & 0xf0) == 0x90 && data[2] > 0;
}

bool isNoteOff(const uint8_t* data, int size) noexcept
{
    return size >= 3 && ((data[0] & 0xf0) == 0x80 || ((data[0] & 0xf0) == 0x90 && data[2] == 0));
}

// Catmull-Rom through p0..p3 at t in 0..1 between p1 and p2.
float catmullRom(float p0, float p1, float p2, float p3, float t) noexcept
{
    return p1 +
           0.5f * t * ((p2 - p0) + t * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) + t * (3.0f * (p1 - p2) + p3 - p0)));
}
} // namespace

void SorrelwickProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A host may cancel its audio thread while a block is still in here (JACK, when its client
    // deactivates): the cancellation waits for the whole block and is acted upon at its very end, never
    // inside the engine's noexcept frames.
    const sw::platform::ScopedNoCancellation noCancellation;
    const juce::ScopedNoDenormals noDenormals;
    buffer.clear(); // a buffer that reports itself clear is left alone
    if (!waitForArrivingSound())
    {
        // The processor is being destroyed: its destructor waits for this store, the block's last touch.
        midi.clear();
        blockWaitingForSound.store(false, std::memory_order_release);
        return;
    }
    lastBlockMs.store(juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    auto settings = readSettings();
    readHostTime(settings);

    updateBlockRoutes();
    settings.modBlock = &blockRoutes;
    settings.modMatrix = &modMatrix;

    const auto& user = sw::WickGlobalSettings::instance();
    settings.bendRange = user.bendRange.load(std::memory_order_relaxed);
    settings.mpeBendRange = user.mpeBendRange.load(std::memory_order_relaxed);
    settings.resetRequested = engineResetRequest.exchange(false, std::memory_order_acq_rel);

    const bool panelOpen = shapePanelOpen.load(std::memory_order_acquire);
    if (panelOpen || shapePreview.anyActive() || allNotesOffRequest.load(std::memory_order_acquire))
        renderPreviewRoute(buffer, midi, panelOpen, settings);
    else
        engine.render(buffer, midi, settings);
    midi.clear();

    mixAudition(buffer);

    // Nothing wrote into the buffer since it was cleared: a flat equaliser and a quiet limiter would pass
    // the silence through unchanged, and silence moves no meter. Only the limiter's clock moves on.
    const bool silent = buffer.hasBeenCleared() && outputSkip;
    const float bass = rawParameters[Raw::eqBass], mid = rawParameters[Raw::eqMid];
    const float treble = rawParameters[Raw::eqTreble];
    if (silent && outputEq.passesSilence(bass, mid, treble) && limiter.latencySamples() >= 1
        && limiter.passSilence(buffer.getNumSamples()))
        return;

    outputEq.process(buffer, bass, mid, treble);

    if (buffer.getNumChannels() > 0)
    {
        // Unprepared (a host that renders before prepareToPlay), the limiter has no window to run in.
        if (limiter.latencySamples() >= 1)
            meters.publishLimiterGain(limiter.process(buffer));
        meters.publishPeaks(buffer);
    }
}

bool SorrelwickProcessor::waitForArrivingSound() noexcept
{
    // Only the host's own offline flag allows a wait, read afresh every block: a real-time block never
    // waits, whatever is loading.
    if (!isNonRealtime() || soundArriving.load(std::memory_order_acquire) == 0)
        return true;

    const int epoch = offlineWaitEpoch.load(std::memory_order_acquire);
    blockWaitingForSound.store(true, std::memory_order_release);
    offlineWaits.fetch_add(1, std::memory_order_relaxed);
    const double start = juce::Time::getMillisecondCounterHiRes();
    while (soundArriving.load(std::memory_order_acquire) != 0 && isNonRealtime() &&
           offlineWaitEpoch.load(std::memory_order_acquire) == epoch)
    {
        const double left = kOfflineWaitLimitMs - (juce::Time::getMillisecondCounterHiRes() - start);
        if (left <= 0.0)
            break; // the block plays what there is
        soundArrival.wait((int) std::ceil(std::min(left, (double) kOfflineWaitSliceMs)));
    }
    if (!alive->load(std::memory_order_acquire))
        return false; // the flag stays raised until the block has returned
    blockWaitingForSound.store(false, std::memory_order_release);
    return true;
}

void SorrelwickProcessor::soundArrivalEnded(int generation) noexcept
{
    int expected = generation;
    if (soundArriving.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
        soundArrival.signal();
}

void SorrelwickProcessor::soundArrivalCancelled() noexcept
{
    if (soundArriving.exchange(0, std::memory_order_acq_rel) != 0)
        soundArrival.signal();
}

void SorrelwickProcessor::readHostTime(sw::EngineSettings& settings) noexcept
{
    auto* head = getPlayHead();
    if (head == nullptr)
        return;
    const auto position = head->getPosition();
    if (!position.hasValue())
        return;

    // A host may report a zero, negative or non-finite tempo while stopped: the last good one stays.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite(*bpm) && *bpm > 0.0)
        hostBpm.store(*bpm, std::memory_order_relaxed);

    if (const auto signature = position->getTimeSignature(); signature.hasValue())
    {
        if (signature->numerator >= 1 && signature->denominator >= 1)
        {
            const double bar = (double) signature->numerator * kQuartersPerWhole / (double) signature->denominator;
            hostBarQuarters.store(std::clamp(bar, kMinBarQuarters, kMaxBarQuarters), std::memory_order_relaxed);
            hostTimeSigNumerator.store(signature->numerator, std::memory_order_relaxed);
            hostTimeSigDenominator.store(signature->denominator, std::memory_order_relaxed);
        }
        else
            hostBarQuarters.store(kDefaultBarQuarters, std::memory_order_relaxed);
    }

    settings.hostBpm = hostBpm.load(std::memory_order_relaxed);
    settings.barQuarters = hostBarQuarters.load(std::memory_order_relaxed);
    settings.beatQuarters = kQuartersPerWhole / std::max(1, hostTimeSigDenominator.load(std::memory_order_relaxed));
    settings.playing = position->getIsPlaying();
    if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite(*ppq))
    {
        settings.hasPosition = true;
        settings.ppqPosition = *ppq;
    }
}

void SorrelwickProcessor::updateBlockRoutes() noexcept
{
    auto& view = blockRoutes;
    const int version = modMatrix.version.load(std::memory_order_acquire);
    // Tried once: an editor holding the lock delays the new routes by a block.
    if ((version != view.version || !routeCopySkip) && modMatrix.lock.tryEnter())
    {
        const int count = std::min((int) modMatrix.routes.size(), sw::mod::kMaxRoutes);
        std::copy_n(modMatrix.routes.begin(), count, view.routes.begin());
        view.count = count;
        view.version = version;
        modMatrix.lock.exit();

        // What follows from the list alone changes only with it.
        view.hasRoute.fill(false);
        for (int i = 0; i < view.count; ++i)
        {
            const auto& route = view.routes[(size_t) i];
            if (!route.muted && route.target >= 0 && route.target < sw::mod::kNumTargets)
                view.hasRoute[(size_t) route.target] = true;
        }
        numRoutedTargets = 0;
        for (int t = 0; t < sw::mod::kNumTargets; ++t)
        {
            view.parameter[(size_t) t] = modTargetParameters[(size_t) t];
            view.range[(size_t) t] = modTargetRanges[(size_t) t];
            if (view.hasRoute[(size_t) t])
                routedTargets[(size_t) numRoutedTargets++] = t;
        }
    }

    // Only a routed target's base is read (the engine and the audition ask hasRoute first); automation
    // moves it at any block.
    const int reads = routeCopySkip ? numRoutedTargets : sw::mod::kNumTargets;
    for (int k = 0; k < reads; ++k)
    {
        const auto t = routeCopySkip ? (size_t) routedTargets[(size_t) k] : (size_t) k;
        view.base[t] = modTargetParameters[t] != nullptr ? modTargetParameters[t]->getValue() : 0.0f;
    }
}

void SorrelwickProcessor::splitPreviewMidi(const juce::MidiBuffer& host, bool panelOpen, bool allNotesOff,
                                           juce::MidiBuffer& toEngine, juce::MidiBuffer& toPreview) noexcept
{
    toEngine.clear();
    toPreview.clear();

    // Before the block's own events: the buffer keeps events of one sample position in insertion order.
    if (allNotesOff)
        for (int channel = 0; channel < kMidiChannels; ++channel)
        {
            const uint8_t message[3] = {(uint8_t) (kControllerStatus | channel), kAllNotesOff, 0};
            toEngine.addEvent(message, 3, 0);
        }

    for (const auto event : host)
    {
        const uint8_t* data = event.data;
        const int size = event.numBytes;
        const int at = event.samplePosition;
        if (isNoteOn(data, size))
            (panelOpen ? toPreview : toEngine).addEvent(data, size, at);
        else if (isNoteOff(data, size))
        {
            toPreview.addEvent(data, size, at);
            toEngine.addEvent(data, size, at);
        }
        else
            toEngine.addEvent(data, size, at);
    }
}

void SorrelwickProcessor::renderPreviewRoute(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                             bool panelOpen, const sw::EngineSettings& settings) noexcept
{
    const bool allNotesOff = allNotesOffRequest.exchange(false, std::memory_order_acq_rel);
    splitPreviewMidi(midi, panelOpen, allNotesOff, engineMidi, previewMidi);
    engine.render(buffer, engineMidi, settings);

    const float level = gainForDb(rawParameters[Raw::volume]);
    const double transpose = (double) rawParameters[Raw::coarse] + rawParameters[Raw::fine] / kCentsPerSemitone;
    const float sensitivity = rawParameters[Raw::velocity] / kPercent;

    shapePreview.startBlock();

    const int length = buffer.getNumSamples();
    int from = 0;
    for (const auto event : previewMidi)
    {
        const int at = std::clamp(event.samplePosition, 0, length);
        shapePreview.renderVoices(buffer, from, at, level, transpose);
        from = at;
        if (isNoteOn(event.data, event.numBytes))
            shapePreview.noteOn(event.data[1], (1.0f - sensitivity) + sensitivity * event.data[2] / kMaxVelocity);
        else if (isNoteOff(event.data, event.numBytes))
            shapePreview.noteOff(event.data[1]);
    }
    shapePreview.renderVoices(buffer, from, length, level, transpose);
}

void SorrelwickProcessor::mixAudition(juce::AudioBuffer<float>& buffer) noexcept
{
    auto& a = audition;
    // Tried once: while the message thread changes the audition it is silent for the block and keeps
    // its place.
    if (!a.lock.tryEnter())
        return;

    const auto* source = a.buffer;
    if (a.playing && source != nullptr)
    {
        constexpr auto volume = (size_t) sw::mod::kVolumeTarget;
        float dB = rawParameters[Raw::volume];
        if (blockRoutes.hasRoute[volume] && blockRoutes.range[volume] != nullptr)
        {
            const float x = blockRoutes.base[volume] + engine.engineSums[volume];
            if (std::isfinite(x))
                dB = blockRoutes.range[volume]->convertFrom0to1(std::clamp(x, 0.0f, 1.0f));
        }
        const float target = gainForDb(dB);

        const int n = source->getNumSamples();
        const int sourceChannels = source->getNumChannels();
        const double end = std::min(a.end, (double) n - 1.0);
        const double fade = std::max(1.0, kAuditionFadeSeconds * a.sourceRate);
        const double step = a.sourceRate / a.outputRate;
        const int channels = buffer.getNumChannels();
        float* const* out = buffer.getArrayOfWritePointers();

        if (n == 0 || sourceChannels == 0 || !(step > 0.0) || !std::isfinite(step) || !std::isfinite(a.position))
            a.playing = false;

        for (int i = 0; a.playing && i < buffer.getNumSamples(); ++i)
        {
            a.level += (target - a.level) * kAuditionGlide;
            if (a.position >= end)
            {
                a.playing = false;
                break;
            }
            const float w = (float) std::min({1.0, (a.position - a.start) / fade, (end - a.position) / fade});
            const int k = std::max(0, (int) a.position);
            const float t = (float) (a.position - k);
            const float gain = w * a.level;
            for (int c = 0; c < channels; ++c)
            {
                const float* x = source->getReadPointer(std::min(c, sourceChannels - 1));
                const float y =
                    catmullRom(x[std::max(k, 1) - 1], x[k], x[std::min(k + 1, n - 1)], x[std::min(k + 2, n - 1)], t);
                out[c][i] += y * gain;
            }
            a.position += step;
        }

        a.active.store(a.playing, std::memory_order_release);
        a.playheadSeconds.store(a.position / a.sourceRate, std::memory_order_release);
    }
    a.lock.exit();
}

void SorrelwickProcessor::prepareBlockPath(double sampleRate, int)
{
    {
        const juce::SpinLock::ScopedLockType hold(audition.lock);
        audition.outputRate = sampleRate;
    }
    shapePreview.prepare(sampleRate);
    engineMidi.ensureSize(kMidiReserveBytes);
    previewMidi.ensureSize(kMidiReserveBytes);
}
