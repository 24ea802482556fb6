/*
 * Judges stored method and onset records by their sizes and ranges, and frees recipe spectra when
 * they are no longer needed. Each check is one && chain that stops at the first failed clause and
 * reports only yes or no. A record that passes still passes after dropRecipeSpectra, since layout
 * fields stay.
 */
#include "making/LoopSet.h"

#include <cmath>

namespace sw
{
namespace
{
    bool hasEntries(size_t size, int frames, int bands)
    {
        // Widened before multiplying, so large counts can't overflow int. Callers test both counts
        // as positive first, because a negative would turn into a huge size_t.
        return size == (size_t) frames * (size_t) bands;
    }

    bool finiteAtLeastZero(double value) { return std::isfinite(value) && value >= 0.0; }
} // namespace

bool methodIsSound(const MethodLoops& m)
{
    if (! m.available)
        return true;

    const int bands = m.numBands();
    const int frames = m.numFrames;
    // With 100 frames and 30 bands the envelope needs 3000 entries. The left and right envelopes
    // must match in size, so testing the left one covers both.
    return m.length > 0 && m.length == m.recipe.length
        && frames > 0
        && m.sampleRate >= made::kMinSampleRate && m.sampleRate <= made::kMaxSampleRate
        && bands >= 1 && bands <= made::kMaxBands
        && std::isfinite(m.frameSeconds) && m.frameSeconds > 0.0
        && finiteAtLeastZero(m.gain) && finiteAtLeastZero(m.rootHz)
        && hasEntries(m.envelope.size(), frames, bands)
        && (m.pitchCents.empty() || m.pitchCents.size() == (size_t) frames)
        && m.envelopeLeft.size() == m.envelopeRight.size()
        && (m.envelopeLeft.empty() || hasEntries(m.envelopeLeft.size(), frames, bands));
}

namespace
{
    // Each takes an empty vector's place: assigning {} would empty it and keep its memory.
    void dropSpectra(LayerRecipe& r)
    {
        r.mid = LayerRecipe::Spectrum();
        r.side = LayerRecipe::Spectrum();
        r.phaseMid = LayerRecipe::Spectrum();
        r.phaseSide = LayerRecipe::Spectrum();
    }
} // namespace

void dropRecipeSpectra(LoopSet& sound)
{
    for (auto& m : sound.methods)
        dropSpectra(m.recipe);
    dropSpectra(sound.onset.recipe);
}

bool onsetIsSound(const OnsetLoops& o)
{
    if (! o.available)
        return true;

    const int bands = o.numBands();
    const int frames = o.numFrames;
    // Either phase spectrum alone is refused too, which hasPhasePair would miss.
    return frames > 0
        && bands >= 1 && bands <= made::kMaxBands
        && std::isfinite(o.frameSeconds) && o.frameSeconds > 0.0
        && hasEntries(o.shape.size(), frames, bands)
        && hasEntries(o.gains.size(), frames, bands)
        && (o.cents.empty() || o.cents.size() == (size_t) frames)
        && o.length == o.recipe.length
        && ! o.recipe.hasPhasePair() && o.recipe.phaseMid.empty() && o.recipe.phaseSide.empty()
        && o.recipe.numBands() == bands;
}
} // namespace sw
