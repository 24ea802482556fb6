// Per-sample passes of a voice's output (VoiceSignalPath.cpp) over one vector type. This file is included
// inside a namespace of VoiceSignalPath.cpp once per vector type, with SW_PASS_VECTOR naming the type and,
// for the wide copy, the processor target set around it, so that every function here is compiled for that
// target. Lane by lane the arithmetic is that of the four-float forms in VectorMath.h, in the same order,
// so both copies give the same samples. No include guard, on purpose.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

using PassVector = SW_PASS_VECTOR;
using PassMask = decltype(PassVector{} == PassVector{});
constexpr int kPassWidth = (int) (sizeof(PassVector) / sizeof(float));

[[gnu::always_inline]] inline PassVector passLoad(const float* p) noexcept
{
    PassVector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void passStore(float* p, PassVector v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

// x in every lane (x - 0 keeps the sign of a zero).
[[gnu::always_inline]] inline PassVector passSplat(float x) noexcept
{
    return x - PassVector{};
}

[[gnu::always_inline]] inline PassVector passSelect(PassMask mask, PassVector a, PassVector b) noexcept
{
    return (PassVector) ((mask & (PassMask) a) | (~mask & (PassMask) b));
}

// simd::sinQuarterTurn lane by lane.
[[gnu::always_inline]] inline PassVector passSinQuarterTurn(PassVector u) noexcept
{
    const PassVector a = u * passSplat((float) simd::kHalfPi);
    const PassVector z = a * a;
    PassVector p = passSplat(1.0f);
    for (int k = 14; k >= 2; k -= 2)
        p = passSplat(1.0f) - z * p * passSplat(1.0f / (float) (k * (k + 1)));
    return a * p;
}

// The equal-power pan of applyPan over the whole vectors of n samples; returns the samples done.
inline int panVectors(float* out0, float* out1, const float* pan, int n) noexcept
{
    const PassVector one = passSplat(1.0f), zero = passSplat(0.0f), root2 = passSplat((float) kSqrt2);
    int j = 0;
    for (; j + kPassWidth <= n; j += kPassWidth)
    {
        const PassVector p = passLoad(pan + j);
        const PassVector u = (p + one) * passSplat(0.5f); // 0..1 across the field
        const PassMask centre = p == zero;
        const PassVector g0 = passSelect(centre, one, passSinQuarterTurn(one - u) * root2);
        const PassVector g1 = passSelect(centre, one, passSinQuarterTurn(u) * root2);
        passStore(out0 + j, passLoad(out0 + j) * g0);
        passStore(out1 + j, passLoad(out1 + j) * g1);
    }
    return j;
}

#pragma GCC diagnostic pop
