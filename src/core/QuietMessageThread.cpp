#include "core/QuietMessageThread.h"
#include "core/SystemMessageQueue.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#include <sys/eventfd.h>
#include <unistd.h>
#endif

namespace sw::quietmessages
{
namespace
{
// The name the plug-in wrappers give their message thread.
constexpr const char* kPluginMessageThread = "JUCE Plugin Message Thread";

#if JUCE_LINUX || JUCE_BSD
// Set while the current thread runs the settled loop, so a message dispatched inside it does not nest
// another.
thread_local bool settled = false;

// Wakes the settled loop's poll() when the thread is asked to stop: an event file registered with the
// message loop, written by the thread that signals the stop.
class StopWake final : private juce::Thread::Listener
{
public:
    explicit StopWake(juce::Thread& t) : thread(t), fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        if (fd < 0)
            return;
        juce::LinuxEventLoop::registerFdCallback(fd,
                                                 [](int f)
                                                 {
                                                     eventfd_t value = 0;
                                                     (void) ::eventfd_read(f, &value);
                                                 });
        thread.addListener(this);
    }

    ~StopWake() override
    {
        if (fd < 0)
            return;
        thread.removeListener(this);
        juce::LinuxEventLoop::unregisterFdCallback(fd);
        ::close(fd);
    }

    bool valid() const noexcept { return fd >= 0; }

private:
    void exitSignalSent() override { (void) ::eventfd_write(fd, 1); }

    juce::Thread& thread;
    const int fd;
};
#endif
} // namespace

void settle()
{
#if JUCE_LINUX || JUCE_BSD
    juce::MessageManager::callAsync([] { settleCurrentThread(); });
#endif
}

bool settleCurrentThread()
{
#if JUCE_LINUX || JUCE_BSD
    auto* thread = juce::Thread::getCurrentThread();
    if (thread == nullptr || settled || thread->getThreadName() != kPluginMessageThread)
        return false;
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || !messages->isThisTheMessageThread())
        return false;

    const StopWake wake(*thread);
    if (!wake.valid())
        return false; // without a way to wake it for a stop, the wrapper's own loop stays
    settled = true;
    while (!thread->threadShouldExit() && !messages->hasStopMessageBeenSent())
        juce::dispatchNextMessageOnSystemQueue(false);
    settled = false;
    return true;
#else
    return false;
#endif
}
} // namespace sw::quietmessages
