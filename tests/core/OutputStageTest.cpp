/*
 * Checks the last processing steps before the output: a three-band EQ, a look-ahead limiter and
 * the meters that report their levels. Synthetic signals go through them block by block and in
 * place, and the result is compared with closed formulas, golden values or the delayed input. Both
 * units keep state from block to block and need prepare before they process audio, so a test
 * builds its own instances. Some tests also read the bands and the release factor directly, to
 * tell a gain that has settled exactly from one that is merely close.
 */
#include "core/SafetyLimiter.h"
#include "core/WickOutputEQ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace
{
using sw::SafetyLimiter;
using sw::WickOutputEQ;

constexpr double kTwoPi = 6.283185307179586;
constexpr float kCeiling = SafetyLimiter::kCeiling;
// Float rounding of the averaged gain may pass the ceiling by about one part in 10^7.
constexpr double kCeilingTolerance = 1.0e-6;

// A stereo (or mono) block of audio with the pointer array the units take.
struct Block
{
    // The channel vectors get their full length before their addresses are taken, so filling the
    // pointer array cannot move them.
    Block(int channels, int samples) : data((size_t) channels, std::vector<float>((size_t) samples, 0.0f))
    {
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    float* const* channels() { return pointers.data(); }
    // Reads channel 0, so a Block needs at least one channel.
    int size() const { return (int) data[0].size(); }

    std::vector<std::vector<float>> data;
    // These point into data and hold only while the channel vectors keep their storage. Tests
    // therefore refill a block with equally many samples, and a copy of a Block would still point
    // at the samples of its source.
    std::vector<float*> pointers;
};

// Gains in dB, in the order in which process takes them. The defaults of 0 leave a band flat.
struct Knobs
{
    float bass = 0.0f, mid = 0.0f, treble = 0.0f;
};

// Runs a sine of hz (or, at 0 Hz, a constant −5) through a freshly prepared EQ on both channels, lets
// the gains and the filters settle for 1.5 s, then measures the gain in dB over one second of integer
// periods. Both channels must come out bit-identical, as they share the coefficients.
double measuredGainDb(double rate, Knobs knobs, int hz)
{
    WickOutputEQ eq;
    eq.prepare(rate, 512);
    // At 48000 Hz this is 72000 samples to settle and 48000 to measure. One second holds a whole
    // number of periods for an integer hz, so the correlation below picks up nothing from a
    // cut-off period.
    const int settle = (int) (1.5 * rate), measure = (int) rate, total = settle + measure;
    const auto input = [&](int n) { return hz == 0 ? -5.0f : (float) (0.25 * std::sin(kTwoPi * hz * n / rate)); };

    std::complex<double> in, out;
    Block block(2, 512);
    for (int start = 0; start < total; start += block.size())
    {
        // The last block is shorter: 120000 samples are 234 blocks of 512 and one of 192.
        const int n = std::min(block.size(), total - start);
        for (int i = 0; i < n; ++i)
            block.data[0][(size_t) i] = block.data[1][(size_t) i] = input(start + i);
        eq.process(block.channels(), 2, n, knobs.bass, knobs.mid, knobs.treble);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ(block.data[0][(size_t) i], block.data[1][(size_t) i]);
            const int t = start + i;
            if (t < settle)
                continue;
            // Correlates input and output with the same complex tone. The delay of the filters
            // changes just the phase of the sum, which the absolute value drops. At 0 Hz the basis
            // is 1 and both become plain sums.
            const auto basis = std::polar(1.0, -kTwoPi * hz * t / rate);
            in += (double) input(t) * basis;
            out += (double) block.data[0][(size_t) i] * basis;
        }
    }
    // A ratio of about 3.98 gives 12 dB. Since magnitudes are divided, the negative sign of the
    // constant input has no effect.
    return 20.0 * std::log10(std::abs(out) / std::abs(in));
}

// Feeds `total` samples of input(t, channel) through the limiter in blocks of `blockSize` and returns
// the output per channel; also returns the lowest gain any block reported. With `irregular`, each block
// instead holds a random 1..blockSize samples, so that the rings wrap at every position of a block.
struct LimiterRun
{
    std::vector<std::vector<float>> out;
    float lowestGain = 1.0f;
};

// The limiter is passed in prepared and keeps its state after the run. The input function is
// called channel by channel within a block, so a generator that carries its own random state
// yields a sequence that depends on the block size.
template <typename Input>
LimiterRun runLimiter(SafetyLimiter& limiter, int channels, int total, int blockSize, Input input,
                      std::mt19937* irregular = nullptr)
{
    LimiterRun run;
    run.out.assign((size_t) channels, {});
    Block block(channels, blockSize);
    for (int start = 0; start < total;)
    {
        const int size =
            irregular != nullptr ? std::uniform_int_distribution<int>(1, blockSize)(*irregular) : blockSize;
        // Cuts the last block to what is left: 48000 samples in blocks of 512 end with one of 384.
        // The copy below takes n samples too, so old contents of the block never reach the result.
        const int n = std::min(size, total - start);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.data[(size_t) c][(size_t) i] = input(start + i, c);
        // The block is overwritten in place, which is why the output is collected only after this
        // call.
        run.lowestGain = std::min(run.lowestGain, limiter.process(block.channels(), channels, n));
        for (int c = 0; c < channels; ++c)
            run.out[(size_t) c].insert(run.out[(size_t) c].end(), block.data[(size_t) c].begin(),
                                       block.data[(size_t) c].begin() + n);
        start += n;
    }
    return run;
}

// Returns 0 for an empty range. std::max keeps the old peak when compared with NaN, so a NaN would
// go unnoticed here; callers that care test for finite samples first.
float peakOf(const std::vector<float>& samples, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < samples.size(); ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}
} // namespace

