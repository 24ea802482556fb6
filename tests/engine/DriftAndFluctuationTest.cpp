/*
 * Checks two slow random generators, a cubic curve through random points and a drift that glides
 * over each chunk, together with the laws that turn them into gain, speed, pitch and cutoff. Each
 * curve test owns its random state and passes it by reference to start, advance and fill, so equal
 * seeds and equal calls give equal values. Two curves with the same seed therefore stay in step,
 * which is how filling a whole chunk is compared with single-sample steps.
 */
#include "engine/AnalogDrift.h"
#include "engine/FluctCurve.h"
#include "engine/WideVectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using sw::AnalogDrift;
using sw::FluctCurve;
namespace fluct = sw::fluct;

constexpr double kRate = 48000.0;

TEST(FluctCurve, StaysWithinRangeAndIsContinuousAcrossSegmentChanges)
{
    uint32_t random = 12345u | 1u;
    FluctCurve c;
    c.start(random, kRate);
    EXPECT_EQ(c.value, c.p1);
    // A segment lasts 2 to 4 seconds, so 96000 to 192000 samples at this rate.
    EXPECT_GE(c.length, (int) (2 * kRate));
    EXPECT_LE(c.length, (int) (4 * kRate));
    int segments = 0;
    float last = c.value, widestStep = 0.0f;
    for (int i = 0; i < (int) (60 * kRate); ++i)
    {
        const int before = c.length;
        const float p2 = c.p2;
        c.advance(1, random, kRate);
        if (c.position == 0 && i > 0)
        {
            ++segments;
            EXPECT_EQ(c.p1, p2) << "the new segment starts at the old end point";
            EXPECT_GE(before, 1);
        }
        EXPECT_GE(c.value, -1.0f);
        EXPECT_LE(c.value, 1.0f);
        if (i % 997 == 0)
        {
            // The cubic Hermite between p1 and p2 with the tangents scaled to the segment durations.
            const double t = (double) c.position / c.length, t2 = t * t, t3 = t2 * t;
            // The slope at p1 is the rise from p0 to p2 over both durations, and the factor d1
            // turns it into a rise per segment because t runs from 0 to 1. With equal durations m1
            // is simply (p2 - p0) / 2.
            const double m1 = c.d1 * (c.p2 - c.p0) / (c.d0 + c.d1), m2 = c.d1 * (c.p3 - c.p1) / (c.d1 + c.d2);
            const double h =
                (2 * t3 - 3 * t2 + 1) * c.p1 + (t3 - 2 * t2 + t) * m1 + (3 * t2 - 2 * t3) * c.p2 + (t3 - t2) * m2;
            EXPECT_NEAR(c.value, std::clamp(h, -1.0, 1.0), 1e-5) << i;
        }
        widestStep = std::max(widestStep, std::abs(c.value - last));
        last = c.value;
    }
    // 60 s hold 15 segments of 4 s or 30 of 2 s; the bounds allow one more either way.
    EXPECT_GE(segments, 14);
    EXPECT_LE(segments, 31);
    EXPECT_LT(widestStep, 1e-4f) << "no jump at segment changes";
}

TEST(FluctCurve, FillingPerSampleMatchesAdvancingOneSampleAtATime)
{
    uint32_t ra = 777u, rb = 777u;
    FluctCurve a, b;
    a.start(ra, kRate);
    b.start(rb, kRate);
    std::vector<float> lane(256);
    // 2000 chunks are 512000 samples or 10.7 s, enough to cross at least two segment ends.
    for (int chunk = 0; chunk < 2000; ++chunk)
    {
        a.fill(lane.data(), 256, ra, kRate);
        for (int i = 0; i < 256; ++i)
        {
            b.advance(1, rb, kRate);
            ASSERT_NEAR(lane[(size_t) i], b.value, 2e-5f) << chunk << ":" << i;
        }
    }
    // Equal states show that both ways drew the same random numbers, so the next segments agree
    // too.
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(a.position, b.position);
}

