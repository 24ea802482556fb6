#pragma once

#include <vector>

namespace sw
{
// The movement of a held part over one movement cycle: what the moving methods replay. Made once per
// MAKE run by the movement analysis, read by the band split of the moving methods. measureMovement
// starts from numFrames 1, frameSeconds = hop / sample rate and an envelope of B values 1.0.
struct Movement
{
    int numFrames = 1;                   // C, frames of one cycle
    double frameSeconds = 0.005;         // seconds per frame
    std::vector<float> envelope;         // C x B linear band amplitudes, entry m * B + b
    std::vector<float> pitchCents;       // C entries, or empty
    std::vector<float> leftShare;        // C x B shares 0..1, -1 without stereo data; empty: no pan
    double rateHz = 0.0;                 // 0 when no repeating pattern was found
    std::vector<double> staticBandGains; // one power ratio per band, for methods 0 and 2
    std::vector<double> movingBandGains; // one power ratio per band, for methods 1 and 3
};
} // namespace sw
