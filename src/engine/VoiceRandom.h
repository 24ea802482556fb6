#pragma once

#include <cstdint>

// Small helpers shared by the per-voice DSP units: the two 32-bit generators of the random motion and a
// clamp that a NaN cannot pass. Header-only; any thread.
namespace sw::voicerandom
{
// The xorshift step of the LFO random waves, the analogue drift and the fluctuation curves.
inline uint32_t xorshift(uint32_t& state) noexcept
{
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

// Next xorshift value as u in 0..1 (x / 4294967295), returned as 2u - 1 in -1..1.
inline float xorshiftBipolar(uint32_t& state) noexcept
{
    return (float) (2.0 * ((double) xorshift(state) / 4294967295.0) - 1.0);
}

// Next xorshift value read as a signed 32-bit integer / 2^31 (-1..1): the LFO random values.
inline float xorshiftSigned(uint32_t& state) noexcept
{
    return (float) ((double) (int32_t) xorshift(state) / 2147483648.0);
}

// The linear congruential step of the voice filter (analogue factors, cutoff drift, input noise).
constexpr uint32_t kLcgMultiplier = 1664525u, kLcgIncrement = 1013904223u;
inline uint32_t lcgStep(uint32_t x) noexcept
{
    return x * kLcgMultiplier + kLcgIncrement;
}

// An LCG state read as a uniform value in -1..1: (x >> 8) x 2^-23 - 1.
inline float lcgBipolar(uint32_t x) noexcept
{
    return (float) (x >> 8) * (1.0f / 8388608.0f) - 1.0f;
}
} // namespace sw::voicerandom

namespace sw
{
// clamp(v, lo, hi) that maps a NaN to lo: a NaN passes std::clamp and would then live in a filter or
// LFO state until the voice ends.
template <typename T> constexpr T clampOrLow(T v, T lo, T hi) noexcept
{
    if (!(v >= lo)) // also true for NaN
        return lo;
    return v > hi ? hi : v;
}
} // namespace sw
