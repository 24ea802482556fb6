#pragma once

#include <juce_core/juce_core.h>

// Where stem models are installed. Nothing here creates a folder.
namespace sw::models
{
// The user's product folder ("Osmarind/Sorrelwick" in the per-user data folder).
juce::File baseFolder();
// The installed stem models.
juce::File folder();
// The compiled-model cache ("Cache/CoreML" in the base folder).
juce::File cacheFolder();
// The "*.onnx" file directly in folder() with the newest modification time (the first listed wins a
// tie), or an empty File when there is none.
juce::File findInstalled();
} // namespace sw::models
