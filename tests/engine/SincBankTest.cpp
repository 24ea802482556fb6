/*
 * Checks a bank of windowed-sinc filters used to read audio between samples at a limited
 * bandwidth. A caller picks a row with rowFor from the bandwidth it needs, then read or readRing
 * weighs the samples around the position with the coefficients for its fraction and normalises by
 * their sum. Higher rows have a narrower band and more taps, from 34 in row 0 to 258 in row 127.
 * The tests go from the kernel through layout, lookup and frequency response to the reads, and the
 * last one compares the ring reads with single reads while flipping the shared wide-vector switch.
 */
#include "engine/SincBank.h"
#include "engine/WideVectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
using sw::sinc::Bank;

constexpr double kPi = 3.14159265358979323846;

// Magnitude in dB of one phase of a row, normalised by its coefficient sum (as the read does), at a
// frequency given as a fraction of the source Nyquist frequency.
double phaseResponseDb(const Bank& bank, int row, int phase, double frequency)
{
    // Frequency 1 is Nyquist, which turns by pi per tap. Counting from tap 0 instead of the centre
    // only shifts the phase, and the magnitude drops that. Dividing by the sum puts frequency 0 at
    // 0 dB.
    const float* c = bank.phase(row, phase);
    const int taps = bank.row(row).taps;
    std::complex<double> sum;
    double dc = 0.0;
    for (int t = 0; t < taps; ++t)
    {
        sum += (double) c[t] * std::polar(1.0, -kPi * frequency * t);
        dc += c[t];
    }
    return 20.0 * std::log10(std::abs(sum) / dc);
}

TEST(SincBank, KernelIsOneAtZeroAndZeroAtEveryWholeCrossingAndBeyondTheEnd)
{
    const auto& k = sw::sinc::kernel();
    ASSERT_EQ((int) k.size(), sw::sinc::kKernelSize);
    EXPECT_FLOAT_EQ(k[0], 1.0f);
    for (int z = 1; z < sw::sinc::kZeroCrossings; ++z)
        EXPECT_NEAR(k[(size_t) z * sw::sinc::kPointsPerCrossing], 0.0f, 1e-7f) << "crossing " << z;
    EXPECT_EQ(k[8192], 0.0f);
    EXPECT_EQ(k[8193], 0.0f);
}

TEST(SincBank, RowsSpanThreeOctavesWithTheirOwnTapCountsAndCoefficientBlocks)
{
    const Bank& bank = Bank::get();
    EXPECT_EQ(bank.numCoefficients(), (size_t) sw::sinc::kNumCoefficients);
    EXPECT_DOUBLE_EQ(bank.row(0).bandwidth, 1.0);
    EXPECT_EQ(bank.row(0).halfWidth, 17);
    EXPECT_EQ(bank.row(0).taps, 34);
    EXPECT_DOUBLE_EQ(bank.row(127).bandwidth, 0.125);
    EXPECT_EQ(bank.row(127).halfWidth, 129);
    EXPECT_EQ(bank.row(127).taps, 258);
    EXPECT_NEAR(bank.row(43).bandwidth, 0.4946, 1e-4);
    // Rows lie back to back without gaps, each taking kNumPhases x taps coefficients, so the
    // running sum must hit every stored offset.
    int64_t offset = 0;
    for (int i = 0; i < sw::sinc::kNumRows; ++i)
    {
        EXPECT_EQ(bank.row(i).offset, offset) << "row " << i;
        offset += (int64_t) sw::sinc::kNumPhases * bank.row(i).taps;
    }
    EXPECT_EQ(&Bank::get(), &bank) << "one process-wide bank";
}

TEST(SincBank, RowZeroPhaseZeroIsAUnitImpulseAndRow127EndsAtItsLastCrossing)
{
    const Bank& bank = Bank::get();
    const float* p = bank.phase(0, 0);
    // Tap t weighs the sample at offset o = t + 1 - halfWidth from the whole position. With a half
    // width of 17, o = 0 is tap 16, and the taps reach from -16 to 17.
    const int h0 = bank.row(0).halfWidth;
    for (int t = 0; t < bank.row(0).taps; ++t)
        EXPECT_NEAR(p[t], t == h0 - 1 ? 1.0f : 0.0f, 1e-7f) << "tap o = " << t + 1 - h0;

    const float* q = bank.phase(127, 0);
    // At bandwidth 1/8 the crossings lie 8 samples apart, so o = 128 is the 16th, where the window
    // ends, and o = 127 falls just short of it.
    const int h = bank.row(127).halfWidth;
    EXPECT_EQ(q[-128 + h - 1], 0.0f) << "o = -128";
    EXPECT_EQ(q[128 + h - 1], 0.0f) << "o = +128";
    EXPECT_GT(std::abs(q[127 + h - 1]), 0.0f) << "o = 127 is still inside the window";
}

