#pragma once

// A processor holding the stored recipe sound as a finished MAKE leaves it (its sound element and blobs,
// no built layers), and the saved state of such a processor, which starts a rebuild when restored.

#include "core/PluginProcessor.h"
#include "persistence/ArchiveFixtures.h"
#include "persistence/SoundArchive.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace storedsoundtest
{
inline void holdRecipeSound(SorrelwickProcessor& p)
{
    juce::XmlElement holder("Holder");
    sw::BlobMap blobs;
    sw::soundarchive::store(*sw::testing::makeRecipeSound(), holder, blobs);
    const juce::ScopedLock hold(p.mutex);
    p.storedSound = std::make_unique<juce::XmlElement>(*holder.getChildByName("Sound"));
    p.storedBlobs = std::move(blobs);
}

inline juce::MemoryBlock stateWithSound()
{
    SorrelwickProcessor maker;
    holdRecipeSound(maker);
    juce::MemoryBlock state;
    maker.getStateInformation(state);
    return state;
}
} // namespace storedsoundtest
