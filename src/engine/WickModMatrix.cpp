#include "engine/WickModMatrix.h"

#include <algorithm>

namespace sw
{
namespace
{
    // Rest values of the sources before any block ran: unpressed controllers read -1.
    constexpr std::array<float, mod::kNumSources> kRestSourceValues { 0.0f,  -1.0f, -1.0f, 0.0f,
                                                                      -1.0f, -1.0f, -1.0f, -1.0f,
                                                                      0.0f,  0.0f,  0.0f,  -1.0f };
} // namespace

WickModMatrix::WickModMatrix()
{
    routes.reserve(mod::kMaxRoutes);
    for (size_t i = 0; i < sourceValues.size(); ++i)
    {
        sourceValues[i].store(kRestSourceValues[i], std::memory_order_relaxed);
        sourceLevels[i].store(1.0f, std::memory_order_relaxed);
    }
    for (auto& v : routeValues)
        v.store(0.0f, std::memory_order_relaxed);
}

std::vector<int> WickModMatrix::indicesFor(int target) const
{
    std::vector<int> result;
    result.reserve(mod::kMaxRoutes);
    const juce::SpinLock::ScopedLockType hold(lock);
    for (size_t i = 0; i < routes.size(); ++i)
        if (routes[i].target == target)
            result.push_back((int) i);
    return result;
}

int WickModMatrix::copyRoutes(std::array<mod::Route, mod::kMaxRoutes>& into) const
{
    const juce::SpinLock::ScopedLockType hold(lock);
    const int count = (int) std::min(routes.size(), into.size());
    std::copy_n(routes.begin(), count, into.begin());
    return count;
}
} // namespace sw
