/*
 * Runs the polyphonic engine's block: render takes over the settings, prepares clocks, LFO
 * configurations and engine-level modulation, then alternates between rendering voices and
 * handling MIDI events in time order. Notes live in a fixed array of voice slots. A slot that must
 * change its note is set fading and carries the new note as pending, so the old sound is not cut
 * off. A new sound takes over only once no voice is active, and keys pressed meanwhile wait in the
 * held-note list. Voice start order, kept in startStamp, decides which voice is stolen and which
 * one the display follows.
 */
#include "engine/LoopEngine.h"

#include "engine/SyncTables.h"
#include "engine/VoiceRandom.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    // Engine-level source values when playback is prepared: unpressed controllers and envelopes read -1.
    constexpr std::array<float, mod::kNumSources> kRestSources{0.0f,  -1.0f, -1.0f, 0.0f, -1.0f, -1.0f,
                                                               -1.0f, -1.0f, 0.0f,  0.0f, 0.0f,  -1.0f};

    // The random value a retriggered S&H or Random LFO starts from, per LFO slot: the first draw of the
    // slot's seed key.
    constexpr std::array<float, lfo::kNumLfos> kRetrigRandomStart{-0.24106714f, -0.92697465f, 0.38905528f};

    constexpr double kDefaultTempo = 120.0;
    constexpr double kDefaultBarQuarters = 4.0;
    constexpr double kDefaultBeatQuarters = 1.0;

    // A MIDI data byte as the 7 bits it may carry.
    int dataByte(uint8_t b) noexcept
    {
        return b & 0x7f;
    }
    float bipolar(int v) noexcept
    {
        // Maps 0 to -1 and 127 to 1; a controller value of 64 gives about 0.008, not exactly 0.
        return 2.0f * (float) v / 127.0f - 1.0f;
    }

    // A host time value that is not finite, or not above 0, counts as absent.
    double positiveOr(double v, double fallback) noexcept
    {
        return std::isfinite(v) && v > 0.0 ? v : fallback;
    }

    // Lower classes are stolen first: 0 for a released voice, 1 for one whose key is up but which
    // a pedal holds, 2 for a key still down.
    int stealClass(const LoopEngine::Voice& v) noexcept
    {
        if (!v.held)
            return 0;
        return v.sustained ? 1 : 2;
    }
} // namespace

LoopEngine::Voice::Voice() noexcept
{
    // takeOwnSources rewrites the LFO scales alone, so the other sources rely on starting at full
    // scale.
    sourceScales.fill(1.0f);
}

LoopEngine::LoopEngine()
    : randomA(juce::Random::getSystemRandom().nextInt64()), randomB(juce::Random::getSystemRandom().nextInt64()),
      randomC(juce::Random::getSystemRandom().nextInt64())
{
    engineSources = kRestSources;
    engineScales.fill(1.0f);
    pressure.fill(-1.0f);
    for (int i = 0; i < lfo::kNumLfos; ++i)
        globalLfos[(size_t) i].reset(i);
}

void LoopEngine::seedRandom(int64_t seed) noexcept
{
    // Equal seeds repeat the same spread, detune and curve draws as long as notes start in the
    // same order, because each start draws from these generators in a fixed sequence.
    randomA.setSeed(seed);
    randomB.setSeed(seed + 1);
    randomC.setSeed(seed + 2);
}

void LoopEngine::prepare(double rate) noexcept
{
    // A rate that is not finite or not above 0 is replaced here, so the divisions by sampleRate
    // elsewhere need no check of their own.
    sampleRate = rate > 0.0 && std::isfinite(rate) ? rate : kDefaultSampleRate;
    fadeStep = (float) (1.0 / (kFadeSeconds * sampleRate));
    // The floor of 1 sample keeps the limit at 1 or below even at very low sample rates.
    slewLimit = (float) (1.0 / std::max(kSlewSeconds * sampleRate, 1.0));
    filterMixStep = fadeStep;
    laneCoefficient = 1.0 - std::exp(-1.0 / (kLaneSmoothSeconds * sampleRate));
    laneReset = true;

    for (size_t i = 0; i < voiceSlots.size(); ++i)
    {
        // Replacing the voice drops its note, its pending note and its pedal flags, so the
        // envelopes must be given the sample rate again.
        voiceSlots[i] = Voice();
        voiceSlots[i].ampEnvelope.setSampleRate(sampleRate);
        voiceSlots[i].filterEnvelope.setSampleRate(sampleRate);
        voiceFilters[i].prepare(sampleRate);
    }
    // The new rate needs the stage values again: the next block gives every voice its times.
    ampTimes.fill(-1.0);
    filterTimes.fill(-1.0);

    for (int i = 0; i < lfo::kNumLfos; ++i)
        globalLfos[(size_t) i].reset(i);
    clock = MovementClock();
    snapshot = VoiceSnapshot();
    published = VoiceSnapshot();
    snapshotSilent = false;
    snapshotSlot.publish(published); // no block renders now: the single-writer rule holds
    for (auto& o : outputs)
    {
        o.count = 0;
        o.finished = false;
    }

    bend.fill(0.0f);
    pressure.fill(-1.0f);
    latestBend = 0.0f;
    modWheel = -1.0f;
    footPedal = -1.0f;
    engineSources = kRestSources;
    engineScales.fill(1.0f);
}

