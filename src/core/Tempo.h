#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace sw::tempo
{
// Where a recording's or a sound's tempo came from; stored as its int value.
enum class From : int
{
    None = 0,
    FileName = 1,
    FileLength = 2,
    Typed = 3
};

// A tempo written in a file name counts only in this range, BPM.
inline constexpr double kMinNameBpm = 15.0;
inline constexpr double kMaxNameBpm = 240.0;

// The length guess: the file lasts one of these beat counts at a tempo inside this range, BPM.
inline constexpr std::array<int, 6> kGuessBeats{4, 8, 16, 32, 64, 128};
inline constexpr double kMinGuessBpm = 60.0;
inline constexpr double kMaxGuessBpm = 180.0;
inline constexpr double kMinGuessSeconds = 0.01;      // shorter files give no guess
inline constexpr double kNoCandidateDistance = 999.0; // BPM; a guess this far from the host never wins

// Words that mark the number beside them as a tempo, in the order they are tried.
inline constexpr std::array<const char*, 4> unitLabels{"beatsperminute", "tempo", "beats", "bpm"};

// Any thread. Tempo written in a file name (without extension) in BPM, 0 when there is none: a number
// joined to a unit label ("loop_120bpm", "BPM120") first, else the first bare 2- or 3-digit token.
double fromFileName(const juce::String& name);

// Any thread. The tempo at which a file of `seconds` lasts 4, 8, ... 128 beats within 60..180 BPM, the
// one nearest the host tempo (fewer beats on a tie); 0 when none fits.
double fromLength(double seconds, double hostBpm);
} // namespace sw::tempo
