#pragma once

#include <array>
#include <cmath>

namespace sw
{
// One voice envelope (amplitude or filter): linear attack, then decay and release that fall by 60 dB
// over their stage time, and a sustain level that a changed value reaches smoothly over 15 ms. Owned by
// its voice; touched only by the task that renders the voice (audio thread or a real-time worker).
struct WickEnvelope
{
    enum State : int
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustain = 3,
        release = 4,
    };

    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr double kMinRelease = 0.01;       // seconds: a release never clicks off
    static constexpr double kFollowSeconds = 0.015;   // a changed sustain is followed over this time
    static constexpr double kStageDrop = 0.001;       // -60 dB: decay and release fall this much per stage time
    static constexpr float kSustainReached = 1.0e-4f; // decay ends this close to the sustain level
    static constexpr float kSilent = 1.0e-5f;         // release ends (idle) below this level

    // Stage values in the form the voice keeps to detect changes: seconds, seconds, 0..1, seconds.
    struct Times
    {
        double attack = 0.1, decay = 0.1, sustain = 1.0, release = 0.1;
    };

    // Any thread: the stage laws applied to raw values: attack and decay at least 0, sustain 0..1,
    // release at least 0.01 s. A NaN takes the lower bound.
    static Times limitTimes(double attack, double decay, double sustain, double release) noexcept;

    // Voice task: when any of t differs from held (the four values the voice last gave this envelope),
    // stores t in held and recomputes the stage values; returns whether it did. t should come from
    // limitTimes.
    bool applyTimes(const Times& t, std::array<double, 4>& held) noexcept;

    // Voice task: recomputes the per-sample stage values from t at the envelope's sample rate.
    void setTimes(const Times& t) noexcept;

    // Only while the voice is not rendering: the rate the stage values are computed for (44100 when not
    // above 0); recomputes them.
    void setSampleRate(double rate) noexcept;

    // Voice task: enters attack from level 0.
    void start() noexcept;
    // Voice task: enters release from the current level; an idle envelope stays idle.
    void noteOff() noexcept;
    bool isIdle() const noexcept { return state == idle; }

    // Voice task: advances one sample and returns the level. Inline: every voice calls it twice a sample.
    float getNextSample() noexcept
    {
        switch (state)
        {
            case attack:
                if (attackLength > 0.0f && level < 1.0f)
                    level += 1.0f / attackLength;
                if (level >= 1.0f || attackLength <= 0.0f)
                {
                    level = 1.0f;
                    state = decay;
                }
                return level;
            case decay:
                level = sustainLevel + (level - sustainLevel) * decayFactor;
                if (std::abs(level - sustainLevel) < kSustainReached)
                {
                    level = sustainLevel;
                    state = sustain;
                }
                return level;
            case sustain:
                level = sustainLevel + (level - sustainLevel) * followFactor;
                return level;
            case release:
                level *= releaseFactor;
                if (level < kSilent)
                {
                    level = 0.0f;
                    state = idle;
                }
                return level;
            default:
                level = 0.0f;
                return 0.0f;
        }
    }

    // Voice task: the levels of up to `count` more samples into out, the same as that many calls of
    // getNextSample. Stops after the sample that leaves the envelope idle (an idle envelope gives one
    // sample of 0) and returns the samples written. A held sustain level is one fill instead of a
    // multiply-add per sample.
    int fill(float* out, int count) noexcept
    {
        int j = 0;
        while (j < count)
        {
            switch (state)
            {
                // Attack and decay step as getNextSample() does, on a copy of the level held in a register
                // (the stores to `out` could otherwise reach the envelope's own fields).
                case attack:
                {
                    float l = level;
                    const float length = attackLength;
                    while (j < count)
                    {
                        if (length > 0.0f && l < 1.0f)
                            l += 1.0f / length;
                        if (l >= 1.0f || length <= 0.0f)
                        {
                            out[j++] = l = 1.0f;
                            state = decay;
                            break;
                        }
                        out[j++] = l;
                    }
                    level = l;
                    break;
                }
                case decay:
                {
                    float l = level;
                    const float target = sustainLevel, factor = decayFactor;
                    while (j < count)
                    {
                        l = target + (l - target) * factor;
                        if (std::abs(l - target) < kSustainReached)
                        {
                            out[j++] = l = target;
                            state = sustain;
                            break;
                        }
                        out[j++] = l;
                    }
                    level = l;
                    break;
                }
                case sustain:
                    for (; j < count && level != sustainLevel; ++j)
                        out[j] = level = sustainLevel + (level - sustainLevel) * followFactor;
                    for (; j < count; ++j)
                        out[j] = level; // the follow leaves a reached level as it is
                    break;
                case release:
                    for (; j < count; ++j)
                    {
                        level *= releaseFactor;
                        if (level < kSilent)
                        {
                            level = 0.0f;
                            state = idle;
                            out[j++] = 0.0f;
                            return j;
                        }
                        out[j] = level;
                    }
                    break;
                default:
                    level = 0.0f;
                    out[j++] = 0.0f;
                    return j;
            }
        }
        return j;
    }

    // Audio thread: two envelopes that are both in their decay, run in one loop up to and including the
    // sample where either reaches its sustain (or `count`). Each sample is the one fill() gives, but the two
    // chains of multiply-adds, each waiting only on its own last sample, overlap. Returns the samples
    // written to both; fill() goes on from there. 0 when either is not in its decay.
    static int fillDecays(WickEnvelope& a, WickEnvelope& b, float* outA, float* outB, int count) noexcept
    {
        if (a.state != decay || b.state != decay)
            return 0;
        float la = a.level, lb = b.level;
        const float ta = a.sustainLevel, fa = a.decayFactor, tb = b.sustainLevel, fb = b.decayFactor;
        int j = 0;
        // The test leaves the loop rather than selecting a value, so that it stays off the chains.
        for (; j < count; ++j)
        {
            const float na = ta + (la - ta) * fa, nb = tb + (lb - tb) * fb;
            if (std::abs(na - ta) < kSustainReached || std::abs(nb - tb) < kSustainReached)
                break;
            outA[j] = la = na;
            outB[j] = lb = nb;
        }
        if (j < count)
        {
            la = ta + (la - ta) * fa;
            lb = tb + (lb - tb) * fb;
            if (std::abs(la - ta) < kSustainReached)
            {
                la = ta;
                a.state = sustain;
            }
            if (std::abs(lb - tb) < kSustainReached)
            {
                lb = tb;
                b.state = sustain;
            }
            outA[j] = la;
            outB[j] = lb;
            ++j;
        }
        a.level = la;
        b.level = lb;
        return j;
    }

    float attackSeconds = 0.1f, decaySeconds = 0.1f, sustainValue = 1.0f, releaseSeconds = 0.1f; // for reference
    double sampleRate = kDefaultSampleRate;
    int state = idle;
    float level = 0.0f;
    float attackLength = 0.0f;                                           // samples
    float decayFactor = 0.0f, releaseFactor = 0.0f, followFactor = 0.0f; // per-sample multipliers
    float sustainLevel = 1.0f;

    WickEnvelope() noexcept { setTimes(Times{}); }
};
} // namespace sw