TEST(FluctCurve, FillGivesExactlyTheValuesOfSingleSampleAdvances)
{
    // Segments of about one sample up to longer than a chunk, filled in chunks of odd and even sizes.
    struct Case
    {
        // The rate sets the segment length: 0.6 Hz gives 1.2 to 2.4 samples before rounding, 40 Hz
        // gives 80 to 160.
        double sampleRate;
        int chunk;
    };
    const Case cases[] = {{0.6, 5}, {2.0, 4}, {3.0, 7}, {40.0, 1}, {40.0, 13}, {kRate, 256}, {kRate, 3}};
    // With the eight-float copy where the processor has one, and with the four-float copy alone.
    for (const bool wide : {true, false})
        for (const Case& c : cases)
        {
            sw::simd::allowWideVectors(wide);
            uint32_t ra = 4242u, rb = 4242u;
            FluctCurve a, b;
            a.start(ra, c.sampleRate);
            b.start(rb, c.sampleRate);
            std::vector<float> lane((size_t) c.chunk);
            const int chunks = c.sampleRate >= kRate ? 1200 : 200;
            for (int chunk = 0; chunk < chunks; ++chunk)
            {
                a.fill(lane.data(), c.chunk, ra, c.sampleRate);
                for (int i = 0; i < c.chunk; ++i)
                {
                    b.advance(1, rb, c.sampleRate);
                    ASSERT_EQ(lane[(size_t) i], b.value) << c.sampleRate << " Hz, chunk " << chunk << ":" << i;
                }
                ASSERT_EQ(a.value, b.value);
            }
            EXPECT_EQ(ra, rb);
            EXPECT_EQ(a.position, b.position);
            EXPECT_EQ(a.length, b.length);
        }
    // The switch belongs to no curve, so it is turned back on for the tests that follow in this
    // process.
    sw::simd::allowWideVectors(true);
}

TEST(FluctCurve, ANeverStartedCurveStaysFinite)
{
    uint32_t random = 1;
    FluctCurve c;
    for (int i = 0; i < 5; ++i)
    {
        c.advance(256, random, kRate);
        EXPECT_TRUE(std::isfinite(c.value));
    }
}

