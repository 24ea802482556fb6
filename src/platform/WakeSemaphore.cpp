#include "platform/WakeSemaphore.h"

#include <cerrno>

namespace sw::platform
{
#if JUCE_MAC
WakeSemaphore::WakeSemaphore() : semaphore(dispatch_semaphore_create(0))
{
    jassert(semaphore != nullptr);
}

WakeSemaphore::~WakeSemaphore()
{
    dispatch_release(semaphore);
}

void WakeSemaphore::post() noexcept
{
    dispatch_semaphore_signal(semaphore);
}

void WakeSemaphore::wait() noexcept
{
    dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER);
}
#else
// A process-private POSIX semaphore: sem_post is one atomic add plus a futex wake when someone sleeps.
WakeSemaphore::WakeSemaphore()
{
    [[maybe_unused]] const int result = sem_init(&semaphore, 0, 0);
    jassert(result == 0);
}

WakeSemaphore::~WakeSemaphore()
{
    sem_destroy(&semaphore);
}

void WakeSemaphore::post() noexcept
{
    sem_post(&semaphore);
}

void WakeSemaphore::wait() noexcept
{
    // A signal handler interrupting the sleep is not a post: sleep again.
    while (sem_wait(&semaphore) != 0 && errno == EINTR)
    {
    }
}
#endif
} // namespace sw::platform
