#include "engine/WickEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using sw::WickEnvelope;

constexpr double kRate = 48000.0;

WickEnvelope envelopeWith(double attack, double decay, double sustain, double release)
{
    WickEnvelope e;
    e.setSampleRate(kRate);
    e.setTimes(WickEnvelope::limitTimes(attack, decay, sustain, release));
    e.start();
    return e;
}

// Runs until the envelope reaches `state`; returns the samples taken (or -1 after `limit`).
int runUntil(WickEnvelope& e, int state, int limit = 1000000)
{
    for (int i = 1; i <= limit; ++i)
    {
        e.getNextSample();
        if (e.state == state)
            return i;
    }
    return -1;
}

TEST(WickEnvelope, AttackZeroGivesOneOnTheFirstSampleAndThenDecays)
{
    WickEnvelope e = envelopeWith(0.0, 0.1, 0.5, 0.1);
    EXPECT_EQ(e.getNextSample(), 1.0f);
    EXPECT_EQ(e.state, WickEnvelope::decay);
    EXPECT_LT(e.getNextSample(), 1.0f);
}

TEST(WickEnvelope, AttackRisesLinearlyOverItsTime)
{
    WickEnvelope e = envelopeWith(0.01, 0.1, 1.0, 0.1);
    for (int i = 1; i <= 480; ++i)
    {
        const float level = e.getNextSample();
        if (i == 120 || i == 240 || i == 360)
        {
            EXPECT_NEAR(level, i / 480.0f, 1e-4f) << i;
        }
    }
    EXPECT_EQ(e.state, WickEnvelope::decay);
    EXPECT_EQ(e.level, 1.0f);
}

TEST(WickEnvelope, DecayFalls60dBOverItsTimeAndSustainZeroIsEnteredBelow1e4)
{
    WickEnvelope e = envelopeWith(0.0, 0.1, 0.0, 0.1);
    e.getNextSample();
    for (int i = 0; i < 4800; ++i)
        e.getNextSample();
    EXPECT_NEAR(e.level, 1e-3f, 1e-5f);
    const int more = runUntil(e, WickEnvelope::sustain);
    // From 1e-3 down to 1e-4 takes a third of the decay time.
    EXPECT_NEAR(more, 1600, 2);
    EXPECT_EQ(e.level, 0.0f);
}

TEST(WickEnvelope, ReleaseZeroLasts10msFalling60dBAndEndsIdleBelow1e5)
{
    const WickEnvelope::Times t = WickEnvelope::limitTimes(0.0, 0.0, 1.0, 0.0);
    EXPECT_DOUBLE_EQ(t.release, WickEnvelope::kMinRelease);
    WickEnvelope e = envelopeWith(0.0, 0.0, 1.0, 0.0);
    runUntil(e, WickEnvelope::sustain);
    e.noteOff();
    for (int i = 0; i < 480; ++i)
        e.getNextSample();
    EXPECT_NEAR(20.0 * std::log10(e.level), -60.0, 0.01);
    const int more = runUntil(e, WickEnvelope::idle);
    EXPECT_NEAR(more, 320, 2); // 1e-3 to 1e-5: two thirds of the stage time
    EXPECT_EQ(e.level, 0.0f);
    EXPECT_EQ(e.getNextSample(), 0.0f);
}

TEST(WickEnvelope, AChangedSustainIsFollowedOver15ms)
{
    WickEnvelope e = envelopeWith(0.0, 0.0, 0.5, 0.1);
    runUntil(e, WickEnvelope::sustain);
    std::array<double, 4> held{0.0, 0.0, 0.5, 0.1};
    EXPECT_FALSE(e.applyTimes(WickEnvelope::limitTimes(0.0, 0.0, 0.5, 0.1), held));
    EXPECT_TRUE(e.applyTimes(WickEnvelope::limitTimes(0.0, 0.0, 0.25, 0.1), held));
    EXPECT_EQ(held[2], 0.25);
    for (int i = 0; i < 720; ++i)
        e.getNextSample();
    EXPECT_NEAR(e.level - 0.25f, 0.25e-3f, 2e-6f);
    EXPECT_EQ(e.state, WickEnvelope::sustain);
}

TEST(WickEnvelope, StageLawsBoundEveryValueAndANaNTakesTheLowerBound)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double in[4];
        double out[4];
    } cases[] = {
        {{-1.0, -2.0, -0.5, -3.0}, {0.0, 0.0, 0.0, 0.01}},
        {{nan, nan, nan, nan}, {0.0, 0.0, 0.0, 0.01}},
        {{2.0, 3.0, 1.5, 4.0}, {2.0, 3.0, 1.0, 4.0}},
        {{0.0, 0.0, 0.3, 0.005}, {0.0, 0.0, 0.3, 0.01}},
    };
    for (const auto& c : cases)
    {
        const auto t = WickEnvelope::limitTimes(c.in[0], c.in[1], c.in[2], c.in[3]);
        EXPECT_EQ(t.attack, c.out[0]);
        EXPECT_EQ(t.decay, c.out[1]);
        EXPECT_EQ(t.sustain, c.out[2]);
        EXPECT_EQ(t.release, c.out[3]);
    }
}

TEST(WickEnvelope, NoteOffDuringAttackReleasesFromTheCurrentLevelAndIdleStaysIdle)
{
    WickEnvelope e = envelopeWith(0.1, 0.1, 1.0, 0.1);
    for (int i = 0; i < 2400; ++i)
        e.getNextSample();
    e.noteOff();
    EXPECT_EQ(e.state, WickEnvelope::release);
    EXPECT_LT(e.getNextSample(), 0.5f);
    WickEnvelope idle;
    idle.noteOff();
    EXPECT_TRUE(idle.isIdle());
}
} // namespace