TEST(Fluctuations, ZeroLeavesUnitGainsAndTheSpeedUnchanged)
{
    EXPECT_EQ(fluct::amount(0.0f), 0.0f);
    EXPECT_EQ(fluct::amount(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(fluct::powerNormaliser(0.0f), 1.0f);
    for (float level : {-1.0f, 0.3f, 1.0f})
        for (float balance : {-1.0f, 0.0f, 1.0f})
        {
            const auto g = fluct::bandGain(0.0f, level, balance, 1.0f);
            EXPECT_EQ(g.left, 1.0f);
            EXPECT_EQ(g.right, 1.0f);
        }
    EXPECT_EQ(fluct::speedFactor(0.0f, 0.8f), 1.0f);
    // Both results fit 1 + 0.5 x amount squared x curve: the second is 1 + 0.5 x 0.25 x 1 = 1.125.
    EXPECT_FLOAT_EQ(fluct::speedFactor(1.0f, -1.0f), 0.5f);
    EXPECT_FLOAT_EQ(fluct::speedFactor(0.5f, 1.0f), 1.125f);
}

TEST(Fluctuations, BandGainsSwingUpTo16dBWithBalanceAndPowerNormaliser)
{
    EXPECT_NEAR(fluct::powerNormaliser(1.0f), 0.59326, 1e-4);
    EXPECT_NEAR(fluct::powerNormaliser(0.25f), 0.99894, 1e-4);
    const auto up = fluct::bandGain(1.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_NEAR(20.0 * std::log10(up.left), 16.0, 1e-4);
    EXPECT_EQ(up.left, up.right);
    const auto left = fluct::bandGain(1.0f, 0.0f, -1.0f, 0.5f);
    EXPECT_FLOAT_EQ(left.left, 0.5f);
    EXPECT_EQ(left.right, 0.0f);
    // The level gives 0.25 x -1 x 16 = -4 dB on both sides, then the balance 0.25 x 0.4 = 0.1
    // takes a tenth off the left only.
    const auto quarter = fluct::bandGain(0.25f, -1.0f, 0.4f, 1.0f);
    EXPECT_NEAR(20.0 * std::log10(quarter.right), -4.0, 1e-4);
    EXPECT_NEAR(quarter.left / quarter.right, 0.9f, 1e-6f);
}

TEST(Fluctuations, OnlyTheSoundingBandsAdvanceTheirCurves)
{
    std::array<FluctCurve, fluct::kMaxBands> level, balance;
    uint32_t random = 99u;
    for (int b = 0; b < fluct::kMaxBands; ++b)
    {
        level[(size_t) b].start(random, kRate);
        balance[(size_t) b].start(random, kRate);
    }
    std::array<fluct::BandGain, fluct::kMaxBands> gains{};
    // Five bands sound, so indices 0 to 4 move by 256 samples and index 5 keeps position 0 and
    // unit gain.
    fluct::advanceBands(level, balance, 5, 256, random, kRate, 1.0f, gains);
    EXPECT_EQ(level[4].position, 256);
    EXPECT_EQ(balance[4].position, 256);
    EXPECT_EQ(level[5].position, 0);
    EXPECT_NE(gains[0].left, 1.0f);
    EXPECT_EQ(gains[5].left, 1.0f);
}

TEST(AnalogDrift, FirstChunkBeginsASegmentAndLaterChunksGlideContinuouslyWithinRange)
{
    AnalogDrift d;
    // This seed is even, and start has to make the state odd, which also rules out zero.
    d.start(0xABCDEF00u);
    EXPECT_EQ(d.random & 1u, 1u);
    AnalogDrift::Span s = d.advance(256, kRate);
    EXPECT_EQ(s.aStart, 0.0f);
    EXPECT_EQ(s.aEnd, 0.0f);
    EXPECT_EQ(d.phase, 0.0);
    int segments = 0;
    double shortest = 1e9, longest = 0.0;
    for (int chunk = 0; chunk < (int) (120 * kRate / 256); ++chunk)
    {
        // step is the share of a segment per sample, so this is its length in seconds, read before
        // advance can begin a new segment.
        const double segment = 1.0 / (d.step * kRate);
        const AnalogDrift::Span next = d.advance(256, kRate);
        EXPECT_EQ(next.aStart, s.aEnd) << chunk;
        EXPECT_EQ(next.bStart, s.bEnd) << chunk;
        for (float v : {next.aEnd, next.bEnd})
        {
            EXPECT_GE(v, -1.0f);
            EXPECT_LE(v, 1.0f);
        }
        if (d.phase == 0.0)
        {
            ++segments;
            shortest = std::min(shortest, segment);
            longest = std::max(longest, segment);
        }
        s = next;
    }
    EXPECT_GE(shortest, 0.5);
    EXPECT_LE(longest, 1.5);
    EXPECT_GT(segments, 60);
    // The last of 256 samples already reaches the end value, which is where the next span starts.
    EXPECT_FLOAT_EQ(s.a(255, 256), s.aEnd);
}

TEST(AnalogDrift, LawsScaleWithTheSquareOfAnalog)
{
    EXPECT_FLOAT_EQ(AnalogDrift::pitchCents(1.0f, 1.0f, 1.0f), 55.0f);
    // The square of 0.5 is 0.25, so the first movement weighs 40 cents: 0.25 x -40 = -10. The
    // second adds the other 15 of the 55.
    EXPECT_FLOAT_EQ(AnalogDrift::pitchCents(0.5f, -1.0f, 0.0f), -10.0f);
    EXPECT_FLOAT_EQ(AnalogDrift::cutoffOctaves(1.0f, 1.0f, -1.0f), 0.25f);
    EXPECT_FLOAT_EQ(AnalogDrift::cutoffOctaves(1.0f, -1.0f, -1.0f), -0.75f);
    EXPECT_DOUBLE_EQ(AnalogDrift::headroom(1.0f), std::exp2(55.0 / 1200.0));
    EXPECT_EQ(AnalogDrift::headroom(0.0f), 1.0);
}
} // namespace