//==================================================================================================
// Block

void LoopEngine::render(juce::AudioBuffer<float>& out, const juce::MidiBuffer& midi, const EngineSettings& s) noexcept
{
    const int n = out.getNumSamples();

    // A method change restarts the notes whose keys are down with the new method once their fade ends.
    if (s.method != settings.method)
        for (auto& v : voiceSlots)
        {
            // A fading voice is left alone: it is already on its way out, and its pending note, if
            // it has one, will start with the new settings.
            if (!v.active || v.fading)
                continue;
            v.fading = true;
            // Released voices just fade away. A held one queues its own note again with its pedal
            // flags, so a key kept up by the pedal stays that way after the restart.
            if (v.held && !v.pending)
                setPending(v, v.note, v.noteVelocity, v.channel, v.sustained, v.sostenutoHeld, v.unisonCount);
        }

    // Must follow the method comparison, which needs the previous block's settings; everything
    // below reads the new ones.
    settings = s;
    maxVoices = std::clamp((int) settings.voices, 1, kMaxVoices);

    setEnvelopes();
    const double volume = settings.volume;
    // Volume is in decibels: -6 gives a gain of about 0.5. A value that is not finite, or is at or
    // below kSilenceDb, gives exact silence.
    outputGain = std::isfinite(volume) && volume > kSilenceDb ? (float) std::pow(10.0, volume / 20.0) : 0.0f;
    setLaneTargets();

    // Sound switch: every sounding voice fades; the keys still down are remembered for the new sound.
    if (publishedSound.load(std::memory_order_acquire) != playingSound.load(std::memory_order_relaxed))
    {
        for (auto& v : voiceSlots)
        {
            if (!v.active || v.fading)
                continue;
            v.fading = true;
            // Held without sustained means the key is physically down; a note that only a pedal
            // keeps up is not carried over to the new sound.
            if (v.held && !v.sustained)
                addHeld(v.note, v.noteVelocity, v.channel);
        }
        // With no active voice the switch happens in this block. Otherwise the sounds still differ
        // in the next block, and this branch tries again until the fades are over.
        completeSwitchIfQuiet();
    }

    // Comes after the switch because it reads the method data of playingSound, which may just have
    // been replaced.
    setMovementClock();

    const double bpm = positiveOr(settings.hostBpm, kDefaultTempo);
    for (int i = 0; i < lfo::kNumLfos; ++i)
    {
        const auto& l = settings.lfos[(size_t) i];
        // The configurations must be ready before setEngineSources, which reads the wave from
        // them, and before the events, since starting a note may evaluate the LFOs.
        lfoConfigs[(size_t) i] =
            lfo::configure(l.wave, l.rate, l.smooth, l.fade, l.retrig, l.sync, l.div, sampleRate, bpm);
    }

    const bool hasPosition = settings.hasPosition && std::isfinite(settings.ppqPosition);
    hostPosition = hasPosition ? settings.ppqPosition : 0.0;
    // A host that says it plays but gives no finite position counts as stopped here.
    hostPlaying = settings.playing && hasPosition;

    routeCopy = settings.modBlock;
    liveDisplay = settings.modMatrix;
    routesActive = false;
    if (routeCopy != nullptr)
        routesActive = std::any_of(routeCopy->hasRoute.begin(), routeCopy->hasRoute.end(), [](bool b) { return b; });

    if (settings.resetRequested)
    {
        // Puts the wheel back at rest; the jump flag makes setEngineSources take the value at
        // once, where it would otherwise glide there over several blocks.
        modWheel = -1.0f;
        modWheelJumped = true;
    }

    setEngineSources(n);
    evaluateEngineRoutes(n);

    blockLength = n;
    clock.beatSplit = clock.active && hasRoute(mod::movementTarget);

    int last = 0;
    for (const auto event : midi)
    {
        // Clamping keeps a stray event position inside the buffer. Events at 100, 100 and 300 in a
        // block of 512 render 0 to 100, handle both events, render 100 to 300, handle the third,
        // then render the rest.
        const int p = std::clamp(event.samplePosition, 0, n);
        if (p > last)
            renderVoices(out, last, p - last);
        handleMidi(event.data, event.numBytes);
        last = std::max(last, p);
    }
    // The length is 0 when an event sits at the end of the block or the block is empty.
    renderVoices(out, last, n - last);

    lanePrevious = laneCurrent;
    // Carries the position on from this block's start, so the clock continues from here if the
    // host stops. At 120 bpm and 48000 Hz, 480 samples add 0.02 quarter notes.
    if (clock.active)
        clock.position = clock.blockStart + n * clock.quartersPerSample;
    // The jump holds for one block; after that the wheel is smoothed again.
    modWheelJumped = false;
    publishDisplay();
}

