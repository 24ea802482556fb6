/*
 * Feeds synthetic tones to sw::measureMovement and checks the record that comes back: rate and
 * cycle length, band envelope, left shares and pitch curve. Every case goes through movementOf,
 * which turns left and right into the mid and side signals the measurement takes, at 48 kHz and
 * with one set of band edges. The envelope and the left shares are stored frame after frame, so
 * band b of frame f sits at f * bands() + b. The last case repeats one measurement with other
 * worker counts and demands equal results.
 */
#include "MakeSignals.h"

#include "making/MovementAnalysis.h"
#include "making/Resynthesiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace maketest;

namespace
{
const std::vector<double>& edges48()
{
    static const auto edges = sw::resynth::bandEdges(kRate);
    return edges;
}

// The mid sets the length, so right must hold at least as many samples as left. An f0 of 0 means
// no working pitch.
sw::Movement movementOf(const std::vector<float>& left, const std::vector<float>& right, double f0 = 0.0,
                        int workers = 2)
{
    std::vector<float> mid(left.size()), side(left.size());
    for (size_t i = 0; i < left.size(); ++i)
    {
        mid[i] = (left[i] + right[i]) * 0.5f;
        side[i] = (left[i] - right[i]) * 0.5f;
    }
    sw::MakeWorkers w(workers);
    return sw::measureMovement(mid.data(), side.data(), (int) mid.size(), kRate, edges48(), f0, w);
}

// The same signal on both sides makes the side exactly zero, which is how the cases below get a
// mono input.
sw::Movement movementOf(const std::vector<float>& mono, double f0 = 0.0)
{
    return movementOf(mono, mono, f0);
}

// The gain swings between 0.16 and 0.64, so the tone never falls silent within a period.
std::vector<float> tremolo(double rateHz, int n)
{
    return tone(440.0, n, [rateHz](double t) { return 0.4 * (1.0 + 0.6 * std::sin(kTwoPi * rateHz * t)); });
}

int bands()
{
    return (int) edges48().size() - 1;
}
} // namespace

TEST(MovementAnalysis, AHeldPartShorterThanTheLongWindowAndTwoHopsKeepsTheDefaultRecord)
{
    // One sample short of 4096 + 2 * 240 = 4576, so only two whole frames fit and the record stays
    // at its single frame of unit gains.
    const auto shortest = movementOf(sine(440.0, 4575));
    EXPECT_EQ(shortest.numFrames, 1);
    EXPECT_DOUBLE_EQ(shortest.frameSeconds, 240.0 / kRate);
    EXPECT_EQ(shortest.envelope, std::vector<float>((size_t) bands(), 1.0f));
    EXPECT_TRUE(shortest.staticBandGains.empty());
    EXPECT_TRUE(shortest.movingBandGains.empty());

    const auto three = movementOf(sine(440.0, 4576)); // M = 3 frames, no lag to search: C = M - 1
    EXPECT_EQ(three.numFrames, 2);
    EXPECT_EQ(three.rateHz, 0.0);
    EXPECT_EQ(three.envelope.size(), (size_t) 2 * bands());
    EXPECT_EQ(three.staticBandGains.size(), (size_t) bands());
}

TEST(MovementAnalysis, ATremoloGivesItsRateAndACycleOfWholePeriods)
{
    const int n = 96000;
    // Analysis frames that fit: 91904 / 240 gives 382 whole hops, plus the first frame makes 383.
    const int frames = (n - 4096) / 240 + 1;
    for (double rate : {4.0, 2.5})
    {
        const auto m = movementOf(tremolo(rate, n));
        EXPECT_NEAR(m.rateHz, rate, 0.2) << rate;
        // Frames are 5 ms apart, so 4 Hz repeats every 50 frames and 2.5 Hz every 80.
        const int period = (int) std::lround(1.0 / (m.rateHz * m.frameSeconds));
        // The cycle must be the largest whole number of periods within 382 frames: 350 for a
        // period of 50, since 400 would not fit, and 320 for a period of 80.
        EXPECT_EQ(m.numFrames % period, 0) << rate;
        EXPECT_LE(m.numFrames, frames - 1);
        EXPECT_GT(m.numFrames + period, frames - 1);
    }
}

TEST(MovementAnalysis, ASteadyToneHasNoRateAndTheWholeLengthAsItsCycle)
{
    const int n = 96000;
    // A little noise keeps the far bands' levels from repeating with the sine's phase against the hop.
    auto x = sine(440.0, n);
    const auto hiss = noise(n, 0.005, 5);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] += hiss[(size_t) i];
    const auto m = movementOf(x);
    EXPECT_EQ(m.rateHz, 0.0);
    // With no period to round to, the cycle is every frame but the last, here 382.
    EXPECT_EQ(m.numFrames, (n - 4096) / 240);
    EXPECT_TRUE(m.pitchCents.empty());
}

