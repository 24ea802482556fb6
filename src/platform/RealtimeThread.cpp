/*
 * Starts threads with real-time scheduling where the system grants it, and lets helper threads
 * follow the scheduling of their caller. On Linux a caller's scheduling is read, lowered by one
 * priority for the helper, and then applied by the helper to itself. Elsewhere the scheduling
 * functions return the default value and change nothing.
 */
#include "platform/RealtimeThread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if JUCE_LINUX || JUCE_BSD
#include <pthread.h>
#include <sched.h>
#endif

namespace sw::platform
{
namespace
{
    std::uint32_t wholeMillisecondsAtLeastOne(double ms)
    {
        constexpr auto largest = (double) std::numeric_limits<std::uint32_t>::max();
        // Written as a negated comparison because every comparison with NaN is false, so NaN gives
        // 1 as well.
        if (! (ms > 1.0)) // also catches NaN
            return 1;
        // Rounds up, so 2.67 ms becomes 3, and caps before the cast because converting an
        // out-of-range double is undefined.
        return (std::uint32_t) std::min(std::ceil(ms), largest);
    }
} // namespace

ThreadStart startRealtime(juce::Thread& thread, int priority, double workDurationMs)
{
    // A running thread can be started neither way, which would read as a failure to create one.
    jassert(! thread.isThreadRunning());

    const juce::Thread::RealtimeOptions options { juce::jlimit(0, 10, priority),
                                                  wholeMillisecondsAtLeastOne(workDurationMs) };
    if (thread.startRealtimeThread(options))
        return ThreadStart::realtime;

    if (thread.startThread(juce::Thread::Priority::highest))
        return ThreadStart::ordinary;

    return ThreadStart::failed;
}

#if JUCE_LINUX
bool Scheduling::isRealtime() const noexcept
{
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

bool canFollowCallerScheduling() noexcept
{
    return true;
}

Scheduling callingThreadScheduling() noexcept
{
    // The kernel's calls rather than pthread_getschedparam, which takes the thread descriptor's lock.
    Scheduling s;
    const int policy = sched_getscheduler(0);
    if (policy < 0)
        return s;
    // The kernel may report the reset-on-fork flag mixed into the policy; left in, SCHED_RR would
    // no longer compare equal in isRealtime().
    s.policy = policy & ~SCHED_RESET_ON_FORK;
    sched_param param {};
    if (s.isRealtime() && sched_getparam(0, &param) == 0)
        s.priority = param.sched_priority;
    return s;
}

Scheduling helperSchedulingFor(Scheduling host) noexcept
{
    if (! host.isRealtime())
        return { SCHED_OTHER, 0 };
    const int lowest = sched_get_priority_min(host.policy);
    // A host at priority 10 gives 9; one already at the policy's lowest keeps it, since a smaller
    // value would be refused.
    return { host.policy, std::max(lowest, host.priority - 1) };
}

Scheduling applyToCallingThread(Scheduling wanted) noexcept
{
    sched_param param {};
    param.sched_priority = wanted.isRealtime() ? wanted.priority : 0;
    if (pthread_setschedparam(pthread_self(), wanted.isRealtime() ? wanted.policy : SCHED_OTHER, &param) == 0)
        return wanted.isRealtime() ? wanted : Scheduling { SCHED_OTHER, 0 };
    // Refused (no real-time rights): ordinary scheduling, which never needs any.
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    // Reads the scheduling back instead of assuming that the fallback took effect.
    return callingThreadScheduling();
}

int usableProcessors() noexcept
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors in the affinity mask, so a process confined to 4 of 16 gets 4. If the
    // mask cannot be read, the machine's count serves.
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, juce::SystemStats::getNumCpus());
}
#else
bool Scheduling::isRealtime() const noexcept
{
    return policy != 0;
}

bool canFollowCallerScheduling() noexcept
{
    return false;
}

Scheduling callingThreadScheduling() noexcept
{
    return {};
}

Scheduling helperSchedulingFor(Scheduling) noexcept
{
    return {};
}

Scheduling applyToCallingThread(Scheduling) noexcept
{
    return {};
}

int usableProcessors() noexcept
{
    return std::max(1, juce::SystemStats::getNumCpus());
}
#endif
} // namespace sw::platform
