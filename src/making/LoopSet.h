#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <complex>
#include <memory>
#include <utility>
#include <vector>

namespace sw
{
// Limits of a made sound. The archive, the layer builder and MAKE all read them from here.
namespace made
{
    inline constexpr int kNumMethods = 4;
    inline constexpr int kMinRecipeLength = 2;
    inline constexpr int kMaxRecipeLength = 16777216; // samples (2^24)
    inline constexpr int kMaxVersions = 6;            // versions of halving length per band layer
    inline constexpr int kMinVersionSamples = 2048;   // no version after version 0 holds fewer
    // MAKE makes at most 35 bands (at 768 kHz); a stored sound with more is refused.
    inline constexpr int kMaxBands = 48;
    inline constexpr double kMinSampleRate = 8000.0;
    inline constexpr double kMaxSampleRate = 768000.0;
    inline constexpr double kMethodFrameSeconds = 0.01;
    inline constexpr double kOnsetFrameSeconds = 0.005;
} // namespace made

// One snippet span inside the joined snippet that was made. Times in seconds.
struct SnippetPart
{
    double start = 0.0;  // in the recording
    double end = 0.0;    // in the recording
    double offset = 0.0; // where the span begins in the joined snippet
    double ratio = 1.0;  // playback-rate factor the span was resampled by
    int letter = 0;      // 0 for A .. 7 for H
};

// The compact spectral form of a method's or the onset's loops. The spectra are unnormalised DFTs
// (bins 0..N/2) of the loop's mid = (L + R) / 2 and side = (L - R) / 2.
struct LayerRecipe
{
    using Spectrum = std::vector<std::complex<float>>;

    int length = 0; // loop length N in samples
    Spectrum mid;
    Spectrum side;
    Spectrum phaseMid; // the PHASE pair: both empty or both N/2 + 1 bins
    Spectrum phaseSide;
    std::vector<int> firstBin; // B + 1 entries: band b owns bins firstBin[b] .. firstBin[b + 1] - 1
    std::vector<int> versions; // B entries, 1..6
    bool powerOne = false;     // each band's layers are brought to unit mean power when built

    LayerRecipe() = default;
    LayerRecipe(const LayerRecipe&) = default;
    LayerRecipe& operator=(const LayerRecipe&) = default;
    // Hands every list over and leaves the source as a new recipe.
    LayerRecipe(LayerRecipe&& other) noexcept { *this = std::move(other); }
    LayerRecipe& operator=(LayerRecipe&& other) noexcept
    {
        if (this != &other)
        {
            length = std::exchange(other.length, 0);
            mid = std::exchange(other.mid, {});
            side = std::exchange(other.side, {});
            phaseMid = std::exchange(other.phaseMid, {});
            phaseSide = std::exchange(other.phaseSide, {});
            firstBin = std::exchange(other.firstBin, {});
            versions = std::exchange(other.versions, {});
            powerOne = std::exchange(other.powerOne, false);
        }
        return *this;
    }

