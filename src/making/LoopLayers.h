#pragma once

#include "making/LoopSet.h"
#include "making/MakeWorkers.h"
#include "making/Movement.h"
#include "making/SpectralFunctions.h"

#include <complex>
#include <vector>

namespace sw
{
namespace layers
{
    inline constexpr int kMovingLoopLength = 131072; // samples of a moving method's loop
    inline constexpr float kPeakCeiling = 0.89f;     // largest peak of a method's mixed loop
    inline constexpr float kMaxChannelGain = 4.0f;   // largest per-channel envelope factor
} // namespace layers

// Versions a band with low edge lowHz gets in a loop of n samples at sr Hz: one more for every halving
// of the Nyquist frequency the edge lies below (at most 6), while the version holds at least 2048
// samples; at least 1.
int bandVersions(double lowHz, double sr, int n);

// MAKE's thread: fills `loops` as a static, available method of loop length n from the mid and side
// spectra (n/2 + 1 bins), split at the band edges (Hz), with the level of `source` and a mixed peak of at
// most 0.89. The PHASE pair is used only when both are given.
void splitBands(MethodLoops& loops, const Spectrum& mid, const Spectrum& side, int n, double sr,
                const std::vector<double>& edges, MakeWorkers& workers, const juce::AudioBuffer<float>& source,
                const Spectrum* phaseMid = nullptr, const Spectrum* phaseSide = nullptr);

// MAKE's thread: fills `loops` as a moving method of 131072 samples: the spectra (and the PHASE pair,
// in place) are level-corrected by the movement's band gains, split, and given the movement's frames,
// envelope, pitch and, where the balance moves, per-channel envelopes.
void makeBands(MethodLoops& loops, Spectrum mid, Spectrum side, double sr, const std::vector<double>& edges,
               const Movement& movement, MakeWorkers& workers, const juce::AudioBuffer<float>& source,
               Spectrum* phaseMid = nullptr, Spectrum* phaseSide = nullptr);

// Whether a recipe may be built: N a power of two in 2..2^24, full spectra, a whole PHASE pair or none,
// 1..48 bands of 1..6 versions and a non-decreasing firstBin inside 0..N/2 + 1.
bool recipeIsSound(const LayerRecipe& r);

// Whether band b of a sound recipe holds one copy of samples read for both channels: its bins of `side`
// (the recipe's side or PHASE side) are all zero, so mid + side and mid - side are equal.
bool bandSideSilent(const LayerRecipe& r, const Spectrum& side, int b);

// Replaces `layers` with one layer per band of the recipe and `phaseLayers` with one per band when it has
// a PHASE pair (else empties it), built on the workers. With powerOne, a silent band's column of `gains`
// (frames x bands, when given) is set to 0. The recipe must pass recipeIsSound. A recipe whose bytes equal
// one whose layers some sound still holds is not built again: the layers share that build's samples.
void buildFromRecipe(const LayerRecipe& r, std::vector<LoopLayer>& layers, std::vector<LoopLayer>& phaseLayers,
                     MakeWorkers& workers, std::vector<float>* gains = nullptr);

// What buildFromRecipe gives when some sound still holds the layers of a recipe with the same bytes: those
// layers, shared, and true. False (nothing changed) when no such build lives or the recipe is not sound.
// Lets a rebuild learn, before it claims memory, which of its layers cost nothing. Any thread but the
// audio thread.
bool takeBuiltLayers(const LayerRecipe& r, std::vector<LoopLayer>& layers, std::vector<LoopLayer>& phaseLayers,
                     std::vector<float>* gains = nullptr);
} // namespace sw
