#pragma once

#include "making/MakeRun.h"
#include "making/MakeWorkers.h"
#include "making/SpectralFunctions.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace sw
{
namespace frozen
{
    inline constexpr int kMinLoopLength = 131072;   // samples: the shortest static loop, and every moving loop
    inline constexpr int kMovingBins = 65537;       // bins of a moving loop
    inline constexpr double kNyquistMarginHz = 200; // harmonics from sr / 2 - this up get no line
    inline constexpr double kLobeBins = 3.0;        // Hann main-lobe half width, in bins of a held-length transform
    inline constexpr double kMinLobeBins = 1.5;
    inline constexpr double kRelativeWidth = 0.015; // of the harmonic's bin position
    inline constexpr double kMaxWidthOfPitch = 0.45;
    inline constexpr double kMaskFlat = 0.8; // of the half width: the mask's flat part
    inline constexpr double kMaskRamp = 0.2; // of the half width: the mask's ramp to the edge
    inline constexpr int kSteadyPasses = 10; // envelope-flattening passes of one harmonic's group
    inline constexpr double kTinyMagnitude = 1e-30;
} // namespace frozen

// The held part's analysis spectra at N1 (N1/2 + 1 bins each): made by method 1, read by method 3, freed
// with the run.
struct HeldSpectra
{
    int length = 0; // N1
    Spectrum mid;
    Spectrum side;
};

namespace frozen::detail
{
    // The unnormalised spectrum (N/2 + 1 bins) of window x channel, zero-padded to N.
    Spectrum windowedSpectrum(const std::vector<float>& channel, const std::vector<float>& window, int N, RealFFT& fft);

    // |bins|, one magnitude per bin.
    std::vector<float> magnitudes(const Spectrum& bins);

    // The analysed bins [first, second) that loop bin i stands for when each loop bin groups d of `bins`.
    std::pair<int, int> groupOf(int i, int d, int bins);

    // A copy of the run's generator moved on by `draws` draws: what a task draws from.
    juce::Random generatorAfter(const juce::Random& generator, std::int64_t draws);
} // namespace frozen::detail

// The loop length of a static method for a held part of heldLength samples: 131072, or the smallest
// power of two at or above heldLength when that is longer.
int staticLoopLength(int heldLength);

// Nearest integer with halves to even, as a bin index; 0 for a value that is not finite.
int nearestEvenBin(double x);

// Worker tasks (one per harmonic group) on the calling thread's fan-out: flattens the envelope of each
// harmonic's cluster of bins of a length-N spectrum at sr Hz (pitch f0 Hz) by changing phases only;
// every magnitude is kept. Nothing happens for f0 <= 0. The result does not depend on the worker count.
void steadyHarmonicLevels(Spectrum& spectrum, int N, double sr, double f0, MakeWorkers& workers);

// The PHASE difference D of a loop spectrum (N samples, its bin count n): spectrum + D has its harmonic
// regions removed and one line per harmonic at a multiple of the rounded fundamental bin, carrying the
// region's energy at the phase the harmonic has at the held part's centre, read from `reference` (a
// transform of R samples of the held part of L samples). All zero for f0 >= sr / 2 - 200.
Spectrum coherentDifference(const Spectrum& spectrum, const Spectrum& reference, int N, int R, double sr, double f0,
                            int L);

// MAKE's thread: method 0, "Frozen tone". Draws N0 phases from the run's generator.
void makeFrozenTone(MethodLoops& method, MakeRun& run);

// MAKE's thread: method 1, "Moving frozen tone", with the run's checkpoint 0.58 before its band split.
// Draws 131072 phases. Leaves its analysis spectra in `analysed` for method 3. Returns false when the
// checkpoint saw the cancel flag.
bool makeMovingFrozenTone(MethodLoops& method, MakeRun& run, HeldSpectra& analysed);
} // namespace sw