void LoopEngine::setEnvelopes() noexcept
{
    const auto amp = WickEnvelope::limitTimes(settings.attack, settings.decay, settings.sustain, settings.release);
    const std::array<double, 4> ampNext{amp.attack, amp.decay, amp.sustain, amp.release};
    // Compares the limited times, so settings that differ only beyond the limits cause no update.
    // The -1 entries from prepare force the first one.
    if (ampNext != ampTimes)
    {
        ampTimes = ampNext;
        // Idle voices get the times too, because start launches the envelopes without setting
        // them.
        for (auto& v : voiceSlots)
            v.ampEnvelope.applyTimes(amp, v.ampTimes);
    }

    const auto filter =
        WickEnvelope::limitTimes(settings.fAttack, settings.fDecay, settings.fSustain, settings.fRelease);
    const std::array<double, 4> filterNext{filter.attack, filter.decay, filter.sustain, filter.release};
    if (filterNext != filterTimes)
    {
        filterTimes = filterNext;
        for (auto& v : voiceSlots)
            v.filterEnvelope.applyTimes(filter, v.filterTimes);
    }
}

void LoopEngine::setMovementClock() noexcept
{
    // The clock stays off unless sync is on and the chosen method has band data with at least two
    // frames.
    clock.active = false;
    const auto* sound = playingSound.load(std::memory_order_relaxed);
    if (!settings.sync || sound == nullptr || settings.method < 0 || settings.method >= made::kNumMethods)
        return;
    const auto& m = sound->methods[(size_t) settings.method];
    if (!m.available || !m.banded || m.numFrames < 2 || m.envelope.empty())
        return;

    clock.active = true;
    const double tempo = positiveOr(settings.hostBpm, kDefaultTempo);
    // Converts the tempo to quarter notes per sample. Below kMinTempo a fixed speed is used, and
    // above kMaxTempo the tempo is capped.
    const double q = (tempo < kMinTempo ? kSlowTempoQuartersPerSecond : std::min(tempo, kMaxTempo) / 60.0) / sampleRate;
    const auto& row =
        movesync::kLengths[(size_t) std::clamp((int) settings.syncLength, 0, (int) movesync::kLengths.size() - 1)];
    // Rows counted in bars scale with the host's bar: 2 bars of 3 quarter notes give 6, while the
    // other rows are quarter notes already.
    const double length = row.bars ? row.length * positiveOr(settings.barQuarters, kDefaultBarQuarters) : row.length;

    clock.quartersPerSample = q;
    clock.syncQuarters = length;
    clock.cyclesPerSample = q / length;
    clock.beatQuarters = positiveOr(settings.beatQuarters, kDefaultBeatQuarters);
    // Without a playing host the block starts where the last one ended, and the phase is left as
    // it is.
    clock.blockStart = clock.position;
    if (settings.playing && settings.hasPosition && std::isfinite(settings.ppqPosition))
    {
        const double cycles = settings.ppqPosition / length;
        // Taking the floor also handles positions before the song start: -1 quarter in a length of
        // 4 is -0.25 cycles, which gives phase 0.75.
        clock.phase = cycles - std::floor(cycles);
        clock.blockStart = settings.ppqPosition;
    }
}

bool LoopEngine::hasRoute(int target) const noexcept
{
    return routeCopy != nullptr && routeCopy->hasRoute[(size_t) target];
}

float LoopEngine::mappedTarget(int target, float sum) const noexcept
{
    // Base and modulation add up in the normalised 0 to 1 range, which is what convertFrom0to1
    // expects: a base of 0.5 with a sum of 0.7 stops at 1. Needs a route block, so callers check
    // hasRoute first.
    const float x = clampOrLow(routeCopy->base[(size_t) target] + sum, 0.0f, 1.0f);
    const auto* range = routeCopy->range[(size_t) target];
    return range != nullptr ? range->convertFrom0to1(x) : x;
}

void LoopEngine::setEngineSources(int n) noexcept
{
    // The share of the old value kept after n samples. It depends on elapsed time, so the glide
    // takes equally long at small and large block sizes.
    const float a = (float) std::exp(-n / std::max(kSourceSmoothSeconds * sampleRate, 1.0));
    const auto smooth = [a](float old, float target) { return a * old + (1.0f - a) * target; };

    auto& e = engineSources;
    // Per-note sources have no owner at engine level, so they glide back to rest: 0 for the bend,
    // -1 for the pressures.
    e[mod::Src::mpePitch] = smooth(e[mod::Src::mpePitch], 0.0f);
    e[mod::Src::channelPressure] = smooth(e[mod::Src::channelPressure], -1.0f);
    e[mod::Src::polyPressure] = smooth(e[mod::Src::polyPressure], -1.0f);
    e[mod::Src::pitchBend] = smooth(e[mod::Src::pitchBend], latestBend);
    e[mod::Src::footPedal] = smooth(e[mod::Src::footPedal], footPedal);
    e[mod::Src::modWheel] = modWheelJumped ? modWheel : smooth(e[mod::Src::modWheel], modWheel);
    e[mod::Src::filterEnv] = -1.0f;
    e[mod::Src::ampEnv] = -1.0f;
    e[mod::Src::velocity] = -1.0f;

    for (int i = 0; i < lfo::kNumLfos; ++i)
    {
        const auto& l = settings.lfos[(size_t) i];
        const auto slot = (size_t) (mod::Src::lfo1 + i);
        // An LFO that fades in has gain 0 at note start, so at engine level it contributes nothing
        // in value or scale.
        if (l.fade > 0.0f)
        {
            e[slot] = 0.0f;
            engineScales[slot] = 0.0f;
            continue;
        }
        engineScales[slot] = 1.0f;
        // A retriggered LFO is shown as a new note would begin it, at phase 0. The same number
        // serves as current and next, since at phase 0 the random waves return current.
        const float start = kRetrigRandomStart[(size_t) i];
        e[slot] =
            l.retrig ? lfo::waveValue(lfoConfigs[(size_t) i].wave, 0.0, start, start) : globalLfos[(size_t) i].output;
    }
}

