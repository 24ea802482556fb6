/*
 * Checks the spectral helpers against hand-worked values or a slower computation of the same
 * result. The random-phase and advance tests start several juce::Random generators from one seed
 * and compare their seeds afterwards, so a draw too many or too few shows. The phase-following and
 * band-level tests let the function change a spectrum in place and compare it with a kept copy or
 * an expected value. Bin 0 often follows a rule of its own and is then checked apart from the loop
 * over the rest.
 */
#include "making/SpectralFunctions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
sw::Spectrum randomSpectrum(size_t bins, int seed)
{
    juce::Random random(seed);
    sw::Spectrum s(bins);
    for (auto& bin : s)
        bin = { random.nextFloat() - 0.5f, random.nextFloat() - 0.5f };
    return s;
}
} // namespace

TEST(SpectralFunctions, HanningIsTheSymmetricWindow)
{
    EXPECT_TRUE(sw::hanning(0).empty());
    // A symmetric window divides by the length minus 1, so length 1 needs an answer of its own; at
    // length 2 both samples are end points and therefore 0.
    EXPECT_EQ(sw::hanning(1), (std::vector<float> { 1.0f }));
    EXPECT_EQ(sw::hanning(2), (std::vector<float> { 0.0f, 0.0f }));
    const auto five = sw::hanning(5);
    const float expected[] = { 0.0f, 0.5f, 1.0f, 0.5f, 0.0f };
    ASSERT_EQ(five.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(five[i], expected[i], 1e-7) << i;
}

TEST(SpectralFunctions, RandomPhasesDrawOncePerBinAfterTheFirst)
{
    struct Case
    {
        std::vector<float> magnitudes;
        int draws;
    };
    // In the four-bin case the bin of magnitude 0 still costs a draw, hence 3 draws for bins 1 to
    // 3. Skipping it would shift the phases of the bins after it.
    const Case cases[] = { { {}, 0 }, { { 2.0f }, 0 }, { { 2.0f, 0.0f, 1.0f, 3.0f }, 3 } };
    for (const auto& c : cases)
    {
        juce::Random generator(20261028), reference(20261028);
        const auto bins = sw::randomPhases(c.magnitudes, generator);
        ASSERT_EQ(bins.size(), c.magnitudes.size());
        if (! bins.empty())
        {
            EXPECT_EQ(bins[0], std::complex<float>(c.magnitudes[0], 0.0f));
        }
        for (size_t k = 1; k < bins.size(); ++k)
        {
            // Drawn before the magnitude is looked at, to stay in step with the generator. The
            // unsigned cast maps the signed draw onto 0 to 2^32 - 1, so -1 becomes 4294967295 and
            // the phase falls between 0 and 2 pi.
            const auto u = (std::uint32_t) reference.nextInt();
            const auto phase = (float) (2.0 * M_PI * u / 4294967296.0);
            EXPECT_NEAR(std::abs(bins[k]), c.magnitudes[k], 1e-6);
            if (c.magnitudes[k] > 0.0f)
            {
                // Turning the bin back by the expected phase and testing for angle 0 avoids the
                // jump of std::arg between pi and -pi. A bin of magnitude 0 has no phase to test.
                EXPECT_NEAR(std::arg(bins[k] * std::polar(1.0f, -phase)), 0.0f, 1e-5) << k;
            }
        }
        juce::Random counted(20261028);
        for (int i = 0; i < c.draws; ++i)
            counted.nextInt();
        EXPECT_EQ(generator.getSeed(), counted.getSeed()) << c.draws << " draws";
    }
}

TEST(SpectralFunctions, AdvancingEqualsDrawingThatManyTimes)
{
    for (std::int64_t draws : { 0LL, 1LL, 2LL, 1000LL, 65536LL, 131073LL })
    {
        juce::Random jumped(20261028), stepped(20261028);
        sw::advanceRandom(jumped, draws);
        for (std::int64_t i = 0; i < draws; ++i)
            stepped.nextInt();
        EXPECT_EQ(jumped.getSeed(), stepped.getSeed()) << draws;
        EXPECT_EQ(jumped.nextInt(), stepped.nextInt()) << draws;
    }
}

TEST(SpectralFunctions, FollowMidKeepsTheAnalysedPhaseOffset)
{
    sw::Spectrum target { { 0.0f, 0.0f }, { 2.0f, 0.0f }, { 1.0f, 1.0f }, { 3.0f, 0.0f } };
    const sw::Spectrum reference { { 1.0f, 0.0f }, { 0.0f, 1.0f }, { 1.0f, 0.0f }, { 0.0f, -2.0f } };
    const sw::Spectrum from { { 1.0f, 0.0f }, { 1.0f, 0.0f }, { 0.0f, 0.0f }, { 1.0f, 0.0f } };
    const sw::Spectrum to { { 1.0f, 0.0f }, { 1.0f, 1.0f }, { 1.0f, 0.0f }, { -1.0f, 0.0f } };
    auto followed = target;
    sw::followMid(followed, reference, from, to);
    EXPECT_EQ(followed[0], target[0]) << "a target bin of magnitude 0 stays";
    // |2| x phase i x phase of (1 + i): 2 at 135 degrees.
    EXPECT_NEAR(std::abs(followed[1] - std::polar(2.0f, 3.0f * (float) M_PI / 4.0f)), 0.0f, 1e-6);
    EXPECT_EQ(followed[2], target[2]) << "from of magnitude 0 leaves the bin";
    // The reference points to -90 degrees and the step from "from" to "to" turns by 180, so the
    // bin of magnitude 3 lands at 90 degrees, which is 3i.
    EXPECT_NEAR(std::abs(followed[3] - std::complex<float>(0.0f, 3.0f)), 0.0f, 1e-6);
}

TEST(SpectralFunctions, GroupedFollowingByOneIsFollowMidOnBinsFromOne)
{
    const auto reference = randomSpectrum(300, 1), from = randomSpectrum(300, 2), to = randomSpectrum(300, 3);
    auto plain = randomSpectrum(300, 4);
    auto grouped = plain;
    sw::followMid(plain, reference, from, to);
    sw::followMidGrouped(grouped, reference, from, to, 1);
    EXPECT_NE(grouped[0], plain[0]) << "bin 0 is left alone by the grouped form";
    for (size_t i = 1; i < plain.size(); ++i)
        EXPECT_NEAR(std::abs(grouped[i] - plain[i]), 0.0f, 1e-6) << i;
}

TEST(SpectralFunctions, AWhollyCoherentSideFollowsTheMidWithItsOffsetOverTheGroup)
{
    // The analysed side is the analysed mid turned by 60 degrees and scaled, in every bin: all of the
    // side is coherent, so each target bin keeps its magnitude and takes the mid's phase plus 60 degrees.
    const auto reference = randomSpectrum(200, 5), from = randomSpectrum(800, 6);
    const auto turn = std::polar(0.7f, (float) M_PI / 3.0f);
    sw::Spectrum to(from.size());
    for (size_t j = 0; j < from.size(); ++j)
        to[j] = from[j] * turn;
    std::vector<float> weights(800);
    for (size_t j = 0; j < weights.size(); ++j)
        weights[j] = 1.0f + 0.1f * (float) (j % 17);

    // The ratio of to and from is the same in every bin, so weights between 1.0 and 2.6 must give
    // the same phase as no weights.
    const std::vector<float>* choices[] = { nullptr, &weights };
    for (const auto* w : choices)
    {
        const auto before = randomSpectrum(200, 8);
        auto after = before;
        sw::followMidGrouped(after, reference, from, to, 4, w);
        EXPECT_EQ(after[0], before[0]);
        for (size_t i = 1; i < before.size(); ++i)
        {
            const auto expected = std::abs(before[i]) * reference[i] / std::abs(reference[i]) * (turn / std::abs(turn));
            EXPECT_NEAR(std::abs(after[i] - expected), 0.0f, 1e-5) << i;
        }
    }
}

TEST(SpectralFunctions, MatchBandLevelsScalesByTheBandGains)
{
    // The last edge is 1 Hz above half the sample rate, so bin 2048 at 24000 Hz still lies inside
    // the last band.
    const std::vector<double> edges { 0.0, 100.0, 1000.0, 24001.0 };
    const auto a0 = randomSpectrum(2049, 11), b0 = randomSpectrum(2049, 12);

    auto a = a0, b = b0;
    sw::matchBandLevels(a, b, 4096, 48000.0, edges, { 1.0, 1.0, 1.0 });
    EXPECT_EQ(a, a0);
    EXPECT_EQ(b, b0);

    sw::matchBandLevels(a, b, 4096, 48000.0, edges, { 1.0, 1.0 }); // unequal counts
    EXPECT_EQ(a, a0);

    // Gains are powers, so 4 doubles the amplitude. Bin 1 is at 48000 / 4096 = 11.7 Hz, in the
    // lower half of the 0 to 100 Hz band. Gain 0 stops at a factor of exp(-2.3), about 0.1,
    // instead of silencing the bin.
    sw::matchBandLevels(a, b, 4096, 48000.0, edges, { 4.0, 4.0, 0.0 });
    EXPECT_EQ(a[0], a0[0]) << "bin 0 stays";
    EXPECT_NEAR(std::abs(a[1]), 2.0f * std::abs(a0[1]), 1e-5) << "below the first centre: power 4";
    EXPECT_NEAR(std::abs(b[2048]), std::exp(-2.3f) * std::abs(b0[2048]), 1e-6) << "above the last centre: floor";
}

TEST(SpectralFunctions, BandStartsCountEachBinInItsBand)
{
    // Bins are 48000 / 1024 = 46.875 Hz apart: bin 2 is at 93.75 Hz and bin 3 at 140.6, so the 100
    // Hz edge gives 3, and bin 5 at 234.4 is the first past 200. The final entry is the bin count,
    // one past the last bin.
    EXPECT_EQ(sw::bandStarts(513, 1, 1024, 48000.0, { 0.0, 100.0, 200.0, 24001.0 }), (std::vector<int> { 1, 3, 5, 513 }));
    EXPECT_EQ(sw::bandStarts(513, 0, 1024, 48000.0, { 0.0, 100.0, 200.0, 24001.0 }), (std::vector<int> { 0, 3, 5, 513 }));
    // Bins below the second edge count in band 0 whatever the first edge is; past the last, in the last.
    EXPECT_EQ(sw::bandStarts(513, 0, 1024, 48000.0, { 50.0, 100.0, 200.0, 1000.0 }), (std::vector<int> { 0, 3, 5, 513 }));
    // A first bin beyond the bin count makes the starts equal, which leaves the bands empty.
    EXPECT_EQ(sw::bandStarts(10, 12, 1024, 48000.0, { 0.0, 100.0, 24001.0 }), (std::vector<int> { 12, 12, 12 }));
}
