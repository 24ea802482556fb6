#include "MakeSignals.h"

#include "making/OnsetPart.h"
#include "making/SpectralFunctions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace maketest;

namespace
{
// A tone whose pitch glides from `fromCents` above hz to hz over `glideSeconds`, then holds.
std::vector<float> glide(double hz, double fromCents, double glideSeconds, int n)
{
    std::vector<float> v((size_t) n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        const double cents = t < glideSeconds ? fromCents * (1.0 - t / glideSeconds) : 0.0;
        v[(size_t) i] = (float) (0.5 * std::sin(phase));
        phase += kTwoPi * hz * std::pow(2.0, cents / 1200.0) / kRate;
    }
    return v;
}
} // namespace

TEST(OnsetPart, SizesFollowTheAttackEnd)
{
    struct Case
    {
        int attackEnd, hop, n;
        int length, frames, taper, transform;
    };
    const Case cases[] = {
        {10, 240, 48000, 2400, 50, 25, 65536},           // 50 ms at 48 kHz
        {1, 240, 48000, 240, 5, 2, 65536},               // one frame
        {2000, 240, 960000, 480000, 10000, 300, 524288}, // a long attack: the taper stops at 0.3 s
        {273, 240, 96000, 65520, 1365, 300, 65536},      // up to 1.365 s the transform stays 65536
        {274, 240, 96000, 65760, 1370, 300, 131072},
        {500, 240, 48000, 48000, 1000, 300, 65536}, // cut at the snippet's end
    };
    for (const auto& c : cases)
    {
        const auto s = sw::onsetSizes(c.attackEnd, c.hop, c.n, kRate);
        EXPECT_EQ(s.length, c.length) << c.attackEnd;
        EXPECT_EQ(s.hop, 48);
        EXPECT_EQ(s.frames, c.frames) << c.attackEnd;
        EXPECT_EQ(s.taperFrames, c.taper) << c.attackEnd;
        EXPECT_EQ(s.transform, c.transform) << c.attackEnd;
        EXPECT_EQ(s.minWindow, 256);
        EXPECT_EQ(s.maxWindow, 4096);
    }
}

TEST(OnsetPart, ShapeIsCappedPerBandAndGainsCarryWhatTheHeldPartLacks)
{
    // A noise burst against hand-set held levels: band 0 absent from the held part, band 1 faint, the
    // rest strong but far quieter than the burst.
    StageRun stage(bufferOf({noise(48000, 0.5, 21), noise(48000, 0.5, 22)}), 10, 0.0);
    const int bands = (int) stage.run.edges.size() - 1;
    const double strong = 1e-9;
    sw::BandPowers held = stage.powers;
    for (int f = 0; f < held.frames; ++f)
        for (int b = 0; b < bands; ++b)
            held.power[(size_t) (f * bands + b)] = b == 0 ? 0.0 : b == 1 ? 1e-5 * strong : strong;
    stage.run.powers = &held;

    const auto onset = sw::makeOnset(stage.run);
    ASSERT_TRUE(onset.available);
    EXPECT_EQ(onset.numFrames, 50);
    EXPECT_EQ(onset.taperFrames, 25);
    EXPECT_DOUBLE_EQ(onset.seconds, 0.05);
    EXPECT_DOUBLE_EQ(onset.frameSeconds, 0.001);
    EXPECT_EQ(onset.length, 65536);
    ASSERT_EQ(onset.shape.size(), (size_t) (50 * bands));
    ASSERT_EQ(onset.gains.size(), onset.shape.size());
    EXPECT_TRUE(onset.cents.empty()) << "no pitch, no bend";

    const auto attack = sw::onsetBandPowers(stage.run.mid.data(), stage.run.side.data(), 2400, 48000, kRate,
                                            stage.run.edges, stage.workers);
    for (int i = 0; i < 50; ++i)
    {
        const auto cell = [&](int b) { return (size_t) (i * bands + b); };
        EXPECT_EQ(onset.shape[cell(0)], 0.0f);
        EXPECT_NEAR(onset.gains[cell(0)], std::sqrt(attack.power[cell(0)]), 1e-5 * std::sqrt(attack.power[cell(0)]));
        EXPECT_EQ(onset.shape[cell(1)], 4.0f);
        for (int b = 2; b < bands; ++b)
        {
            EXPECT_EQ(onset.shape[cell(b)], 31.6f) << b;
            const double rest = attack.power[cell(b)] - 31.6 * 31.6 * strong;
            EXPECT_NEAR(onset.gains[cell(b)], std::sqrt(rest), 1e-4 * std::sqrt(rest)) << b;
        }
    }
}