void LoopEngine::evaluateEngineRoutes(int n) noexcept
{
    // addRouteSums adds to what is there, so the sums are cleared first; with no active routes
    // they stay 0 and each target keeps its base.
    engineSums.fill(0.0f);
    if (!routesActive)
        return;
    // States are stored by route position. After a change of version a position may belong to
    // another route, so the old states are dropped.
    if (routeCopy->version != engineRouteVersion)
    {
        engineRouteStates.fill(0.0f);
        engineRouteVersion = routeCopy->version;
    }
    addRouteSums(engineSources.data(), engineScales.data(), engineRouteStates.data(), (float) (n / sampleRate),
                 engineSums.data());
}

// Adds each usable route's output to its target, so several routes to one target sum up. The
// caller supplies zeroed sums and a states array that belongs to the current route version; dt is
// in seconds. Muted routes leave their state untouched.
void LoopEngine::addRouteSums(const float* sources, const float* scales, float* states, float dt,
                              float* sums) const noexcept
{
    const int count = std::clamp(routeCopy->count, 0, mod::kMaxRoutes);
    for (int j = 0; j < count; ++j)
    {
        const auto& r = routeCopy->routes[(size_t) j];
        if (r.muted || !mod::isUsable(r))
            continue;
        sums[(size_t) r.target] += mod::evaluate(r, sources, scales, states[(size_t) j], dt);
    }
}

// Finds the most recently started voice that is active and not fading, or -1 when there is none.
int LoopEngine::leadVoice() const noexcept
{
    int lead = -1;
    for (int i = 0; i < kMaxVoices; ++i)
    {
        const auto& v = voiceSlots[(size_t) i];
        if (v.active && !v.fading && (lead < 0 || v.startStamp > voiceSlots[(size_t) lead].startStamp))
            lead = i;
    }
    return lead;
}

void LoopEngine::publishDisplay() noexcept
{
    if (liveDisplay == nullptr)
        return;
    // Relaxed stores are enough because each number is displayed by itself; a reader may see
    // values from two neighbouring blocks mixed.
    constexpr auto relaxed = std::memory_order_relaxed;
    const int lead = leadVoice();
    const Voice* v = lead >= 0 ? &voiceSlots[(size_t) lead] : nullptr;
    for (size_t i = 0; i < (size_t) mod::kNumSources; ++i)
    {
        liveDisplay->sourceValues[i].store(v != nullptr ? v->sources[i] : engineSources[i], relaxed);
        liveDisplay->sourceLevels[i].store(v != nullptr ? v->sourceScales[i] : engineScales[i], relaxed);
    }
    if (routeCopy == nullptr)
        return;
    const int count = std::clamp(routeCopy->count, 0, mod::kMaxRoutes);
    // A voice's route states match the displayed routes only if both have the same version; until
    // then the engine's own states are shown.
    const bool own = v != nullptr && v->routeVersion == routeCopy->version;
    for (size_t j = 0; j < (size_t) count; ++j)
        liveDisplay->routeValues[j].store(own ? v->routeStates[j] : engineRouteStates[j], relaxed);
}

//==================================================================================================
// MIDI

