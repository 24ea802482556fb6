#pragma once

#include <array>

namespace sw
{
// The LFO wave key's names; the wave parameters' choice index is the position in this list.
inline constexpr std::array<const char*, 7> kLfoWaveNames { "Sine", "Tri", "Saw", "Ramp", "Square", "S&H", "Random" };
} // namespace sw