    bool hasPhasePair() const { return !phaseMid.empty() && !phaseSide.empty(); }
    int numBands() const { return (int) versions.size(); }
};

// One band's playable loop: buffers of two channels (0 left, 1 right), version v holding N >> v
// samples of the loop band-limited to the lower 1/2^v of the spectrum, at full amplitude. Each buffer
// is a whole number of loop cycles.
// A layer built from a recipe holds no samples of its own: its buffers refer to samples kept alive by
// `samples`, which every sound built from the same recipe bytes shares, and where a version's two
// channels are equal both channel pointers name one copy. Such samples are never written once built.
struct LoopLayer
{
    std::vector<juce::AudioBuffer<float>> buffers;
    std::shared_ptr<const void> samples; // owner of the samples the buffers refer to; null when they own theirs
};

// The loops of one method.
struct MethodLoops
{
    bool available = false;
    juce::String whyNot;
    int length = 0;                     // samples at sampleRate; a power of two equal to recipe.length
    double sampleRate = 48000.0;        // Hz, of version 0
    double rootHz = 0.0;                // 0 without a working pitch
    float gain = 1.0f;                  // linear, applied to the layers when played
    std::vector<LoopLayer> layers;      // one per band
    std::vector<LoopLayer> phaseLayers; // empty or one per band
    bool banded = false;
    std::vector<float> bandLowHz; // B entries
    int numFrames = 0;            // F
    double frameSeconds = made::kMethodFrameSeconds;
    std::vector<float> envelope;      // F x B linear band gains, entry f * B + b
    std::vector<float> pitchCents;    // F entries or empty
    float wobbleCents = 0.0f;         // largest |pitchCents|
    std::vector<float> envelopeLeft;  // F x B or empty
    std::vector<float> envelopeRight; // F x B or empty
    std::vector<float> bandLevelDb;   // display
    std::vector<float> spectrumDb;    // display, 256 points
    std::vector<float> harmonicDb;    // display, up to 64 harmonics of rootHz
    LayerRecipe recipe;

    int numBands() const { return (int) bandLowHz.size(); }
};

// The attack part, played before the loop.
struct OnsetLoops
{
    bool available = false;
    double seconds = 0.0;
    int numFrames = 0; // F
    int taperFrames = 1;
    double frameSeconds = made::kOnsetFrameSeconds;
    std::vector<float> shape; // F x B amplitude factors applied to the loop during the attack
    std::vector<float> gains; // F x B amplitudes of the onset layers; a silent band's column is 0
    std::vector<float> cents; // F entries or empty
    float maxCents = 0.0f;
    std::vector<LoopLayer> layers; // one per band
    std::vector<float> bandLowHz;  // B entries
    int length = 0;                // samples of the onset layers; equals recipe.length
    LayerRecipe recipe;            // never a phase pair; powerOne set

    int numBands() const { return (int) bandLowHz.size(); }
};

// One made sound: built once by MAKE or by a rebuild, then shared as const through std::shared_ptr.
struct LoopSet
{
    // Origin, filled by the MAKE job.
    juce::String sourceId;
    juce::String recording;
    double attackEndByHand = -1.0;
    bool recordingReversed = false;
    bool recordingNormalised = false;
    double normaliseFrom = 0.0;
    double normaliseTo = 0.0;
    double snippetStart = 0.0;
    double snippetEnd = 0.0;
    std::vector<SnippetPart> parts; // empty for a single span
    bool samePitch = false;

    // Measurements, filled by MAKE.
    bool pitched = false;
    double pitchHz = 0.0;
    double aperiodicity = 1.0;
    double pitchSpreadCents = 0.0;
    double movementRateHz = 0.0;
    double harmonicPercent = 0.0;
    double onsetSeconds = 0.0;
    double steadyStart = 0.0;
    double steadyEnd = 0.0;
    bool onsetSettled = true;
    double toneChangeDb = 0.0;
    double fundamentalDropDb = 0.0;
    int toneWarning = 0;
    double trebleLossDb = 0.0;
    int suggestion = 1;
    juce::String suggestionReason;

    std::array<MethodLoops, made::kNumMethods> methods;
    OnsetLoops onset;
};

// The invariants a stored sound must keep to be rebuilt, checked on the fields the archive stores (not
// the layers). An unavailable record always passes. Beyond the sizes, the engine divides by
// frameSeconds and multiplies by gain, so those must be finite numbers in range.
bool methodIsSound(const MethodLoops& method);
bool onsetIsSound(const OnsetLoops& onset);

// Once a sound's layers are built and its stored form is written, its recipes' spectra are read by
// nothing: the layers hold the samples, and a save writes the stored form. Frees them, keeping each
// recipe's layout (length, band starts, versions). Only while the sound is not yet shared.
void dropRecipeSpectra(LoopSet& sound);
} // namespace sw
