/*
 * Builds repeatable tones, noise and stereo buffers, and reduces a buffer to one number or a
 * yes/no answer. Generators return mono vectors that can serve directly as work channels, or be
 * packed into a JUCE buffer for the complete shaper. Nothing keeps state between calls, so tests
 * can run in any order.
 */
#pragma once

// Small synthetic signals and measurements shared by the shaper's tests.

#include "making/SnippetShaper.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace shapertest
{
constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

inline std::vector<float> sine(double hz, int n, double amplitude = 0.5, double rate = kRate)
{
    std::vector<float> v((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (amplitude * std::sin(kTwoPi * hz * i / rate));
    return v;
}

// The generator is seeded on each call, so the same seed and length give the same samples again.
// Use different seeds where two channels must not be correlated.
inline std::vector<float> noise(int n, double amplitude, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u((float) -amplitude, (float) amplitude);
    std::vector<float> v((size_t) n);
    for (auto& x : v)
        x = u(random);
    return v;
}

// The first channel sets the length for all: a longer one is cut, and a shorter one would be read
// past its end. The list must not be empty.
inline juce::AudioBuffer<float> bufferOf(const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> b((int) channels.size(), (int) channels.front().size());
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        b.copyFrom(ch, 0, channels[(size_t) ch].data(), b.getNumSamples());
    return b;
}

// A stereo test recording: a 220 Hz tone with noise on the left, a 330 Hz tone with other noise on the right.
inline juce::AudioBuffer<float> stereoTone(int n)
{
    auto left = sine(220.0, n, 0.4);
    auto right = sine(330.0, n, 0.3);
    const auto nl = noise(n, 0.1, 1), nr = noise(n, 0.1, 2);
    for (size_t i = 0; i < (size_t) n; ++i)
    {
        left[i] += nl[i];
        right[i] += nr[i];
    }
    return bufferOf({left, right});
}

// Amplitude of the component at hz in x[from, from + count), through a Hann window.
inline double amplitudeAt(const std::vector<float>& x, double hz, size_t from, size_t count, double rate = kRate)
{
    std::complex<double> sum{};
    double windowSum = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(kTwoPi * (double) i / (double) count);
        // The phase counts from the start of x rather than from the window.
        const double phase = kTwoPi * hz * (double) (from + i) / rate;
        sum += w * (double) x[from + i] * std::complex<double>(std::cos(phase), -std::sin(phase));
        windowSum += w;
    }
    // A real tone splits equally between hz and −hz, hence the factor 2; dividing by the window
    // sum undoes the Hann weighting. A steady sine of amplitude 0.5 thus reads about 0.5. count
    // must be above zero.
    return 2.0 * std::abs(sum) / windowSum;
}

inline double rms(const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample(ch, i) * b.getSample(ch, i);
    const double count = (double) b.getNumChannels() * b.getNumSamples();
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}

// An empty buffer gives 0. A NaN never wins the comparison inside std::max and so goes unnoticed
// here; check with allFinite as well.
inline double peak(const juce::AudioBuffer<float>& b)
{
    double p = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            p = std::max(p, (double) std::abs(b.getSample(ch, i)));
    return p;
}

inline bool allFinite(const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (!std::isfinite(b.getSample(ch, i)))
                return false;
    return true;
}

// Exact comparison with no tolerance. Buffers of different shape are unequal, and a NaN makes even
// a buffer compared with itself unequal.
inline bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(ch, i) != b.getSample(ch, i))
                return false;
    return true;
}

// The loops follow the shape of a, so b needs at least as many channels and samples. NaN
// differences are skipped, as in peak.
inline double largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double d = 0.0;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = std::max(d, (double) std::abs(a.getSample(ch, i) - b.getSample(ch, i)));
    return d;
}

// Turns on just the switches; amounts and order keep their defaults.
inline sw::ShapeSettings allOn()
{
    sw::ShapeSettings s;
    s.eqOn = s.driveOn = s.foldOn = s.crushOn = s.exciteOn = s.combOn = s.bellOn = s.chopOn = true;
    return s;
}
} // namespace shapertest
