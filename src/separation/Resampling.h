#pragma once

#include <atomic>
#include <vector>

namespace sw
{
// Job thread: a whole signal converted from `fromRate` to `toRate` (Hz) with the framework's
// windowed-sinc interpolator, its latency removed (an impulse at sample k comes out near
// k x toRate / fromRate) and its gain at zero frequency divided out. Equal rates or a rate of 0 or
// below return a copy. When `cancel` (may be null) turns true the work stops within a few milliseconds
// and the result is empty.
std::vector<float> resampleWhole(const float* input, int count, double fromRate, double toRate,
                                 const std::atomic<bool>* cancel = nullptr);

// Any thread: the interpolator's gain for a constant signal, measured once per process.
float windowedSincGain();
} // namespace sw
