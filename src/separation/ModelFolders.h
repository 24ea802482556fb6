#pragma once

#include <juce_core/juce_core.h>

// Where stem models are installed. Nothing here creates a folder.
namespace sw::models
{
// The extension of a stem model file, matched without regard to letter case.
inline constexpr const char* kModelExtension = ".onnx";
// The largest model file that is installed: a model is one protocol buffer, which cannot pass 2 GiB.
inline constexpr juce::int64 kMaxModelBytes = juce::int64(2) << 30;

// The user's product folder ("Osmarind/Sorrelwick" in the per-user data folder).
juce::File baseFolder();
// The installed stem models.
juce::File folder();
// The compiled-model cache ("Cache/CoreML" in the base folder).
juce::File cacheFolder();
// Any thread: the regular file (symbolic links followed; never a FIFO, device or folder, whose opening
// could block for ever or read without end) directly in folder() whose extension is
// ".onnx" in any letter case, with the newest modification time in milliseconds (an unreadable time
// counts as 0; the first listed wins a tie), or an empty File when there is none.
juce::File findInstalled();
// Whether `file`'s extension is ".onnx" in any letter case.
bool isModelFile(const juce::File& file);
} // namespace sw::models
