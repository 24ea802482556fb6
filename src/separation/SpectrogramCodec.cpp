/*
 * Converts chunks of samples to bin-major spectra and back, using tables that the constructor
 * builds once. Both directions gather sixteen frames at a time in a frame-major block and
 * transform them two by two through one shared complex buffer, so calls on the same object must
 * not overlap. The forward direction windows reflected samples and splits each transformed pair.
 * The inverse joins pairs, overlap-adds the windowed results and divides by the summed squared
 * window, which it keeps between calls for as long as the frame count stays the same.
 */
#include "separation/SpectrogramCodec.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sw
{
namespace
{
    constexpr double kTwoPi = 6.283185307179586476925286766559;

    bool codecCancelRequested(const std::atomic<bool>* cancel) noexcept
    {
        // Relaxed order is enough because the flag guards no other data; a null pointer means the
        // caller cannot cancel.
        return cancel != nullptr && cancel->load(std::memory_order_relaxed);
    }
} // namespace

SpectrogramCodec::SpectrogramCodec(int fftSize, int hopSize) : nFft(fftSize), hop(hopSize)
{
    // A power of two shares no bits with the number below it (2048 & 2047 is 0). The bit reversal,
    // the halving stages of fft() and the index mask in forward() all depend on this.
    if (nFft < 8 || (nFft & (nFft - 1)) != 0)
        throw std::invalid_argument("SpectrogramCodec: the FFT size must be a power of two");
    if (hop < 1 || hop > nFft)
        throw std::invalid_argument("SpectrogramCodec: the hop must be between 1 and the FFT size");

    window.resize(static_cast<std::size_t>(nFft));
    // Dividing by nFft, not nFft - 1, makes the window periodic: it is 0 at j = 0 and reaches 1 at
    // j = nFft / 2.
    for (int j = 0; j < nFft; ++j)
        window[static_cast<std::size_t>(j)] = static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * j / nFft));

    int bits = 0;
    while ((1 << bits) < nFft)
        ++bits;
    bitReverse.resize(static_cast<std::size_t>(nFft));
    for (int j = 0; j < nFft; ++j)
    {
        // Mirrors the lowest `bits` bits of j. With nFft = 8, bits is 3, so 1 (001) maps to 4
        // (100) and 3 (011) to 6 (110).
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            reversed |= ((j >> b) & 1) << (bits - 1 - b);
        bitReverse[static_cast<std::size_t>(j)] = reversed;
    }

    twiddles.resize(static_cast<std::size_t>(nFft / 2));
    // Half a turn of factors is enough, since each butterfly obtains the other half by subtracting
    // instead of adding.
    for (int k = 0; k < nFft / 2; ++k)
        twiddles[static_cast<std::size_t>(k)] = std::polar(1.0, -kTwoPi * k / nFft);
    inverseTwiddles.resize(twiddles.size());
    for (std::size_t k = 0; k < twiddles.size(); ++k)
        inverseTwiddles[k] = std::conj(twiddles[k]);
    work.resize(static_cast<std::size_t>(nFft));
    block.resize(static_cast<std::size_t>(kFrameBlock) * static_cast<std::size_t>(bins()));
}

void SpectrogramCodec::fft(std::complex<double>* data, bool conjugate) const
{
    for (int j = 0; j < nFft; ++j)
    {
        const int r = bitReverse[static_cast<std::size_t>(j)];
        // Each pair is swapped only from its smaller index; swapping again from the larger one
        // would undo the reordering.
        if (r > j)
            std::swap(data[j], data[r]);
    }
    const auto* table = conjugate ? inverseTwiddles.data() : twiddles.data();
    for (int size = 2; size <= nFft; size *= 2)
    {
        const int half = size / 2;
        // One table serves every stage by skipping entries. With nFft = 2048 and size = 8 the
        // stride is 256, so j = 1 reads entry 256, an eighth of a turn.
        const int stride = nFft / size;
        for (int start = 0; start < nFft; start += size)
        {
            for (int j = 0; j < half; ++j)
            {
                const auto w = table[j * stride];
                // Written out: std::complex's operator* checks for NaN/inf on every product.
                const auto& upper = data[start + j + half];
                const double re = w.real() * upper.real() - w.imag() * upper.imag();
                const double im = w.real() * upper.imag() + w.imag() * upper.real();
                // This has to be a copy: the next statement overwrites the element, and the one
                // after it still needs the old value. `upper` may be a reference because re and im
                // are computed before anything is written.
                const auto lower = data[start + j];
                data[start + j] = {lower.real() + re, lower.imag() + im};
                data[start + j + half] = {lower.real() - re, lower.imag() - im};
            }
        }
    }
}

