#pragma once

// Small synthetic snippets for the MAKE driver, measurement and movement tests.

#include "making/ShaperSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace maketest
{
constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

// A tone of `hz` whose amplitude follows gain(seconds) and whose pitch wobbles by `cents` at `vibratoHz`.
inline std::vector<float> tone(double hz, int n, const std::function<double(double)>& gain, double cents = 0.0,
                               double vibratoHz = 0.0, double rate = kRate)
{
    std::vector<float> v((size_t) n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double f = hz * std::pow(2.0, cents * std::sin(kTwoPi * vibratoHz * t) / 1200.0);
        v[(size_t) i] = (float) (gain(t) * std::sin(phase));
        phase += kTwoPi * f / rate;
    }
    return v;
}

inline std::vector<float> sine(double hz, int n, double amplitude = 0.5)
{
    return tone(hz, n, [amplitude](double) { return amplitude; });
}

// Noise and multi-channel buffers are the shaper tests' own.
using shapertest::bufferOf;
using shapertest::noise;
} // namespace maketest
