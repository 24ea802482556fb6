#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Band-limited fractional reading for transposition: a table of Kaiser-windowed sinc taps for 128
// bandwidths from the full source band down to an eighth of it, each at 65 fractional phases.
namespace sw::sinc
{
constexpr int kNumRows = 128;
constexpr int kPhaseSteps = 64; // phases per source sample; the table holds one more (65)
constexpr int kNumPhases = kPhaseSteps + 1;
constexpr int kZeroCrossings = 16; // of the unstretched kernel, each side
constexpr int kPointsPerCrossing = 512;
constexpr int kKernelSize = kZeroCrossings * kPointsPerCrossing + 2; // 8194: two guard entries of 0
constexpr double kKaiserBeta = 7.0;
constexpr double kOctavesSpanned = 3.0; // row 0 has bandwidth 1, row 127 has 1/8
constexpr int kMaxHalfWidth = 129;      // row 127: ceil(16 / 0.125) + 1
constexpr int kMaxTaps = 2 * kMaxHalfWidth;
constexpr int64_t kNumCoefficients = 923390;
constexpr float kMinCoefficientSum = 1.0e-6f; // below this a read gives silence

// Any thread: the kernel K(j / 512), j = 0..8193, sinc times a Kaiser window (beta 7) over 16 zero
// crossings. Built once on first call under the static guard; read-only afterwards.
const std::vector<float>& kernel();

// One bandwidth: its coefficients are 65 phases of `taps` floats each, starting at `offset`.
struct Row
{
    double bandwidth = 1.0; // fraction of the source Nyquist frequency
    int halfWidth = 0;      // h: taps cover source indexes floor(P) + 1 - h .. floor(P) + h
    int taps = 0;           // 2h
    int64_t offset = 0;     // first coefficient of the row in the coefficient vector
};

struct StereoSample
{
    float left = 0.0f, right = 0.0f;
};

// The read-only table of all rows (about 3.7 MB of floats). The engine uses the process-wide instance
// from get(); nothing changes it after construction, so any number of threads may read it.
class Bank
{
public:
    // Any thread: the process-wide bank, built on the first call under a thread-safe static guard
    // (a few milliseconds and an allocation: the processor's preparation calls it before playback).
    static const Bank& get();

    // Any thread but the audio thread: builds a bank of its own (allocates). The engine uses get().
    Bank();
    ~Bank();
    Bank(const Bank&) = delete;
    Bank& operator=(const Bank&) = delete;

    // Any thread. The row for the remaining bandwidth ratio bw: the lowest-numbered row whose bandwidth
    // does not exceed bw. Total over doubles: bw >= 1 (or +inf) gives 0; bw not above 0, or NaN, gives 127.
    static int rowFor(double bandwidth) noexcept;

    // Any thread. index must be 0..127.
    const Row& row(int index) const noexcept { return rows[(size_t) index]; }
    // Any thread: the taps of one phase (0..64) of one row, in tap order o = 1 - h .. h.
    const float* phase(int rowIndex, int phaseIndex) const noexcept
    {
        const Row& r = rows[(size_t) rowIndex];
        return coefficients.data() + r.offset + (int64_t) phaseIndex * r.taps;
    }
    size_t numCoefficients() const noexcept { return coefficients.size(); }

    // Audio thread (any thread; allocation-free): one band-limited sample of two channels at the read
    // position P = floor(P) + fraction. left and right point at the row's first tap, the source samples
    // of index floor(P) + 1 - h; the row's 2h samples from there must be readable (a mirrored ring gives
    // them without a wrap). The result is sum(c x sample) / sum(c), with c interpolated between the two
    // nearest of the 64 phases; silence when sum(c) is 1e-6 or less. Row 0 at fraction 0 returns the
    // sample at floor(P) itself. fraction is taken into 0..1 (a NaN counts as 0). Mono: pass one pointer twice.
    // Inline: a voice reads once per output sample.
    StereoSample read(int rowIndex, double fraction, const float* left, const float* right) const noexcept;

    // Audio thread (any thread; allocation-free): read() of one row at `count` positions of a mirrored
    // ring (ringSize a power of two; slots i and i + ringSize hold the same sample, so the taps never
    // wrap). out[q] is read(rowIndex, fraction of P, taps from slot (floor(P) + 1 - h) mod ringSize) at
    // P = positions[q], the same sample bit for bit, or silence where `which` is given and which[q] is
    // false. One call per run of reads, so the choice of vector copy and the row's set-up are paid once.
    void readRing(int rowIndex, const double* positions, const bool* which, int count, const float* ringLeft,
                  const float* ringRight, int ringSize, StereoSample* out) const noexcept;

private:
    std::array<Row, kNumRows> rows{};
    std::vector<float> coefficients;
};

namespace detail
{
    // The sums over a row's taps: coefficients, left and right.
    struct TapSums
    {
        float c = 0.0f, l = 0.0f, r = 0.0f;
    };

    // Any thread: the coefficients interpolated between phases a and b by d, summed over `taps` taps, and
    // their products with left and right (the widest vector copy the processor allows).
    TapSums sumTaps(const float* a, const float* b, float d, int taps, const float* left, const float* right) noexcept;
} // namespace detail

inline StereoSample Bank::read(int rowIndex, double fraction, const float* left, const float* right) const noexcept
{
    const Row& r = rows[(size_t) rowIndex];
    const double x = fraction > 0.0 ? std::min(fraction, 1.0) : 0.0;
    if (rowIndex == 0 && x <= 0.0)
        return {left[r.halfWidth - 1], right[r.halfWidth - 1]};

    const int ph = std::min((int) (kPhaseSteps * x), kPhaseSteps - 1);
    const auto d = (float) (kPhaseSteps * x - ph);
    const float* a = phase(rowIndex, ph);
    const detail::TapSums sums = detail::sumTaps(a, a + r.taps, d, r.taps, left, right);
    if (sums.c <= kMinCoefficientSum)
        return {};
    const float g = 1.0f / sums.c;
    return {sums.l * g, sums.r * g};
}
} // namespace sw::sinc
