#pragma once

#include "engine/Float4.h"

#include <atomic>

// Eight floats in one register for the hottest voice loops on x86-64 processors that have them (AVX2).
// Such a loop is written once over a vector type and included twice: once as it is, once under
// `#pragma GCC target("avx2")` for eight-float vectors; the renderer picks the wide copy at run time when
// the processor and the system support it. Lane by lane the arithmetic is the same, so both copies give
// the same samples. Other builds (arm64, or a compiler without GCC's target pragma) keep the four-float
// copy only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    #define SW_WIDE_VECTORS 1
#else
    #define SW_WIDE_VECTORS 0
#endif

namespace sw::simd
{
typedef float Float8 __attribute__((vector_size(32)));

namespace detail
{
    // 0 not yet known, 1 no, 2 yes.
    extern std::atomic<int> wideVectorsState;
    // Any thread: checks the processor, stores and returns the state (a race only repeats the check).
    int settleWideVectors() noexcept;
} // namespace detail

// Any thread: whether the eight-float copies may run here. Worked out once without a lock (when the
// library loads), so the audio thread only reads a settled value.
inline bool wideVectors() noexcept
{
    int state = detail::wideVectorsState.load(std::memory_order_relaxed);
    if (state == 0)
        state = detail::settleWideVectors();
    return state == 2;
}

// Any thread while no voice renders (tests compare the two copies): false keeps to the four-float
// copies; true lets the processor check decide again.
void allowWideVectors(bool allowed) noexcept;
} // namespace sw::simd
