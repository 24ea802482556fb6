#include "core/QuietMessageThread.h"
#include "core/SystemMessageQueue.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <unistd.h>

#if JUCE_LINUX || JUCE_BSD

// The plug-in wrappers' message thread on Linux, as they run it: it takes over the messages, then looks
// for one and sleeps a millisecond when there is none.
namespace
{
class WrapperMessageThread final : public juce::Thread
{
public:
    WrapperMessageThread() : juce::Thread("JUCE Plugin Message Thread") {}
    ~WrapperMessageThread() override
    {
        stopThread(5000);
        // The test's own thread takes the messages back.
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    void start()
    {
        startThread();
        ASSERT_TRUE(ready.wait(5000));
    }

    // This thread's voluntary context switches so far: one per sleep it woke from.
    long wakeUps() const
    {
        std::ifstream status("/proc/self/task/" + std::to_string(tid.load()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                return std::stol(line.substr(line.find(':') + 1));
        return -1;
    }

    long wakeUpsOver(std::chrono::milliseconds span) const
    {
        const long before = wakeUps();
        juce::Thread::sleep((int) span.count());
        return wakeUps() - before;
    }

    std::atomic<pid_t> tid{0};

private:
    void run() override
    {
        tid = ::gettid();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        ready.signal();
        while (!threadShouldExit())
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);
    }

    juce::WaitableEvent ready;
};

// Runs a message and says on which thread it ran.
bool runsOn(const WrapperMessageThread& thread)
{
    std::atomic<pid_t> ranOn{0};
    juce::WaitableEvent done;
    juce::MessageManager::callAsync(
        [&]
        {
            ranOn = ::gettid();
            done.signal();
        });
    return done.wait(5000) && ranOn.load() == thread.tid.load();
}

TEST(QuietMessageThread, ThePluginMessageThreadSleepsUntilAMessageComesAndStopsAtOnce)
{
    WrapperMessageThread thread;
    thread.start();
    ASSERT_GT(thread.wakeUpsOver(std::chrono::milliseconds(300)), 60) << "the wrapper's loop polls";

    sw::quietmessages::settle();
    ASSERT_TRUE(runsOn(thread));
    EXPECT_LT(thread.wakeUpsOver(std::chrono::milliseconds(300)), 20) << "settled, it sleeps";
    EXPECT_TRUE(runsOn(thread)) << "and still runs every message posted to it";

    // A stop (the wrapper's, when a host starts driving the messages or at unload) wakes it: no wait for
    // the poll's two-second timeout.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(thread.stopThread(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));

    // Started again, it polls until settled again.
    thread.start();
    sw::quietmessages::settle();
    ASSERT_TRUE(runsOn(thread));
    EXPECT_LT(thread.wakeUpsOver(std::chrono::milliseconds(300)), 20);
}

TEST(QuietMessageThread, AnyOtherThreadIsLeftAlone)
{
    // The test's message thread (as the Standalone app's) is no plug-in message thread.
    EXPECT_FALSE(sw::quietmessages::settleCurrentThread());

    // Nor is a thread by another name, even one that holds the messages.
    struct Other final : juce::Thread
    {
        Other() : juce::Thread("Some Message Thread") {}
        void run() override
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            settled = sw::quietmessages::settleCurrentThread();
        }
        std::atomic<bool> settled{true};
    } other;
    other.startThread();
    ASSERT_TRUE(other.waitForThreadToExit(5000));
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    EXPECT_FALSE(other.settled.load());
}
} // namespace
#endif
