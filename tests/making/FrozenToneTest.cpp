#include "MakeSignals.h"

#include "making/FrozenTone.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace maketest;

namespace
{
// Peak over root mean square of the narrow-band signal of spectrum bins [first, first + count).
double crestFactor(const sw::Spectrum& s, int first, int count)
{
    const int m = 8 * count;
    double peak = 0.0, power = 0.0;
    for (int t = 0; t < m; ++t)
    {
        std::complex<double> x;
        for (int j = 0; j < count; ++j)
            x += std::complex<double>(s[(size_t) (first + j)]) * std::polar(1.0, kTwoPi * j * t / m);
        peak = std::max(peak, std::abs(x));
        power += std::norm(x);
    }
    return peak / std::sqrt(power / m);
}

std::vector<float> withOffset(std::vector<float> v, float offset)
{
    for (auto& x : v)
        x += offset;
    return v;
}
} // namespace

TEST(FrozenTone, StaticLoopLengthIsAtLeast131072AndOtherwiseTheHeldLengthsPowerOfTwo)
{
    const std::pair<int, int> cases[] = {
        {0, 131072}, {1, 131072}, {131072, 131072}, {131073, 262144}, {1000000, 1048576}};
    for (const auto& [held, length] : cases)
        EXPECT_EQ(sw::staticLoopLength(held), length) << held;
}

TEST(FrozenTone, MovingLoopBinsGroupTheAnalysisBinsOfALongHeldPart)
{
    // Held lengths 131072 and 131073: d = 1 and d = 2 (loop bin i from analysis bins 2i - 1 and 2i).
    for (const int held : {131072, 131073})
    {
        StageRun stage(bufferOf({withOffset(noise(held, 0.3, 7), 0.1f)}), 0, 0.0);
        stage.run.movement.movingBandGains.assign(stage.run.edges.size() - 1, 1.0);
        stage.run.movement.staticBandGains.assign(stage.run.edges.size() - 1, 1.0);
        sw::MethodLoops frozen, moving;
        sw::makeFrozenTone(frozen, stage.run);
        sw::HeldSpectra analysed;
        ASSERT_TRUE(sw::makeMovingFrozenTone(moving, stage.run, analysed));

        const int d = held > 131072 ? 2 : 1;
        EXPECT_EQ(frozen.length, 131072 * d);
        EXPECT_EQ(frozen.recipe.length, 131072 * d);
        EXPECT_EQ(moving.length, 131072);
        ASSERT_EQ(analysed.length, 131072 * d);
        ASSERT_EQ(moving.recipe.mid.size(), 65537u);
        for (int i : {1, 2, 100, 4321, 65535, 65536})
        {
            double expected = 0.0;
            for (int j = i * d - d / 2; j < i * d - d / 2 + d; ++j)
                expected += std::norm(analysed.mid[(size_t) j]);
            EXPECT_NEAR(std::abs(moving.recipe.mid[(size_t) i]), std::sqrt(expected), 1e-4 * std::sqrt(expected)) << i;
        }

        // Method 0 keeps the held part's bin 0 (its windowed sum) at phase 0; method 1 has 0 there.
        sw::RealFFT fft;
        const auto s = sw::frozen::detail::windowedSpectrum(stage.run.heldMid, sw::hanning(held), frozen.length, fft);
        EXPECT_GT(s[0].real(), 0.0f);
        EXPECT_NEAR(frozen.recipe.mid[0].real(), s[0].real(), 1e-5f * s[0].real());
        EXPECT_EQ(frozen.recipe.mid[0].imag(), 0.0f);
        EXPECT_EQ(moving.recipe.mid[0], std::complex<float>());
    }
}

