/*
 * Checks that posts to the semaphore are counted rather than merged, and that a post wakes a
 * thread that waits for it.
 */
#include "platform/WakeSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
TEST(WakeSemaphore, EveryPostLetsOneWaitThroughEvenWhenItCameFirst)
{
    sw::platform::WakeSemaphore wake;
    for (int i = 0; i < 3; ++i)
        wake.post();
    for (int i = 0; i < 3; ++i)
        wake.wait(); // returns at once: three posts are pending
    SUCCEED();
}

TEST(WakeSemaphore, APostFromAnotherThreadWakesTheSleeper)
{
    // The second semaphore makes the threads take turns: the test reads wakeUps after the sleeper
    // has counted, so turn i must find exactly i + 1.
    sw::platform::WakeSemaphore wake, done;
    std::atomic<int> wakeUps{0};
    std::thread sleeper(
        [&]
        {
            for (int i = 0; i < 100; ++i)
            {
                wake.wait();
                wakeUps.fetch_add(1);
                done.post();
            }
        });
    for (int i = 0; i < 100; ++i)
    {
        wake.post();
        done.wait();
        EXPECT_EQ(wakeUps.load(), i + 1);
    }
    sleeper.join();
}
} // namespace
