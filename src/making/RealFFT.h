#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <map>
#include <memory>
#include <vector>

namespace sw
{
// A real-input FFT with one cached juce::dsp::FFT per size and one work buffer. Used by one thread at a
// time (each MAKE worker owns one), so no transform state is ever shared between threads.
class RealFFT
{
public:
    using Spectrum = std::vector<std::complex<float>>;

    // Bins 0..n/2 of the unnormalised DFT of `count` samples zero-padded (or cut) to n, which must be a
    // power of two. No window, no scaling.
    void forward(const float* data, int count, int n, Spectrum& out);

    // The real-only inverse of bins 0..n/2 at size n, including the factor 1/n. The imaginary parts of
    // bin 0 and bin n/2 are ignored. Returns n samples held in the work buffer, valid until the next
    // transform on this object.
    const float* inverse(const std::complex<float>* bins, int n);

    // The same inverse on bins 0..n/2 that the caller wrote as complex values into the first n + 2
    // floats of workBuffer(n); the rest of the buffer may hold anything.
    const float* inverseInPlace(int n);

    // The cached transform of size n (made on first use).
    juce::dsp::FFT& transform(int n);

    // The work buffer, at least 2n floats long; its contents are unspecified.
    float* workBuffer(int n);

private:
    std::map<int, std::unique_ptr<juce::dsp::FFT>> cache;
    std::vector<float> work;
};
} // namespace sw
