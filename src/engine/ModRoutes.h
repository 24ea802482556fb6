#pragma once

#include <array>
#include <cstdint>

namespace sw::mod
{
constexpr int kNumSources = 12;
constexpr int kNumTargets = 30;
constexpr int kMaxRoutes = 64;

// Index of the "volume" target; the block path reads its live offset for the audition level.
constexpr int kVolumeTarget = 11;

// One modulation route: source -> target with depth, polarity, an optional via stage and snapping.
struct Route
{
    int32_t source = -1;   // 0..11
    int32_t target = -1;   // 0..29
    float depth = 0.5f;
    bool bipolar = false;
    bool muted = false;
    int32_t via = -1;      // -1 none, 0..11 a second source, 100 SMOOTH, 101 SLOW
    float viaAmount = 0.0f;
    int32_t quant = 0;     // 0 off, n >= 1 steps
    int32_t scale = 0;     // 0 off, 1..11 scale row
    int32_t scaleOct = 1;  // 1..4 octaves
};

// Target parameter ids, in target order.
inline constexpr std::array<const char*, kNumTargets> paramId {
    "speed",     "phase",          "onset",    "steady",   "coarse",   "fine",
    "attack",    "decay",          "sustain",  "release",  "velocity", "volume",
    "cutoff",    "resonance",      "envAmount", "filterVelocity", "fAttack", "fDecay",
    "fSustain",  "fRelease",       "lfo1Rate", "lfo1Fade", "lfo2Rate", "lfo2Fade",
    "lfo3Rate",  "lfo3Fade",       "pan",      "spread",   "analog",   "fluctuations",
};
} // namespace sw::mod