bool SpectrogramCodec::forward(const float* chunk, int length, std::complex<float>* spectrum,
                               const std::atomic<bool>* cancel)
{
    // Frame 0 starts nFft / 2 samples before the chunk, so its first sample mirrors to index nFft
    // / 2, which must exist. At nFft = 2048 the shortest accepted chunk is 1025 samples, where
    // index -1024 reads sample 1024, the last one.
    if (length <= nFft / 2)
        throw std::invalid_argument("SpectrogramCodec: too few samples for reflect padding");

    const int frames = framesFor(length);
    const int half = nFft / 2;
    const auto windowed = [&](int t, int j)
    {
        // Reflection does not repeat the edge sample: -1 reads sample 1, and with length 485100
        // index 485100 reads 485098.
        int i = t * hop - half + j;
        if (i < 0)
            i = -i;
        else if (i >= length)
            i = 2 * length - 2 - i;
        return static_cast<double>(chunk[i] * window[static_cast<std::size_t>(j)]);
    };

    // Two real frames per complex transform: frame t in the real part, frame t + 1 in the imaginary
    // part, separated afterwards by the symmetry of real signals' spectra. Exact, half the work.
    const int F = bins();
    for (int first = 0; first < frames; first += kFrameBlock)
    {
        if (codecCancelRequested(cancel))
            return false;
        const int count = std::min(kFrameBlock, frames - first);
        for (int k = 0; k < count; k += 2)
        {
            const int t = first + k;
            // Only the last block can have an odd count, because kFrameBlock is even. With 1101
            // frames that block starts at 1088 and holds 13, so its last frame is transformed
            // alone with a zero imaginary part.
            const bool pair = k + 1 < count;
            for (int j = 0; j < nFft; ++j)
                work[static_cast<std::size_t>(j)] = {windowed(t, j), pair ? windowed(t + 1, j) : 0.0};
            fft(work.data(), false);
            auto* a = block.data() + static_cast<std::size_t>(k) * F;
            auto* b = a + F;
            for (int f = 0; f <= half; ++f)
            {
                const auto z = work[static_cast<std::size_t>(f)];
                // The mask sends f = 0 to bin 0 rather than to nFft, one past the end. With z = A
                // + iB, the conjugated mirror bin is A - iB, so half the sum gives frame t and the
                // difference over 2i gives frame t + 1.
                const auto zm = std::conj(work[static_cast<std::size_t>((nFft - f) & (nFft - 1))]);
                a[f] = {static_cast<float>(0.5 * (z.real() + zm.real())),
                        static_cast<float>(0.5 * (z.imag() + zm.imag()))};
                if (pair) // (z - zm) / 2i
                    b[f] = {static_cast<float>(0.5 * (z.imag() - zm.imag())),
                            static_cast<float>(-0.5 * (z.real() - zm.real()))};
            }
        }
        for (int f = 0; f < F; ++f)
        {
            auto* row = spectrum + static_cast<std::size_t>(f) * frames + first;
            for (int k = 0; k < count; ++k)
                row[k] = block[static_cast<std::size_t>(k) * F + static_cast<std::size_t>(f)];
        }
    }
    return true;
}

