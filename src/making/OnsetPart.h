#pragma once

#include "making/BandPowers.h"
#include "making/MakeRun.h"
#include "making/MakeWorkers.h"

#include <vector>

namespace sw
{
namespace onset
{
    inline constexpr double kHopSeconds = 0.001;
    inline constexpr double kMinWindowSeconds = 0.0029;
    inline constexpr double kMaxWindowSeconds = 0.046;
    inline constexpr double kWindowPeriods = 4.0; // of a band's width: its window length
    inline constexpr int kMinTransform = 65536;   // samples of the attack spectra
    inline constexpr double kMaxTaperSeconds = 0.3;
    inline constexpr int kFramesPerTask = 32;
    inline constexpr double kHeldTailSeconds = 0.023; // left out at the snippet's end of the held reference
    inline constexpr double kAbsentBand = 1e-6;       // of the strongest held band: no shape, all in gains
    inline constexpr double kFaintBand = 1e-4;        // below this a band's shape is capped at kFaintCap
    inline constexpr float kStrongCap = 31.6f;        // about +30 dB over the held part
    inline constexpr float kFaintCap = 4.0f;          // +12 dB
    inline constexpr double kNyquistMarginHz = 200.0; // harmonics from sr / 2 - this up get no notch
    inline constexpr double kNotchLobeBins = 3.0;     // of a Lo-sample transform's bin spacing
    inline constexpr double kNotchRelativeWidth = 0.015;
    inline constexpr double kNotchMaxWidthOfPitch = 0.45;
    inline constexpr double kNotchFlat = 0.8; // of the half width: fully cut
    inline constexpr double kNotchRamp = 0.2;
    inline constexpr double kPitchWindowPeriods = 3.0; // of the lowest searched pitch, 0.7 f0
    inline constexpr double kLowestPitchRatio = 0.7;
    inline constexpr double kHighestPitchRatio = 1.4;
    inline constexpr double kPitchStepSeconds = 0.01;
    inline constexpr double kMaxBendCents = 100.0;
    inline constexpr double kMinBendCents = 1.0; // a bend that never reaches this is dropped
    inline constexpr double kVoicedDifference = 0.1;
    inline constexpr double kVoicedPower = 0.25; // of the held part's mean square
    inline constexpr int kMinPitchTail = 15;     // samples a pitch window must hold beyond its largest lag
    inline constexpr int kMaxPitchWindow = 65536;
} // namespace onset

// The sizes of an onset part whose attack ends at frame attackEnd of hop samples, in a snippet of n
// samples at sr Hz.
struct OnsetSizes
{
    int length = 0;      // Lo: samples of the attack
    int hop = 1;         // ho: samples per onset frame (1 ms)
    int frames = 1;      // Fo
    int taperFrames = 1; // frames of the pitch bend's end taper
    int minWindow = 1;   // shortest band window, samples
    int maxWindow = 1;   // longest band window, samples
    int transform = 0;   // Mo: length of the attack spectra and onset layers
};

OnsetSizes onsetSizes(int attackEnd, int hop, int n, double sr);
OnsetSizes onsetSizesOfLength(int length, double sr);

// MAKE's thread (tasks of 32 frames on the workers): the band powers of the attack's onset frames (hop
// 1 ms, frames reaching up to sample onsetLength) from the snippet's mid and side (n samples each). Each
// band is measured with a Hann window of about four periods of its width.
BandPowers onsetBandPowers(const float* mid, const float* side, int onsetLength, int n, double sr,
                           const std::vector<double>& edges, MakeWorkers& workers);

// MAKE's thread: the onset part of a run whose attack end is at least one frame. Draws Mo phases (the
// run's first) from its generator.
OnsetLoops makeOnset(MakeRun& run);
} // namespace sw
