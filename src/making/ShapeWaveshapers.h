#pragma once

#include "making/SnippetShaper.h"

namespace sw::shape
{
// Limits of the four waveshaping processes.
inline constexpr int kOversamplingStages = 2;       // two 2× half-band stages: 4× the sample rate
inline constexpr int kOversamplingBlock = 4096;     // base-rate samples per oversampled block
inline constexpr double kOffsetCornerHz = 20.0;     // the offset remover's high-pass corner
inline constexpr double kDriveMinK = 0.5;           // tanh slope at drive 0
inline constexpr double kDriveKRange = 60.0;        // slope at drive 100 is 0.5 × 60 = 30
inline constexpr double kFoldBiasScale = 0.005;     // bias percent to signal offset (±0.5)
inline constexpr double kCrushMaxRateShare = 0.999; // hold rates at or above this share of the rate do nothing
inline constexpr double kCrushMinStep = 0.0001;
inline constexpr float kCrushMaxBits = 15.95f; // more bits leave the samples unrounded
inline constexpr double kExciteDrive = 8.0;    // slope of the exciter's tanh
inline constexpr double kExciteQ = 0.7071067811865476;

// Job thread. The oversampler's latency in base-rate samples, a whole number (the one every
// oversampled run compensates).
int oversamplingLatency(int numChannels);

// Job thread. The 20 Hz first-order high-pass that takes a direct-current offset out, in doubles from
// zero state over the whole vector.
void removeOffset(std::vector<float>& samples, double sampleRate) noexcept;

// Job thread. Process 1: tanh saturation with slope 0.5 × 60^(drive / 100), mixed with its rectified
// form by symmetry; the offset remover follows when symmetry is above 0. Runs at 4× the rate.
void drive(WorkBuffers& work, const WorkFrame& frame, const ShapeSettings& settings);

// Job thread. Process 2: sine folding sin(folds × π/2 × (x + bias)), then the offset remover. Runs at
// 4× the rate.
void fold(WorkBuffers& work, const WorkFrame& frame, const ShapeSettings& settings);

// Job thread. Process 3: sample-and-hold at `rate` Hz and rounding to `bits` bits, at the base rate
// since its aliasing is the effect.
void crush(WorkBuffers& work, const WorkFrame& frame, const ShapeSettings& settings);

// Job thread. Process 4: adds tanh harmonics of the part above exciteFrom Hz, band-limited by the same
// high-pass again. The saturation runs at 4× the rate.
void excite(WorkBuffers& work, const WorkFrame& frame, const ShapeSettings& settings);
} // namespace sw::shape