TEST(SincBank, RowLookupIsTotalOverDoubles)
{
    // Requests above 1 clamp to row 0; those below 1/8, negative ones and NaN all end at row 127.
    // For 0.5 the answer is 43, because its bandwidth of 0.4946 is the first not above the
    // request.
    const struct
    {
        double bandwidth;
        int row;
    } cases[] = {
        {1.0, 0},
        {2.0, 0},
        {std::numeric_limits<double>::infinity(), 0},
        {0.5, 43},
        {0.625, 29}, // a peak step of 3.2 read from the version at half rate
        {0.125, 127},
        {0.01, 127},
        {1e-300, 127},
        {0.0, 127},
        {-1.0, 127},
        {-std::numeric_limits<double>::infinity(), 127},
        {std::numeric_limits<double>::quiet_NaN(), 127},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bank::rowFor(c.bandwidth), c.row) << "bw " << c.bandwidth;
}

TEST(SincBank, LookupGivesTheLowestRowWhoseBandwidthDoesNotExceedTheRequest)
{
    const Bank& bank = Bank::get();
    // Some 680 geometric steps visit the rows evenly by octave. The two bounds together leave one
    // valid row per request, and the 1e-12 allows for rounding when a request meets a row's
    // bandwidth.
    for (double bw = 0.99; bw > 0.126; bw *= 0.997)
    {
        const int r = Bank::rowFor(bw);
        EXPECT_LE(bank.row(r).bandwidth, bw * (1.0 + 1e-12)) << bw;
        if (r > 0)
        {
            EXPECT_GT(bank.row(r - 1).bandwidth, bw) << bw;
        }
    }
}

TEST(SincBank, RowsPassTheirBandAndReject75dBAtOnePointTwoTimesIt)
{
    const Bank& bank = Bank::get();
    for (int row : {43, 127})
        for (int phase : {0, 16, 32, 48})
        {
            // For row 127 the band is checked up to 0.1125 and the rejection from 0.15 to Nyquist.
            // Row 0 is not in the list: its stop band would start at 1.2, past Nyquist, leaving
            // nothing to measure.
            const double bw = bank.row(row).bandwidth;
            for (double f = 0.0; f <= 0.9 * bw; f += 0.05 * bw)
                EXPECT_GT(phaseResponseDb(bank, row, phase, f), -0.25)
                    << "row " << row << " phase " << phase << " f " << f;
            double worst = -400.0;
            for (double f = 1.2 * bw; f <= 1.0; f += 0.002)
                worst = std::max(worst, phaseResponseDb(bank, row, phase, f));
            EXPECT_LT(worst, -75.0) << "row " << row << " phase " << phase;
        }
}

TEST(SincBank, ReadGivesTheSampleAtWholePositionsAndFollowsASlowSineBetweenThem)
{
    const Bank& bank = Bank::get();
    // A sine at a tenth of the source Nyquist frequency, long enough for the widest row.
    std::vector<float> left(1024), right(1024);
    const auto sine = [](double i) { return std::sin(kPi * 0.1 * i); };
    for (size_t i = 0; i < left.size(); ++i)
    {
        // Opposite signs in the two channels make a swapped or shared channel show up.
        left[i] = (float) sine((double) i);
        right[i] = -left[i];
    }
    const int base = 500;
    // The pointers passed to read address the first tap's sample, not the position itself: here
    // 500 + 1 - 17 = 484. Row 0 at fraction 0 is a unit impulse, so the sample must come back
    // exactly.
    const auto zero = bank.read(0, 0.0, left.data() + base + 1 - bank.row(0).halfWidth,
                                right.data() + base + 1 - bank.row(0).halfWidth);
    EXPECT_EQ(zero.left, left[base]);
    EXPECT_EQ(zero.right, right[base]);

    for (int row : {0, 43, 127})
        for (double x : {0.0, 0.3, 0.5, 0.77, 0.999})
        {
            // The widest row starts at 500 + 1 - 129 = 372 and ends at 629, well inside the 1024
            // samples.
            const int first = base + 1 - bank.row(row).halfWidth;
            const auto s = bank.read(row, x, left.data() + first, right.data() + first);
            EXPECT_NEAR(s.left, sine(base + x), 2e-3) << "row " << row << " x " << x;
            EXPECT_NEAR(s.right, -sine(base + x), 2e-3) << "row " << row << " x " << x;
        }
}

