#include "platform/ThreadCancellation.h"
#include "platform/SanitizerBuild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// Cancellation by force unwinds in a way AddressSanitizer's stack bookkeeping does not follow (it reports
// the unwinding itself), and ThreadSanitizer's own checks fail inside a cancelled pthread_join, so these
// run in the plain build only.
#if !defined(_WIN32) && !SW_TEST_ASAN && !SW_TEST_TSAN
namespace
{
// Stands in for a block of the engine: a noexcept frame with a cleanup that calls out on every turn.
// A cancellation acted upon in here ends the process ("terminate called without an active exception").
void engineBlock(std::atomic<bool>& inside, const std::atomic<bool>& cancelSent,
                 const std::function<void()>& step) noexcept
{
    struct Leave
    {
        std::atomic<bool>& flag;
        ~Leave() { flag = false; }
    } leave { inside };
    inside = true;
    while (!cancelSent)
        step();
    for (int turn = 0; turn < 1000; ++turn) // still busy a while after the cancellation was sent
        step();
}
} // namespace

// JACK cancels a client's process thread asynchronously, at whatever instruction it is on. A block held
// in the scope runs to its end, and the thread unwinds there, after the block: the process lives on.
TEST(ThreadCancellation, AnAsynchronousCancellationWaitsForTheEndOfTheHeldBlock)
{
    std::atomic<bool> inside { false }, cancelSent { false }, blockEnded { false }, afterScope { false };
    std::atomic<int> steps { 0 };
    const std::function<void()> step = [&steps] { ++steps; };

    std::thread audio([&] {
        int type = 0;
        pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &type);
        {
            const sw::platform::ScopedNoCancellation hold;
            engineBlock(inside, cancelSent, step);
            blockEnded = true;
        }
        afterScope = true; // not reached: the cancellation is acted upon as the scope ends
        pthread_setcanceltype(type, nullptr);
    });

    while (!inside)
        std::this_thread::yield();
    pthread_cancel(audio.native_handle());
    cancelSent = true;
    audio.join();

    EXPECT_TRUE(blockEnded.load());
    EXPECT_FALSE(afterScope.load());
    EXPECT_FALSE(inside.load());
}
#endif
