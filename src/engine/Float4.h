#pragma once

#include <cstring>

// Four floats in one register, as the compiler's own vector type: SSE on x86-64, NEON on arm64, with no
// intrinsics. Used by the inner tap loops of the voice DSP; header-only, any thread.
namespace sw::simd
{
typedef float Float4 __attribute__((vector_size(16)));
typedef int Int4 __attribute__((vector_size(16)));
constexpr int kWidth = 4;

inline Int4 splat4i(int x) noexcept
{
    return Int4{x, x, x, x};
}
inline Float4 splat(float x) noexcept
{
    return Float4{x, x, x, x};
}

// Lane by lane: a where the mask is set (all ones, as comparisons give), else b.
inline Float4 select(Int4 mask, Float4 a, Float4 b) noexcept
{
    return (Float4) ((mask & (Int4) a) | (~mask & (Int4) b));
}

inline Float4 abs(Float4 x) noexcept
{
    return (Float4) ((Int4) x & splat4i(0x7fffffff));
}

// Unaligned load and store.
inline Float4 load(const float* p) noexcept
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, Float4 v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

// The first `count` (0..4) lanes from p, the rest 0; and back: for the tail of an array whose length is not
// a multiple of four.
inline Float4 loadPartial(const float* p, int count) noexcept
{
    Float4 v = splat(0.0f);
    for (int k = 0; k < count; ++k)
        v[k] = p[k];
    return v;
}
inline void storePartial(float* p, Float4 v, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        p[k] = v[k];
}

inline float sum(Float4 v) noexcept
{
    return (v[0] + v[1]) + (v[2] + v[3]);
}
} // namespace sw::simd