TEST(SincBank, ReadOfAConstantIsThatConstantAtAnyFractionEvenOutOfRange)
{
    const Bank& bank = Bank::get();
    // The buffer must hold at least the 258 taps of row 127. Normalising by the coefficient sum
    // makes the result independent of the fraction, so even a NaN must still select coefficients
    // that exist.
    std::vector<float> ones(300, 0.25f);
    for (int row : {0, 1, 64, 127})
        for (double x : {-0.5, 0.0, 0.01, 0.5, 1.0, std::numeric_limits<double>::quiet_NaN()})
        {
            const auto s = bank.read(row, x, ones.data(), ones.data());
            EXPECT_NEAR(s.left, 0.25f, 1e-6f) << "row " << row << " x " << x;
        }
}
// A run's reads of a mirrored ring give, bit for bit, the single read of the four-float copy at each
// position (every row, so every tail length; whole positions; reads across the ring's wrap; a negative
// position; one too large for a fraction; runs longer than one set-up pass, of odd length), in both
// vector copies; positions not asked for give silence.
TEST(SincBank, RingRunReadsAreTheSingleReadsOfEveryRowInBothCopies)
{
    const Bank& bank = Bank::get();
    constexpr int kRing = 512;
    // Each ring is stored twice in a row, so a read may start at any index up to 511 and run on
    // for 258 taps without wrapping.
    std::vector<float> left(2 * kRing), right(2 * kRing);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int i = 0; i < kRing; ++i)
    {
        left[(size_t) i] = left[(size_t) (i + kRing)] = sample(random);
        right[(size_t) i] = right[(size_t) (i + kRing)] = sample(random);
    }
    std::vector<double> positions;
    std::vector<char> asked;
    std::uniform_real_distribution<double> position(0.0, 5000.0);
    for (int q = 0; q < 146; ++q)
    {
        // Every fifth position is whole and one in seven is not asked for. Both positions replaced
        // below, 20 and 100, are among those asked for, so the masked run covers them too.
        positions.push_back(q % 5 == 0 ? std::floor(position(random)) : position(random));
        asked.push_back(q % 7 != 3);
    }
    positions[20] = -3.25;
    positions[100] = 6.0e15; // above 2^52: a double with no fraction
    positions.push_back(511.75); // taps across the ring's end
    asked.push_back(1);
    const int n = (int) positions.size();
    // A vector of bool packs its bits and cannot supply the bool pointer that readRing takes,
    // hence the separate array.
    std::unique_ptr<bool[]> which(new bool[(size_t) n]);
    for (int q = 0; q < n; ++q)
        which[(size_t) q] = asked[(size_t) q] != 0;

    for (int row = 0; row < sw::sinc::kNumRows; ++row)
    {
        sw::simd::allowWideVectors(false);
        std::vector<sw::sinc::StereoSample> expected((size_t) n);
        for (int q = 0; q < n; ++q)
        {
            const double at = std::floor(positions[(size_t) q]);
            // The mask needs a ring length that is a power of two, and it also wraps negative
            // indices: -3.25 floors to -4, row 0 starts at -4 - 17 + 1 = -20, and that becomes
            // 492. The 64-bit cast is needed because 6.0e15 does not fit an int.
            const auto first = (size_t) (((int64_t) at - bank.row(row).halfWidth + 1) & (kRing - 1));
            expected[(size_t) q] = bank.read(row, positions[(size_t) q] - at, left.data() + first, right.data() + first);
        }
        for (bool wide : {false, true})
        {
            sw::simd::allowWideVectors(wide);
            std::vector<sw::sinc::StereoSample> all((size_t) n), some((size_t) n);
            // A null mask asks for every position; the second call passes the mask, and its
            // skipped entries must come out as 0.
            bank.readRing(row, positions.data(), nullptr, n, left.data(), right.data(), kRing, all.data());
            bank.readRing(row, positions.data(), which.get(), n, left.data(), right.data(), kRing, some.data());
            for (int q = 0; q < n; ++q)
            {
                const auto& e = expected[(size_t) q];
                const bool w = which[(size_t) q];
                EXPECT_EQ(all[(size_t) q].left, e.left) << "row " << row << " read " << q << " wide " << wide;
                EXPECT_EQ(all[(size_t) q].right, e.right) << "row " << row << " read " << q << " wide " << wide;
                EXPECT_EQ(some[(size_t) q].left, w ? e.left : 0.0f) << "row " << row << " read " << q << " wide " << wide;
                EXPECT_EQ(some[(size_t) q].right, w ? e.right : 0.0f) << "row " << row << " read " << q << " wide " << wide;
            }
        }
    }
    // The switch outlives this test, so it is left on for whatever runs next.
    sw::simd::allowWideVectors(true);
}
} // namespace
