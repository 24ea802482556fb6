#pragma once

#include <juce_core/juce_core.h>

#if JUCE_MAC
#include <dispatch/dispatch.h>
#else
#include <semaphore.h>
#endif

namespace sw::platform
{
// A counting wake-up signal for one sleeping thread. Posting never blocks, takes no lock and allocates
// nothing, so the audio thread may post; every post lets one wait() through, also when it came first, and
// a post nobody asked for only costs the waiter one extra turn of its loop.
class WakeSemaphore
{
public:
    // Any thread but the audio thread.
    WakeSemaphore();
    ~WakeSemaphore();

    WakeSemaphore(const WakeSemaphore&) = delete;
    WakeSemaphore& operator=(const WakeSemaphore&) = delete;

    // Any thread, real-time safe.
    void post() noexcept;

    // The sleeping thread: returns after a post, at once when one is pending.
    void wait() noexcept;

private:
#if JUCE_MAC
    dispatch_semaphore_t semaphore;
#else
    sem_t semaphore;
#endif
};
} // namespace sw::platform