TEST(OnsetPart, NoiseLayersTakeTheGeneratorsFirstDrawsAndAreBuiltAtUnitPower)
{
    const auto snippet = bufferOf({noise(48000, 0.5, 31), noise(48000, 0.2, 32)});
    StageRun stage(snippet, 10, 0.0);
    const auto onset = sw::makeOnset(stage.run);
    ASSERT_TRUE(onset.available);

    const auto& r = onset.recipe;
    EXPECT_EQ(r.length, 65536);
    EXPECT_TRUE(r.powerOne);
    EXPECT_FALSE(r.hasPhasePair());
    EXPECT_EQ(r.firstBin.front(), 1);
    EXPECT_EQ(r.firstBin.back(), 32769);
    EXPECT_EQ(onset.layers.size(), stage.run.edges.size() - 1);
    EXPECT_EQ(onset.bandLowHz.front(), 0.0f);
    EXPECT_EQ(r.versions.front(), 6);
    EXPECT_EQ(r.versions.back(), 1);

    // The mid's magnitudes carry the phases of the run's first 32768 draws, the side the next ones.
    const auto phases = firstPhases(32769);
    for (int k : {1, 2, 500, 32768})
        EXPECT_NEAR(phaseDistance(std::arg(r.mid[(size_t) k]), phases[(size_t) k]), 0.0, 1e-4) << k;
    auto expected = juce::Random(sw::resynth::kPhaseSeed);
    sw::advanceRandom(expected, 65536);
    EXPECT_EQ(stage.phases.getSeed(), expected.getSeed());

    // Version 0 of a band with sound has unit mean power.
    const auto& first = onset.layers[10].buffers.front();
    double power = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < first.getNumSamples(); ++i)
            power += (double) first.getSample(c, i) * first.getSample(c, i);
    EXPECT_NEAR(power / (2.0 * first.getNumSamples()), 1.0, 1e-3);

    // The same onset for any number of workers.
    StageRun serial(snippet, 10, 0.0, 1);
    const auto again = sw::makeOnset(serial.run);
    EXPECT_EQ(again.shape, onset.shape);
    EXPECT_EQ(again.gains, onset.gains);
    EXPECT_EQ(again.recipe.mid, onset.recipe.mid);
    EXPECT_EQ(again.recipe.side, onset.recipe.side);
}

TEST(OnsetPart, PitchBendIsClampedTaperedAndDroppedUnderACent)
{
    // The attack glides down from 300 cents above 440 Hz over its 0.2 s: clamped to 100 cents at its
    // start, faded to (nearly) 0 at its end.
    {
        StageRun stage(bufferOf({glide(440.0, 300.0, 0.2, 48000)}), 40, 440.0);
        const auto onset = sw::makeOnset(stage.run);
        ASSERT_EQ(onset.numFrames, 200);
        ASSERT_EQ(onset.taperFrames, 100);
        ASSERT_EQ(onset.cents.size(), 200u);
        EXPECT_FLOAT_EQ(onset.cents.front(), 100.0f);
        EXPECT_FLOAT_EQ(onset.maxCents, 100.0f);
        for (float c : onset.cents)
            EXPECT_LE(std::abs(c), 100.0f);
        EXPECT_LT(std::abs(onset.cents.back()), 0.05f);
    }
    // A steady tone bends by less than a cent: no bend at all.
    {
        StageRun stage(bufferOf({sine(440.0, 48000)}), 40, 440.0);
        const auto onset = sw::makeOnset(stage.run);
        EXPECT_TRUE(onset.cents.empty());
        EXPECT_EQ(onset.maxCents, 0.0f);
    }
}
