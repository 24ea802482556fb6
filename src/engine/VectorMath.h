#pragma once

#include "engine/Float4.h"

#include <cmath>

// Elementary functions for the voices' per-sample curves, four at a time and without library calls:
// a voice evaluates them at every sample, where a libm call costs as much as the rest of the sample's
// control work. Accurate to a few float ulp over the ranges the voices use. Header-only, any thread.
namespace sw::simd
{
constexpr double kLn2 = 0.69314718055994530942;
constexpr double kHalfPi = 1.57079632679489661923;
constexpr float kMaxExp2Argument = 100.0f; // 2^x for larger |x| is taken at +-100 (a NaN at -100)

// 2^x per lane: x = i + f with i = floor(x) and f in [0, 1); 2^f from its series in f ln 2 to the
// ninth power (truncation below 1e-8 relative), 2^i put straight into the exponent bits.
inline Float4 exp2(Float4 x) noexcept
{
    const Float4 lo = splat(-kMaxExp2Argument), hi = splat(kMaxExp2Argument);
    x = select(x > lo, x, lo); // a NaN fails the test and takes the lower bound
    x = select(x < hi, x, hi);
    Int4 i = __builtin_convertvector(x, Int4); // truncates toward 0
    const Float4 truncated = __builtin_convertvector(i, Float4);
    i -= (Int4) (truncated > x) & splat4i(1); // floor for negative non-integers
    const Float4 f = x - __builtin_convertvector(i, Float4);
    const Float4 y = f * splat((float) kLn2);
    // e^y by Horner: 1 + y (1 + y/2 (1 + y/3 (... (1 + y/9)))).
    Float4 p = splat(1.0f);
    for (int k = 9; k >= 1; --k)
        p = splat(1.0f) + y * p * splat(1.0f / (float) k);
    const Int4 bits = (i + splat4i(127)) << 23;
    return p * (Float4) bits;
}

// sin(u pi / 2) per lane for u in [0, 1] (the equal-power pan law): the odd series of the angle to
// its fifteenth power (truncation below 1e-9).
inline Float4 sinQuarterTurn(Float4 u) noexcept
{
    const Float4 a = u * splat((float) kHalfPi);
    const Float4 z = a * a;
    // sin a = a (1 - z/(2*3) (1 - z/(4*5) (1 - ... (1 - z/(14*15))))).
    Float4 p = splat(1.0f);
    for (int k = 14; k >= 2; k -= 2)
        p = splat(1.0f) - z * p * splat(1.0f / (float) (k * (k + 1)));
    return a * p;
}

// 2^x for a double near 0 (cents of pitch corrections, |x| <= 1/16, i.e. 75 cents): the series of
// e^(x ln 2) to the fifth power, below 1e-11 relative there, evaluated in pairs so the dependent chain
// stays short; library exp2 outside.
inline double exp2Near0(double x) noexcept
{
    constexpr double kRange = 1.0 / 16.0;
    // ln(2)^k / k!
    constexpr double c1 = kLn2, c2 = c1 * kLn2 / 2.0, c3 = c2 * kLn2 / 3.0, c4 = c3 * kLn2 / 4.0;
    constexpr double c5 = c4 * kLn2 / 5.0;
    if (!(std::abs(x) <= kRange))
        return std::exp2(x);
    const double x2 = x * x;
    return ((1.0 + c1 * x) + (c2 + c3 * x) * x2) + (c4 + c5 * x) * (x2 * x2);
}

// Two doubles in one register (SSE2 on x86-64, NEON on arm64), for the per-sample step factors.
typedef double Double2 __attribute__((vector_size(16)));
typedef long long Long2 __attribute__((vector_size(16)));

// exp2Near0's series per lane, the same sums in the same order as the scalar form, for lanes known to
// lie within its range (|x| <= 1/16); x = 0 gives 1 exactly.
inline Double2 exp2Series(Double2 x) noexcept
{
    constexpr double c1 = kLn2, c2 = c1 * kLn2 / 2.0, c3 = c2 * kLn2 / 3.0, c4 = c3 * kLn2 / 4.0;
    constexpr double c5 = c4 * kLn2 / 5.0;
    const auto d = [](double v) { return Double2{v, v}; };
    const Double2 x2 = x * x;
    return ((d(1.0) + d(c1) * x) + (d(c2) + d(c3) * x) * x2) + (d(c4) + d(c5) * x) * (x2 * x2);
}

// exp2Near0 per lane, the same sums in the same order as the scalar form; a lane outside its range
// takes the library exp2 as the scalar form does.
inline Double2 exp2Near0(Double2 x) noexcept
{
    constexpr double kRange = 1.0 / 16.0;
    Double2 r = exp2Series(x);
    for (int k = 0; k < 2; ++k)
        if (!(std::abs(x[k]) <= kRange))
            r[k] = std::exp2(x[k]);
    return r;
}
} // namespace sw::simd
