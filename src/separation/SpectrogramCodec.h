#pragma once

#include <atomic>
#include <complex>
#include <vector>

namespace sw
{
// Short-time Fourier transform of one chunk and its inverse by weighted overlap-add, in double
// precision. Periodic Hann window; frames centred on multiples of the hop, reflected at the chunk
// edges. Spectra are bin-major: element f x frames + t is bin f of frame t. One per separation call;
// not shared between threads.
class SpectrogramCodec
{
public:
    // Throws std::invalid_argument unless nFft is a power of two of at least 8 and 1 <= hop <= nFft.
    SpectrogramCodec(int nFft, int hop);

    int bins() const noexcept { return nFft / 2 + 1; }
    int framesFor(int length) const noexcept { return length / hop + 1; }

    // `cancel` (may be null) is polled before every block of kFrameBlock frames, so that a long chunk
    // (tens of milliseconds at the default size) can be given up part-way. Both transforms return true
    // when their output is complete and false when a cancel arrived, leaving the output partly written.

    // `length` samples to bins() x framesFor(length) bins. Throws std::invalid_argument when length is
    // nFft / 2 or less (the edge reflection needs more).
    bool forward(const float* chunk, int length, std::complex<float>* spectrum,
                 const std::atomic<bool>* cancel = nullptr);
    // `frames` frames of bins() bins to `length` samples; the imaginary parts of the lowest and highest
    // bin are ignored.
    bool inverse(const std::complex<float>* spectrum, int frames, int length, float* out,
                 const std::atomic<bool>* cancel = nullptr);

    // Frames transformed before their bins are moved to the bin-major spectrum together, so that the moves
    // write (and read) runs of this many neighbouring elements instead of one element per cache line. Also
    // the spacing of the cancel checks: well under a millisecond of work at FFT 2048.
    static constexpr int kFrameBlock = 16;

private:
    // In place, unscaled; `conjugate` runs the inverse direction.
    void fft(std::complex<double>* data, bool conjugate) const;

    int nFft;
    int hop;
    std::vector<float> window;
    std::vector<int> bitReverse;
    std::vector<std::complex<double>> twiddles;
    std::vector<std::complex<double>> inverseTwiddles;
    std::vector<std::complex<double>> work;
    std::vector<double> sum;
    std::vector<double> weightSum;
    int weightFrames = -1; // the frame count weightSum was made for
    // A few frames' bins, frame-major, on their way to or from the bin-major spectrum.
    std::vector<std::complex<float>> block;
};
} // namespace sw
