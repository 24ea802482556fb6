/*
 * Works out MIDI notes from a measured frequency, a note name or a fixed setting, on the scale
 * where 440 Hz is 69. A result of -1 from nameNote means no note, and rootNote likewise treats a
 * negative name as absent and falls through to the measured pitch. The functions keep no state.
 */
#include "making/AutoRoot.h"

#include <algorithm>
#include <cmath>

namespace sw::autoroot
{
bool isPitched(const LoopSet& sound) noexcept
{
    return sound.pitched && std::isfinite(sound.pitchHz) && std::isfinite(sound.aperiodicity);
}

namespace
{
    double midiOf(double hz) noexcept
    {
        return 69.0 + 12.0 * std::log2(hz / 440.0);
    }

    int clampedNote(int note) noexcept
    {
        return std::clamp(note, 0, kMaxMidiNote);
    }
} // namespace

int nameNote(int pitchClass, int octave, bool pitched, double hz) noexcept
{
    if (pitchClass < 0 || pitchClass > 11)
        return -1;
    const bool measured = pitched && std::isfinite(hz) && hz > 0.0;
    if (octave >= 0)
    {
        // In double: a damaged archive may hold any octave.
        const int c3Reading = (int) std::clamp(octave * 12.0 + pitchClass + 24.0, 0.0, (double) kMaxMidiNote);
        if (!measured)
            return c3Reading;
        const int c4Reading = (int) std::clamp(octave * 12.0 + pitchClass + 12.0, 0.0, (double) kMaxMidiNote);
        const double y = midiOf(hz);
        // Pitch class 9 with octave 4 reads as 81 or 69; a measured 440 Hz picks 69.
        return std::abs(c4Reading - y) < std::abs(c3Reading - y) ? c4Reading : c3Reading;
    }
    if (!measured)
        return clampedNote(pitchClass + 60);
    const double y = midiOf(hz);
    // Walks up the octaves of the pitch class: for class 0 at 440 Hz, 60 is 9 away and 72 only 3,
    // so 72 wins.
    int best = pitchClass;
    for (int n = pitchClass + 12; n <= kMaxMidiNote; n += 12)
        if (std::abs(n - y) < std::abs(best - y)) // strict: the lower note keeps a tie
            best = n;
    return best;
}

int rootNote(bool rootAuto, int rootNoteValue, int nameNote, bool pitched, double hz) noexcept
{
    const int fixed = std::clamp(rootNoteValue, 0, kMaxMidiNote);
    if (!rootAuto)
        return fixed;
    if (nameNote >= 0)
        return std::min(nameNote, kMaxMidiNote);
    if (pitched && std::isfinite(hz) && hz > 0.0)
        return (int) std::clamp(std::round(69.0 + 12.0 * std::log2(hz / 440.0)), 0.0, (double) kMaxMidiNote);
    return fixed;
}
} // namespace sw::autoroot
