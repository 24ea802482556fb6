#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

#if JUCE_MAC
#include <os/workgroup.h>
#endif

namespace sw::platform
{
// A handle to the host's audio workgroup: real-time threads that join it are scheduled together with the
// host's audio threads. Copies share one workgroup and compare equal. A default handle is empty; on Linux
// every host workgroup is empty, and this framework version delivers none on a Mac either, so outside
// tests the workers belong to no workgroup.
class Workgroup
{
public:
    Workgroup() = default;

    bool isValid() const noexcept { return shared != nullptr; }
    bool operator==(const Workgroup& other) const noexcept { return shared == other.shared; }

    // Any thread but the audio thread: a workgroup with no system behind it that counts the joins and
    // leaves of its members, for hosts and tests that have no real one.
    static Workgroup makeStandIn();

#if JUCE_MAC
    // Any thread but the audio thread: wraps a host workgroup, keeping it retained; null gives an empty
    // handle.
    static Workgroup fromNative(os_workgroup_t group);
#endif

    // Any thread: how many joins and leaves this workgroup has seen.
    int joinCount() const noexcept;
    int leaveCount() const noexcept;

private:
    friend class WorkgroupToken;
    struct Shared;
    std::shared_ptr<Shared> shared;
};

// A thread's membership of one workgroup. It belongs to the thread that joined: join and leave are called
// on that thread, and the membership ends (leaving) at the latest when the holder is destroyed.
class WorkgroupToken
{
public:
    WorkgroupToken() = default;
    ~WorkgroupToken() { leave(); }
    WorkgroupToken(const WorkgroupToken&) = delete;
    WorkgroupToken& operator=(const WorkgroupToken&) = delete;

    // The member thread: leaves any workgroup held, then joins `group`. False, and no membership, for an
    // empty handle or when the system refuses; the thread then simply runs outside any workgroup.
    bool join(const Workgroup& group) noexcept;
    // The member thread: leaves the workgroup held, if any.
    void leave() noexcept;

    bool isJoined() const noexcept { return joined.isValid(); }
    bool isJoinedTo(const Workgroup& group) const noexcept { return isJoined() && joined == group; }

private:
    Workgroup joined;
#if JUCE_MAC
    os_workgroup_join_token_s token{};
#endif
};
} // namespace sw::platform
