/*
 * Checks the codec on short signals: a round trip, a sine with a known spectrum, refused sizes,
 * and cancelling. The caller owns the buffers and passes raw pointers, so a spectrum is sized as
 * bins() * framesFor(length) before forward() fills it and inverse() reads it. The spectrum is
 * stored bin by bin: frame t of bin b is at b * frames + t.
 */
#include "separation/SpectrogramCodec.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <stdexcept>

using namespace sw;

TEST(SpectrogramCodecTest, ForwardThenInverseGivesTheChunkBack)
{
    for (auto [fft, hop, length] : {std::tuple{16, 4, 80}, std::tuple{32, 8, 200}, std::tuple{64, 16, 33 * 16}})
    {
        SpectrogramCodec codec(fft, hop);
        std::vector<float> chunk(static_cast<size_t>(length));
        // The fixed seed gives the same samples on each run, so a failure can be reproduced.
        juce::Random random(7);
        for (auto& v : chunk)
            v = random.nextFloat() * 2.0f - 1.0f;
        const int frames = codec.framesFor(length);
        std::vector<std::complex<float>> spectrum(static_cast<size_t>(codec.bins() * frames));
        codec.forward(chunk.data(), length, spectrum.data());
        std::vector<float> out(static_cast<size_t>(length));
        codec.inverse(spectrum.data(), frames, length, out.data());
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR(out[static_cast<size_t>(i)], chunk[static_cast<size_t>(i)], 1e-5f) << fft << " at " << i;
    }
}

TEST(SpectrogramCodecTest, ASineLandsInItsBinWithTheHannWindowsGain)
{
    // 16-point frames, period 8: bin 2. A periodic Hann window sums to N / 2, so an amplitude-1 sine gives
    // |X[2]| = N / 4 and nothing in bins 0 or 4.
    SpectrogramCodec codec(16, 4);
    std::vector<float> chunk(80);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * static_cast<double>(i) / 8.0));
    const int frames = codec.framesFor(80);
    std::vector<std::complex<float>> spectrum(static_cast<size_t>(codec.bins() * frames));
    codec.forward(chunk.data(), 80, spectrum.data());
    // These frames lie away from the reflected ends. With frames centred on multiples of the hop,
    // frame 4 covers samples 8 to 23 and frame 10 covers 32 to 47, so they see only the pure sine.
    for (int t : {4, 5, 10})
    {
        EXPECT_NEAR(std::abs(spectrum[static_cast<size_t>(2 * frames + t)]), 4.0f, 1e-5f) << t;
        // The Hann window spreads a sine that sits on bin 2 into bins 1 and 3 only, which is why 0
        // and 4 are the nearest empty ones.
        EXPECT_NEAR(std::abs(spectrum[static_cast<size_t>(0 * frames + t)]), 0.0f, 1e-5f) << t;
        EXPECT_NEAR(std::abs(spectrum[static_cast<size_t>(4 * frames + t)]), 0.0f, 1e-5f) << t;
    }
}

TEST(SpectrogramCodecTest, ImpossibleSizesThrowTheirTexts)
{
    // Turns a throw into its text. A call that does not throw gives "no exception", so the
    // comparison fails with a readable message; another exception type escapes and fails the test.
    const auto message = [](auto&& make)
    {
        try
        {
            make();
        }
        catch (const std::invalid_argument& e)
        {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    const std::string fftText = "SpectrogramCodec: the FFT size must be a power of two";
    const std::string hopText = "SpectrogramCodec: the hop must be between 1 and the FFT size";
    EXPECT_EQ(message([] { SpectrogramCodec(12, 4); }), fftText);
    // 4 is a power of two, yet it is refused with the same text: very small sizes fall under this
    // rule too.
    EXPECT_EQ(message([] { SpectrogramCodec(4, 1); }), fftText);
    EXPECT_EQ(message([] { SpectrogramCodec(16, 0); }), hopText);
    EXPECT_EQ(message([] { SpectrogramCodec(16, 17); }), hopText);
    EXPECT_EQ(message(
                  []
                  {
                      // The sizes 16 and 4 are valid, so the throw comes from forward(): 8 samples
                      // are just half a frame. The spectrum has room for 9 bins by 8 / 4 + 1 = 3
                      // frames.
                      SpectrogramCodec codec(16, 4);
                      std::vector<float> chunk(8);
                      std::vector<std::complex<float>> spectrum(9 * 3);
                      codec.forward(chunk.data(), 8, spectrum.data());
                  }),
              "SpectrogramCodec: too few samples for reflect padding");
}

TEST(SpectrogramCodecTest, AnUnraisedCancelFlagChangesNothingAndARaisedOneStopsBothWaysWithoutSpoilingTheNextCall)
{
    // Enough frames for several blocks between cancel checks.
    const int fft = 16, hop = 4, length = 4 * SpectrogramCodec::kFrameBlock * hop + 3;
    std::vector<float> chunk(static_cast<size_t>(length));
    juce::Random random(9);
    for (auto& v : chunk)
        v = random.nextFloat() * 2.0f - 1.0f;

    // One codec never sees the flag and gives the reference; the other is cancelled first and then
    // used again, so any state spoiled by the cancel shows up in its results.
    SpectrogramCodec plain(fft, hop), polled(fft, hop);
    const int frames = plain.framesFor(length);
    const auto size = static_cast<size_t>(plain.bins() * frames);
    std::vector<std::complex<float>> expected(size), spectrum(size);
    std::vector<float> expectedOut(chunk.size()), out(chunk.size());
    std::atomic<bool> cancel{false};

    EXPECT_TRUE(plain.forward(chunk.data(), length, expected.data()));
    EXPECT_TRUE(plain.inverse(expected.data(), frames, length, expectedOut.data()));

    cancel = true;
    EXPECT_FALSE(polled.forward(chunk.data(), length, spectrum.data(), &cancel));
    // A cancel during the first inverse of a frame count must not leave a half-made window sum behind.
    EXPECT_FALSE(polled.inverse(expected.data(), frames, length, out.data(), &cancel));

    cancel = false;
    EXPECT_TRUE(polled.forward(chunk.data(), length, spectrum.data(), &cancel));
    EXPECT_TRUE(polled.inverse(spectrum.data(), frames, length, out.data(), &cancel));
    // Compared exactly, without a tolerance: polling the flag must not change the arithmetic.
    EXPECT_EQ(spectrum, expected);
    EXPECT_EQ(out, expectedOut);
}