//==============================================================================
TEST(SafetyLimiter, LatencyIsTenMillisecondsInWholeSamplesAndAtLeastOne)
{
    struct Case
    {
        double rate;
        int window;
    };
    // The window is a hundredth of the rate, rounded: 10 Hz gives 0.1, which rounds to 0 and is
    // raised to 1, since a window of no samples could not average anything.
    const Case cases[] = {{44100.0, 441}, {48000.0, 480}, {8000.0, 80},
                          {96000.0, 960}, {22050.0, 221}, // 220.5 rounds away from zero
                          {10.0, 1},      {0.0, 441}};    // no rate from the host: 44100 Hz
    for (const auto& c : cases)
    {
        SafetyLimiter limiter;
        EXPECT_EQ(limiter.latencySamples(), 0) << "unprepared";
        limiter.prepare(c.rate, 512);
        EXPECT_EQ(limiter.latencySamples(), c.window) << c.rate << " Hz";
        EXPECT_EQ(SafetyLimiter::windowFor(c.rate), c.window) << c.rate << " Hz";
    }
}

TEST(SafetyLimiter, SignalsAtOrBelowTheCeilingLeaveUnchangedOnlyDelayedByTheWindow)
{
    struct Case
    {
        double rate;
        int channels;
        int window;
    };
    const Case cases[] = {{44100.0, 2, 441}, {48000.0, 2, 480}, {8000.0, 2, 80}, {48000.0, 1, 480}};
    for (const auto& c : cases)
    {
        SafetyLimiter limiter;
        limiter.prepare(c.rate, 4096);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> level(-kCeiling, kCeiling);
        const int total = (int) c.rate; // one second
        std::vector<std::vector<float>> in((size_t) c.channels, std::vector<float>((size_t) total));
        // Every 97th sample sits exactly at the ceiling, positive at even t and negative at odd t,
        // because the limit itself must still count as allowed.
        for (auto& channel : in)
            for (int t = 0; t < total; ++t)
                channel[(size_t) t] = t % 97 == 0 ? (t % 2 == 0 ? kCeiling : -kCeiling) : level(random);

        // Random block lengths up to 1500 are both shorter and longer than the windows of 80 to
        // 480 samples, so the delay line wraps at changing places.
        const auto run = runLimiter(
            limiter, c.channels, total, 1500, [&](int t, int ch) { return in[(size_t) ch][(size_t) t]; }, &random);
        EXPECT_EQ(run.lowestGain, 1.0f);

        for (int ch = 0; ch < c.channels; ++ch)
            for (int t = 0; t < total; ++t)
            {
                // With a window of 441, outputs 0 to 440 are the initial silence and output 441 is
                // input 0. The comparison is exact: a gain of 1 may not alter a single bit of the
                // value.
                const float expected = t < c.window ? 0.0f : in[(size_t) ch][(size_t) (t - c.window)];
                ASSERT_EQ(run.out[(size_t) ch][(size_t) t], expected)
                    << c.rate << " Hz, " << c.channels << " channels, channel " << ch << ", sample " << t;
            }
    }
}

