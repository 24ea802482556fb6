/*
 * Runs the single waveshaping processes directly on work buffers and checks what can be measured
 * from outside: timing, length, levels, offset and added harmonics. Each test builds one vector
 * per channel, calls a process that rewrites it in place, and compares the result with the input
 * or a known number. The processes share one signature, so tables of cases can hold them as
 * function pointers. Only the zero-amount EXCITE test goes through the complete shaper instead.
 */
#include "making/ShapeWaveshapers.h"
#include "making/ShaperSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

using namespace shapertest;
using sw::ShapeSettings;
using Process = void (*)(sw::shape::WorkBuffers&, const sw::shape::WorkFrame&, const ShapeSettings&);

namespace
{
// Sets just the rate and the lead-in and leaves the other frame fields at their defaults. Tests
// that measure from the very first sample pass a lead-in of 0.
sw::shape::WorkFrame frameAt(int leadIn)
{
    sw::shape::WorkFrame frame;
    frame.sampleRate = kRate;
    frame.leadIn = leadIn;
    return frame;
}

// Compares magnitudes, so a negative impulse counts too. On a tie the earliest index wins, and an
// empty vector gives 0.
size_t loudestIndex(const std::vector<float>& v)
{
    return (size_t) std::distance(
        v.begin(), std::max_element(v.begin(), v.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }));
}

// The 0.0 start value makes the sum run in double, which keeps rounding small over tens of
// thousands of floats. from must lie below the size, or the division is by zero.
double mean(const std::vector<float>& v, size_t from)
{
    return std::accumulate(v.begin() + (long) from, v.end(), 0.0) / (double) (v.size() - from);
}

struct Oversampled
{
    const char* name;
    Process process;
    ShapeSettings settings;
};

// The oversampled processes with monotonic curves, so an impulse stays the loudest sample.
std::vector<Oversampled> oversampledProcesses()
{
    ShapeSettings drive, fold, excite;
    drive.symmetry = 0.0f;
    fold.folds = 1.0f;
    return {{"DRIVE", sw::shape::drive, drive}, {"FOLD", sw::shape::fold, fold}, {"EXCITE", sw::shape::excite, excite}};
}
} // namespace

TEST(ShapeWaveshapers, OversampledProcessesKeepAnImpulseInPlace)
{
    for (const auto& p : oversampledProcesses())
    {
        sw::shape::WorkBuffers work(2, std::vector<float>(8000, 0.0f));
        // The two impulses differ in place, sign and size, so swapped channels or a shared shift
        // would show up.
        work[0][3000] = 0.8f;
        work[1][5001] = -0.4f;
        p.process(work, frameAt(1000), p.settings);
        ASSERT_EQ(work[0].size(), 8000u) << p.name;
        EXPECT_EQ(loudestIndex(work[0]), 3000u) << p.name;
        EXPECT_EQ(loudestIndex(work[1]), 5001u) << p.name;
        EXPECT_GT(std::abs(work[0][3000]), 0.5f) << p.name;
    }
}

TEST(ShapeWaveshapers, ASpanShorterThanTheLatencyComesBackComplete)
{
    const int latency = sw::shape::oversamplingLatency(1);
    // The span of 8 samples has to be shorter than the oversampling delay, or the test proves
    // nothing. In that case the input has run out before its delayed result appears, and the
    // process must still deliver all 8 samples with the impulse at index 3.
    ASSERT_GT(latency, 8);
    for (const auto& p : oversampledProcesses())
    {
        sw::shape::WorkBuffers work{std::vector<float>(8, 0.0f)};
        work[0][3] = 1.0f;
        p.process(work, frameAt(0), p.settings);
        ASSERT_EQ(work[0].size(), 8u) << p.name;
        EXPECT_EQ(loudestIndex(work[0]), 3u) << p.name;
        EXPECT_GT(std::abs(work[0][3]), 0.5f) << p.name;
    }
}

