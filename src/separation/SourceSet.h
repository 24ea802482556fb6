#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace sw
{
namespace recording
{
    inline constexpr double kMaxSeconds = 60.0; // a longer recording is cut here
    inline constexpr int kMaxChannels = 2;
    // The rates a made sound may have; a file header claiming another rate is not read.
    inline constexpr double kMinSampleRate = 8000.0;
    inline constexpr double kMaxSampleRate = 768000.0;
    inline constexpr double kNormRampSeconds = 0.005; // ramps on both sides of a normalised range
    inline constexpr float kSilentPeak = 1.0e-9f;     // a peak at or below this is not normalised
    inline constexpr int kMaxSnippets = 8;
    // A hand-set attack end must leave this share of the lead snippet, or these seconds when fewer,
    // after it; comparisons allow the tolerance (seconds).
    inline constexpr double kHeldAfterAttackShare = 0.5;
    inline constexpr double kHeldAfterAttackSeconds = 0.5;
    inline constexpr double kAttackEndTolerance = 1.0e-9;
    inline constexpr int kMinAuditionSamples = 2; // a shorter stretch is not auditioned
    inline constexpr const char* kOriginalName = "original";
} // namespace recording

// A recording and its stems. Shared immutably: once a set is handed out through a shared_ptr it is
// never changed; a change makes a new set. Copies share the sources' audio.
struct SourceSet
{
    struct Source
    {
        juce::String name;                                     // "original" or a stem name
        std::shared_ptr<const juce::AudioBuffer<float>> audio; // 1 or 2 channels of `length`; may be null
    };

    juce::String path;           // the file it was read from
    std::vector<Source> sources; // the recording first, then one per stem
    double sampleRate = 44100.0; // Hz, of every source
    int length = 0;              // samples of every source
    bool cut = false;            // the file was longer than the import limit
    int loadNumber = 0;          // the load that read the recording; copies keep it

    // Filled for a stem set only.
    juce::String modelName;
    juce::String deviceDescription;
    double separationSeconds = 0.0;

    double lengthSeconds() const noexcept { return sampleRate > 0.0 ? length / sampleRate : 0.0; }

    const Source* find(const juce::String& name) const noexcept
    {
        for (const auto& s : sources)
            if (s.name == name)
                return &s;
        return nullptr;
    }
};

// How the recording is normalised: by the peak of the whole recording, or by the peak inside a range
// (seconds of the unreversed recording) with short ramps on both sides; otherwise not at all.
struct RecordingNorm
{
    bool whole = false;
    double from = 0.0; // seconds
    double to = 0.0;   // seconds; a range counts only when to > from

    bool isRange() const noexcept { return !whole && from < to; }
    bool isOff() const noexcept { return !whole && !isRange(); }
    bool operator==(const RecordingNorm&) const = default;
};
} // namespace sw
