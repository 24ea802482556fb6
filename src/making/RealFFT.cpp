/*
 * Runs real-input transforms in one reused buffer: forward pads and copies out the lower bins,
 * while both inverses end in the same in-place step and leave their samples in that buffer.
 */
#include "making/RealFFT.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    // Rounded, not truncated, so a log2 slightly below a whole number still gives the right order:
    // 1024 gives 10.
    int orderOf(int n) { return n > 1 ? (int) std::lround(std::log2((double) n)) : 0; }
} // namespace

juce::dsp::FFT& RealFFT::transform(int n)
{
    auto& slot = cache[n];
    if (slot == nullptr)
        slot = std::make_unique<juce::dsp::FFT>(orderOf(n));
    return *slot;
}

float* RealFFT::workBuffer(int n)
{
    const size_t size = 2 * (size_t) std::max(n, 1);
    // Only grows, so asking again for an equal or smaller size keeps pointer and contents;
    // inverseInPlace relies on this to find the caller's bins.
    if (work.size() < size)
        work.resize(size);
    return work.data();
}

void RealFFT::forward(const float* data, int count, int n, Spectrum& out)
{
    jassert(n >= 1 && juce::isPowerOfTwo(n));
    auto& fft = transform(n);
    float* buffer = workBuffer(n);
    // Clears the previous transform's leftovers, which would otherwise stand in for the zero
    // padding.
    std::fill_n(buffer, 2 * (size_t) n, 0.0f);
    const int used = std::clamp(count, 0, n);
    if (used > 0)
        std::copy_n(data, used, buffer);
    fft.performRealOnlyForwardTransform(buffer, true);

    const int bins = n / 2 + 1;
    out.resize((size_t) bins);
    const auto* complexBins = reinterpret_cast<const std::complex<float>*>(buffer);
    std::copy_n(complexBins, bins, out.data());
}

const float* RealFFT::inverse(const std::complex<float>* bins, int n)
{
    float* buffer = workBuffer(n);
    std::copy_n(bins, n / 2 + 1, reinterpret_cast<std::complex<float>*>(buffer));
    return inverseInPlace(n);
}

const float* RealFFT::inverseInPlace(int n)
{
    jassert(n >= 1 && juce::isPowerOfTwo(n));
    auto& fft = transform(n);
    float* buffer = workBuffer(n);
    const int count = n / 2 + 1;
    auto* complexBins = reinterpret_cast<std::complex<float>*>(buffer);
    complexBins[0].imag(0.0f);
    // For n = 8 this is bin 4; for n = 1 it is bin 0 again.
    complexBins[count - 1].imag(0.0f);
    // Every engine reads only bins 0..n/2; the rest of the 2n floats is its scratch space.
    fft.performRealOnlyInverseTransform(buffer);
    return buffer;
}
} // namespace sw