TEST(ShapeCrush, HoldsAtTheRateAndRoundsToTheBits)
{
    // Distinct samples peaking at exactly 1, so normalisation leaves them as they are.
    auto input = noise(48000, 0.9, 7);
    input[100] = 1.0f;
    const std::set<float> inputValues(input.begin(), input.end());

    struct Case
    {
        float rate, bits;
        double meanHold;       // samples each value is held for
        int largestLevelCount; // distinct output values at most (0: any)
    };
    const Case cases[] = {
        {4000.0f, 16.0f, 12.0, 0}, // holds, no rounding
        {48000.0f, 16.0f, 1.0, 0}, // neither
        {47000.0f, 16.0f, 48000.0 / 47000.0, 0},
        {48000.0f, 1.0f, 0.0, 3}, // −1, 0, 1
        {48000.0f, 3.0f, 0.0, 9}, // steps of 1/4
    };
    for (const auto& c : cases)
    {
        ShapeSettings s;
        s.rate = c.rate;
        s.bits = c.bits;
        sw::shape::WorkBuffers work{input};
        sw::shape::crush(work, frameAt(0), s);
        const auto& out = work[0];
        // A meanHold of 0 skips this check. With coarse rounding, neighbouring samples often land
        // on the same level, so run lengths would say nothing about the hold rate.
        if (c.meanHold > 0.0)
        {
            int runs = 1;
            // A new run starts wherever the value changes. At 4000 Hz the 48000 samples should
            // form about 4000 runs, which gives a mean hold of 12.
            for (size_t i = 1; i < out.size(); ++i)
                runs += out[i] != out[i - 1] ? 1 : 0;
            EXPECT_NEAR((double) out.size() / runs, c.meanHold, 0.01) << c.rate;
            if (c.meanHold == 1.0)
            {
                EXPECT_EQ(out, input) << "nothing happens at the full rate and 16 bits";
            }
            else
            {
                for (const float x : out)
                    ASSERT_TRUE(inputValues.count(x)) << "held, not rounded";
            }
        }
        if (c.largestLevelCount > 0)
        {
            const std::set<float> levels(out.begin(), out.end());
            EXPECT_EQ((int) levels.size(), c.largestLevelCount) << c.bits << " bits";
            // Full scale spans q steps on each side of zero. For 3 bits q is 4, so levels are
            // multiples of 0.25 from −1 to 1, nine in all; for 1 bit q is 1, leaving three.
            const double q = std::exp2(c.bits - 1.0);
            for (const float level : levels)
                EXPECT_EQ(level * q, std::round(level * q)) << c.bits << " bits";
        }
    }
}

