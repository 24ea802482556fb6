/*
 * Checks the pitch measurement against sines of known frequency, noise, constant samples and
 * inputs at the shortest accepted length. The difference curve can be computed directly or by FFT,
 * and the two routes are compared lag by lag, while the FFT itself is held against a written-out
 * DFT sum. The last two tests cover turning note numbers into names and frequencies into the
 * nearest note.
 */
#include "making/Pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
std::vector<float> sine(double hz, double rate, int n, double amplitude = 0.5)
{
    std::vector<float> x((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin(2.0 * M_PI * hz * i / rate + 0.3));
    return x;
}

// An octave is 1200 cents, so the 5 cent limit at 440 Hz is about 1.3 Hz. A measured 0 gives minus
// infinity and fails the limit.
double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }
} // namespace

TEST(Pitch, SinesAcrossTheRangeAreMeasuredWithin5Cents)
{
    for (double rate : { 44100.0, 48000.0 })
        for (double hz : { 30.0, 41.2, 110.0, 261.63, 440.0, 987.77, 1500.0, 2000.0 })
            for (int seconds10 : { 2, 10 }) // 0.2 s takes the direct path for high tones, 1 s the FFT path
            {
                // seconds10 counts tenths of a second, so 2 gives 8820 samples at 44.1 kHz. There
                // 1500 Hz has a period of 29.4 samples; reading it as a whole 29 would give 1520.7
                // Hz, about 24 cents off, so the limit demands a period finer than one sample.
                const auto x = sine(hz, rate, (int) (rate * seconds10 / 10));
                const auto result = sw::pitch::measurePitch(x.data(), (int) x.size(), rate);
                EXPECT_NEAR(cents(result.hz, hz), 0.0, 5.0) << hz << " Hz at " << rate << ", " << x.size();
                EXPECT_LT(result.aperiodicity, 0.05) << hz;
            }
}

TEST(Pitch, TheFftPathGivesTheDirectPathsCurve)
{
    // Short windows take one block; long ones are correlated in several blocks whose spectra are summed.
    struct Case
    {
        int window, lags;
    };
    for (const auto c : { Case { 1400, 1500 }, Case { 3785, 311 }, Case { 65536, 1600 } })
    {
        juce::Random random(3);
        std::vector<float> x((size_t) (c.window + c.lags + 1));
        // 0.031 radians a sample is a period of about 203 samples, inside the lag range of all
        // three cases (311 lags at least), so each curve covers a full period.
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.4f * (float) std::sin(0.031 * (double) i) + 0.2f * (random.nextFloat() - 0.5f);
        using Path = sw::pitch::detail::DifferencePath;
        const auto direct = sw::pitch::detail::cmnd(x.data(), c.window, c.lags, Path::direct);
        const auto byFft = sw::pitch::detail::cmnd(x.data(), c.window, c.lags, Path::fft);
        ASSERT_EQ(direct.size(), (size_t) c.lags + 1);
        ASSERT_EQ(byFft.size(), (size_t) c.lags + 1);
        EXPECT_EQ(direct[0], 1.0);
        for (size_t t = 0; t < direct.size(); ++t)
            ASSERT_NEAR(byFft[t], direct[t], 1e-9) << "window " << c.window << ", lag " << t;
    }
}

TEST(Pitch, FftInPlaceIsTheUnscaledDft)
{
    std::vector<std::complex<double>> x { { 1, 0 }, { 2, -1 }, { 0, 3 }, { -1, 0.5 }, { 0.5, 0 }, { 0, 0 }, { 2, 2 }, { -3, 1 } };
    auto y = x;
    sw::pitch::detail::fftInPlace(y, false);
    for (size_t k = 0; k < x.size(); ++k)
    {
        std::complex<double> sum;
        for (size_t j = 0; j < x.size(); ++j)
            sum += x[j] * std::polar(1.0, -2.0 * M_PI * (double) (k * j) / 8.0);
        EXPECT_NEAR(std::abs(y[k] - sum), 0.0, 1e-12) << k;
    }
    // Neither direction divides by the length, so going forward and back multiplies each value by
    // 8, hence the division.
    sw::pitch::detail::fftInPlace(y, true);
    for (size_t k = 0; k < x.size(); ++k)
        EXPECT_NEAR(std::abs(y[k] / 8.0 - x[k]), 0.0, 1e-12) << k;
}

