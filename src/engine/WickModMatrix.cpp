/*
 * Sets the published modulation values to their rest state and hands out copies of the route list.
 * Both readers reserve memory before they take the spin lock, so that it is normally held only for
 * a short walk or copy.
 */
#include "engine/WickModMatrix.h"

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
        // With level 1 a source resting at -1 gives 0.5 x -1 + 0.5 x 1 = 0 in the unipolar form.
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

void WickModMatrix::copyRoutes(std::vector<mod::Route>& into) const
{
    into.clear();
    into.reserve(mod::kMaxRoutes);
    const juce::SpinLock::ScopedLockType hold(lock);
    into.assign(routes.begin(), routes.end());
}
} // namespace sw
