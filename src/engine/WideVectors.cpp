#include "engine/WideVectors.h"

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
} // namespace

std::atomic<int> detail::wideVectorsState{0};

int detail::settleWideVectors() noexcept
{
    const int state = detectWideVectors() ? 2 : 1;
    wideVectorsState.store(state, std::memory_order_relaxed);
    return state;
}

namespace
{
    [[maybe_unused]] const bool kSettledAtLoad = wideVectors();
} // namespace

void allowWideVectors(bool allowed) noexcept
{
    detail::wideVectorsState.store(allowed ? 0 : 1, std::memory_order_relaxed);
}
} // namespace sw::simd
