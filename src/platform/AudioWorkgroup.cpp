/*
 * Implements handles to an audio workgroup and a thread's membership of one. Copies of a handle
 * point to one Shared, which holds the join and leave counts and, on a Mac, the system object. A
 * joined token keeps such a copy, so the workgroup lasts at least as long as the membership.
 */
#include "platform/AudioWorkgroup.h"

namespace sw::platform
{
struct Workgroup::Shared
{
#if JUCE_MAC
    ~Shared()
    {
        if (native != nullptr)
            os_release(native);
    }
    os_workgroup_t native = nullptr; // retained; null for a stand-in
#endif
    std::atomic<int> joins{0}, leaves{0};
};

Workgroup Workgroup::makeStandIn()
{
    Workgroup group;
    group.shared = std::make_shared<Shared>();
    return group;
}

#if JUCE_MAC
Workgroup Workgroup::fromNative(os_workgroup_t native)
{
    Workgroup group;
    if (native != nullptr)
    {
        group.shared = std::make_shared<Shared>();
        group.shared->native = native;
        // Balanced by the os_release in ~Shared, when the last handle goes.
        os_retain(native);
    }
    return group;
}
#endif

int Workgroup::joinCount() const noexcept
{
    return shared != nullptr ? shared->joins.load(std::memory_order_relaxed) : 0;
}

int Workgroup::leaveCount() const noexcept
{
    return shared != nullptr ? shared->leaves.load(std::memory_order_relaxed) : 0;
}

bool WorkgroupToken::join(const Workgroup& group) noexcept
{
    // Must come first: the system needs the old token to leave, and joining overwrites it.
    leave();
    if (!group.isValid())
        return false;

#if JUCE_MAC
    if (group.shared->native != nullptr)
    {
        token = {};
        if (os_workgroup_join(group.shared->native, &token) != 0)
            return false;
    }
#endif
    // Reached only once the system has accepted, so refused joins are not counted.
    group.shared->joins.fetch_add(1, std::memory_order_relaxed);
    joined = group;
    return true;
}

void WorkgroupToken::leave() noexcept
{
    if (!joined.isValid())
        return;

#if JUCE_MAC
    if (joined.shared->native != nullptr)
        os_workgroup_leave(joined.shared->native, &token);
#endif
    joined.shared->leaves.fetch_add(1, std::memory_order_relaxed);
    joined = {};
}
} // namespace sw::platform
