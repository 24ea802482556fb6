/*
 * Turns stored recipes back into playable sample layers, and works out beforehand how many bytes
 * that will take. A restore first lets takeSharedLayers fill what the process already holds, then
 * rebuildLayers sums the recipes whose layers are still empty, compares the sum with the caller's
 * limit and builds. The empty layer vectors are what link the two steps, so the order matters:
 * building first would count memory that sharing could have spared. Bad recipes, unusable results
 * and failed allocations all end in a plain false.
 */
#include "persistence/SoundRebuild.h"

#include "making/LoopLayers.h"
#include "making/MemoryBudget.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace sw::soundarchive
{
namespace
{
    constexpr int kChannels = 2;

    // A band whose two channels are equal holds one copy of them.
    std::uint64_t recipeBytes(const LayerRecipe& r)
    {
        // Zero is no refusal: rebuildMethod and rebuildOnset turn an unsound recipe down later,
        // before they build from it.
        if (!recipeIsSound(r))
            return 0;
        std::uint64_t samples = 0;
        for (int b = 0; b < r.numBands(); ++b)
        {
            std::uint64_t copies = bandSideSilent(r, r.side, b) ? 1 : kChannels;
            if (r.hasPhasePair())
                copies += bandSideSilent(r, r.phaseSide, b) ? 1 : kChannels;
            // Version v has length >> v samples. A length of 1024 with three versions gives 1024 +
            // 512 + 256 = 1792 samples a copy, so two copies take 3584 samples or 14336 bytes.
            for (int v = 0; v < r.versions[(size_t) b]; ++v)
                samples += copies * ((std::uint64_t) r.length >> v);
        }
        return samples * sizeof(float);
    }

    // An empty vector passes, so a method without phase layers is not refused for lacking them.
    bool allFinite(const std::vector<LoopLayer>& layers)
    {
        for (const auto& layer : layers)
            for (const auto& buffer : layer.buffers)
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                {
                    const float* p = buffer.getReadPointer(c);
                    if (!std::all_of(p, p + buffer.getNumSamples(), [](float v) { return std::isfinite(v); }))
                        return false;
                }
        return true;
    }

    bool rebuildMethod(MethodLoops& m, MakeWorkers& workers)
    {
        // An unavailable method counts as rebuilt without a look at its recipe, and loses any
        // layers it still had.
        if (!m.available)
        {
            m.layers.clear();
            m.phaseLayers.clear();
            return true;
        }
        if (!recipeIsSound(m.recipe) || m.recipe.length != m.length)
            return false;
        buildFromRecipe(m.recipe, m.layers, m.phaseLayers, workers, nullptr);
        if (m.layers.size() != m.bandLowHz.size())
            return false;
        // The envelope needs one value per layer and frame: 8 layers of 100 frames need 800. A
        // negative frame count is raised to 0 first, as the cast would otherwise make it a huge
        // unsigned number.
        if (m.banded && (std::uint64_t) m.layers.size() * (std::uint64_t) std::max(0, m.numFrames) !=
                            (std::uint64_t) m.envelope.size())
            return false;
        return allFinite(m.layers) && allFinite(m.phaseLayers);
    }

    bool rebuildOnset(OnsetLoops& o, MakeWorkers& workers)
    {
        if (!o.available)
            return true;
        // These checks come before the build because the gains go into it: they must run parallel
        // to the shape, which has one value per band and frame.
        if (!recipeIsSound(o.recipe) || o.recipe.length != o.length || o.recipe.hasPhasePair() ||
            !o.recipe.phaseMid.empty() || !o.recipe.phaseSide.empty() ||
            (std::uint64_t) o.recipe.versions.size() * (std::uint64_t) std::max(0, o.numFrames) !=
                (std::uint64_t) o.shape.size() ||
            o.gains.size() != o.shape.size())
            return false;
        // The builder wants a second output for phase layers. The onset's recipe was just checked
        // to have no phase parts, so this one is dropped.
        std::vector<LoopLayer> scratch;
        buildFromRecipe(o.recipe, o.layers, scratch, workers, &o.gains);
        return allFinite(o.layers);
    }
} // namespace

std::uint64_t layerBytes(const LoopSet& set)
{
    std::uint64_t bytes = 0;
    for (const auto& m : set.methods)
        if (m.available)
            bytes += recipeBytes(m.recipe);
    if (set.onset.available)
        bytes += recipeBytes(set.onset.recipe);
    return bytes;
}

void takeSharedLayers(LoopSet& set)
{
    try
    {
        for (auto& m : set.methods)
            if (m.available && m.layers.empty())
                takeBuiltLayers(m.recipe, m.layers, m.phaseLayers, nullptr);
        if (set.onset.available && set.onset.layers.empty())
        {
            std::vector<LoopLayer> none;
            takeBuiltLayers(set.onset.recipe, set.onset.layers, none, &set.onset.gains);
        }
    }
    catch (const std::bad_alloc&)
    {
        // What was not taken is built, and claimed, as if no instance held it.
    }
}

std::uint64_t layerBytesToBuild(const LoopSet& set)
{
    std::uint64_t bytes = 0;
    for (const auto& m : set.methods)
        if (m.available && m.layers.empty())
            bytes += recipeBytes(m.recipe);
    if (set.onset.available && set.onset.layers.empty())
        bytes += recipeBytes(set.onset.recipe);
    return bytes;
}

std::uint64_t rebuildMemoryLimit()
{
    return memorybudget::limit();
}

bool rebuildLayers(LoopSet& set, MakeWorkers& workers, std::uint64_t maxBytes)
{
    // A need equal to the limit still passes. Unsound recipes add nothing to this sum and are
    // refused further down.
    if (layerBytesToBuild(set) > maxBytes)
        return false;
    try
    {
        // The first failure stops the work, and methods rebuilt before it keep their layers, so a
        // false can leave the set partly filled.
        for (auto& m : set.methods)
            if (!rebuildMethod(m, workers))
                return false;
        return rebuildOnset(set.onset, workers);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}
} // namespace sw::soundarchive