void LoopEngine::handleMidi(const uint8_t* data, int size) noexcept
{
    // Channel messages have two or three bytes, so longer ones such as system exclusive are
    // ignored.
    if (data == nullptr || size < 2 || size > 3)
        return;
    const int status = data[0];
    if (status < 0x80 || status >= 0xf0)
        return;
    const int kind = status & 0xf0;
    // Channels count from 1: status 0x93 is kind 0x90 on channel 4.
    const int channel = (status & 0x0f) + 1;
    const int d1 = dataByte(data[1]);
    // Channel pressure has a single data byte, so it must be handled before the check for three
    // bytes.
    if (kind == 0xd0)
    {
        pressure[(size_t) channel] = bipolar(d1);
        return;
    }
    if (size < 3)
        return;
    const int d2 = dataByte(data[2]);

    switch (kind)
    {
        case 0x90:
            // By the MIDI standard a note-on with velocity 0 is a note-off.
            if (d2 > 0)
                noteOn(d1, (float) d2 / 127.0f, channel);
            else
                noteOff(d1);
            break;
        case 0x80:
            noteOff(d1);
            break;
        case 0xe0:
        {
            // The two data bytes form a 14-bit value with its centre at 8192: bytes 0 and 64 give
            // exactly 0, the lowest value gives -1 and the highest 8191/8192.
            const float b = std::clamp((float) ((d2 * 128 + d1) - 8192) / 8192.0f, -1.0f, 1.0f);
            bend[(size_t) channel] = b;
            // Bend is kept twice: per channel for the per-note pitch, and as the latest one from
            // any channel for the common bend source.
            latestBend = b;
            break;
        }
        case 0xa0:
            // Matches by note number alone, so all unison voices of the key take the pressure.
            for (auto& v : voiceSlots)
                if (v.active && v.note == d1)
                    v.polyPressure = bipolar(d2);
            break;
        case 0xb0:
            switch (d1)
            {
                case 1:
                    modWheel = bipolar(d2);
                    break;
                case 11:
                    footPedal = bipolar(d2);
                    break;
                case 64:
                    setSustain(d2 > 63);
                    break;
                case 66:
                    setSostenuto(d2 > 63);
                    break;
                case 120:
                case 123:
                    allNotesOff();
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

// A voice with a start delay gets its release postponed by that same delay, so the note keeps its
// played length: with a delay of 300 samples, a key released at 1000 leads to a release at 1300.
// The held flag still drops at once, which makes the voice a first choice for stealing.
void LoopEngine::releaseVoice(Voice& v) noexcept
{
    v.held = false;
    v.sustained = false;
    if (v.startDelay >= 1)
    {
        v.releaseCountdown = v.startDelay;
        return;
    }
    v.ampEnvelope.noteOff();
    v.filterEnvelope.noteOff();
}

void LoopEngine::noteOff(int note) noexcept
{
    for (auto& v : voiceSlots)
    {
        if (v.active && v.held && v.note == note)
        {
            // The voice stays held and is only marked sustained; setSustain or setSostenuto
            // releases it once no pedal keeps it.
            if (sustainDown || v.sostenutoHeld)
                v.sustained = true;
            else
                releaseVoice(v);
        }
        // A note still waiting for its slot is cancelled when its key goes up, or it would start
        // with no key to end it; the sustain pedal keeps it.
        if (v.pending && v.pendingNote == note)
        {
            if (sustainDown)
                v.pendingSustained = true;
            else
                v.pending = false;
        }
    }
    // Also forgets a key remembered during a sound switch, so it does not sound once the switch
    // completes.
    removeHeld(note);
}

void LoopEngine::allNotesOff() noexcept
{
    for (auto& v : voiceSlots)
    {
        if (v.active)
        {
            v.held = false;
            // Goes straight to the envelopes, not through releaseVoice, so a start delay cannot
            // postpone the end.
            v.ampEnvelope.noteOff();
            v.filterEnvelope.noteOff();
            v.fading = true;
        }
        v.pending = false;
        v.sustained = v.sostenutoHeld = v.pendingSustained = v.pendingSostenuto = false;
    }
    // Emptying the list keeps keys remembered for a sound switch from starting after this message.
    heldCount = 0;
    sustainDown = sostenutoDown = false;
    bend.fill(0.0f);
    pressure.fill(-1.0f);
    latestBend = 0.0f;
}

void LoopEngine::setSustain(bool down) noexcept
{
    // Pedals may send many values while moving; only the crossing between up and down counts.
    if (sustainDown == down)
        return;
    sustainDown = down;
    if (down)
        return;
    for (auto& v : voiceSlots)
    {
        // Voices whose key is still down are not marked sustained and play on, and those the
        // sostenuto pedal caught wait for that pedal.
        if (v.active && v.held && v.sustained && !v.sostenutoHeld)
            releaseVoice(v);
        if (v.pending && v.pendingSustained && !v.pendingSostenuto)
            v.pending = false;
    }
}

void LoopEngine::setSostenuto(bool down) noexcept
{
    if (sostenutoDown == down)
        return;
    sostenutoDown = down;
    for (auto& v : voiceSlots)
    {
        if (down)
        {
            // Catches just the keys that are down at this moment. Later notes, and notes already
            // kept up by the sustain pedal, are not included.
            if (v.active && v.held && !v.sustained && !v.fading)
                v.sostenutoHeld = true;
            if (v.pending && !v.pendingSustained)
                v.pendingSostenuto = true;
            continue;
        }
        const bool was = v.sostenutoHeld;
        v.sostenutoHeld = false;
        // With the sustain pedal still down the voice stays sustained, and lifting that pedal
        // releases it later.
        if (was && v.active && v.held && v.sustained && !sustainDown)
            releaseVoice(v);
        if (v.pending && v.pendingSostenuto && v.pendingSustained && !sustainDown)
            v.pending = false;
        v.pendingSostenuto = false;
    }
}

void LoopEngine::addHeld(int note, float velocity, int channel) noexcept
{
    if (heldCount >= kMaxHeldNotes)
        return;
    // A repeated key keeps its first velocity and channel, so one key starts one note after the
    // switch.
    for (int i = 0; i < heldCount; ++i)
        if (heldNotes[(size_t) i].note == note)
            return;
    heldNotes[(size_t) heldCount] = {note, velocity};
    heldChannels[(size_t) heldCount] = channel;
    ++heldCount;
}

void LoopEngine::removeHeld(int note) noexcept
{
    for (int i = 0; i < heldCount;)
    {
        if (heldNotes[(size_t) i].note != note)
        {
            ++i;
            continue;
        }
        // Fills the gap with the last entry, so order is not kept. The index stays put because the
        // moved entry has yet to be checked.
        --heldCount;
        heldNotes[(size_t) i] = heldNotes[(size_t) heldCount];
        heldChannels[(size_t) i] = heldChannels[(size_t) heldCount];
    }
}

void LoopEngine::completeSwitchIfQuiet() noexcept
{
    const auto* next = publishedSound.load(std::memory_order_acquire);
    if (next == playingSound.load(std::memory_order_relaxed))
        return;
    // Fading voices still read the old sound, so a single active one puts the switch off.
    for (const auto& v : voiceSlots)
        if (v.active)
            return;
    // Stored before the notes start, since noteOn only remembers notes while the published and
    // playing sounds differ.
    playingSound.store(next, std::memory_order_release);
    const int count = heldCount;
    // Emptied before the loop because noteOn may call addHeld again if yet another sound was
    // published. Such entries go in at or below the index already read, so no unread one is
    // overwritten.
    heldCount = 0;
    for (int i = 0; i < count; ++i)
        noteOn(heldNotes[(size_t) i].note, heldNotes[(size_t) i].velocity, heldChannels[(size_t) i]);
}

//==================================================================================================
// Allocation and start

bool LoopEngine::playable() const noexcept
{
    const auto* sound = playingSound.load(std::memory_order_relaxed);
    if (sound == nullptr || settings.method < 0 || settings.method >= made::kNumMethods)
        return false;
    const auto& m = sound->methods[(size_t) settings.method];
    return m.available && !m.layers.empty();
}

int LoopEngine::retriggerSamples() const noexcept
{
    return (int) (kRetriggerSeconds * sampleRate);
}

int LoopEngine::activeCount() const noexcept
{
    int count = 0;
    // Fading voices count too, as they occupy a slot until they end.
    for (const auto& v : voiceSlots)
        count += v.active ? 1 : 0;
    return count;
}

void LoopEngine::setPending(Voice& v, int note, float velocity, int channel, bool sustained, bool sostenuto,
                            int unisonCount) noexcept
{
    // A voice has room for one waiting note, so a second call replaces the first.
    v.pending = true;
    v.pendingNote = note;
    v.pendingVelocity = velocity;
    v.pendingChannel = channel;
    v.pendingSustained = sustained;
    v.pendingSostenuto = sostenuto;
    v.pendingUnisonCount = unisonCount;
}

bool LoopEngine::stealInto(int note, float velocity, int channel, int unisonCount) noexcept
{
    Voice* victim = nullptr;
    for (auto& v : voiceSlots)
    {
        // A voice with a waiting note is passed over, or that note would be lost.
        if (!v.active || v.pending)
            continue;
        // Picks the lowest class, then the oldest start. A released voice with stamp 9 goes before
        // a held one with stamp 2; of two held voices, stamp 2 goes before stamp 5.
        if (victim == nullptr || stealClass(v) < stealClass(*victim) ||
            (stealClass(v) == stealClass(*victim) && v.startStamp < victim->startStamp))
            victim = &v;
    }
    // Happens when every active voice already has a note waiting; the new note is then dropped.
    if (victim == nullptr)
        return false;
    victim->fading = true;
    setPending(*victim, note, velocity, channel, false, false, unisonCount);
    return true;
}

void LoopEngine::noteOn(int note, float velocity, int channel) noexcept
{
    if (publishedSound.load(std::memory_order_acquire) != playingSound.load(std::memory_order_relaxed))
    {
        addHeld(note, velocity, channel);
        return;
    }
    if (!playable())
        return;

    // A stack cannot exceed the voice limit: a unison of 8 with 4 voices gives 4.
    const int unison = settings.unison < 1 ? 1 : std::min(maxVoices, (int) settings.unison);
    const int guard = retriggerSamples();

    if (unison == 1)
    {
        for (auto& v : voiceSlots)
        {
            if (v.pending && v.pendingNote == note)
            {
                // The key is down again, so the waiting note no longer depends on the sustain
                // pedal.
                v.pendingSustained = false;
                return;
            }
            if (v.active && !v.fading && v.note == note)
            {
                // A repeat within the guard time does not restart the note; it only marks the key
                // as down again.
                if (v.held && v.age < guard)
                {
                    v.sustained = false;
                    return;
                }
                v.fading = true;
                // The restart uses the same slot after its fade, so one key does not take up two
                // voices, and a sostenuto hold passes to the new note.
                setPending(v, note, velocity, channel, false, v.sostenutoHeld, 1);
                return;
            }
        }
        if (activeCount() < maxVoices)
            for (auto& v : voiceSlots)
                if (!v.active)
                {
                    start(v, note, velocity, channel, false, false, 1);
                    return;
                }
        stealInto(note, velocity, channel, 1);
        return;
    }

    for (auto& v : voiceSlots)
        if (v.pending && v.pendingNote == note)
        {
            v.pendingSustained = false;
            return;
        }

    const auto sounds = [note](const Voice& v) { return v.active && !v.fading && v.note == note; };
    const bool young = std::any_of(voiceSlots.begin(), voiceSlots.end(),
                                   [&](const Voice& v) { return sounds(v) && v.held && v.age < guard; });
    // One young voice is enough to treat the whole stack as just started, so its voices stay
    // together.
    if (young)
    {
        for (auto& v : voiceSlots)
            if (sounds(v))
                v.sustained = false;
        return;
    }

    int placed = 0;
    for (auto& v : voiceSlots)
    {
        if (!sounds(v))
            continue;
        v.fading = true;
        // Slots already playing the note are reused first, and surplus ones simply fade. With 4
        // sounding and a unison of 2, all 4 fade and 2 restart.
        if (placed < unison)
        {
            setPending(v, note, velocity, channel, false, v.sostenutoHeld, unison);
            ++placed;
        }
    }
    while (placed < unison)
    {
        Voice* idle = nullptr;
        // Counted afresh on each pass, because every start uses up a slot. Once the limit is
        // reached the remaining voices are stolen, and stealInto skips those given a note in
        // earlier passes.
        if (activeCount() < maxVoices)
            for (auto& v : voiceSlots)
                if (!v.active)
                {
                    idle = &v;
                    break;
                }
        if (idle != nullptr)
            start(*idle, note, velocity, channel, false, false, unison);
        else if (!stealInto(note, velocity, channel, unison))
            return;
        ++placed;
    }
}

void LoopEngine::start(Voice& v, int note, float velocity, int channel, bool sustained, bool sostenutoHeld,
                       int unisonCount) noexcept
{
    const auto& s = settings;
    const double sr = sampleRate;
    // The slot number comes from the voice's address, so v must be an element of voiceSlots. It
    // also selects the voice's filter.
    const int index = (int) (&v - voiceSlots.data());

    v.active = v.held = true;
    v.method = s.method;
    v.note = note;
    v.noteVelocity = velocity;
    v.channel = channel;
    v.sustained = sustained;
    v.sostenutoHeld = sostenutoHeld;
    v.unisonCount = std::max(unisonCount, 1);
    v.fading = false;
    v.pending = false;
    v.fadeLevel = 1.0f;

    // Spread and detune are drawn in -1 to 1. Changing the order of the draws changes what a given
    // seed sounds like.
    v.spreadPosition = 2.0f * randomA.nextFloat() - 1.0f;
    v.pitchDetune = 2.0f * randomB.nextFloat() - 1.0f;
    v.cutoffDetune = 2.0f * randomB.nextFloat() - 1.0f;
    v.drift.start((uint32_t) randomB.nextInt());

    // The lowest bit is set because a xorshift state must not be 0. The curves and the delay and
    // loop draws below all use this one state.
    v.curveRandom = (uint32_t) randomC.nextInt() | 1u;
    v.speedCurve.start(v.curveRandom, sr);
    for (auto& c : v.bandLevelCurves)
        c.start(v.curveRandom, sr);
    for (auto& c : v.bandBalanceCurves)
        c.start(v.curveRandom, sr);
    v.syncOffset = v.movementTime = 0.0;

    v.fluctuationFirstChunk = true;
    v.startCountdown = v.startDelay = v.releaseCountdown = 0;
    v.polyPressure = -1.0f;
    v.firstChunk = true;
    v.wasModulated = false;
    v.routeStates.fill(0.0f);
    v.routeVersion = routeCopy != nullptr ? routeCopy->version : 0;
    // A negative value means no override, so advanceVoice uses the configured fade length.
    v.lfoFadeOverride.fill(-1.0f);
    v.ampValue = v.filterValue = v.ampSlew = 0.0f;

    // Equals the startStamp set further down, so the LFO seeds depend on the voice's final stamp.
    const uint32_t stamp = noteCounter + 1u;
    for (int i = 0; i < lfo::kNumLfos; ++i)
        lfo::startVoice(v.lfos[(size_t) i], index, stamp, i, s.lfos[(size_t) i].fade > 0.0f);

    // Only VELOCITY and FLUCTUATIONS are taken at note start; the rest is modulated per chunk.
    double amount = clampOrLow(s.velocity, 0.0, 1.0);
    float fluctuations = clampOrLow(s.fluctuations, 0.0f, 1.0f);
    if (hasRoute(mod::velocityTarget) || hasRoute(mod::fluctuationsTarget))
    {
        const auto c = (size_t) std::clamp(channel, 1, kChannels - 1);
        // Bend on channel 1 is not a per-note bend, so it adds nothing here; it still arrives
        // through the latest bend.
        v.sources[mod::Src::mpePitch] = c >= 2 ? bend[c] : 0.0f;
        v.sources[mod::Src::channelPressure] = pressure[c];
        v.sources[mod::Src::polyPressure] = v.polyPressure;
        v.sources[mod::Src::pitchBend] = latestBend;
        v.sources[mod::Src::footPedal] = footPedal;
        v.sources[mod::Src::modWheel] = modWheel;
        // With 0 samples the LFO values are read without moving their smoothing. The voice's
        // sources must be filled before the routes are summed.
        takeOwnSources(v, 0);
        v.bendChannel1 = bend[1];
        v.bendMember = v.sources[mod::Src::mpePitch];

        std::array<float, mod::kNumTargets> sums{};
        addRouteSums(v.sources.data(), v.sourceScales.data(), v.routeStates.data(), 0.0f, sums.data());
        if (hasRoute(mod::velocityTarget))
            amount = mappedTarget(mod::velocityTarget, sums[mod::velocityTarget]) / 100.0;
        if (hasRoute(mod::fluctuationsTarget))
            fluctuations =
                clampOrLow(mappedTarget(mod::fluctuationsTarget, sums[mod::fluctuationsTarget]) / 100.0f, 0.0f, 1.0f);
    }

    // Blends between full level and the played velocity: an amount of 0.5 with a velocity of 0.6
    // gives 0.5 + 0.3 = 0.8, and an amount of 0 ignores velocity.
    double gain = (1.0 - amount) + amount * (double) velocity;
    // Dividing by the square root of the count keeps a stack's power near that of a single voice:
    // 4 voices play at 0.5 each.
    if (v.unisonCount >= 2)
        gain *= 1.0 / std::sqrt((double) v.unisonCount);
    v.startGain = (float) gain;

    v.loopPosition = 0.0;
    // Squaring makes low settings gentle: 0.5 reaches only a quarter of the largest delay and loop
    // offset.
    const double z = (double) fluctuations * fluctuations;
    if (z > 0.0)
    {
        const double u = voicerandom::xorshift(v.curveRandom) / 4294967295.0;
        v.startDelay = v.startCountdown = (int) (sr * z * kMaxStartDelaySeconds * u);
        const auto* sound = playingSound.load(std::memory_order_relaxed);
        if (sound != nullptr && v.method >= 0 && v.method < made::kNumMethods)
        {
            const auto& m = sound->methods[(size_t) v.method];
            if (m.available && m.length >= 1)
            {
                const double u2 = voicerandom::xorshift(v.curveRandom) / 4294967295.0;
                // The offset stays inside the loop: for a length of 48000, z = 0.25 and a draw of
                // 0.5, the voice starts at 6000.
                v.loopPosition = std::clamp(u2 * z * m.length, 0.0, (double) (m.length - 1));
            }
        }
    }

    v.age = 0;
    v.onsetStepAge = v.movementCycles = 0;
    v.framePosition = v.onsetFramePosition = v.onsetPosition = 0.0;
    v.snapToClock = clock.active;
    v.syncLengthIndex = -1;

    ++noteCounter;
    v.startStamp = noteCounter;

    v.ampEnvelope.start();
    v.filterEnvelope.start();
    voiceFilters[(size_t) index].startVoice(index);
    // The mix begins at its target, so a new note does not fade its filter in.
    v.filterMix = s.filterOn ? 1.0f : 0.0f;
}

//==================================================================================================
// Voice sources and LFOs

void LoopEngine::takeOwnSources(Voice& v, int n) noexcept
{
    // Envelope values run from 0 to 1 and sources from -1 to 1, so a silent envelope reads -1.
    v.sources[mod::Src::filterEnv] = 2.0f * v.filterValue - 1.0f;
    v.sources[mod::Src::ampEnv] = 2.0f * v.ampValue - 1.0f;
    v.sources[mod::Src::velocity] = 2.0f * clampOrLow(v.noteVelocity, 0.0f, 1.0f) - 1.0f;
    for (int i = 0; i < lfo::kNumLfos; ++i)
    {
        const auto& c = lfoConfigs[(size_t) i];
        auto& state = v.lfos[(size_t) i];
        const auto slot = (size_t) (mod::Src::lfo1 + i);
        // The LFO rate targets lie two apart, hence the step of 2. voiceValue already includes the
        // voice's fade gain, while the shared output has to be multiplied by it.
        if (lfo::isPerVoice(c, hasRoute(mod::lfo1RateTarget + 2 * i)))
            v.sources[slot] = lfo::voiceValue(state, c, n);
        else
            v.sources[slot] = state.fadeGain * globalLfos[(size_t) i].output;
        v.sourceScales[slot] = state.fadeGain;
    }
}

void LoopEngine::advanceLfos(Voice& v, int n, const float* sums) noexcept
{
    for (int i = 0; i < lfo::kNumLfos; ++i)
    {
        const auto& c = lfoConfigs[(size_t) i];
        const int rateTarget = mod::lfo1RateTarget + 2 * i;
        const bool rateRouted = hasRoute(rateTarget);
        // The configured rate applies unless a route modulates it. A synced LFO ignores such
        // routes, and so does a call without sums.
        double rate = c.rate;
        if (rateRouted && sums != nullptr && !c.sync)
            rate = lfo::freeRate(mappedTarget(rateTarget, sums[rateTarget]), sampleRate);
        // Called for shared LFOs as well, because each voice runs its own fade over the global
        // output.
        lfo::advanceVoice(v.lfos[(size_t) i], c, lfo::isPerVoice(c, rateRouted), v.lfoFadeOverride[(size_t) i], rate,
                          n);
    }
}

void LoopEngine::advanceCurve(Voice& v, FluctCurve& curve, int n) const noexcept
{
    curve.advance(n, v.curveRandom, sampleRate);
}
} // namespace sw
