/*
 * Works out a tempo in BPM from a file's name or from its length, with 0 standing for no result.
 * The name search goes through the tokens twice, so a labelled number anywhere wins over a bare
 * one before it. The length search turns beat counts into tempos and keeps the closest to the
 * host's.
 */
#include "core/Tempo.h"

#include <cmath>
#include <cstring>

namespace sw::tempo
{
namespace
{
    // 2 or 3 digits inside the name range, else 0.
    double bpmFromDigits(const juce::String& text)
    {
        const int length = text.length();
        if (length < 2 || length > 3 || !text.containsOnly("0123456789"))
            return 0.0;
        const double value = text.getIntValue();
        return value >= kMinNameBpm && value <= kMaxNameBpm ? value : 0.0;
    }
} // namespace

double fromFileName(const juce::String& name)
{
    juce::StringArray tokens;
    tokens.addTokens(name, "_- ", "");
    tokens.removeEmptyStrings(true);

    for (const auto& token : tokens)
    {
        for (const char* label : unitLabels)
        {
            if (!token.containsIgnoreCase(label))
                continue;

            const int labelLength = int(std::strlen(label));
            juce::String taken;
            if (token.startsWithIgnoreCase(label))
                taken = token.substring(labelLength);
            else if (token.endsWithIgnoreCase(label))
                taken = token.dropLastCharacters(labelLength);
            else
                continue;

            // A remainder that is no valid tempo does not end the search; the next label and then
            // the next token are tried.
            if (const double bpm = bpmFromDigits(taken.trim()); bpm > 0.0)
                return bpm;
        }
    }

    for (const auto& token : tokens)
        if (const double bpm = bpmFromDigits(token); bpm > 0.0)
            return bpm;

    return 0.0;
}

double fromLength(double seconds, double hostBpm)
{
    // Written as a negation so that a NaN length also returns 0.
    if (!(seconds > kMinGuessSeconds))
        return 0.0;

    double kept = 0.0;
    double keptDistance = kNoCandidateDistance;
    for (const int beats : kGuessBeats)
    {
        // For 8 s and a host at 100 BPM, 8 beats give 60 and 16 give 120; 120 is kept, being 20
        // away instead of 40.
        const double candidate = beats * 60.0 / seconds;
        if (candidate < kMinGuessBpm || candidate > kMaxGuessBpm)
            continue;
        // A NaN host tempo makes every distance NaN, so nothing is kept.
        if (const double distance = std::abs(candidate - hostBpm); distance < keptDistance)
        {
            kept = candidate;
            keptDistance = distance;
        }
    }
    return kept;
}
} // namespace sw::tempo
