#include "MakeSignals.h"

#include "making/MethodDisplay.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace maketest;

namespace
{
// An available method of `length` samples at 48 kHz whose layers hold the given left/right signals.
sw::MethodLoops methodOf(int length, double rootHz, const std::vector<std::vector<float>>& layers)
{
    sw::MethodLoops m;
    m.available = true;
    m.length = length;
    m.sampleRate = kRate;
    m.rootHz = rootHz;
    for (const auto& signal : layers)
    {
        sw::LoopLayer layer;
        layer.buffers.push_back(bufferOf({signal, signal}));
        m.layers.push_back(std::move(layer));
    }
    return m;
}

// A cosine of exactly `cycles` cycles over the loop.
std::vector<float> cycles(int length, int count, double amplitude)
{
    std::vector<float> v((size_t) length);
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = (float) (amplitude * std::cos(kTwoPi * count * i / length));
    return v;
}
} // namespace

TEST(MethodDisplay, ASilentLoopIsMinus120Everywhere)
{
    auto m = methodOf(4096, 1000.0, {std::vector<float>(4096, 0.0f), std::vector<float>(4096, 0.0f)});
    sw::RealFFT fft;
    sw::measureMethodDisplay(m, fft);
    EXPECT_EQ(m.bandLevelDb, std::vector<float>(2, -120.0f));
    EXPECT_EQ(m.spectrumDb, std::vector<float>(256, -120.0f));
    EXPECT_EQ(m.harmonicDb, std::vector<float>(23, -120.0f));
}

TEST(MethodDisplay, ListsFollowTheLayersTheSpectrumAndTheRoot)
{
    // Band layers: a tone near 1 kHz on a whole bin of the loop, and its octave at half the amplitude.
    const int length = 65536;
    const int bin = 1365; // 999.76 Hz
    const double root = bin * kRate / length;
    auto m = methodOf(length, root, {cycles(length, bin, 0.5), cycles(length, 2 * bin, 0.25)});
    sw::RealFFT fft;
    sw::measureMethodDisplay(m, fft);

    ASSERT_EQ(m.bandLevelDb.size(), 2u);
    EXPECT_NEAR(m.bandLevelDb[0], 0.0f, 1e-4f);
    EXPECT_NEAR(m.bandLevelDb[1], -6.0206f, 1e-3f);

    ASSERT_EQ(m.harmonicDb.size(), 23u) << "1 kHz at 48 kHz: harmonics 1 to 23 lie below 23.9 kHz";
    EXPECT_NEAR(m.harmonicDb[0], 0.0f, 1e-4f);
    EXPECT_NEAR(m.harmonicDb[1], -6.0206f, 1e-3f);
    EXPECT_LT(m.harmonicDb[2], -100.0f);

    ASSERT_EQ(m.spectrumDb.size(), 256u);
    // Point i spans 30 (v / 30)^(i / 256) .. 30 (v / 30)^((i + 1) / 256) Hz; find the one holding the tone.
    const double hz = root;
    const int point = (int) std::floor(256.0 * std::log(hz / 30.0) / std::log(24000.0 / 30.0));
    EXPECT_NEAR(m.spectrumDb[(size_t) point], 0.0f, 0.01f);
    for (float v : m.spectrumDb)
    {
        EXPECT_LE(v, 0.0f);
        EXPECT_GE(v, -120.0f);
    }
}

TEST(MethodDisplay, UnavailableMethodsKeepEmptyListsAndARootOfZeroHasNoHarmonics)
{
    sw::LoopSet sound;
    sound.methods[0] = methodOf(4096, 0.0, {cycles(4096, 50, 0.5)});
    sound.methods[1] = methodOf(4096, 500.0, {cycles(4096, 50, 0.5)});
    sound.methods[2].whyNot = "No pitch";
    sw::MakeWorkers workers(3);
    sw::makeMethodDisplay(sound, workers);

    EXPECT_EQ(sound.methods[0].bandLevelDb.size(), 1u);
    EXPECT_EQ(sound.methods[0].spectrumDb.size(), 256u);
    EXPECT_TRUE(sound.methods[0].harmonicDb.empty());
    // At 4096 samples the low points are narrower than a bin: each repeats the value of its bin.
    EXPECT_EQ(sound.methods[0].spectrumDb[0], sound.methods[0].spectrumDb[1]);
    EXPECT_EQ(sound.methods[1].harmonicDb.size(), 47u); // 47 x 500 Hz < 23900 Hz
    for (int m : {2, 3})
    {
        EXPECT_TRUE(sound.methods[(size_t) m].bandLevelDb.empty());
        EXPECT_TRUE(sound.methods[(size_t) m].spectrumDb.empty());
        EXPECT_TRUE(sound.methods[(size_t) m].harmonicDb.empty());
    }
}