TEST(SafetyLimiter, LoudAndExtremeInputsNeverLeaveAboveTheCeiling)
{
    // Kept under a name because it is used in the table and once more after the loop.
    const auto quietLeftLoudRight = [](int t, int c)
    { return c == 0 ? 0.5f : (float) (3.0 * std::sin(kTwoPi * 50.0 * t / 48000.0)); };
    struct Case
    {
        const char* name;
        int channels;
        // A plain function pointer, so the lambdas in the table cannot capture anything. That is
        // why the noise generators are static inside them and carry on from call to call.
        float (*input)(int t, int channel);
        float loudestAtLeast; // the output is limited, not silenced
    };
    const Case cases[] = {
        {"full-scale 1 kHz sine", 2, [](int t, int) { return (float) std::sin(kTwoPi * 1000.0 * t / 48000.0); },
         0.95f * kCeiling},
        {"2.0 spikes on silence", 2, [](int t, int c) { return t % 5000 == 1234 && c == 0 ? 2.0f : 0.0f; },
         kCeiling * (1.0f - 1.0e-6f)},
        {"noise of ±1e6", 2,
         [](int, int)
         {
             static std::mt19937 random(3);
             return std::uniform_real_distribution<float>(-1.0e6f, 1.0e6f)(random);
         },
         0.9f * kCeiling},
        {"negative DC of -5", 2, [](int, int) { return -5.0f; }, kCeiling * (1.0f - 1.0e-6f)},
        {"largest finite floats, alternating", 2,
         [](int t, int) { return t % 2 == 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max(); },
         0.0f}, // its required gain is subnormal, which the audio thread flushes to 0
        {"noise of ±1e13", 2,
         [](int, int)
         {
             static std::mt19937 random(4);
             return std::uniform_real_distribution<float>(-1.0e13f, 1.0e13f)(random);
         },
         0.0f}, // gains near 1e-13 drown in the rounding of the running sum: the guard holds the ceiling
        {"100 Hz sine of amplitude 1e16", 2,
         [](int t, int) { return (float) (1.0e16 * std::sin(kTwoPi * 100.0 * t / 48000.0)); }, 0.0f},
        {"quiet left, loud right: one gain for both", 2, quietLeftLoudRight, 0.9f * kCeiling},
        {"mono sine of 4.0", 1, [](int t, int) { return (float) (4.0 * std::sin(kTwoPi * 440.0 * t / 48000.0)); },
         0.9f * kCeiling},
    };
    for (const auto& c : cases)
    {
        SafetyLimiter limiter;
        limiter.prepare(48000.0, 512);
        const auto run = runLimiter(limiter, c.channels, 48000, 512, c.input);
        float loudest = 0.0f;
        for (const auto& channel : run.out)
        {
            // Has to come before the peak is taken, as peakOf passes over NaN.
            for (const float x : channel)
                ASSERT_TRUE(std::isfinite(x)) << c.name;
            loudest = std::max(loudest, peakOf(channel));
        }
        EXPECT_LE(loudest, kCeiling * (1.0 + kCeilingTolerance)) << c.name;
        EXPECT_GE(loudest, c.loudestAtLeast) << c.name;
        // Makes sure that the limiter really stepped in, so the bound on the peak was not met by a
        // signal that was quiet anyway.
        EXPECT_LT(run.lowestGain, 1.0f) << c.name;
    }

    // With one gain for both channels, the quiet left channel is turned down with the loud right one.
    SafetyLimiter limiter;
    limiter.prepare(48000.0, 512);
    const auto run = runLimiter(limiter, 2, 48000, 512, quietLeftLoudRight);
    // The right channel peaks at 3.0, so the gain there is kCeiling / 3 and the left one comes out
    // near 0.5 times that. The extra 1 % allows for the release between two peaks, and the first
    // 24000 samples are left out as settling time. Limited on its own, the left channel would keep
    // its 0.5.
    EXPECT_LT(peakOf(run.out[0], 24000), 0.5f * (kCeiling / 3.0f) * 1.01f);
}

