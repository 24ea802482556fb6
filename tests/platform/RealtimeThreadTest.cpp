/*
 * Starts a polling thread through startRealtime with ordinary and nonsensical block durations,
 * then checks that it runs and can be stopped.
 */
#include "platform/RealtimeThread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
class FlagThread final : public juce::Thread
{
public:
    FlagThread() : juce::Thread("sw realtime test") {}

    void run() override
    {
        ran = true;
        while (! threadShouldExit())
            wait(5);
    }

    // Atomic because the new thread writes it while the test thread polls it.
    std::atomic<bool> ran { false };
};

TEST(RealtimeThread, theThreadRunsWhetherOrNotRealTimeIsGrantedAndStopsCleanly)
{
    // Short and sub-millisecond blocks, and nonsense: each still starts the thread.
    for (const double workDurationMs : { 2.7, 0.3, 0.0, -1.0 })
    {
        FlagThread thread;
        const auto start = sw::platform::startRealtime(thread, sw::platform::kWorkerRealtimePriority, workDurationMs);

        ASSERT_NE(start, sw::platform::ThreadStart::failed) << workDurationMs;
        // Real-time scheduling may be refused on the test machine, so either outcome passes as
        // long as the returned value agrees with what the thread reports.
        EXPECT_EQ(start == sw::platform::ThreadStart::realtime, thread.isRealtime()) << workDurationMs;

        // Bounds the polling, so a thread that does not get to run fails the check below instead
        // of hanging the test.
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (! thread.ran && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep(1);
        EXPECT_TRUE(thread.ran) << workDurationMs;

        EXPECT_TRUE(thread.stopThread(2000)) << workDurationMs;
        EXPECT_FALSE(thread.isThreadRunning()) << workDurationMs;
    }
}
} // namespace
