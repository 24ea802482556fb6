/*
 * Builds a LoopSet by hand from fixed values that fit together, so that tests of storing and
 * rebuilding need no analysis run. makeRecipeSound fills the descriptive fields, then the loops of
 * each method and, if asked, the onset, and calls makeRecipe for the spectrum recipe of each.
 * Nothing is random, so equal RecipeSound settings give equal sounds that can be compared field by
 * field.
 */
#pragma once

#include "making/LoopSet.h"
#include "persistence/PresetFile.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>
#include <memory>

// Made sounds with consistent recipes, built without MAKE, for the archive, state and rebuild tests.
namespace sw::testing
{
struct RecipeSound
{
    int length = 4096;      // loop length, a power of two
    int bands = 3;          // bands of the banded methods (1 for the static ones)
    int frames = 5;         // frames of the banded methods
    int versions = 2;       // versions per band, 1..6
    bool onset = true;      // with an onset part
    bool phasePair = false; // method 2 carries a PHASE pair
};

// A recipe of `bands` bands over bins 1..N/2 with one partial per band (mid), half as loud in side.
inline LayerRecipe makeRecipe(int length, int bands, int versions, bool phasePair, bool powerOne)
{
    LayerRecipe r;
    r.length = length;
    const int bins = length / 2 + 1;
    r.mid.assign((size_t) bins, {});
    r.side.assign((size_t) bins, {});
    // The division drops the remainder. For length 4096 and 3 bands, bins is 2049 and perBand 682,
    // so firstBin becomes 1, 683, 1365, 2049: the last band is closed with bins and takes the 2
    // bins left over. bands must be at least 1, or this divides by zero.
    const int perBand = (bins - 1) / bands;
    r.firstBin.push_back(1);
    for (int b = 0; b < bands; ++b)
    {
        const int first = 1 + b * perBand;
        r.firstBin.push_back(b == bands - 1 ? bins : first + perBand);
        // Half-way into the band: bins 342, 1024 and 1706 in that example.
        const int partial = first + perBand / 2;
        r.mid[(size_t) partial] = {100.0f * (float) (b + 1), -50.0f};
        r.side[(size_t) partial] = {50.0f * (float) (b + 1), 25.0f};
        r.versions.push_back(versions);
    }
    if (phasePair)
    {
        r.phaseMid = r.mid;
        r.phaseSide = r.side;
        // Conjugating keeps the magnitudes and reverses the phases, so a test can tell phaseMid
        // from mid.
        for (auto& c : r.phaseMid)
            c = std::conj(c);
    }
    r.powerOne = powerOne;
    return r;
}

inline std::shared_ptr<LoopSet> makeRecipeSound(const RecipeSound& s = {})
{
    auto set = std::make_shared<LoopSet>();
    set->sourceId = "drums";
    set->recording = juce::String::fromUTF8("/tmp/Gr\xc3\xbcn loop.wav");
    set->attackEndByHand = -0.0; // kept as negative zero, bit for bit
    set->snippetStart = 0.01;
    // One third has no exact decimal or binary form, so a value stored with rounded digits would
    // not come back equal.
    set->snippetEnd = 1.0 / 3.0;
    set->recordingReversed = true;
    set->normaliseFrom = 0.25;
    set->normaliseTo = 0.75;
    set->parts = {{0.01, 0.2, 0.0, 1.0, 0}, {0.5, 0.7, 0.19, 0.9438743126816935, 3}};
    set->samePitch = true;
    set->pitched = true;
    set->pitchHz = 220.0000001;
    set->aperiodicity = 0.1;
    set->pitchSpreadCents = 3.5;
    set->movementRateHz = 0.7;
    set->harmonicPercent = 61.25;
    set->onsetSeconds = 0.035;
    set->steadyStart = 0.1;
    set->steadyEnd = 0.3;
    set->onsetSettled = false;
    set->toneChangeDb = -1.5;
    set->fundamentalDropDb = 7.25;
    set->toneWarning = 1;
    set->trebleLossDb = 11.0;
    set->suggestion = 2;
    set->suggestionReason = "moving";

    for (int m = 0; m < made::kNumMethods; ++m)
    {
        auto& loops = set->methods[(size_t) m];
        // Methods 1 and 3 get the requested bands and frames; the others get one of each, so their
        // envelope holds a single value.
        const bool banded = m == 1 || m == 3;
        const int bands = banded ? s.bands : 1;
        const int frames = banded ? s.frames : 1;
        loops.available = true;
        loops.length = s.length;
        loops.sampleRate = 48000.0;
        loops.rootHz = 220.0 + m;
        loops.gain = 0.75f + 0.01f * (float) m;
        loops.banded = banded;
        for (int b = 0; b < bands; ++b)
            loops.bandLowHz.push_back(100.0f * (float) (b + 1));
        loops.numFrames = frames;
        loops.frameSeconds = 0.01;
        // One value per frame and band: 15 with the default settings, rising from 0.50 to 0.64.
        for (int i = 0; i < frames * bands; ++i)
            loops.envelope.push_back(0.5f + 0.01f * (float) i);
        if (banded)
        {
            for (int f = 0; f < frames; ++f)
                loops.pitchCents.push_back(-3.0f + (float) f);
            loops.wobbleCents = 3.0f;
            loops.envelopeLeft = loops.envelope;
            loops.envelopeRight = loops.envelope;
        }
        loops.bandLevelDb.assign((size_t) bands, -6.0f);
        loops.spectrumDb.assign(256, -40.0f);
        loops.harmonicDb = {-1.0f, -7.5f};
        loops.recipe = makeRecipe(s.length, bands, s.versions, s.phasePair && m == 2, m == 0);
    }
    if (s.onset)
    {
        auto& o = set->onset;
        o.available = true;
        o.seconds = 0.035;
        o.numFrames = 7;
        o.taperFrames = 2;
        o.frameSeconds = 0.005;
        o.maxCents = 12.5f;
        o.length = s.length;
        o.bandLowHz = {80.0f, 800.0f};
        // The 2 matches the two entries of bandLowHz, so shape and gains hold 7 x 2 = 14 values;
        // the onset recipe is built with 2 bands for the same reason.
        for (int i = 0; i < o.numFrames * 2; ++i)
        {
            o.shape.push_back(1.0f - 0.05f * (float) i);
            o.gains.push_back(0.25f);
        }
        o.cents.assign((size_t) o.numFrames, 1.0f);
        o.recipe = makeRecipe(s.length, 2, 1, false, true);
    }
    return set;
}

// Gives the raw bytes of the floats in the machine's own byte order; the block keeps its own copy,
// so the list may be a temporary.
inline juce::MemoryBlock floats(std::initializer_list<float> values)
{
    return juce::MemoryBlock(values.begin(), values.size() * sizeof(float));
}
} // namespace sw::testing