TEST(MovementAnalysis, MonoHasNoSharesAndAPanningToneHasMovingShares)
{
    const int n = 96000;
    EXPECT_TRUE(movementOf(tremolo(4.0, n)).leftShare.empty());

    // The two gains move in opposition: at the extremes one side has 1.8 times the base level and
    // the other 0.2, enough to push the share past both 0.2 and 0.8.
    const auto left = tone(440.0, n, [](double t) { return 0.4 * (1.0 + 0.8 * std::sin(kTwoPi * 3.0 * t)); });
    const auto right = tone(440.0, n, [](double t) { return 0.4 * (1.0 - 0.8 * std::sin(kTwoPi * 3.0 * t)); });
    const auto m = movementOf(left, right);
    ASSERT_EQ(m.leftShare.size(), (size_t) m.numFrames * bands());
    const int band440 = 6; // 400 .. 504 Hz
    float lo = 1.0f, hi = 0.0f;
    for (int f = 0; f < m.numFrames; ++f)
    {
        lo = std::min(lo, m.leftShare[(size_t) f * bands() + band440]);
        hi = std::max(hi, m.leftShare[(size_t) f * bands() + band440]);
    }
    EXPECT_LT(lo, 0.2f);
    EXPECT_GT(hi, 0.8f);
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);

    // The top band holds nothing: unit envelope, no share.
    const int top = bands() - 1;
    for (int f = 0; f < m.numFrames; ++f)
    {
        EXPECT_EQ(m.envelope[(size_t) f * bands() + top], 1.0f);
        EXPECT_EQ(m.leftShare[(size_t) f * bands() + top], -1.0f);
    }
}

TEST(MovementAnalysis, VibratoOfTwentyCentsIsFoundAndHalfACentIsNot)
{
    const int n = 96000;
    const auto wide = movementOf(tone(
                                     440.0, n, [](double) { return 0.4; }, 20.0, 5.0),
                                 440.0);
    ASSERT_EQ(wide.pitchCents.size(), (size_t) wide.numFrames);
    float depth = 0.0f;
    for (float c : wide.pitchCents)
        depth = std::max(depth, std::abs(c));
    // The pitch windows (85 ms) average a 5 Hz wobble down to about 0.7 of its depth.
    EXPECT_GT(depth, 10.0f);
    EXPECT_LT(depth, 22.0f);
    // Whole vibrato periods: the cycle ends where it started.
    EXPECT_NEAR(wide.pitchCents.front(), wide.pitchCents.back(), 6.0f);

    // Here the pitch is known but the wobble is too shallow to keep, so the curve is left empty
    // rather than filled with tiny values.
    EXPECT_TRUE(movementOf(tone(
                               440.0, n, [](double) { return 0.4; }, 0.5, 5.0),
                           440.0)
                    .pitchCents.empty());
    // The wobble of the first case again, but without a working pitch there is nothing to measure
    // cents against.
    EXPECT_TRUE(movementOf(tone(
                               440.0, n, [](double) { return 0.4; }, 20.0, 5.0),
                           0.0)
                    .pitchCents.empty());
}

TEST(MovementAnalysis, TheEnvelopeIsCappedAndRunsFromItsLastFrameBackIntoItsFirst)
{
    const int n = 480000;
    // Falls 30 dB over 10 s, with one click half way that the treble bands hold for a few frames only.
    auto x = tone(440.0, n, [](double t) { return 0.5 * std::pow(10.0, -0.15 * t); });
    // The click lasts 48 samples, 1 ms, and is far shorter than the 4096-sample window.
    for (int i = 240000; i < 240048; ++i)
        x[(size_t) i] += 1.0f;
    const auto m = movementOf(x);
    const int band440 = 6;
    float largest = 0.0f;
    for (float v : m.envelope)
        largest = std::max(largest, v);
    EXPECT_LE(largest, 16.0f);
    EXPECT_EQ(largest, 16.0f); // the click's bands hit the cap
    const int C = m.numFrames;
    // Compares the 440 Hz band in the first and last frames of the cycle, the two that meet when
    // it repeats; the log tolerance of 0.05 allows about 5 percent.
    const double first = m.envelope[(size_t) band440];
    const double last = m.envelope[(size_t) (C - 1) * bands() + band440];
    // Without the drift removal the last frame would sit 30 dB (a factor 32) below the first.
    EXPECT_NEAR(std::log(last / first), 0.0, 0.05);
}

TEST(MovementAnalysis, TheRecordIsBitIdenticalWithOneTwoAndEightWorkers)
{
    const int n = 96000;
    // The sides differ in tremolo rate and level but share one vibrato, so the record has both
    // moving shares and a pitch curve.
    const auto left = tone(
        330.0, n, [](double t) { return 0.4 * (1.0 + 0.5 * std::sin(kTwoPi * 4.0 * t)); }, 20.0, 5.0);
    const auto right = tone(
        330.0, n, [](double t) { return 0.3 * (1.0 + 0.5 * std::cos(kTwoPi * 2.0 * t)); }, 20.0, 5.0);
    const auto one = movementOf(left, right, 330.0, 1);
    // Two empty lists would compare equal, so make sure there is something to compare.
    ASSERT_FALSE(one.pitchCents.empty());
    ASSERT_FALSE(one.leftShare.empty());
    for (int workers : {2, 8})
    {
        // Compared exactly, without a tolerance: the result must not depend on how the work is
        // divided among threads.
        const auto other = movementOf(left, right, 330.0, workers);
        EXPECT_EQ(other.numFrames, one.numFrames);
        EXPECT_EQ(other.rateHz, one.rateHz);
        EXPECT_EQ(other.envelope, one.envelope);
        EXPECT_EQ(other.pitchCents, one.pitchCents);
        EXPECT_EQ(other.leftShare, one.leftShare);
        EXPECT_EQ(other.staticBandGains, one.staticBandGains);
        EXPECT_EQ(other.movingBandGains, one.movingBandGains);
    }
}