TEST(SafetyLimiter, SpikeLeavesAtTheCeilingAfterALinearGlideAndRecoversWithTheRelease)
{
    constexpr double rate = 48000.0;
    constexpr int W = 480, spikeAt = 4800;
    constexpr float background = 0.5f, spike = 2.0f;
    SafetyLimiter limiter;
    limiter.prepare(rate, 512);
    // These are 168000 samples. The spike leaves at 4800 + 480 = 5280, and the check for an
    // unchanged signal begins at 144000, more than 19 release time constants of 7200 samples
    // later.
    const int total = (int) (3.5 * rate);
    const auto run =
        runLimiter(limiter, 2, total, 512, [](int t, int c) { return t == spikeAt && c == 0 ? spike : background; });
    const auto& left = run.out[0];
    const auto& right = run.out[1];
    // The gain that brings the spike exactly down to the ceiling.
    const double g = kCeiling / spike;

    EXPECT_NEAR(run.lowestGain, g, 1.0e-6);
    EXPECT_NEAR(left[spikeAt + W], kCeiling, kCeiling * kCeilingTolerance) << "the spike leaves at the ceiling";
    // The right channel has no spike, yet it gets the same gain at the same moment.
    EXPECT_NEAR(right[spikeAt + W], background * g, 1.0e-6);

    // Before it leaves, the gain falls in W equal steps from 1 to g.
    EXPECT_EQ(left[spikeAt - 1], background);
    for (int j = 0; j < W; ++j)
    {
        // The applied gain is the mean of W envelope values, and from the entry of the spike each
        // new one is g. At j = 0 one of 480 has changed, so the gain is 1 - (1 - g) / 480; at j =
        // 479 all have, and it is g, just in time for the spike at the next sample.
        const double gain = 1.0 - (j + 1) * (1.0 - g) / W;
        ASSERT_NEAR(left[spikeAt + j], background * gain, 1.0e-6) << "sample " << j << " of the glide";
    }

    // After it, each envelope value recovers along the 150 ms one-pole release, and the applied gain is
    // their mean over the window.
    const double pole = 1.0 - limiter.release;
    for (const int after : {1, 100, 480, 7200, 24000})
    {
        double mean = 0.0;
        // The envelope is held at g until the spike has left, which is j <= 0, and recovers from
        // there. For after = 1 the window covers j = -478 to 1, that is 479 values of g and one
        // released value; from after = 480 on it holds released values only.
        for (int j = after - W + 1; j <= after; ++j)
            mean += j <= 0 ? g : 1.0 - (1.0 - g) * std::pow(pole, j);
        mean /= W;
        EXPECT_NEAR(left[(size_t) (spikeAt + W + after)], background * mean, 2.0e-6) << after << " samples after";
    }

    // Once the envelope is back at 1 the signal passes unchanged again.
    for (size_t t = (size_t) (3.0 * rate); t < left.size(); ++t)
        ASSERT_EQ(left[t], background) << t;
}

TEST(SafetyLimiter, BlockHoldingNaNAndInfinityComesOutFiniteAndSoDoesTheNext)
{
    SafetyLimiter limiter;
    limiter.prepare(48000.0, 512);
    constexpr int W = 480;
    const auto input = [](int t, int c) -> float
    {
        // Sample 10 is bad on both channels, 100 on the left as infinity with a good 0.25 on the
        // right, and 511, the last of the first block, on the right alone. The good neighbour has
        // to survive, so the replacement must work per channel.
        switch (t)
        {
            case 10:
                return std::numeric_limits<float>::quiet_NaN();
            case 100:
                return c == 0 ? std::numeric_limits<float>::infinity() : 0.25f;
            case 200:
                return -std::numeric_limits<float>::infinity();
            case 511:
                return c == 1 ? std::numeric_limits<float>::quiet_NaN() : 0.25f;
            default:
                return (float) (0.5 * std::sin(kTwoPi * 300.0 * t / 48000.0));
        }
    };
    // Three blocks are needed because of the delay: the bad inputs 10 to 511 would leave at 490 to
    // 991, mostly in the second block.
    const auto run = runLimiter(limiter, 2, 3 * 512, 512, input);
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 3 * 512; ++t)
        {
            const float in = t < W ? 0.0f : input(t - W, c);
            const float expected = std::isfinite(in) ? in : 0.0f;
            ASSERT_EQ(run.out[(size_t) c][(size_t) t], expected) << "channel " << c << ", sample " << t;
        }
    EXPECT_EQ(run.lowestGain, 1.0f) << "a non-finite sample counts as silence, not as a peak";
}

TEST(SafetyLimiter, UnpreparedOrWithoutChannelsItLeavesTheBlockAlone)
{
    SafetyLimiter limiter;
    Block block(2, 64);
    std::fill(block.data[0].begin(), block.data[0].end(), 3.0f);
    // 3.0 lies above the ceiling, so an unprepared limiter that did any work would change it. The
    // returned 1 means no reduction.
    EXPECT_EQ(limiter.process(block.channels(), 2, 64), 1.0f);
    EXPECT_EQ(block.data[0][0], 3.0f);

    limiter.prepare(48000.0, 64);
    // Prepared now, but with no channels or no pointer array there is nothing to process. Both
    // calls must return before they touch a sample.
    EXPECT_EQ(limiter.process(block.channels(), 0, 64), 1.0f);
    EXPECT_EQ(limiter.process(nullptr, 2, 64), 1.0f);
    EXPECT_EQ(block.data[0][63], 3.0f);
}

