#pragma once

// The real-host check's made sound: a stereo harmonic tone on A2 (its recording), and the snippet MAKE
// is run on. The state maker writes it for jalv; the host-paced benchmark plays the same sound.

#include "core/RecordingFixtures.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace madesound
{
constexpr double kRate = 48000.0;
constexpr double kToneHz = 220.0;
constexpr double kToneSeconds = 1.5;
constexpr int kToneHarmonics = 6;
constexpr double kToneAmplitude = 0.4;
constexpr double kToneFadeSeconds = 0.01;
constexpr double kSnippetStart = 0.2, kSnippetEnd = 1.3; // seconds

// The tone, `seconds` long, faded in and out over kToneFadeSeconds.
inline juce::AudioBuffer<float> harmonicTone(double seconds = kToneSeconds)
{
    const int n = int(std::lround(seconds * kRate));
    const int fade = int(std::lround(kToneFadeSeconds * kRate));
    double norm = 0.0;
    for (int k = 1; k <= kToneHarmonics; ++k)
        norm += 1.0 / k;
    return swtest::makeBuffer(2, n,
                              [n, fade, norm](int channel, int i)
                              {
                                  double v = 0.0;
                                  for (int k = 1; k <= kToneHarmonics; ++k)
                                      v += std::sin(6.283185307179586 * kToneHz * k * i / kRate + channel * 0.3 * k) /
                                           k;
                                  const double edge = std::min(1.0, std::min(i, n - 1 - i) / double(fade));
                                  return float(kToneAmplitude * edge * v / norm);
                              });
}
} // namespace madesound
