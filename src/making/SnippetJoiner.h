#pragma once

#include "making/LoopSet.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace sw
{
// Joins snippet spans of one source into one buffer: each later span level-matched to the first,
// optionally brought to the first span's pitch, and joined by equal-power crossfades.
struct SnippetJoiner
{
    static constexpr double kMaxFadeSeconds = 0.25;
    static constexpr int kMinPitchSamples = 64;  // shorter pieces are not measured
    static constexpr double kSilentLevel = 1e-9; // RMS; a quieter later span keeps its own level

    struct Span
    {
        double start = 0.0; // seconds in the source
        double end = 0.0;
        int letter = 0; // 0 for A: the span's index in the processor's span list
    };

    struct Joined
    {
        juce::AudioBuffer<float> buffer;   // the source's channel count; empty when nothing was joined
        std::vector<SnippetPart> segments; // one per span given, in order
    };

    // Any thread: reads the source and allocates the result, nothing else. Times outside the source
    // (or not numbers) are clamped to it. With samePitch a later span may be stretched up to
    // 2000 / 30 times; callers check the joined length.
    static Joined join(const juce::AudioBuffer<float>& source, double sr, const std::vector<Span>& spans,
                       bool samePitch);
};
} // namespace sw