TEST(ShapeCrush, TheFirstWorkSampleIsAlwaysTaken)
{
    ShapeSettings s;
    // 500 Hz at 48 kHz holds each value for 96 samples, far longer than this buffer, so the first
    // sample must fill it. The 1.0 in the input keeps the peak at full scale, so normalisation
    // does not change the expected 0.25.
    s.rate = 500.0f;
    s.bits = 16.0f;
    sw::shape::WorkBuffers work{{0.25f, 0.5f, 1.0f, -1.0f}};
    sw::shape::crush(work, frameAt(0), s);
    EXPECT_EQ(work[0], (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
}

TEST(ShapeDrive, SymmetryZeroMapsFullScaleToFullScaleAtAnyDrive)
{
    for (const float amount : {0.0f, 40.0f, 100.0f})
    {
        ShapeSettings s;
        s.drive = amount;
        s.symmetry = 0.0f;
        // One positive and one negative plateau of 12000 samples each. The readings at 6000 and
        // 18000 sit in the middle of them, far from the edges where the oversampling filters ring.
        // Symmetry 0 matters as well: an offset remover would pull flat stretches towards zero.
        std::vector<float> square(24000, 1.0f);
        std::fill(square.begin() + 12000, square.end(), -1.0f);
        sw::shape::WorkBuffers work{square};
        sw::shape::drive(work, frameAt(0), s);
        EXPECT_NEAR(work[0][6000], 1.0, 1.0e-3) << amount;
        EXPECT_NEAR(work[0][18000], -1.0, 1.0e-3) << amount;
    }
}

TEST(ShapeWaveshapers, TheOffsetRemoverRunsAfterFoldAndAfterAsymmetricDrive)
{
    struct Case
    {
        const char* name;
        Process process;
        // Each process gets both values, but symmetry is varied only in the DRIVE rows and bias
        // only in the FOLD rows.
        float symmetry, bias;
        bool removed;
    };
    const Case cases[] = {
        {"DRIVE symmetry 0", sw::shape::drive, 0.0f, 0.0f, false},
        {"DRIVE symmetry 1", sw::shape::drive, 1.0f, 0.0f, true},
        {"DRIVE symmetry 100", sw::shape::drive, 100.0f, 0.0f, true},
        {"FOLD bias 0", sw::shape::fold, 0.0f, 0.0f, true},
        {"FOLD bias 50", sw::shape::fold, 0.0f, 50.0f, true},
    };
    for (const auto& c : cases)
    {
        // A 200 Hz tone riding on an offset: whole periods from sample 24000 on.
        auto tone = sine(200.0, 48000, 0.5);
        for (auto& x : tone)
            x += 0.3f;
        ShapeSettings s;
        s.symmetry = c.symmetry;
        s.bias = c.bias;
        sw::shape::WorkBuffers work{tone};
        c.process(work, frameAt(0), s);
        // The first half second is left out so that the remover can settle. The 24000 samples
        // after it hold 100 periods of 240 samples, so the tone itself averages to zero and the
        // offset remains.
        const double offset = std::abs(mean(work[0], 24000));
        if (c.removed)
        {
            EXPECT_LT(offset, 1.0e-3) << c.name;
        }
        else
        {
            EXPECT_GT(offset, 0.1) << c.name;
        }
    }
}

TEST(ShapeExcite, AmountZeroChangesNothingAfterTheLevelStep)
{
    const auto buffer = stereoTone(20000);
    ShapeSettings s;
    s.exciteOn = true;
    s.excite = 0.0f;
    // Only samples 5000 to 15000 are shaped, so output sample i lines up with buffer sample 5000 +
    // i.
    const auto out = sw::SnippetShaper::shape(buffer, 5000, 15000, kRate, s, 0.0, 0.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 10000; ++i)
            ASSERT_NEAR(out.getSample(ch, i), buffer.getSample(ch, 5000 + i), 1.0e-6);
}

TEST(ShapeExcite, AddsHarmonicsAboveItsCornerOnly)
{
    struct Case
    {
        double hz;
        bool excited;
    };
    for (const Case c : {Case{300.0, false}, Case{5000.0, true}})
    {
        ShapeSettings s;
        s.excite = 100.0f;
        s.exciteFrom = 2000.0f;
        const auto input = sine(c.hz, 24000, 1.0);
        sw::shape::WorkBuffers work{input};
        sw::shape::excite(work, frameAt(0), s);
        double added = 0.0;
        // Measures the RMS of output minus input over the second half, after the filters have
        // settled; 12000 is the number of samples summed. A delay left in the output would count
        // as added signal too, so this also relies on the process staying aligned.
        for (size_t i = 12000; i < input.size(); ++i)
            added += std::pow(work[0][i] - input[i], 2.0);
        added = std::sqrt(added / 12000.0);
        if (c.excited)
        {
            EXPECT_GT(added, 0.3) << c.hz;
        }
        else
        {
            EXPECT_LT(added, 0.01) << c.hz;
        }
    }
}

TEST(ShapeExcite, CornerStaysBelowNyquist)
{
    struct Case
    {
        double hz, rate, expected;
    };
    // The corner is limited at both ends. At 16 kHz a request of 8000 Hz equals Nyquist and is
    // lowered to 7200, which is 0.45 of the rate; 5 Hz is raised to 10, and 2000 Hz passes
    // unchanged.
    for (const Case c : {Case{8000.0, 16000.0, 7200.0}, Case{2000.0, 48000.0, 2000.0}, Case{5.0, 48000.0, 10.0}})
        EXPECT_DOUBLE_EQ(sw::shape::cappedCorner(c.hz, c.rate), c.expected) << c.hz << " at " << c.rate;
}
