// The vector type of one compiled copy of the engine's kernels (BandMixKernel.h, VoicePassKernel.h) and
// its unaligned load and store. Included inside a namespace of VoiceSignalPath.cpp once per vector type,
// before the kernels, with SW_KERNEL_VECTOR naming the type and, for the wide copy, the processor target
// set around it. No include guard, on purpose.

// The helpers pass vectors by value; they are inlined into the copy of their own target.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

using Vector = SW_KERNEL_VECTOR;
constexpr int kVectorWidth = (int) (sizeof(Vector) / sizeof(float));

[[gnu::always_inline]] inline Vector loadVector(const float* p) noexcept
{
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void storeVector(float* p, Vector v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

#pragma GCC diagnostic pop