bool SpectrogramCodec::inverse(const std::complex<float>* spectrum, int frames, int length, float* out,
                               const std::atomic<bool>* cancel)
{
    const int half = nFft / 2;
    // Frame t covers nFft positions from t * hop, so the last frame ends exactly at span. Zero
    // frames still give nFft positions, all of them zero.
    const auto span = static_cast<std::size_t>(hop) * static_cast<std::size_t>(frames > 0 ? frames - 1 : 0) +
                      static_cast<std::size_t>(nFft);
    sum.assign(span, 0.0);
    // The squared-window sum depends only on the frame count: made once for all inverses of a call.
    const bool weighing = weightFrames != frames;
    if (weighing)
    {
        // Marked stale until complete, so that a cancel part-way leaves no half-made sum for the next call.
        weightFrames = -1;
        weightSum.assign(span, 0.0);
        for (int t = 0; t < frames; ++t)
        {
            if (t % kFrameBlock == 0 && codecCancelRequested(cancel))
                return false;
            for (int j = 0; j < nFft; ++j)
            {
                // Squared because the window is applied twice, once in forward() and once in the
                // overlap-add below.
                const double w = window[static_cast<std::size_t>(j)];
                weightSum[static_cast<std::size_t>(t) * static_cast<std::size_t>(hop) + static_cast<std::size_t>(j)] +=
                    w * w;
            }
        }
        weightFrames = frames;
    }

    const int F = bins();
    // One block before the start, so that t = 0 already meets the loading condition and fills the
    // first block.
    int blockFirst = -kFrameBlock;
    // Reads from the loaded block, not from the spectrum. Frame t + 1 is in the same block as t,
    // because t is even and blocks start at multiples of the even kFrameBlock.
    const auto bin = [&](int f, int t)
    {
        const auto v = block[static_cast<std::size_t>(t - blockFirst) * F + static_cast<std::size_t>(f)];
        // The imaginary parts of the lowest and highest bin cannot reach a real signal.
        const double im = (f == 0 || f == half) ? 0.0 : v.imag();
        return std::complex<double>(v.real(), im);
    };

    // Two Hermitian spectra per complex transform: A + iB gives frame t in the real part and frame t + 1
    // in the imaginary part of the result.
    for (int t = 0; t < frames; t += 2)
    {
        if (t >= blockFirst + kFrameBlock)
        {
            if (codecCancelRequested(cancel))
                return false;
            blockFirst = t;
            const int count = std::min(kFrameBlock, frames - t);
            for (int f = 0; f < F; ++f)
            {
                const auto* row = spectrum + static_cast<std::size_t>(f) * frames + t;
                for (int k = 0; k < count; ++k)
                    block[static_cast<std::size_t>(k) * F + static_cast<std::size_t>(f)] = row[k];
            }
        }
        const bool pair = t + 1 < frames;
        for (int f = 0; f <= half; ++f)
        {
            const auto a = bin(f, t);
            const auto b = pair ? bin(f, t + 1) : std::complex<double>();
            work[static_cast<std::size_t>(f)] = {a.real() - b.imag(), a.imag() + b.real()};
            // The upper half is conj(A) + i conj(B), which keeps both results real. Bins 0 and
            // nFft / 2 are their own mirrors and were written just above.
            if (f > 0 && f < half)
                work[static_cast<std::size_t>(nFft - f)] = {a.real() + b.imag(), -a.imag() + b.real()};
        }
        fft(work.data(), true);
        // fft() does not scale in either direction, so the whole factor 1 / nFft is applied here.
        const double scale = 1.0 / nFft;
        for (int j = 0; j < nFft; ++j)
        {
            const double w = window[static_cast<std::size_t>(j)];
            const auto at = static_cast<std::size_t>(t) * static_cast<std::size_t>(hop) + static_cast<std::size_t>(j);
            sum[at] += work[static_cast<std::size_t>(j)].real() * scale * w;
            // The imaginary part is frame t + 1, which lies one hop further on. For an unpaired
            // last frame that position would run past span.
            if (pair)
                sum[at + static_cast<std::size_t>(hop)] += work[static_cast<std::size_t>(j)].imag() * scale * w;
        }
    }

    for (int i = 0; i < length; ++i)
    {
        // Output sample 0 sits half a frame into the sum, undoing the half-frame lead that
        // forward() gives frame 0. The bounds test must come before weightSum is read; samples
        // beyond the frames, or where the window weight is practically zero, become silence
        // instead of a division by almost nothing.
        const auto at = static_cast<std::size_t>(half) + static_cast<std::size_t>(i);
        out[i] = at < span && weightSum[at] > 1e-11 ? static_cast<float>(sum[at] / weightSum[at]) : 0.0f;
    }
    return true;
}
} // namespace sw
