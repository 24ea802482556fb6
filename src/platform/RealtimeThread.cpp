#include "platform/RealtimeThread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sw::platform
{
namespace
{
    std::uint32_t wholeMillisecondsAtLeastOne(double ms)
    {
        constexpr auto largest = (double) std::numeric_limits<std::uint32_t>::max();
        if (! (ms > 1.0)) // also catches NaN
            return 1;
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
} // namespace sw::platform
