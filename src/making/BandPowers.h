#pragma once

#include "making/MakeWorkers.h"

#include <vector>

namespace sw
{
// The grid of band powers of a snippet: for every 5 ms frame and every band, the power of mid and side
// together in that band around that moment.
struct BandPowers
{
    int frames = 0;            // F
    int bands = 0;             // B
    int hop = 1;               // samples per frame
    std::vector<double> power; // F x B, entry f * B + b; 0 where nothing was measured
};

namespace bandpower
{
    inline constexpr double kFrameSeconds = 0.005;
    inline constexpr double kLongWindowSeconds = 0.046;   // bands below kSplitHz
    inline constexpr double kShortWindowSeconds = 0.0116; // bands from kSplitHz up
    inline constexpr double kSplitHz = 2000.0;
    inline constexpr int kFramesPerTask = 32;

    // The smallest power of two at or above round(seconds x sr).
    int windowLength(double seconds, double sr);
} // namespace bandpower

// MAKE's thread: the band powers of mid and side (n samples each) at sr Hz over the ascending band
// edges (Hz, one more than the bands), computed in tasks of 32 frames on the workers.
BandPowers bandPowers(const float* mid, const float* side, int n, double sr, const std::vector<double>& edges,
                      MakeWorkers& workers);
} // namespace sw
