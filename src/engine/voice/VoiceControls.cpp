/*
 * Turns bends, pressure, pedals and routed modulation into the sample-by-sample values that a
 * voice's chunk is rendered from. The three methods hand their results on through one
 * VoiceControls record, so they must run in order: voiceModulation fills the route sums and the
 * bend, voiceTargetValues makes a start and an end value for each parameter from them, and
 * voiceControlLanes draws the line between the two. A voice without bend or routes takes a cheaper
 * plain path that reads the engine's own lanes. State kept in the voice joins one chunk to the
 * next, above all the last chunk's end values.
 */
#include "engine/Float4.h"
#include "engine/LoopEngine.h"
#include "engine/SyncTables.h"
#include "engine/VoiceRandom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The control stages of a voice's chunk, before its pitch and its bands: the expression sources and the
// route sums, the values the routed targets take, and the per-sample control lanes the later stages read.
// Voice task: touches only its own voice and scratch.
namespace sw
{
namespace
{
    constexpr double kBentSemitones = 1.0e-9; // a voice bent by less is not bent
    // 120 beats per minute, used when the host's tempo is not finite or not above 1.
    constexpr double kFallbackSecondsPerQuarter = 0.5;
} // namespace

// The order matters: sources first, then the route sums read from them, then the LFOs and
// envelopes, which take those sums. The sums of a chunk are therefore made before its LFOs
// advance.
void LoopEngine::voiceModulation(unsigned long index, int n, VoiceControls& k) noexcept
{
    Voice& v = voiceSlots[index];
    const auto& s = settings;
    const double sr = sampleRate;

    // Expression sources, smoothed per chunk after the first.
    const auto c = (size_t) std::clamp(v.channel, 1, kChannels - 1);
    // Channel 1's bend is kept apart from a member channel's because the two are scaled by
    // different ranges below. A voice on channel 1 has no member bend, so its own bend is not
    // counted twice.
    const float member = c >= 2 ? bend[c] : 0.0f;
    const std::array<float, 6> expression{member, pressure[c], v.polyPressure, latestBend, footPedal, modWheel};
    if (v.firstChunk)
    {
        for (size_t i = 0; i < expression.size(); ++i)
            v.sources[i] = expression[i];
        v.bendChannel1 = bend[1];
        v.bendMember = member;
    }
    else
    {
        // One-pole smoothing whose coefficient follows the chunk's length, so the glide takes the
        // same time however the samples are divided. When n equals the time constant in samples, a
        // is about 0.37 and the source covers 63% of the distance. The lower bound of 1 keeps the
        // divisor from reaching zero.
        const float a = (float) std::exp(-n / std::max(kSourceSmoothSeconds * sr, 1.0));
        for (size_t i = 0; i < expression.size(); ++i)
            v.sources[i] = a * v.sources[i] + (1.0f - a) * expression[i];
        if (modWheelJumped)
            v.sources[mod::Src::modWheel] = modWheel;
        v.bendChannel1 = a * v.bendChannel1 + (1.0f - a) * bend[1];
        v.bendMember = a * v.bendMember + (1.0f - a) * member;
    }
    takeOwnSources(v, n);

    const double bendRange = std::isfinite(s.bendRange) ? s.bendRange : 0.0;
    const double mpeRange = std::isfinite(s.mpeBendRange) ? s.mpeBendRange : 0.0;
    // With ranges of 2 and 48 semitones, a channel 1 bend of 0.5 and a member bend of 0.25 add up
    // to 1 + 12 = 13 semitones.
    k.bendSemis = v.bendChannel1 * bendRange + (c >= 2 ? v.bendMember * mpeRange : 0.0);
    k.bent = std::abs(k.bendSemis) > kBentSemitones;

    // The modulated path: route sums for this voice.
    k.modulated = v.wasModulated || k.bent || routesActive;
    // The sums are filled on the modulated path only. A voice modulated in its last chunk stays on
    // that path for one more, so that its values can glide back to the settings.
    auto& sums = k.sums;
    if (k.modulated)
        evaluateVoiceRoutes(v, n, sums.data());

    if (v.firstChunk)
    {
        // A negative value marks an LFO whose fade no route sets. Routed fades are fixed here, in
        // the first chunk, and not worked out again later.
        v.lfoFadeOverride.fill(-1.0f);
        bool reseeded = false;
        for (int i = 0; routesActive && i < lfo::kNumLfos; ++i)
        {
            // Rate and fade targets alternate, so the second LFO's fade lies three places after
            // the first LFO's rate.
            const int target = mod::lfo1RateTarget + 2 * i + 1;
            if (!hasRoute(target))
                continue;
            const double bpm = s.hostBpm;
            const double spq = std::isfinite(bpm) && bpm > 1.0 ? 60.0 / bpm : kFallbackSecondsPerQuarter;
            const bool synced = lfoConfigs[(size_t) i].sync;
            const double amount = clampOrLow(mappedTarget(target, sums[(size_t) target]) / 100.0f, 0.0f, 1.0f);
            // The full amount is four quarters when synced and two seconds otherwise, in samples.
            // At 60 beats per minute and 48 kHz, an amount of 0.5 gives 96000 samples synced and
            // 48000 free.
            const float fade = (float) (amount * (synced ? 4.0 * spq : 2.0) * sr);
            v.lfoFadeOverride[(size_t) i] = fade;
            // Only a fade that the route alone brings in restarts the LFO, and only before the
            // voice has aged.
            if (fade > 0.0f && !(s.lfos[(size_t) i].fade > 0.0f) && v.age <= 0)
            {
                lfo::startVoice(v.lfos[(size_t) i], (int) index, v.startStamp, i, true);
                reseeded = true;
            }
        }
        if (reseeded)
        {
            // The first sums were made before the restart, so they are made again from cleared
            // route states. The sources are taken with a length of 0 because the chunk's samples
            // were already counted above.
            v.routeStates.fill(0.0f);
            takeOwnSources(v, 0);
            evaluateVoiceRoutes(v, n, sums.data());
        }
    }

    advanceLfos(v, n, k.modulated ? sums.data() : nullptr);
    setEnvelopes(v, k.modulated ? sums.data() : nullptr);
}

// Needs the sums, bend and flags from voiceModulation. A target without a route keeps its plain
// value, so previous and current differ only where something is or was modulated.
void LoopEngine::voiceTargetValues(Voice& v, VoiceControls& k) noexcept
{
    const auto& s = settings;
    const auto& sums = k.sums;

    // Effective values: the settings, and on the modulated path each routed target from its sum.
    Voice::Modulated& plain = k.plain;
    plain.speed = std::isfinite(s.speed) && s.speed > 0.0 ? s.speed : 1.0;
    plain.syncIndex = std::clamp((int) s.syncLength, 0, (int) movesync::kLengths.size() - 1);
    plain.cutoffOctaves = 0.0f;
    plain.envAmount = clampOrLow(s.envAmount, -1.0f, 1.0f);
    plain.filterVelocity = clampOrLow(s.filterVelocity, 0.0f, 1.0f);
    plain.keyTrack = clampOrLow(s.keyTrack, 0.0f, 1.0f);
    plain.volume = outputGain;
    plain.onset = clampOrLow(s.onset, 0.0f, 1.0f);
    plain.steady = clampOrLow(s.steady, 0.0f, 1.0f);
    plain.phase = clampOrLow(s.phase, 0.0f, 1.0f);
    plain.resonance = std::isfinite(s.resonance) ? s.resonance : 0.0f;
    plain.pan = clampOrLow(s.pan, -1.0f, 1.0f);
    plain.spread = clampOrLow(s.spread, 0.0f, 1.0f);
    plain.analog = clampOrLow(s.analog, 0.0f, 1.0f);
    plain.fluctuations = clampOrLow(s.fluctuations, 0.0f, 1.0f);
    plain.coarse = std::isfinite(s.coarse) ? s.coarse : 0.0;
    plain.fine = std::isfinite(s.fine) ? s.fine : 0.0;
    plain.bendSemis = 0.0;

    Voice::Modulated &previous = k.previous, &current = k.current;
    previous = current = plain;
    if (k.modulated)
    {
        const auto routed = [&](int target) { return routesActive && hasRoute(target); };
        const auto mapped = [&](int target) { return mappedTarget(target, sums[(size_t) target]); };
        // The lower limit decides whether a target may go negative: a mapped -50 gives -0.5 with a
        // limit of -1, and 0 with a limit of 0.
        const auto percent = [&](int target, float lo) { return clampOrLow(mapped(target) / 100.0f, lo, 1.0f); };
        if (routed(mod::movementTarget))
        {
            if (s.sync)
                current.syncIndex =
                    mod::movementSyncIndex(s.syncEven, s.syncLength, s.syncEvenLength, sums[mod::movementTarget]);
            else
                current.speed = std::exp2((double) mapped(mod::movementTarget));
        }
        if (routed(1))
            current.phase = percent(1, 0.0f);
        if (routed(2))
            current.onset = percent(2, 0.0f);
        if (routed(3))
            current.steady = percent(3, 0.0f);
        if (routed(mod::coarseTarget))
            current.coarse = mapped(mod::coarseTarget);
        if (routed(mod::fineTarget))
            current.fine = mapped(mod::fineTarget);
        if (routed(mod::kVolumeTarget))
        {
            const double db = mapped(mod::kVolumeTarget);
            // The routed level replaces outputGain. At or below the silence threshold the gain is
            // exactly zero; -20 dB gives 0.1.
            current.volume = db > kSilenceDb ? (float) std::pow(10.0, db / 20.0) : 0.0f;
        }
        // The route's result is kept as a distance from the set cutoff: 2000 Hz against a setting
        // of 500 Hz is 2 octaves. Clamping both sides keeps the logarithms finite.
        if (routed(12))
            current.cutoffOctaves = (float) (std::log2(clampOrLow((double) mapped(12), kMinCutoffHz, kMaxCutoffHz)) -
                                             std::log2(clampOrLow(s.cutoff, kMinCutoffHz, kMaxCutoffHz)));
        if (routed(13))
            current.resonance = percent(13, 0.0f);
        if (routed(14))
            current.envAmount = percent(14, -1.0f);
        if (routed(15))
            current.filterVelocity = percent(15, 0.0f);
        if (routed(26))
            current.pan = percent(26, -1.0f);
        if (routed(27))
            current.spread = percent(27, 0.0f);
        if (routed(28))
            current.analog = percent(28, 0.0f);
        if (routed(mod::fluctuationsTarget))
            current.fluctuations = percent(mod::fluctuationsTarget, 0.0f);
        current.bendSemis = k.bendSemis;
        // A first chunk starts at its target, without a ramp. A voice already modulated goes on
        // from its last end values, and one just becoming modulated leaves from the settings.
        previous = v.firstChunk ? current : (v.wasModulated ? v.currentValues : plain);
        v.previousValues = previous;
        v.currentValues = current;
    }
    // Set last, since the line that picks previous reads the old flag. The old flag is left out
    // here, or the voice could never return to the plain path.
    v.wasModulated = k.bent || routesActive;
}

// Expects n of at least 1, as the ramp divides by it.
void LoopEngine::voiceControlLanes(Voice& v, VoiceScratch& w, int n, VoiceControls& k) noexcept
{
    const auto& s = settings;
    const Voice::Modulated &previous = k.previous, &current = k.current;

    // Per-sample values: the control lanes on the plain path, the chunk's interpolation otherwise. Lanes
    // only the filter reads wait while it is off, and a lane already holding its one value for the whole
    // chunk is left as it is.
    k.filterPath = s.filterOn || v.filterMix > 0.0f;
    // Skipped lanes keep old contents though their pointers are still handed out, so they must not
    // be read while filterPath is false.
    const auto filterOnly = [](int lane)
    {
        return lane == laneEnvAmount || lane == laneFilterVelocity || lane == laneKeyTrack || lane == laneResonance ||
               lane == kScratchCutoff || lane == kScratchTranspose;
    };
    const auto holdLane = [&w](int lane, float x) noexcept
    {
        const auto i = (size_t) lane;
        // Comparing bits tells 0.0 from -0.0 and lets an unchanged NaN match. The whole lane is
        // filled, not just n samples, so the value still holds when a later chunk is longer.
        if (w.whole[i] && std::memcmp(&w.constant[i], &x, sizeof x) == 0)
            return;
        std::fill(w.lanes[i].begin(), w.lanes[i].end(), x);
        w.constant[i] = x;
        w.whole[i] = true;
    };
    if (k.modulated)
    {
        // A value's place in this list is its lane number, so both lists must keep the lanes'
        // order.
        const std::array<float, kNumLanes> from{previous.volume,   previous.onset,     previous.steady,
                                                previous.phase,    previous.envAmount, previous.filterVelocity,
                                                previous.keyTrack, previous.resonance, previous.pan,
                                                previous.spread,   previous.analog,    previous.fluctuations};
        const std::array<float, kNumLanes> to{current.volume,   current.onset,     current.steady,
                                              current.phase,    current.envAmount, current.filterVelocity,
                                              current.keyTrack, current.resonance, current.pan,
                                              current.spread,   current.analog,    current.fluctuations};
        // These follow the numbered lanes as cutoff, speed and transposition. Fine tuning is in
        // hundredths of a semitone: coarse 7 with fine -50 gives 6.5.
        const float extraFrom[3] = {previous.cutoffOctaves, (float) previous.speed,
                                    (float) (previous.coarse + previous.fine / 100.0)};
        const float extraTo[3] = {current.cutoffOctaves, (float) current.speed,
                                  (float) (current.coarse + current.fine / 100.0)};
        const float inv = 1.0f / (float) n;
        for (int lane = 0; lane < kNumLanes + 3; ++lane)
        {
            if (!k.filterPath && filterOnly(lane))
                continue;
            const float a = lane < kNumLanes ? from[(size_t) lane] : extraFrom[lane - kNumLanes];
            const float b = lane < kNumLanes ? to[(size_t) lane] : extraTo[lane - kNumLanes];
            if (b - a == 0.0f)
            {
                holdLane(lane, a + 0.0f); // what the ramp below gives for no change
                continue;
            }
            // Cleared before the ramp is written, or holdLane could later take the lane for a
            // constant one.
            w.whole[(size_t) lane] = false;
            // Four samples at a time (the scratch lanes hold a multiple of four).
            float* const dst = w.lanes[(size_t) lane].data();
            const simd::Float4 from4 = simd::splat(a), change = simd::splat(b - a), inv4 = simd::splat(inv);
            simd::Float4 position{1.0f, 2.0f, 3.0f, 4.0f}; // j + 1
            // Sample j gets a + (b - a)(j + 1) / n, so the last sample lands on b and the next
            // chunk goes on from there: 0 to 1 over four samples gives 0.25, 0.5, 0.75, 1. With n
            // = 6 eight samples are written, the last two beyond the chunk.
            for (int j = 0; j < n; j += simd::kWidth)
            {
                simd::store(dst + j, from4 + change * position * inv4);
                position += simd::splat((float) simd::kWidth);
            }
        }
        for (int lane = 0; lane < kNumLanes; ++lane)
            k.lane[(size_t) lane] = w.lanes[(size_t) lane].data();
    }
    else
    {
        // The plain path reads the engine's lanes directly; only the three extra lanes need
        // scratch.
        for (int lane = 0; lane < kNumLanes; ++lane)
            k.lane[(size_t) lane] = lanes[(size_t) lane].data();
        holdLane(kScratchSpeed, (float) k.plain.speed);
        if (k.filterPath)
        {
            holdLane(kScratchCutoff, 0.0f);
            holdLane(kScratchTranspose, (float) (k.plain.coarse + k.plain.fine / 100.0));
        }
    }
    k.cutoffOffset = w.lanes[kScratchCutoff].data();
    k.speedLane = w.lanes[kScratchSpeed].data();
    k.transposeLane = w.lanes[kScratchTranspose].data();
}
} // namespace sw
