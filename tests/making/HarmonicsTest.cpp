#include "MakeSignals.h"

#include "making/FrozenTone.h"
#include "making/Harmonics.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace maketest;

namespace
{
// Methods 1, 2 and 3 of one stage run, as the driver makes them (method 3 from method 1's spectra).
struct Made
{
    sw::LoopSet sound;
    bool finished = false;
};

void makeHarmonicMethods(StageRun& stage, Made& made)
{
    sw::HeldSpectra analysed;
    ASSERT_TRUE(sw::makeMovingFrozenTone(made.sound.methods[1], stage.run, analysed));
    made.finished = sw::makeHarmonics(made.sound, stage.run, analysed);
}

// Loop bins at multiples of h whose power stands far above the mean power of the spectrum: the lines.
int countLines(const sw::Spectrum& s, int h)
{
    double mean = 0.0;
    for (const auto& x : s)
        mean += std::norm(x);
    mean /= (double) s.size();
    int lines = 0;
    for (size_t k = (size_t) h; k < s.size(); k += (size_t) h)
        if (std::norm(s[k]) > 30.0 * mean)
            ++lines;
    return lines;
}
} // namespace

TEST(Harmonics, LinesSitOnTheRoundedFundamentalBinAndSetTheRoot)
{
    // 440 Hz at 48 kHz, held part of 100000 samples: N2 = 131072 and h2 = h3 = 1201.
    const int held = 100000;
    auto mid = sine(440.0, held, 0.4);
    for (auto& x : mid)
        x += 0.05f;
    StageRun stage(bufferOf({mid}), 0, 440.0);
    Made made;
    makeHarmonicMethods(stage, made);
    ASSERT_TRUE(made.finished);

    EXPECT_EQ(sw::fundamentalBin(440.0, 131072, 48000.0), 1201);
    const auto& harmonic = made.sound.methods[2];
    const auto& moving = made.sound.methods[3];
    ASSERT_TRUE(harmonic.available);
    ASSERT_TRUE(moving.available);
    EXPECT_EQ(harmonic.length, 131072);
    EXPECT_NEAR(harmonic.rootHz, 439.82, 0.005);
    EXPECT_EQ(harmonic.rootHz, 1201 * 48000.0 / 131072.0);
    EXPECT_EQ(moving.rootHz, 1201 * 48000.0 / 131072.0);
    for (const auto* method : {&harmonic, &moving})
    {
        EXPECT_TRUE(method->phaseLayers.empty());
        EXPECT_FALSE(method->recipe.hasPhasePair());
        EXPECT_EQ(method->layers.size(), stage.run.edges.size() - 1);
        // The line takes its whole region's energy: the loop's strongest bin is the fundamental's line.
        const auto& bins = method->recipe.mid;
        const auto loudest =
            std::max_element(bins.begin() + 1, bins.end(), [](auto a, auto b) { return std::norm(a) < std::norm(b); });
        EXPECT_EQ(loudest - bins.begin(), 1201);
    }
    // Bin 0 is never masked: method 2 keeps the held part's offset at phase 0, method 3 has 0 there.
    EXPECT_GT(harmonic.recipe.mid[0].real(), 0.0f);
    EXPECT_EQ(harmonic.recipe.mid[0].imag(), 0.0f);
    EXPECT_EQ(moving.recipe.mid[0], std::complex<float>());
    EXPECT_EQ(moving.numFrames, stage.run.movement.numFrames);
}

TEST(Harmonics, OnlyHarmonicsBelowNyquistMinus200HzGetALine)
{
    // Noise with a 1 kHz pitch at 48 kHz: the lines are harmonics 1 to 23 (24 kHz is not below 23.8 kHz).
    // A held part of 140000 samples makes method 2's loop 262144 long, so a 24th line would still fit.
    const int held = 140000;
    StageRun stage(bufferOf({noise(held, 0.3, 11), noise(held, 0.3, 12)}), 0, 1000.0);
    Made made;
    makeHarmonicMethods(stage, made);
    ASSERT_TRUE(made.finished);
    const auto& harmonic = made.sound.methods[2];
    ASSERT_EQ(harmonic.length, 262144);
    EXPECT_EQ(countLines(harmonic.recipe.mid, sw::fundamentalBin(1000.0, 262144, 48000.0)), 23);
    EXPECT_EQ(countLines(made.sound.methods[3].recipe.mid, sw::fundamentalBin(1000.0, 131072, 48000.0)), 23);
}

TEST(Harmonics, WithoutAWorkingPitchBothStayUnavailableAndTheGeneratorIsNotAdvanced)
{
    StageRun stage(bufferOf({noise(24000, 0.3, 3)}), 0, 0.0);
    sw::LoopSet sound;
    const sw::HeldSpectra none;
    const auto seed = stage.phases.getSeed();
    EXPECT_TRUE(sw::makeHarmonics(sound, stage.run, none));
    EXPECT_EQ(stage.phases.getSeed(), seed);
    for (int m : {2, 3})
    {
        EXPECT_FALSE(sound.methods[(size_t) m].available);
        EXPECT_EQ(sound.methods[(size_t) m].whyNot, sw::harmonics::kNoPitchWhyNot);
        EXPECT_TRUE(sound.methods[(size_t) m].layers.empty());
    }
}

TEST(Harmonics, ACancelSeenAfterMethodTwoLeavesMethodThreeUnmade)
{
    StageRun stage(bufferOf({sine(440.0, 24000)}), 0, 440.0);
    std::vector<double> seen;
    stage.run.checkpoint = [&seen](double v)
    {
        seen.push_back(v);
        return v < 0.6;
    };
    Made made;
    makeHarmonicMethods(stage, made);
    EXPECT_FALSE(made.finished);
    EXPECT_TRUE(made.sound.methods[2].available);
    EXPECT_FALSE(made.sound.methods[3].available);
    EXPECT_EQ(seen, (std::vector<double>{0.58, 0.65}));
}