TEST(FrozenTone, AWorkingPitchAddsAPhasePairAndTheRootWithoutItTheGeneratorsPhasesStay)
{
    const int held = 48000;
    const auto tone = bufferOf({sine(440.0, held), sine(440.0, held, 0.3)});
    for (const double f0 : {0.0, 440.0})
    {
        StageRun stage(tone, 0, f0);
        sw::MethodLoops frozen, moving;
        sw::makeFrozenTone(frozen, stage.run);
        sw::HeldSpectra analysed;
        ASSERT_TRUE(sw::makeMovingFrozenTone(moving, stage.run, analysed));

        const size_t bands = stage.run.edges.size() - 1;
        for (const auto* method : {&frozen, &moving})
        {
            EXPECT_TRUE(method->available);
            EXPECT_EQ(method->rootHz, f0);
            EXPECT_EQ(method->layers.size(), bands);
            EXPECT_EQ(method->phaseLayers.size(), f0 > 0.0 ? bands : 0u);
            EXPECT_EQ(method->recipe.hasPhasePair(), f0 > 0.0);
        }
        EXPECT_EQ(moving.numFrames, stage.run.movement.numFrames);

        // Method 0's mid takes the generator's first draws; the steady-harmonic step re-phases the bins
        // around 440 Hz only with a working pitch.
        const auto phases = firstPhases(1300);
        int moved = 0;
        for (int k = 1150; k < 1250; ++k)
            if (std::abs(phaseDistance(std::arg(frozen.recipe.mid[(size_t) k]), phases[(size_t) k])) > 1e-3)
                ++moved;
        if (f0 > 0.0)
        {
            EXPECT_GT(moved, 50);
        }
        else
        {
            EXPECT_EQ(moved, 0);
        }
        // Both methods together draw 131072 + 131072 phases.
        auto expected = juce::Random(sw::resynth::kPhaseSeed);
        sw::advanceRandom(expected, 2 * 131072);
        EXPECT_EQ(stage.phases.getSeed(), expected.getSeed());
    }
}

TEST(FrozenTone, SteadyHarmonicLevelsKeepsEveryMagnitudeAndFlattensEachGroupsEnvelope)
{
    const int n = 131072;
    const double sr = 48000.0, f0 = 1000.0;
    // Harmonic 3's group: the bins whose nearest harmonic number is 3. A cluster of lines with random
    // phases inside it beats; elsewhere a single line.
    sw::Spectrum s((size_t) n / 2 + 1);
    juce::Random random(5);
    const int first = 8180, count = 24;
    for (int j = 0; j < count; ++j)
        s[(size_t) (first + j)] = std::polar(1.0f + 0.5f * (j % 3), (float) (kTwoPi * random.nextDouble()));
    s[2731] = {0.7f, 0.2f};
    const auto before = s;

    sw::MakeWorkers one(1), several(3);
    auto serial = s;
    sw::steadyHarmonicLevels(serial, n, sr, f0, one);
    sw::steadyHarmonicLevels(s, n, sr, f0, several);
    ASSERT_EQ(s, serial) << "the result depends on the worker count";

    for (size_t k = 0; k < s.size(); ++k)
        ASSERT_NEAR(std::abs(s[k]), std::abs(before[k]), 1e-5 * (1.0 + std::abs(before[k]))) << k;
    EXPECT_NEAR(phaseDistance(std::arg(s[2731]), std::arg(before[2731])), 0.0, 1e-4)
        << "a lone line keeps its phase when its group has nothing else";
    EXPECT_LT(crestFactor(s, first, count), 0.75 * crestFactor(before, first, count));

    auto untouched = before;
    sw::steadyHarmonicLevels(untouched, n, sr, 0.0, several);
    EXPECT_EQ(untouched, before);
}

TEST(FrozenTone, CoherentDifferenceMakesOneLinePerHarmonicBelowNyquistMinus200Hz)
{
    const int n = 131072;
    const double sr = 48000.0;
    const sw::Spectrum flat((size_t) n / 2 + 1, {1.0f, 0.0f});
    const sw::Spectrum reference((size_t) n / 2 + 1, {0.0f, 1.0f}); // phase pi / 2 everywhere

    for (const double f0 : {23800.0, 23900.0})
        for (const auto& bin : sw::coherentDifference(flat, reference, n, n, sr, f0, n))
            ASSERT_EQ(bin, std::complex<float>()) << f0;

    // 1 kHz: the line bin is a multiple of round(1000 n / sr) = 2731; every region's core is emptied, so
    // of spectrum + D only the 23 lines stand above the untouched bins' magnitude 1.
    const int held = 100000;
    const auto d = sw::coherentDifference(flat, reference, n, n, sr, 1000.0, held);
    std::vector<int> lines;
    for (size_t k = 0; k < d.size(); ++k)
        if (std::abs(flat[k] + d[k]) > 1.5f)
            lines.push_back((int) k);
    ASSERT_EQ(lines.size(), 23u);
    for (int j = 0; j < 23; ++j)
        EXPECT_EQ(lines[(size_t) j], 2731 * (j + 1));
    // The line's phase: the reference's phase at the nearest bin, moved to the held part's centre.
    const double p = 1000.0 * n / sr;
    const double q = std::round(p);
    const double phase = (held - 1) / 2.0 * kTwoPi * q / n + kTwoPi / 4.0;
    EXPECT_NEAR(phaseDistance(std::arg(flat[2731] + d[2731]), phase), 0.0, 1e-3);
    EXPECT_EQ(flat[1000] + d[1000], flat[1000]) << "bins outside every region are untouched";
}
