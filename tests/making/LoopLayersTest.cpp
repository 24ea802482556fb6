/*
 * Builds loop layers from seeded random or hand-set spectra and compares the samples with a direct
 * inverse transform, with known values or with a second build. A recipe carries spectra, band
 * limits as bins and a version count per band; buildFromRecipe turns it into one layer per band,
 * each holding the loop at falling lengths. splitBands and makeBands go further and also fill a
 * method's envelopes and pitch track. Equal recipes share samples as long as one build is held, so
 * a test that wants a second real build must first let go of the first.
 */
#include "making/LoopLayers.h"
#include "making/SpectralFunctions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace
{
// The Nyquist frequency is 24 kHz, so a last edge of 24001 Hz in the tests lies above the top bin
// and lets the last band take that bin in.
constexpr double kRate = 48000.0;

// A loop spectrum of n samples with random bins (real at 0 and n/2), seeded.
sw::Spectrum randomSpectrum(int n, int seed, float scale = 1.0f)
{
    juce::Random random(seed);
    sw::Spectrum s((size_t) n / 2 + 1);
    for (auto& bin : s)
        bin = { scale * (random.nextFloat() - 0.5f), scale * (random.nextFloat() - 0.5f) };
    // The inverse gives real samples, and the spectrum of a real signal has no imaginary part at
    // bin 0 or bin n/2.
    s.front().imag(0.0f);
    s.back().imag(0.0f);
    return s;
}

sw::LayerRecipe oneBandRecipe(int n, int versions, int seed = 1)
{
    sw::LayerRecipe r;
    r.length = n;
    r.mid = randomSpectrum(n, seed);
    r.side = randomSpectrum(n, seed + 1);
    // firstBin has one entry more than there are bands: band b runs from firstBin[b] up to, but
    // not including, firstBin[b + 1]. With n = 8192 the one band is { 0, 4097 }, which is all n/2
    // + 1 bins.
    r.firstBin = { 0, n / 2 + 1 };
    r.versions = { versions };
    return r;
}

// A recipe of n samples with a PHASE pair, random spectra from four seeds, bands at `edges` (Hz).
sw::LayerRecipe phasePairRecipe(int n, int seed, std::vector<double> edges, std::vector<int> versions)
{
    sw::LayerRecipe r;
    r.length = n;
    r.mid = randomSpectrum(n, seed);
    r.side = randomSpectrum(n, seed + 1);
    r.phaseMid = randomSpectrum(n, seed + 2);
    r.phaseSide = randomSpectrum(n, seed + 3);
    // The edges in Hz become start bins here, so `versions` needs one entry fewer than `edges`.
    r.firstBin = sw::bandStarts(n / 2 + 1, 0, n, kRate, edges);
    r.versions = std::move(versions);
    return r;
}

// The full inverse of one channel (mid + sign x side) of a recipe, n samples.
std::vector<float> fullInverse(const sw::LayerRecipe& r, float sign)
{
    // Mid and side can be combined before the inverse because the transform is linear: sign +1
    // gives left, -1 gives right. Only mid and side are read, so a PHASE pair has to be moved into
    // those two fields first.
    sw::Spectrum channel(r.mid.size());
    for (size_t k = 0; k < channel.size(); ++k)
        channel[k] = r.mid[k] + sign * r.side[k];
    sw::RealFFT fft;
    const float* x = fft.inverse(channel.data(), r.length);
    return { x, x + r.length };
}

// The first version of every band, summed, gives the whole loop of each channel.
void expectBandsSumToTheLoop(const std::vector<sw::LoopLayer>& bands, const sw::LayerRecipe& r, int n)
{
    const auto left = fullInverse(r, 1.0f), right = fullInverse(r, -1.0f);
    for (int i = 0; i < n; ++i)
    {
        float sumL = 0.0f, sumR = 0.0f;
        for (const auto& layer : bands)
        {
            // buffers[0] is version 0, the only one with all n samples; a later version would end
            // before i reaches n - 1.
            sumL += layer.buffers[0].getSample(0, i);
            sumR += layer.buffers[0].getSample(1, i);
        }
        ASSERT_NEAR(sumL, left[(size_t) i], 1e-5) << i;
        ASSERT_NEAR(sumR, right[(size_t) i], 1e-5) << i;
    }
}

juce::AudioBuffer<float> sineBuffer(double amplitude, int n)
{
    juce::AudioBuffer<float> b(2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample(c, i, (float) (amplitude * std::sin(2.0 * M_PI * 1000.0 * i / kRate)));
    return b;
}
} // namespace

// Two limits act together. At 0 Hz only the length counts: 8192 can be halved twice before it
// falls below 2048, so it has 3 versions, while 131072 could be halved six times but stops at 6
// versions.
TEST(LoopLayers, VersionsFollowTheBandEdgeAndTheLoopLength)
{
    struct Case
    {
        double lowHz;
        int n, expected;
    };
    // Version v has a Nyquist frequency of 24000 / 2^v Hz and counts only if that lies above the
    // band's lower edge. For 5000 Hz, 24000, 12000 and 6000 pass and 3000 does not, so there are
    // 3. For 12000 Hz the second is equal, not above, so there is 1. The edges 700 and 760 Hz lie
    // on either side of 750 Hz, the limit of the sixth version.
    const Case cases[] = {
        { 0.0, 131072, 6 }, { 5000.0, 131072, 3 }, { 11000.0, 131072, 2 }, { 12000.0, 131072, 1 },
        { 700.0, 131072, 6 }, { 760.0, 131072, 5 }, { 0.0, 8192, 3 }, { 0.0, 2048, 1 }, { 0.0, 1024, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sw::bandVersions(c.lowHz, kRate, c.n), c.expected) << c.lowHz << " Hz, N " << c.n;
}

TEST(LoopLayers, TheVersionLadderStopsBefore2048Samples)
{
    struct Case
    {
        int n, versions;
        std::vector<int> sizes;
    };
    // The count in the recipe is an upper limit: 8192 asks for 6 and gets 3, because the next size
    // would be 1024. Version 0 is kept whatever its length, so a loop of 1024 samples still has
    // one buffer.
    const Case cases[] = {
        { 8192, 6, { 8192, 4096, 2048 } },
        { 4096, 6, { 4096, 2048 } },
        { 2048, 6, { 2048 } },
        { 1024, 6, { 1024 } },
        { 8192, 2, { 8192, 4096 } },
    };
    sw::MakeWorkers workers(2, 8);
    for (const auto& c : cases)
    {
        // Both vectors start with entries in them, to show that a build replaces what it finds:
        // one layer for the one band, and none for PHASE because the recipe has no PHASE pair.
        std::vector<sw::LoopLayer> layers(5), phaseLayers(3);
        buildFromRecipe(oneBandRecipe(c.n, c.versions), layers, phaseLayers, workers);
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_TRUE(phaseLayers.empty());
        std::vector<int> sizes;
        for (const auto& b : layers[0].buffers)
        {
            EXPECT_EQ(b.getNumChannels(), 2);
            sizes.push_back(b.getNumSamples());
        }
        EXPECT_EQ(sizes, c.sizes) << c.n;
    }
}

TEST(LoopLayers, ALaterVersionIsVersionZeroBandLimitedAndDecimated)
{
    constexpr int n = 8192;
    sw::MakeWorkers workers(1, 8);
    const auto full = oneBandRecipe(n, 3);
    std::vector<sw::LoopLayer> layers, phase;
    buildFromRecipe(full, layers, phase, workers);
    ASSERT_EQ(layers[0].buffers.size(), 3u);

    for (int v = 1; v < 3; ++v)
    {
        // The same loop with only the bins below the version's Nyquist frequency.
        auto limited = full;
        // The end is exclusive, so the version's own Nyquist bin is left out too: for v = 1 the
        // version has 4096 samples and the reference keeps bins 0 to 2047.
        limited.firstBin = { 0, (n >> v) / 2 };
        limited.versions = { 1 };
        std::vector<sw::LoopLayer> reference;
        buildFromRecipe(limited, reference, phase, workers);
        const auto& version = layers[0].buffers[(size_t) v];
        const auto& whole = reference[0].buffers[0];
        // Sample i of version v falls at the same moment as sample i * 2^v of the full-length
        // loop, for example 100 and 400 for v = 2. The values are compared without a factor, so
        // decimating must not change the level.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < version.getNumSamples(); ++i)
                ASSERT_NEAR(version.getSample(c, i), whole.getSample(c, i << v), 1e-6) << v << " " << c << " " << i;
    }
}

TEST(LoopLayers, VersionZeroOfAllBandsSumsToTheWholeLoop)
{
    constexpr int n = 4096;
    // Six edges make five bands, and the sum is right only if each bin falls in exactly one of
    // them. The version counts do not affect it, since only version 0 is summed.
    const auto r = phasePairRecipe(n, 5, { 0.0, 100.0, 200.0, 1000.0, 5000.0, 24001.0 }, { 2, 2, 2, 2, 1 });
    ASSERT_TRUE(sw::recipeIsSound(r));

    sw::MakeWorkers workers(3, 8);
    std::vector<sw::LoopLayer> layers, phaseLayers;
    buildFromRecipe(r, layers, phaseLayers, workers);
    ASSERT_EQ(layers.size(), 5u);
    ASSERT_EQ(phaseLayers.size(), 5u);

    // The expected loop is computed from mid and side alone, so the PHASE spectra take their place
    // in a copy.
    auto phaseOnly = r;
    phaseOnly.mid = r.phaseMid;
    phaseOnly.side = r.phaseSide;
    for (const auto* set : { &layers, &phaseLayers })
    {
        const auto& source = set == &layers ? r : phaseOnly;
        expectBandsSumToTheLoop(*set, source, n);
    }
}

TEST(LoopLayers, OneWorkerAndEightBuildTheSameBits)
{
    constexpr int n = 16384;
    sw::LayerRecipe r;
    r.length = n;
    r.mid = randomSpectrum(n, 9);
    r.side = randomSpectrum(n, 10);
    r.firstBin = sw::bandStarts(n / 2 + 1, 0, n, kRate, { 0.0, 300.0, 3000.0, 24001.0 });
    r.versions = { 4, 3, 1 };
    // Scaling to unit power belongs to the comparison: the factor must come out the same however
    // the work is spread over the workers.
    r.powerOne = true;
    sw::MakeWorkers one(1, 8), eight(8, 8);
    std::vector<sw::LoopLayer> a, b, phase;
    buildFromRecipe(r, a, phase, one);
    // Owned copies, and the first build let go of, so that the second is built again, not shared.
    std::vector<sw::LoopLayer> kept;
    for (const auto& layer : a)
    {
        sw::LoopLayer copy;
        for (const auto& buffer : layer.buffers)
        {
            juce::AudioBuffer<float> own(2, buffer.getNumSamples());
            for (int c = 0; c < 2; ++c)
                own.copyFrom(c, 0, buffer, c, 0, buffer.getNumSamples());
            copy.buffers.push_back(std::move(own));
        }
        kept.push_back(std::move(copy));
    }
    a.clear();
    buildFromRecipe(r, b, phase, eight);
    ASSERT_EQ(kept.size(), b.size());
    for (size_t band = 0; band < kept.size(); ++band)
    {
        ASSERT_EQ(kept[band].buffers.size(), b[band].buffers.size());
        // Bytes are compared, without a tolerance, so even a sum taken in another order could fail
        // here.
        for (size_t v = 0; v < kept[band].buffers.size(); ++v)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(0, std::memcmp(kept[band].buffers[v].getReadPointer(c), b[band].buffers[v].getReadPointer(c),
                                         sizeof(float) * (size_t) kept[band].buffers[v].getNumSamples()));
    }
}

// Every channel of every version, main and PHASE, lies in one block without overlapping another, and no two
// start at the same place within a 4 KiB page: the voices read them all at the same position at once.
TEST(LoopLayers, ARecipesChannelsLieInOneBlockApartAndOnDifferentCacheLines)
{
    constexpr int n = 16384;
    auto r = phasePairRecipe(n, 41, { 0.0, 300.0, 3000.0, 24001.0 }, { 4, 3, 1 });
    for (int k = r.firstBin[1]; k < r.firstBin[2]; ++k) // band 1 keeps one copy
        r.side[(size_t) k] = r.phaseSide[(size_t) k] = {};
    sw::MakeWorkers workers(4, 8);
    std::vector<sw::LoopLayer> layers, phase;
    buildFromRecipe(r, layers, phase, workers);
    ASSERT_EQ(3u, phase.size());

    std::vector<std::pair<const float*, int>> channels;
    size_t floats = 0;
    for (const auto* set : { &layers, &phase })
        for (const auto& layer : *set)
            for (const auto& buffer : layer.buffers)
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    if (c == 0 || buffer.getReadPointer(c) != buffer.getReadPointer(0))
                    {
                        // Channel 1 is listed only where it has samples of its own. Band 1 gives
                        // the same pointer for both channels and would otherwise seem to overlap
                        // itself.
                        channels.emplace_back(buffer.getReadPointer(c), buffer.getNumSamples());
                        floats += (size_t) buffer.getNumSamples();
                    }
    // Each set has 4 x 2 channels in band 0, 3 x 1 in band 1 and 1 x 2 in band 2, which is 13, and
    // there are two sets.
    ASSERT_EQ(26u, channels.size()) << "8 versions of two channels and 3 of one, twice";
    std::sort(channels.begin(), channels.end());
    // Holds each start address modulo the page size. A set drops repeats, so two channels at the
    // same place in their pages would make it smaller than the channel list.
    std::set<uintptr_t> starts;
    for (size_t i = 0; i < channels.size(); ++i)
    {
        if (i + 1 < channels.size())
        {
            EXPECT_LE(channels[i].first + channels[i].second, channels[i + 1].first) << "channel " << i << " overlaps";
        }
        starts.insert(reinterpret_cast<uintptr_t>(channels[i].first) % 4096);
    }
    EXPECT_EQ(channels.size(), starts.size()) << "channels starting on the same line of a page";
    // The list is sorted by address, so this is the whole extent, counted in floats. The allowance
    // of 16 floats is 64 bytes of padding per channel; separate allocations could lie much further
    // apart.
    const auto span = size_t(channels.back().first + channels.back().second - channels.front().first);
    EXPECT_LE(span, floats + 16 * channels.size()) << "the channels are not one block";
}

TEST(LoopLayers, ABandWithoutSideKeepsOneCopyReadForBothChannels)
{
    // Three bands; the side spectrum is silent in the bands listed, as a mono recording's is in all.
    struct Case
    {
        const char* name;
        std::vector<int> silentSide;
    };
    const Case cases[] = { { "stereo", {} }, { "mono", { 0, 1, 2 } }, { "one band centred", { 1 } } };
    constexpr int n = 8192;
    sw::MakeWorkers workers(3, 8);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        sw::LayerRecipe r;
        r.length = n;
        r.mid = randomSpectrum(n, 21);
        r.side = randomSpectrum(n, 22);
        r.phaseMid = randomSpectrum(n, 23);
        r.phaseSide = randomSpectrum(n, 24);
        r.firstBin = sw::bandStarts(n / 2 + 1, 0, n, kRate, { 0.0, 500.0, 4000.0, 24001.0 });
        r.versions = { 3, 2, 1 };
        // The side is cleared in the main and the PHASE pair alike, since both sets of layers are
        // held to the same list below.
        for (const int b : c.silentSide)
            for (int k = r.firstBin[(size_t) b]; k < r.firstBin[(size_t) b + 1]; ++k)
                r.side[(size_t) k] = r.phaseSide[(size_t) k] = {};

        std::vector<sw::LoopLayer> layers, phaseLayers;
        buildFromRecipe(r, layers, phaseLayers, workers);
        auto phaseOnly = r;
        phaseOnly.mid = r.phaseMid;
        phaseOnly.side = r.phaseSide;
        for (const auto* set : { &layers, &phaseLayers })
        {
            ASSERT_EQ(set->size(), 3u);
            for (int b = 0; b < 3; ++b)
            {
                const bool one = std::find(c.silentSide.begin(), c.silentSide.end(), b) != c.silentSide.end();
                for (const auto& buffer : (*set)[(size_t) b].buffers)
                {
                    ASSERT_EQ(buffer.getNumChannels(), 2);
                    // Without side, left and right both equal mid, so one stored copy serves both.
                    // The buffer still reports two channels, and a reader needs no special case.
                    EXPECT_EQ(buffer.getReadPointer(0) == buffer.getReadPointer(1), one) << "band " << b;
                }
            }
            // The bands still sum to the whole loop on each channel.
            const auto& source = set == &layers ? r : phaseOnly;
            expectBandsSumToTheLoop(*set, source, n);
        }
    }
}

TEST(LoopLayers, EqualRecipesShareOneBuildThatLivesWhileAnyHolderDoes)
{
    constexpr int n = 4096;
    sw::LayerRecipe r;
    r.length = n;
    r.mid = randomSpectrum(n, 31, 40.0f);
    r.side = randomSpectrum(n, 32, 40.0f);
    // The first band starts at bin 1, so bin 0 belongs to no band and a constant offset stays out
    // of the layers.
    r.firstBin = { 1, 300, 900, 2049 };
    r.versions = { 2, 1, 1 };
    r.powerOne = true;
    for (int k = 300; k < 900; ++k) // band 1 is silent
        r.mid[(size_t) k] = r.side[(size_t) k] = {};
    auto differs = r;
    // nextafter moves one part of one bin to the neighbouring float, so sharing must rest on exact
    // content and not on nearly equal spectra.
    differs.mid[5] = std::complex<float>(differs.mid[5].real(), std::nextafter(differs.mid[5].imag(), 1.0f));

    sw::MakeWorkers workers(2, 8);
    // The gains hold four frames of three bands, frame by frame, so the silent band 1 owns cells
    // 1, 4, 7 and 10. Each call gets its own gains, because they must be zeroed even when the
    // samples were already built for an earlier call.
    std::vector<float> gainsA(3 * 4, 0.5f), gainsB = gainsA, gainsC = gainsA;
    auto a = std::make_unique<std::vector<sw::LoopLayer>>();
    std::vector<sw::LoopLayer> b, c, phase;
    buildFromRecipe(r, *a, phase, workers, &gainsA);
    const auto copy = r; // equal bytes, another object
    buildFromRecipe(copy, b, phase, workers, &gainsB);
    buildFromRecipe(differs, c, phase, workers, &gainsC);

    for (const auto* gains : { &gainsA, &gainsB, &gainsC })
        for (size_t cell = 0; cell < gains->size(); ++cell)
            EXPECT_EQ((*gains)[cell], cell % 3 == 1 ? 0.0f : 0.5f) << cell << ": a shared build still silences its gains";
    EXPECT_EQ((*a)[0].buffers[0].getReadPointer(0), b[0].buffers[0].getReadPointer(0));
    EXPECT_NE(c[0].buffers[0].getReadPointer(0), b[0].buffers[0].getReadPointer(0)) << "one bit apart is another sound";

    // The maker goes; the other holder's samples stay whole (a sanitizer build sees any freed read).
    const auto first = b[0].buffers[0];
    // The values are copied out before `a` is released, so that the later comparison has something
    // that does not depend on the shared memory.
    std::vector<float> before(first.getReadPointer(1), first.getReadPointer(1) + n);
    a.reset();
    EXPECT_EQ(0, std::memcmp(before.data(), b[0].buffers[0].getReadPointer(1), sizeof(float) * (size_t) n));
}

TEST(LoopLayers, UnitPowerBandsAreNormalisedAndASilentOneZeroesOnlyItsGains)
{
    constexpr int n = 4096;
    sw::LayerRecipe r;
    r.length = n;
    r.mid = randomSpectrum(n, 3, 40.0f);
    r.side = randomSpectrum(n, 4, 40.0f);
    r.firstBin = { 1, 200, 600, 1500, 2049 };
    r.versions = { 2, 2, 1, 1 };
    r.powerOne = true;
    for (int k = 600; k < 1500; ++k) // band 2 is silent
        r.mid[(size_t) k] = r.side[(size_t) k] = {};

    std::vector<float> gains(10 * 4, 0.5f);
    sw::MakeWorkers workers(4, 8);
    std::vector<sw::LoopLayer> layers, phase;
    buildFromRecipe(r, layers, phase, workers, &gains);
    for (int f = 0; f < 10; ++f)
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(gains[(size_t) (f * 4 + b)], b == 2 ? 0.0f : 0.5f) << f << " " << b;

    for (int b = 0; b < 4; ++b)
    {
        const auto& first = layers[(size_t) b].buffers[0];
        // Unit power is the mean over both channels, not 1 on each: 1.5 on the left and 0.5 on the
        // right would pass.
        const double power = (std::pow(first.getRMSLevel(0, 0, n), 2.0) + std::pow(first.getRMSLevel(1, 0, n), 2.0)) / 2.0;
        EXPECT_NEAR(power, b == 2 ? 0.0 : 1.0, 1e-4) << b;
        if (b == 2)
        {
            // Dividing by the power of a silent band would give NaN, so its samples must stay
            // exactly 0.
            EXPECT_EQ(first.getMagnitude(0, n), 0.0f);
        }
    }
}

TEST(LoopLayers, SplitBandsTakesTheSourceLevelWithAPeakOfAtMost089)
{
    // A loop of a 750 Hz cosine (bin 64 of 4096) with amplitude 0.5 on both channels.
    constexpr int n = 4096;
    sw::Spectrum mid((size_t) n / 2 + 1), side((size_t) n / 2 + 1);
    // The inverse divides by n and the bin counts twice, with its mirror at n - 64, so a cosine of
    // amplitude A needs A * n / 2, here 1024. With side left at zero, both channels get the same
    // loop.
    mid[64] = { 0.5f * n / 2, 0.0f };
    const std::vector<double> edges { 0.0, 100.0, 200.0, 2000.0, 24001.0 };
    sw::MakeWorkers workers(2, 8);

    struct Case
    {
        double sourceAmplitude, expectedGain;
    };
    // The gain is the source's level over the loop's, held down so that the loop's peak of 0.5
    // times the gain stays within 0.89. A source of 0.2 gives 0.4 and a peak of 0.2; a source of
    // 2.0 would give 4 and a peak of 2, so the gain stops at 1.78.
    const Case cases[] = {
        { 0.2, 0.4 },        // level of the source: 0.2 / 0.5
        { 2.0, 0.89 / 0.5 }, // 4 x would pass the ceiling
        { 0.0, 0.0 },        // a silent source
    };
    for (const auto& c : cases)
    {
        sw::MethodLoops loops;
        // Both fields are filled beforehand to tell them apart: splitBands makes a loop without
        // movement and must clear the pitch track, but the root stays as the caller set it.
        loops.pitchCents = { 3.0f };
        loops.rootHz = 750.0;
        sw::splitBands(loops, mid, side, n, kRate, edges, workers, sineBuffer(c.sourceAmplitude, 9000));
        EXPECT_NEAR(loops.gain, c.expectedGain, 1e-3 * std::max(1.0, c.expectedGain)) << c.sourceAmplitude;
        EXPECT_TRUE(loops.available && loops.banded);
        EXPECT_EQ(loops.length, n);
        EXPECT_EQ(loops.recipe.length, n);
        EXPECT_EQ(loops.bandLowHz, (std::vector<float> { 0.0f, 100.0f, 200.0f, 2000.0f }));
        EXPECT_EQ(loops.layers.size(), 4u);
        EXPECT_TRUE(loops.phaseLayers.empty());
        EXPECT_EQ(loops.numFrames, 1);
        EXPECT_EQ(loops.envelope, (std::vector<float>(4, 1.0f)));
        EXPECT_TRUE(loops.pitchCents.empty());
        EXPECT_EQ(loops.rootHz, 750.0) << "left alone";
        EXPECT_TRUE(sw::methodIsSound(loops));
        EXPECT_TRUE(sw::recipeIsSound(loops.recipe));
    }
}

TEST(LoopLayers, MakeBandsMovesTheStereoSplitOnlyWhereItDiffers)
{
    // makeBands is given no length, so the spectra must have the bin count that belongs to
    // kMovingLoopLength.
    constexpr int n = sw::layers::kMovingLoopLength;
    const std::vector<double> edges { 0.0, 1000.0, 24001.0 };
    const auto mid = randomSpectrum(n, 21);
    sw::MakeWorkers workers(4, 8);

    sw::Movement movement;
    movement.numFrames = 2;
    movement.frameSeconds = 0.005;
    // The cells run frame by frame, two bands each, so cell 2 is band 0 of frame 1. leftShare is
    // the wanted left part of a band's power; the negative value in cell 3 marks a band without
    // stereo data.
    movement.envelope = { 1.0f, 2.0f, 0.5f, 1.0f };
    movement.pitchCents = { -7.0f, 4.0f };
    movement.leftShare = { 0.5f, 0.5f, 0.5f, -1.0f };
    movement.movingBandGains = { 1.0, 1.0 };

    // Mid only: each band's layer already splits its power half and half.
    sw::MethodLoops centred;
    sw::makeBands(centred, mid, sw::Spectrum(mid.size()), kRate, edges, movement, workers, sineBuffer(0.1, 4800));
    EXPECT_EQ(centred.length, n);
    EXPECT_EQ(centred.numFrames, 2);
    EXPECT_EQ(centred.envelope, movement.envelope);
    EXPECT_EQ(centred.pitchCents, movement.pitchCents);
    // The wobble is the largest distance from 0 in either direction, so -7 outweighs 4.
    EXPECT_EQ(centred.wobbleCents, 7.0f);
    EXPECT_TRUE(centred.envelopeLeft.empty() && centred.envelopeRight.empty());

    // Mid = side: the right channel is silent, so a target share of 0.5 needs the capped right gain.
    sw::MethodLoops leftOnly;
    sw::makeBands(leftOnly, mid, mid, kRate, edges, movement, workers, sineBuffer(0.1, 4800));
    ASSERT_EQ(leftOnly.envelopeLeft.size(), 4u);
    ASSERT_EQ(leftOnly.envelopeRight.size(), 4u);
    // A channel's gain is the root of wanted share over present share. The left share is taken as
    // 0.999999 instead of 1, which gives about 0.707. The right channel has almost nothing to
    // raise, so its gain would be huge and stops at 4. Both are then multiplied by the cell's
    // envelope value, for example 0.5 in cell 2.
    const float gL = (float) std::sqrt(0.5 / 0.999999);
    EXPECT_NEAR(leftOnly.envelopeLeft[0], gL * 1.0f, 1e-6);
    EXPECT_NEAR(leftOnly.envelopeRight[0], 4.0f * 1.0f, 1e-6);
    EXPECT_NEAR(leftOnly.envelopeLeft[2], gL * 0.5f, 1e-6);
    EXPECT_NEAR(leftOnly.envelopeRight[2], 4.0f * 0.5f, 1e-6);
    EXPECT_EQ(leftOnly.envelopeLeft[3], 1.0f) << "a band without stereo data keeps its envelope";
    EXPECT_EQ(leftOnly.envelopeRight[3], 1.0f);
    EXPECT_TRUE(sw::methodIsSound(leftOnly));
}
