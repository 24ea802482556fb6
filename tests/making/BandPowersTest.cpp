/*
 * Feeds silence, sines and seeded noise as mid and side signals to sw::bandPowers and checks the
 * power table that comes back. The table holds one row per frame and one column per band, so the
 * tests index it as frame * bands + band. Frame count, calibration, bands without bins, very short
 * input and independence from the worker count are each checked on their own. The noise comes from
 * fixed seeds, so a failure repeats on the next run.
 */
#include "making/BandPowers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Puts the Nyquist frequency at 24000 Hz, just under the last edge in kEdges, so the top bin still
// falls inside a band. A higher rate here needs a higher last edge too.
constexpr double kRate = 48000.0;
// Wide bands, so that a windowed sine's leakage stays inside its band: two measured by the long
// window, two by the short one.
const std::vector<double> kEdges { 0.0, 100.0, 400.0, 2000.0, 8000.0, 24001.0 };

std::vector<float> sine(double hz, double amplitude, int n, double rate = kRate)
{
    std::vector<float> x((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    return x;
}

// Needs at least one frame: with none, 0.0 / 0 gives NaN, which fails the comparisons made on it.
double meanOverFrames(const sw::BandPowers& p, int band)
{
    double sum = 0.0;
    for (int f = 0; f < p.frames; ++f)
        sum += p.power[(size_t) f * p.bands + band];
    return sum / p.frames;
}
} // namespace

TEST(BandPowers, OneSecondAt48kHzGives200FramesIn7Tasks)
{
    // The length is the power of two at or above seconds * rate: 0.046 * 48000 = 2208 gives 4096,
    // while 0.046 * 44100 = 2028.6 still fits 2048.
    EXPECT_EQ(sw::bandpower::windowLength(0.046, 48000.0), 4096);
    EXPECT_EQ(sw::bandpower::windowLength(0.0116, 48000.0), 1024);
    EXPECT_EQ(sw::bandpower::windowLength(0.046, 44100.0), 2048);
    EXPECT_EQ(sw::bandpower::windowLength(0.0116, 44100.0), 512);

    const std::vector<float> silence(48000, 0.0f);
    sw::MakeWorkers workers(8, 8);
    const auto p = sw::bandPowers(silence.data(), silence.data(), 48000, kRate, kEdges, workers);
    EXPECT_EQ(p.frames, 200);
    EXPECT_EQ(p.hop, 240);
    EXPECT_EQ(p.bands, 5);
    // 200 frames times 5 bands.
    ASSERT_EQ(p.power.size(), 1000u);
    for (double v : p.power)
        EXPECT_EQ(v, 0.0);
    // Division rounded up, so a last, partly filled task counts as well.
    EXPECT_EQ((p.frames + sw::bandpower::kFramesPerTask - 1) / sw::bandpower::kFramesPerTask, 7);
}

TEST(BandPowers, ASineOfAmplitudeAGivesHalfASquaredInItsBand)
{
    struct Case
    {
        double hz;
        int band;
        bool inSide;
    };
    const Case cases[] = { { 250.0, 1, false }, { 1000.0, 2, true }, { 4000.0, 3, false }, { 12000.0, 4, true } };
    sw::MakeWorkers workers(4, 8);
    for (const auto& c : cases)
    {
        const double amplitude = 0.3;
        const auto tone = sine(c.hz, amplitude, 48000);
        const std::vector<float> silence(tone.size(), 0.0f);
        // The tone sits in one channel and silence in the other, so mid and side must each reach
        // the result at the same scale.
        const auto& mid = c.inSide ? silence : tone;
        const auto& side = c.inSide ? tone : silence;
        const auto p = sw::bandPowers(mid.data(), side.data(), (int) tone.size(), kRate, kEdges, workers);
        // For amplitude 0.3 this is 0.045: the tone's band may miss it by 0.00045, and each other
        // band must stay below 0.000045.
        const double expected = amplitude * amplitude / 2.0;
        EXPECT_NEAR(meanOverFrames(p, c.band), expected, 0.01 * expected) << c.hz;
        for (int b = 0; b < p.bands; ++b)
        {
            if (b != c.band)
            {
                EXPECT_LT(meanOverFrames(p, b), 1e-3 * expected) << c.hz << " leaks into band " << b;
            }
        }
    }
}

TEST(BandPowers, ABandWithoutABinOfItsWindowStaysZero)
{
    // At 48 kHz the long window's bins are 11.7 Hz apart: 50..55 Hz holds none.
    const std::vector<double> edges { 0.0, 50.0, 55.0, 2000.0, 24001.0 };
    std::vector<float> noise(12000);
    juce::Random random(7);
    for (auto& x : noise)
        x = random.nextFloat() - 0.5f;
    sw::MakeWorkers workers(2, 8);
    const auto p = sw::bandPowers(noise.data(), noise.data(), (int) noise.size(), kRate, edges, workers);
    for (int f = 0; f < p.frames; ++f)
    {
        // The nearest bins lie at 46.9 and 58.6 Hz, one on each side of the band; the next band
        // starts at 55 Hz and takes the second.
        EXPECT_EQ(p.power[(size_t) f * p.bands + 1], 0.0);
        EXPECT_GT(p.power[(size_t) f * p.bands + 2], 0.0);
    }
}

TEST(BandPowers, AShortSnippetIsMeasuredOverItsWholeLength)
{
    // 1000 samples, shorter than both windows: every frame sees the same (cut) windows.
    const auto tone = sine(1000.0, 0.5, 1000);
    sw::MakeWorkers workers(1, 8);
    const auto p = sw::bandPowers(tone.data(), tone.data(), 1000, kRate, kEdges, workers);
    // 1000 samples at a hop of 240 make 4.17 hops, rounded up to 5 frames.
    ASSERT_EQ(p.frames, 5);
    for (int f = 1; f < p.frames; ++f)
        for (int b = 0; b < p.bands; ++b)
            EXPECT_EQ(p.power[(size_t) f * p.bands + b], p.power[(size_t) b]);
    // Frame 0, band 2 (400 to 2000 Hz), which holds the 1000 Hz tone; without this an all-zero
    // table would pass.
    EXPECT_GT(p.power[2], 0.0);
}

TEST(BandPowers, OneWorkerAndEightGiveTheSameBits)
{
    std::vector<float> mid(30000), side(30000);
    juce::Random random(11);
    for (size_t i = 0; i < mid.size(); ++i)
    {
        mid[i] = random.nextFloat() - 0.5f;
        side[i] = 0.3f * (float) std::sin(0.05 * (double) i);
    }
    sw::MakeWorkers one(1, 8), eight(8, 8);
    const auto a = sw::bandPowers(mid.data(), side.data(), 30000, kRate, kEdges, one);
    const auto b = sw::bandPowers(mid.data(), side.data(), 30000, kRate, kEdges, eight);
    // Exact equality, with no tolerance: a sum whose order of additions depended on the worker
    // count could differ in its last bits and fail here.
    EXPECT_EQ(a.power, b.power);
}
