#include "making/AutoRoot.h"

#include <algorithm>
#include <cmath>

namespace sw::autoroot
{
bool isPitched(const LoopSet& sound) noexcept
{
    return sound.pitched && std::isfinite(sound.pitchHz) && std::isfinite(sound.aperiodicity);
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
