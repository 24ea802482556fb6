#pragma once

#include <juce_core/juce_core.h>

#include <complex>
#include <cstdint>
#include <vector>

namespace sw
{
// Small functions on spectra and bands shared by MAKE's stages. Spectra of a real transform of length N
// hold N/2 + 1 bins, bin k standing for k x sr / N Hz. Band edges are ascending Hz, one more than the
// bands. None of them keeps state; they run on whichever thread calls them.
using Spectrum = std::vector<std::complex<float>>;

inline constexpr double kTwoPi = 6.283185307179586476925286766559;

// The band of `edges` (bands + 1 ascending Hz) that holds hz; the last band above the top edge.
inline int bandHolding(double hz, const std::vector<double>& edges, int bands)
{
    for (int b = 0; b < bands; ++b)
        if (hz < edges[(size_t) b + 1])
            return b;
    return bands - 1;
}

// The symmetric Hann window of n points (0 at both ends); {1} for n = 1.
std::vector<float> hanning(int n);

// magnitudes[0] as a real bin 0, then every later bin with a phase of one draw u of the generator,
// 2 pi u / 2^32: n magnitudes take n - 1 draws, zero magnitudes included.
Spectrum randomPhases(const std::vector<float>& magnitudes, juce::Random& generator);

// Moves the generator on as `draws` calls of nextInt() would, in O(log draws) steps.
void advanceRandom(juce::Random& generator, std::int64_t draws);

// Gives target (a side spectrum) the phases of reference (the new mid), keeping bin by bin the phase
// offset of the analysed side `to` against the analysed mid `from`.
void followMid(Spectrum& target, const Spectrum& reference, const Spectrum& from, const Spectrum& to);

// followMid for a target whose bins each stand for d analysed bins: only the part of the side coherent
// with the mid over the group follows the mid. weights, when given, are amplitudes per analysed bin.
void followMidGrouped(Spectrum& target, const Spectrum& reference, const Spectrum& from, const Spectrum& to, int d,
                      const std::vector<float>* weights = nullptr);

// Scales a and b (mid and side, length-N spectra at sr Hz) by a level curve through the band gains
// (power ratios), interpolated in log frequency between band centres; b needs at least a's bins.
void matchBandLevels(Spectrum& a, Spectrum& b, int N, double sr, const std::vector<double>& edges,
                     const std::vector<double>& gains);

// The first bin of each band among bins firstBin..binCount-1, then the end: bands + 1 entries.
std::vector<int> bandStarts(int binCount, int firstBin, int N, double sr, const std::vector<double>& edges);
} // namespace sw
