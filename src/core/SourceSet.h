#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace sw
{
// A recording and its stems. Shared immutably: once a set is handed out through a shared_ptr it is
// never changed; a change makes a new set.
struct SourceSet
{
    struct Source
    {
        juce::String name; // "original" or a stem name
        std::shared_ptr<const juce::AudioBuffer<float>> audio;
    };

    juce::String path;                // the file it was read from
    std::vector<Source> sources;
    double sampleRate = 44100.0;
    int length = 0;                   // samples of every source
    bool cut = false;                 // the file was longer than the import limit
    int loadNumber = 0;

    // Filled for a stem set only.
    juce::String modelName;
    juce::String deviceDescription;
    double separationSeconds = 0.0;
};

// How the recording is normalised: by the peak of the whole recording, or by the peak inside a range.
struct RecordingNorm
{
    bool whole = false;
    double from = 0.0; // seconds
    double to = 0.0;   // seconds; a range counts only when to > from
};
} // namespace sw
