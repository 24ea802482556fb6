#include "engine/WideVectors.h"

#include <atomic>

namespace sw::simd
{
namespace
{
    bool detectWideVectors() noexcept
    {
#if SW_WIDE_VECTORS
        // The processor check also covers the system's saving of the wide registers.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
#else
        return false;
#endif
    }

    // 0 not yet known, 1 no, 2 yes. Worked out on first use without a lock: a race only repeats the
    // same check.
    std::atomic<int> wideState{0};
    [[maybe_unused]] const bool kSettledAtLoad = wideVectors();
} // namespace

bool wideVectors() noexcept
{
    int state = wideState.load(std::memory_order_relaxed);
    if (state == 0)
    {
        state = detectWideVectors() ? 2 : 1;
        wideState.store(state, std::memory_order_relaxed);
    }
    return state == 2;
}

void allowWideVectors(bool allowed) noexcept
{
    wideState.store(allowed ? 0 : 1, std::memory_order_relaxed);
}
} // namespace sw::simd