//==============================================================================
TEST(OutputEq, ResponseMatchesGoldenCurvesOfTheThreeBands)
{
    struct Case
    {
        const char* name;
        double rate;
        Knobs knobs;
        int hz; // 0: a DC input of −5
        double expectedDb;
    };
    // A shelf reaches half its dB at its centre, so +12 gives 6.0 there, while the mid band
    // reaches its full gain. At a rate of 16000 Hz the treble centre is held below half the rate,
    // at 7200 Hz. The dB values of the bands add up: in the clamping row, bass limited to +12 adds
    // 0.0016 at 1 kHz to the -12 of the mid band, which makes -11.9984.
    const Case cases[] = {
        {"bass +12, DC of -5", 48000.0, {12.0f, 0.0f, 0.0f}, 0, 12.0},
        {"bass +12 at 20 Hz", 48000.0, {12.0f, 0.0f, 0.0f}, 20, 11.9742},
        {"bass +12 at its 100 Hz centre: half the gain", 48000.0, {12.0f, 0.0f, 0.0f}, 100, 6.0},
        {"bass +12 at 1 kHz", 48000.0, {12.0f, 0.0f, 0.0f}, 1000, 0.0016},
        {"mid -12 at 250 Hz", 48000.0, {0.0f, -12.0f, 0.0f}, 250, -1.8205},
        {"mid -12 at its 1 kHz centre", 48000.0, {0.0f, -12.0f, 0.0f}, 1000, -12.0},
        {"mid -12 at 4 kHz", 48000.0, {0.0f, -12.0f, 0.0f}, 4000, -1.7551},
        {"treble +12 at 2 kHz", 44100.0, {0.0f, 0.0f, 12.0f}, 2000, 0.0405},
        {"treble +12 at its 8 kHz centre", 44100.0, {0.0f, 0.0f, 12.0f}, 8000, 6.0},
        {"treble +12 at 16 kHz", 44100.0, {0.0f, 0.0f, 12.0f}, 16000, 11.8798},
        {"16 kHz rate: treble centre at 7200 Hz", 16000.0, {0.0f, 0.0f, 12.0f}, 7200, 6.0},
        {"16 kHz rate: treble +12 at 2 kHz", 16000.0, {0.0f, 0.0f, 12.0f}, 2000, 0.0003},
        {"+6 -6 +6 at 50 Hz", 48000.0, {6.0f, -6.0f, 6.0f}, 50, 5.5906},
        {"+6 -6 +6 at 300 Hz", 48000.0, {6.0f, -6.0f, 6.0f}, 300, -1.0519},
        {"+6 -6 +6 at 1 kHz", 48000.0, {6.0f, -6.0f, 6.0f}, 1000, -5.9983},
        {"+6 -6 +6 at 3 kHz", 48000.0, {6.0f, -6.0f, 6.0f}, 3000, -1.2632},
        {"+6 -6 +6 at 12 kHz", 48000.0, {6.0f, -6.0f, 6.0f}, 12000, 5.3089},
        {"8 kHz rate, -12 +12 -12 at 1 kHz", 8000.0, {-12.0f, 12.0f, -12.0f}, 1000, 11.9984},
        {"8 kHz rate, -12 +12 -12 at 3 kHz", 8000.0, {-12.0f, 12.0f, -12.0f}, 3000, 0.5821},
        {"knobs beyond the range clamp to ±12", 48000.0, {40.0f, -40.0f, 0.0f}, 1000, -11.9984},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(measuredGainDb(c.rate, c.knobs, c.hz), c.expectedDb, 0.002) << c.name;
}

TEST(OutputEq, MidStepRampsAcrossTheNextBlockThenSnapsExactlyAfterAboutAQuarterSecondAndRunsBlockwise)
{
    constexpr double rate = 48000.0;
    constexpr int n = 512;
    WickOutputEQ eq;
    eq.prepare(rate, n);
    Block block(2, n);
    // A reference into eq, so the checks below see the state after each process call.
    auto& mid = eq.bands[WickOutputEQ::peak];

    // A target of 0 dB must not wake a band.
    eq.process(block.channels(), 2, n, 0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(mid.active);

    // The goal climbs linearly to +6 dB across the block and the gain lags 20 ms behind it.
    eq.process(block.channels(), 2, n, 0.0f, 6.0f, 0.0f);
    EXPECT_TRUE(mid.active);
    // As an estimate, a lag of 960 samples behind a ramp of 512 samples to 6 dB gives 6 * (1 -
    // (960 / 512) * (1 - exp(-512 / 960))), about 1.35.
    EXPECT_NEAR(mid.current, 1.3521915438101788, 1.0e-9);
    // The goal has already arrived, although the gain has not: the next block starts its ramp from
    // 6 and so holds that level.
    EXPECT_EQ(mid.rampStart, 6.0);

    int blocks = 1;
    // Ends on exact equality, which the lag alone would only creep towards, so the gain must snap
    // to its target. The cap of 100 blocks turns a missing snap into a failed check instead of an
    // endless loop.
    while (mid.current != 6.0 && blocks < 100)
    {
        EXPECT_LT(mid.current, 6.0);
        eq.process(block.channels(), 2, n, 0.0f, 6.0f, 0.0f);
        ++blocks;
    }
    const double seconds = blocks * n / rate;
    // Between these bounds lie 20, 21 and 22 blocks of 512 samples, 0.213 s to 0.235 s.
    EXPECT_GT(seconds, 0.21);
    EXPECT_LT(seconds, 0.245);
    // The filter must have been computed for the final gain too, and not for the last value before
    // the snap.
    EXPECT_EQ(mid.coefGain, 6.0);

    // Settled: the whole block is one step and the coefficients stay as they are.
    const double b0 = mid.b0;
    for (int i = 0; i < 10; ++i)
        eq.process(block.channels(), 2, n, 0.0f, 6.0f, 0.0f);
    EXPECT_EQ(mid.current, 6.0);
    EXPECT_EQ(mid.b0, b0);
    // A moving mid band leaves its two neighbours asleep.
    EXPECT_FALSE(eq.bands[WickOutputEQ::lowShelf].active);
    EXPECT_FALSE(eq.bands[WickOutputEQ::highShelf].active);
}

TEST(OutputEq, PrepareJumpsToTheLastTargetsWithoutAGlide)
{
    WickOutputEQ eq;
    Block block(2, 256);
    // Called before prepare on purpose: the targets are remembered although the EQ cannot filter
    // yet.
    eq.process(block.channels(), 2, 256, -3.0f, 0.0f, 9.0f);
    eq.prepare(96000.0, 256);
    EXPECT_EQ(eq.bands[WickOutputEQ::lowShelf].current, -3.0);
    EXPECT_EQ(eq.bands[WickOutputEQ::highShelf].current, 9.0);
    // A band with a gain is active straight from prepare, without waiting for a block, while the
    // one at 0 dB stays idle.
    EXPECT_TRUE(eq.bands[WickOutputEQ::lowShelf].active);
    EXPECT_FALSE(eq.bands[WickOutputEQ::peak].active);
    eq.process(block.channels(), 2, 256, -3.0f, 0.0f, 9.0f);
    // The first block already runs with the coefficients of the full 9 dB.
    EXPECT_EQ(eq.bands[WickOutputEQ::highShelf].coefGain, 9.0);
}

TEST(OutputEq, MonoBusFiltersChannelZeroOnlyAndExactlyLikeStereoLeft)
{
    WickOutputEQ mono, stereo;
    mono.prepare(48000.0, 512);
    stereo.prepare(48000.0, 512);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int b = 0; b < 100; ++b)
    {
        // Fifty blocks are about 0.53 s, longer than the quarter second a gain needs to settle, so
        // each half has both a moving and a settled part.
        const float gain = b < 50 ? 9.0f : -4.0f; // a moving and then a settled stretch
        Block m(2, 512), s(2, 512);
        for (int i = 0; i < 512; ++i)
        {
            // Both instances get the same noise, and channel 1 gets its own, so mixed-up channels
            // would show.
            m.data[0][(size_t) i] = s.data[0][(size_t) i] = noise(random);
            m.data[1][(size_t) i] = s.data[1][(size_t) i] = noise(random);
        }
        // Copied before processing, because channel 1 exists in the block but lies outside the one
        // channel passed on.
        const auto untouched = m.data[1];
        mono.process(m.channels(), 1, 512, gain, gain, gain);
        stereo.process(s.channels(), 2, 512, gain, gain, gain);
        ASSERT_EQ(m.data[0], s.data[0]) << "block " << b;
        ASSERT_EQ(m.data[1], untouched) << "block " << b;
    }
}

TEST(OutputEq, BandsAtZeroDecibelsGoIdleOnceTheirTailDiesAndThenPassAudioUntouched)
{
    WickOutputEQ eq;
    eq.prepare(48000.0, 512);
    Block block(2, 512);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const auto fillNoise = [&]
    {
        for (auto& channel : block.data)
            for (auto& x : channel)
                x = noise(random);
    };

    for (int b = 0; b < 50; ++b)
    {
        fillNoise();
        eq.process(block.channels(), 2, 512, 12.0f, -12.0f, 12.0f);
    }
    // 200 silent blocks are about 2.1 s. The gains first have to glide back to 0 dB, and then the
    // stored filter states have to fade before a band may go idle.
    for (int b = 0; b < 200; ++b)
    {
        std::fill(block.data[0].begin(), block.data[0].end(), 0.0f);
        std::fill(block.data[1].begin(), block.data[1].end(), 0.0f);
        eq.process(block.channels(), 2, 512, 0.0f, 0.0f, 0.0f);
    }
    for (const auto& band : eq.bands)
    {
        EXPECT_FALSE(band.active);
        EXPECT_EQ(band.current, 0.0);
    }

    // With the bands idle the samples must come back bit for bit, which a running filter with flat
    // coefficients need not achieve.
    fillNoise();
    const auto before = block.data;
    eq.process(block.channels(), 2, 512, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(block.data, before);
}

TEST(OutputEq, NonFiniteSamplesBecomeSilenceAndLeaveTheFiltersWorking)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    // Idle bands: finite samples keep their bits, the others become 0.
    {
        WickOutputEQ eq;
        eq.prepare(48000.0, 8);
        Block block(2, 8);
        // -0.0f, the subnormal 1.0e-40f and the largest float are there to show that finite values
        // are not rounded, flushed or clipped on the way.
        block.data[0] = {0.1f, nan, -0.0f, inf, 1.0e-40f, -inf, std::numeric_limits<float>::max(), -7.0f};
        block.data[1] = {nan, nan, 0.5f, 0.5f, inf, 0.0f, -1.0f, 3.0f};
        eq.process(block.channels(), 2, 8, 0.0f, 0.0f, 0.0f);
        const std::vector<float> left = {0.1f, 0.0f, -0.0f, 0.0f, 1.0e-40f, 0.0f, std::numeric_limits<float>::max(),
                                         -7.0f};
        const std::vector<float> right = {0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f, -1.0f, 3.0f};
        EXPECT_EQ(block.data[0], left);
        EXPECT_EQ(block.data[1], right);
        // Needed on its own, since -0.0f and 0.0f compare equal in the vectors above.
        EXPECT_TRUE(std::signbit(block.data[0][2]));
    }

    // Active bands: a block of NaN and infinity comes out finite, and the EQ still has its response.
    WickOutputEQ eq;
    eq.prepare(48000.0, 512);
    Block block(2, 512);
    for (int b = 0; b < 3; ++b)
    {
        // Only the middle block is spoilt, at every third sample: NaN at 0 and 6, minus infinity
        // at 3 and 9, and so on. The good blocks around it show the filters before and after.
        for (int i = 0; i < 512; ++i)
            for (auto& channel : block.data)
                channel[(size_t) i] = b == 1 && i % 3 == 0 ? (i % 2 == 0 ? nan : -inf) : 0.3f;
        eq.process(block.channels(), 2, 512, 6.0f, 6.0f, 6.0f);
        for (const auto& channel : block.data)
            for (const float x : channel)
                ASSERT_TRUE(std::isfinite(x)) << "block " << b;
    }
    // The filters feed their own states back, so one NaN stored there would spoil the samples that
    // follow for good.
    for (const auto& band : eq.bands)
        for (const auto& states : band.states)
            for (const double s : states)
                EXPECT_TRUE(std::isfinite(s));

    // A DC input now comes out lifted by the low shelf alone (the others pass DC at 0 dB).
    for (int b = 0; b < 400; ++b)
    {
        for (auto& channel : block.data)
            std::fill(channel.begin(), channel.end(), 0.3f);
        // 400 blocks are about 4.3 s, long enough for the gains and the effects of the spoilt
        // block to settle.
        eq.process(block.channels(), 2, 512, 6.0f, 6.0f, 6.0f);
    }
    // 6 dB is a factor of about 1.995, so 0.3 becomes about 0.599.
    EXPECT_NEAR(block.data[0][511], 0.3 * std::pow(10.0, 6.0 / 20.0), 1.0e-5);
}

//==============================================================================
TEST(OutputStage, ExtremeInputWithKnobsJumpingEveryBlockStaysBoundedThroughEqAndUnderTheCeilingAfterTheLimiter)
{
    struct Case
    {
        const char* name;
        // The engine comes in by reference, so the signal and the knob values are drawn from one
        // sequence with a fixed seed.
        float (*input)(std::mt19937&);
        float limitedLoudestAtLeast;
    };
    const Case cases[] = {
        {"silence", [](std::mt19937&) { return 0.0f; }, 0.0f},
        {"noise of ±1e6", [](std::mt19937& r) { return std::uniform_real_distribution<float>(-1.0e6f, 1.0e6f)(r); },
         0.9f * kCeiling},
        {"negative DC of -1e6", [](std::mt19937&) { return -1.0e6f; }, 0.9f * kCeiling},
        {"noise with NaN and infinity",
         [](std::mt19937& r)
         {
             // Of the range from -4 to 4 the outer 0.1 on each side is replaced, so about 1.25 %
             // of the samples become NaN and as many minus infinity.
             const float x = std::uniform_real_distribution<float>(-4.0f, 4.0f)(r);
             return x > 3.9f    ? std::numeric_limits<float>::quiet_NaN()
                    : x < -3.9f ? -std::numeric_limits<float>::infinity()
                                : x;
         },
         0.9f * kCeiling},
    };
    for (const auto& c : cases)
    {
        WickOutputEQ eq;
        SafetyLimiter limiter;
        eq.prepare(44100.0, 300);
        limiter.prepare(44100.0, 300);
        std::mt19937 random(17);
        std::uniform_real_distribution<float> knob(-12.0f, 12.0f);
        Block block(2, 300);
        float inputPeak = 0.0f, eqPeak = 0.0f, limitedPeak = 0.0f;
        // 300 blocks of 300 samples are about 2 s. A block is shorter than the limiter window of
        // 441 samples, so a peak affects the gain across block borders.
        for (int b = 0; b < 300; ++b)
        {
            for (auto& channel : block.data)
                for (auto& x : channel)
                {
                    x = c.input(random);
                    // The bound on the EQ is relative to the loudest finite input; an infinite
                    // peak would make it meaningless.
                    if (std::isfinite(x))
                        inputPeak = std::max(inputPeak, std::abs(x));
                }
            eq.process(block.channels(), 2, 300, knob(random), knob(random), knob(random));
            for (const auto& channel : block.data)
            {
                for (const float x : channel)
                    ASSERT_TRUE(std::isfinite(x)) << c.name;
                // Has to be read here, since the limiter then overwrites the same block.
                eqPeak = std::max(eqPeak, peakOf(channel));
            }
            limiter.process(block.channels(), 2, 300);
            for (const auto& channel : block.data)
                limitedPeak = std::max(limitedPeak, peakOf(channel));
        }
        // Three bands of at most +12 dB each, moving every block: well within +40 dB.
        EXPECT_LE(eqPeak, inputPeak * 100.0f) << c.name;
        EXPECT_LE(limitedPeak, kCeiling * (1.0 + kCeilingTolerance)) << c.name;
        EXPECT_GE(limitedPeak, c.limitedLoudestAtLeast) << c.name;
        // Silence must stay exact silence, even while the knobs jump.
        if (inputPeak == 0.0f)
        {
            EXPECT_EQ(eqPeak, 0.0f) << c.name;
        }
    }
}

TEST(OutputMeters, PeaksOnlyRiseAndLimiterGainOnlyFallsUntilTheEditorTakesThem)
{
    sw::OutputMeters meters;
    Block block(2, 4);
    // The loudest sample on the left is the negative -0.7, so the meters have to work with
    // magnitudes.
    block.data[0] = {0.1f, -0.7f, 0.2f, 0.0f};
    block.data[1] = {0.3f, 0.3f, -0.4f, 0.0f};
    meters.publishPeaks(block.channels(), 2, 4);
    // 0.5 is below the 0.7 already held and must not lower it.
    block.data[0] = {0.5f, 0.0f, 0.0f, 0.0f};
    meters.publishPeaks(block.channels(), 1, 4); // mono: the right meter stays
    meters.publishLimiterGain(0.8f);
    // The milder 0.9 comes later but does not replace 0.8, so a short reduction between two
    // readings is not lost.
    meters.publishLimiterGain(0.9f);

    EXPECT_EQ(meters.takeLeftPeak(), 0.7f);
    EXPECT_EQ(meters.takeRightPeak(), 0.4f);
    EXPECT_EQ(meters.takeLimiterGain(), 0.8f);
    // Taking a value also resets it: the peaks to 0 and the limiter gain to 1, which stands for no
    // reduction.
    EXPECT_EQ(meters.takeLeftPeak(), 0.0f);
    EXPECT_EQ(meters.takeRightPeak(), 0.0f);
    EXPECT_EQ(meters.takeLimiterGain(), 1.0f);

    // A new AudioBuffer holds undefined samples, hence the clear before the second form of
    // publishPeaks is tried.
    juce::AudioBuffer<float> cleared(2, 16);
    cleared.clear();
    meters.publishPeaks(cleared);
    EXPECT_EQ(meters.takeLeftPeak(), 0.0f);
}
