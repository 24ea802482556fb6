#pragma once

#include "engine/Lfo.h"

#include <array>

namespace sw
{
// The LFO waves' names, as the wave key shows them; the wave parameters' choice index is the position in
// this list, which is the order of lfo::Wave.
inline constexpr std::array<const char*, lfo::kNumWaves> kLfoWaveNames{"Sine",   "Tri", "Saw",   "Ramp",
                                                                       "Square", "S&H", "Random"};
} // namespace sw
