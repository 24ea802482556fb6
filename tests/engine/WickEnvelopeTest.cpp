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
// The block fill gives exactly the levels and states of one call per sample, through every stage, a
// sustain change that is followed, a release to idle (where a fill stops) and idle itself.
TEST(WickEnvelope, FillGivesTheSamplesOfOneCallPerSample)
{
    struct Case
    {
        double attack, decay, sustain, release;
        int noteOffAt, sustainChangeAt;
    } cases[] = {
        {0.01, 0.05, 0.6, 0.02, 9000, 4000}, // every stage, sustain followed to a new level, idle
        {0.0, 0.0, 1.0, 0.01, 300, -1},       // no attack or decay
        {0.05, 0.1, 0.0, 0.05, 1000, -1},     // note-off during the attack, sustain 0
        {0.0, 0.02, 0.3, 0.0, 5000, 2000},    // shortest release
    };
    const int chunks[] = {1, 3, 4, 7, 64, 256, 5};
    for (const auto& c : cases)
    {
        WickEnvelope a = envelopeWith(c.attack, c.decay, c.sustain, c.release);
        WickEnvelope b = a;
        float block[256];
        int at = 0, k = 0;
        bool idle = false;
        while (at < 12000 && !idle)
        {
            int count = chunks[k++ % 7];
            if (at < c.noteOffAt && at + count > c.noteOffAt)
                count = c.noteOffAt - at;
            if (at < c.sustainChangeAt && at + count > c.sustainChangeAt)
                count = c.sustainChangeAt - at;
            if (at == c.noteOffAt)
            {
                a.noteOff();
                b.noteOff();
            }
            if (at == c.sustainChangeAt)
            {
                a.setTimes(WickEnvelope::limitTimes(c.attack, c.decay, 0.8, c.release));
                b.setTimes(WickEnvelope::limitTimes(c.attack, c.decay, 0.8, c.release));
            }
            const int made = b.fill(block, count);
            for (int j = 0; j < made; ++j)
                ASSERT_EQ(block[j], a.getNextSample()) << "sample " << at + j;
            ASSERT_EQ(b.level, a.level);
            ASSERT_EQ(b.state, a.state);
            idle = a.isIdle();
            ASSERT_EQ(made < count, idle) << "a fill stops only where the envelope goes idle";
            at += made;
        }
        EXPECT_TRUE(idle);
        float rest[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        EXPECT_EQ(b.fill(rest, 4), 1); // idle gives one 0 and stops
        EXPECT_EQ(rest[0], 0.0f);
    }
}
TEST(WickEnvelope, TwoDecaysRunSideBySideGiveTheSamplesOfEachAlone)
{
    // Pairs whose decays end in either order, together, or not before the pair leaves the chunk; one
    // pair where only one envelope decays (the side-by-side run declines).
    struct Case
    {
        double attackA, decayA, sustainA, attackB, decayB, sustainB;
    } cases[] = {
        {0.0, 0.05, 0.6, 0.0, 0.2, 0.3},  // the first reaches its sustain first
        {0.0, 0.3, 0.2, 0.0, 0.02, 0.9},  // the second first
        {0.0, 0.05, 0.5, 0.0, 0.05, 0.5}, // both on the same sample
        {0.0, 0.0, 0.7, 0.0, 0.1, 0.4},   // no decay: the first is in its sustain at once
        {0.01, 0.1, 0.5, 0.0, 0.1, 0.5},  // the first still in its attack
    };
    const int chunks[] = {256, 1, 37, 128, 5};
    for (const auto& c : cases)
    {
        WickEnvelope a = envelopeWith(c.attackA, c.decayA, c.sustainA, 0.05);
        WickEnvelope b = envelopeWith(c.attackB, c.decayB, c.sustainB, 0.05);
        WickEnvelope refA = a, refB = b;
        float outA[256], outB[256];
        int at = 0, k = 0, together = 0;
        while (at < 24000)
        {
            const int count = chunks[k++ % 5];
            const int both = WickEnvelope::fillDecays(a, b, outA, outB, count);
            ASSERT_LE(both, count);
            together += both;
            ASSERT_EQ(both + a.fill(outA + both, count - both), count);
            ASSERT_EQ(both + b.fill(outB + both, count - both), count);
            for (int j = 0; j < count; ++j)
            {
                ASSERT_EQ(outA[j], refA.getNextSample()) << "sample " << at + j;
                ASSERT_EQ(outB[j], refB.getNextSample()) << "sample " << at + j;
            }
            ASSERT_EQ(a.state, refA.state);
            ASSERT_EQ(b.state, refB.state);
            ASSERT_EQ(a.level, refA.level);
            ASSERT_EQ(b.level, refB.level);
            at += count;
        }
        EXPECT_EQ(a.state, WickEnvelope::sustain);
        EXPECT_EQ(b.state, WickEnvelope::sustain);
        EXPECT_EQ(together > 0, c.decayA > 0.0 && c.decayB > 0.0);
    }
}
} // namespace
