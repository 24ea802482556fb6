/*
 * Turns stage times in seconds into the per-sample steps of the envelope's loops, and switches its
 * stage at note start and release. Raw times go through limitTimes(), then applyTimes(), which
 * calls setTimes() only when one differs. A new sample rate ends in setTimes() too, since the
 * steps depend on it.
 */
#include "engine/WickEnvelope.h"

#include "engine/VoiceRandom.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sw
{
namespace
{
    constexpr double kHuge = std::numeric_limits<double>::max();

    // 0.001^(1 / max(samples, 1)): the per-sample factor that falls by 60 dB over `samples`.
    float stageFactor(double samples) noexcept
    {
        return (float) std::pow(WickEnvelope::kStageDrop, 1.0 / std::max(samples, 1.0));
    }
} // namespace

WickEnvelope::Times WickEnvelope::limitTimes(double attack, double decay, double sustain, double release) noexcept
{
    return {clampOrLow(attack, 0.0, kHuge), clampOrLow(decay, 0.0, kHuge), clampOrLow(sustain, 0.0, 1.0),
            clampOrLow(release, kMinRelease, kHuge)};
}

bool WickEnvelope::applyTimes(const Times& t, std::array<double, 4>& held) noexcept
{
    const std::array<double, 4> next{t.attack, t.decay, t.sustain, t.release};
    // A NaN equals nothing, so times that skipped limitTimes() could recompute on every call.
    if (next == held)
        return false;
    held = next;
    setTimes(t);
    return true;
}

void WickEnvelope::setTimes(const Times& t) noexcept
{
    attackSeconds = (float) t.attack;
    decaySeconds = (float) t.decay;
    sustainValue = (float) t.sustain;
    releaseSeconds = (float) t.release;
    const double r = sampleRate;
    attackLength = (float) std::max(t.attack * r, 0.0);
    // A decay of 0.1 s at 44100 Hz spans 4410 samples and gives about 0.99843; 0 s counts as one
    // sample and gives 0.001.
    decayFactor = stageFactor(t.decay * r);
    releaseFactor = stageFactor(t.release * r);
    followFactor = stageFactor(kFollowSeconds * r);
    sustainLevel = (float) clampOrLow(t.sustain, 0.0, 1.0);
}

void WickEnvelope::setSampleRate(double rate) noexcept
{
    sampleRate = rate > 0.0 ? rate : kDefaultSampleRate;
    setTimes({attackSeconds, decaySeconds, sustainValue, releaseSeconds});
}

void WickEnvelope::start() noexcept
{
    state = attack;
    level = 0.0f;
}

void WickEnvelope::noteOff() noexcept
{
    if (state != idle)
        state = release;
}

} // namespace sw
