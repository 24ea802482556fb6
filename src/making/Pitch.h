#pragma once

#include <juce_core/juce_core.h>

#include <complex>
#include <vector>

namespace sw::pitch
{
inline constexpr double kLowestHz = 30.0;
inline constexpr double kHighestHz = 2000.0;

// A measured pitch: hz 0 when nothing was measured; aperiodicity near 0 for a clean periodic tone,
// about 1 or more for noise, 1 when nothing was measured.
struct Result
{
    double hz = 0.0;
    double aperiodicity = 1.0;
};

// The fundamental of a mono stretch by YIN, lags of whole samples between sampleRate / highestHz and
// sampleRate / lowestHz. Reentrant; allocates (work buffers are kept per thread and grow on demand), so
// never on the audio thread. The result depends on the input only, never on the calling thread. A stretch
// whose samples are all equal (silence, a constant) has no pitch.
Result measurePitch(const float* samples, int count, double sampleRate, double lowestHz = kLowestHz,
                    double highestHz = kHighestHz);

// "C3" for 60: sharps only, octave = note / 12 - 2.
juce::String noteName(int midiNote);

// The nearest MIDI note of a frequency, 69 + 12 log2(hz / 440) rounded half away from zero, clamped to
// 0..127; 0 for a frequency that is not a positive finite number.
int nearestNote(double hz);

namespace detail
{
    enum class DifferencePath
    {
        automatic, // direct while window x (maxLag + 1) < 250000 products, else by FFT
        direct,
        fft
    };

    // The cumulative mean normalised difference for lags 0..maxLag (entry 0 is 1). Reads samples
    // 0..window + maxLag - 1.
    std::vector<double> cmnd(const float* samples, int window, int maxLag,
                             DifferencePath path = DifferencePath::automatic);

    // Radix-2 complex FFT in place, unscaled in both directions; the size must be a power of two.
    void fftInPlace(std::vector<std::complex<double>>& data, bool inverse);
    // Offset of a parabola's extremum through three equally spaced values (a, b, c) from the middle one;
    // 0 when the parabola is flat or undefined.
    double parabolaOffset(double a, double b, double c);
} // namespace detail
} // namespace sw::pitch