TEST(Pitch, EqualSamplesAndTooShortInputsHaveNoPitch)
{
    struct Case
    {
        const char* what;
        std::vector<float> samples;
        double rate;
    };
    const Case cases[] = {
        { "silence at 48 kHz", std::vector<float>(48000, 0.0f), 48000.0 },
        { "silence at 44.1 kHz", std::vector<float>(44100, 0.0f), 44100.0 },
        { "DC", std::vector<float>(20000, 0.25f), 48000.0 },
        { "126 samples at 48 kHz", sine(1000.0, 48000.0, 126), 48000.0 },
        { "nothing", {}, 48000.0 },
    };
    for (const auto& c : cases)
    {
        const auto result = sw::pitch::measurePitch(c.samples.data(), (int) c.samples.size(), c.rate);
        EXPECT_EQ(result.hz, 0.0) << c.what;
        EXPECT_EQ(result.aperiodicity, 1.0) << c.what;
    }

    // One sample more than the refused case above, so the two pin the boundary from both sides.
    const auto shortest = sine(1000.0, 48000.0, 127);
    const auto result = sw::pitch::measurePitch(shortest.data(), 127, 48000.0);
    EXPECT_NEAR(cents(result.hz, 1000.0), 0.0, 5.0) << "127 samples are enough at 48 kHz";
}

TEST(Pitch, NoiseStillGivesItsLowestDipWithAHighAperiodicity)
{
    juce::Random random(5);
    std::vector<float> noise(20000);
    for (auto& x : noise)
        x = random.nextFloat() - 0.5f;
    const auto result = sw::pitch::measurePitch(noise.data(), (int) noise.size(), 48000.0);
    EXPECT_GE(result.hz, 30.0);
    EXPECT_LE(result.hz, 2000.0);
    EXPECT_GT(result.aperiodicity, 0.5);
}

TEST(Pitch, AShortInputSearchesOnlyLagsUpToHalfItsLength)
{
    // 1800 samples at 48 kHz (below 1600 + 256): lags up to 900, so 40 Hz (lag 1200) is out of reach.
    const auto low = sine(40.0, 48000.0, 1800);
    const auto result = sw::pitch::measurePitch(low.data(), 1800, 48000.0);
    EXPECT_GT(result.hz, 48000.0 / 900.0);
}

TEST(Pitch, NotesAreNamedWithSharpsAndMiddleCIsC3)
{
    struct Case
    {
        int note;
        const char* name;
    };
    // The octave is note / 12 - 2 and the remainder picks the letter: 127 is 10 octaves and 7
    // semitones, so G8.
    const Case cases[] = { { 0, "C-2" }, { 23, "B-1" }, { 60, "C3" }, { 61, "C#3" }, { 69, "A3" }, { 127, "G8" } };
    for (const auto& c : cases)
        EXPECT_EQ(sw::pitch::noteName(c.note), juce::String(c.name)) << c.note;
}

TEST(Pitch, AFrequencyIsNamedByItsNearestNote)
{
    struct Case
    {
        double hz;
        int note;
    };
    // The expected note is 69 + 12 log2(hz / 440), rounded and kept within 0 to 127: 2000 Hz gives
    // 95.2, so 95, and 1 Hz gives about -36, so 0. Infinity must give 0 like NaN, not the 127 that
    // 1e6 gives.
    const Case cases[] = {
        { 440.0, 69 }, { 261.63, 60 }, { 2000.0, 95 }, { 1.0, 0 }, { 1.0e6, 127 }, { 0.0, 0 },
        { -5.0, 0 }, { std::numeric_limits<double>::quiet_NaN(), 0 }, { std::numeric_limits<double>::infinity(), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sw::pitch::nearestNote(c.hz), c.note) << c.hz;
}
