#pragma once

#include "making/MakeWorkers.h"
#include "making/Movement.h"

#include <vector>

namespace sw
{
namespace movement
{
    inline constexpr double kFrameSeconds = 0.005;
    inline constexpr double kLongWindowSeconds = 0.046;
    inline constexpr double kShortWindowSeconds = 0.0116;
    inline constexpr double kSplitHz = 2000.0; // bands from here up take the short window
    inline constexpr int kFramesPerTask = 32;
    inline constexpr double kActiveBand = 1e-8; // of the loudest band's mean power
    inline constexpr double kMinLagSeconds = 0.05;
    inline constexpr double kMinPeak = 0.3;
    inline constexpr double kPeakShare = 0.85;
    inline constexpr float kMaxEnvelope = 16.0f;
    inline constexpr double kPitchStepSeconds = 0.01;
    inline constexpr double kMaxCents = 200.0;
    inline constexpr double kMinVibratoCents = 1.0;
    inline constexpr double kMinVibratoFit = 0.6;
    inline constexpr int kMaxPitchWindow = 65536; // samples of one difference function
} // namespace movement

// MAKE's thread (tasks on the workers): the movement of a held part, from its mid and side (count
// samples each) at sr Hz over the band edges (Hz, bands + 1 entries). f0 is the working pitch in Hz, 0
// when none. Deterministic for any number of workers.
Movement measureMovement(const float* mid, const float* side, int count, double sr, const std::vector<double>& edges,
                         double f0, MakeWorkers& workers);

namespace movement::detail
{
    // Normalised autocorrelation r(k) of a frame-major block of signals (frames x width values) for the
    // lags minLag..maxLag (entry k - minLag), each lag computed whole by one task on the workers.
    std::vector<double> lagCorrelations(const std::vector<double>& signals, int frames, int width, int minLag,
                                        int maxLag, MakeWorkers& workers);
} // namespace movement::detail
} // namespace sw
