#include "making/MakeWorkers.h"
#include "platform/SanitizerBuild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <fstream>
#include <string>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

TEST(MakeWorkers, CountFollowsTheRequestAndTheProcessors)
{
    struct Case
    {
        int requested, processors, expected;
    };
    const Case cases[] = {
        { 0, 8, 7 }, { 3, 8, 3 }, { 20, 8, 8 }, { -4, 8, 7 },
        { 0, 2, 1 }, { 0, 1, 1 }, { 5, 1, 1 }, { 0, 3, 2 }, { 0, 0, 1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(sw::MakeWorkers::countFor(c.requested, c.processors), c.expected)
            << c.requested << " on " << c.processors;
        EXPECT_EQ(sw::MakeWorkers(c.requested, c.processors).count(), c.expected);
    }
    EXPECT_GE(sw::MakeWorkers(0).count(), 1);
}

TEST(MakeWorkers, ForEachRunsEveryTaskExactlyOnce)
{
    sw::MakeWorkers workers(4, 8);
    for (int n : { 0, 1, 3, 4, 5, 100 })
    {
        std::vector<std::atomic<int>> runs((size_t) std::max(n, 1));
        std::mutex lock;
        std::set<std::thread::id> threads;
        std::set<const sw::RealFFT*> caches;
        workers.forEach(n, [&](int t, sw::RealFFT& fft)
        {
            runs[(size_t) t].fetch_add(1);
            const std::lock_guard<std::mutex> hold(lock);
            threads.insert(std::this_thread::get_id());
            caches.insert(&fft);
        });
        for (int t = 0; t < n; ++t)
            EXPECT_EQ(runs[(size_t) t].load(), 1) << "task " << t << " of " << n;
        EXPECT_LE((int) threads.size(), std::min(n, 4)) << n;
        EXPECT_EQ(threads.size(), caches.size()) << "one cache per thread";
    }
}

TEST(MakeWorkers, OneThreadRunsEveryTaskInOrderOnTheCaller)
{
    for (int count : { 1, 8 })
    {
        sw::MakeWorkers workers(count, 8);
        const int tasks = count == 1 ? 10 : 1;
        std::vector<int> order;
        std::vector<std::thread::id> where;
        workers.forEach(tasks, [&](int t, sw::RealFFT& fft)
        {
            order.push_back(t);
            where.push_back(std::this_thread::get_id());
            EXPECT_EQ(&fft, &workers.fft(0));
        });
        ASSERT_EQ((int) order.size(), tasks);
        for (int t = 0; t < tasks; ++t)
        {
            EXPECT_EQ(order[(size_t) t], t);
            EXPECT_EQ(where[(size_t) t], std::this_thread::get_id());
        }
    }
}

TEST(MakeWorkers, ATaskThatThrowsReachesTheCallerAndStopsTheRest)
{
    for (int count : { 1, 8 })
    {
        sw::MakeWorkers workers(count, 8);
        std::atomic<int> ran { 0 };
        EXPECT_THROW(workers.forEach(1000, [&](int t, sw::RealFFT&)
        {
            ran.fetch_add(1);
            if (t == 3)
                throw std::bad_alloc();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }), std::bad_alloc) << count;
        EXPECT_LT(ran.load(), 1000) << "tasks stop being handed out after a failure";

        // The set stays usable afterwards.
        std::atomic<int> after { 0 };
        workers.forEach(20, [&](int, sw::RealFFT&) { after.fetch_add(1); });
        EXPECT_EQ(after.load(), 20);
    }
}

TEST(RealFFT, ForwardPadsCutsAndDoesNotScale)
{
    sw::RealFFT fft;
    sw::RealFFT::Spectrum out;

    fft.forward(nullptr, 0, 16, out);
    ASSERT_EQ(out.size(), 9u);
    for (const auto& bin : out)
        EXPECT_EQ(bin, std::complex<float>());

    const std::vector<float> constant(64, 0.25f);
    fft.forward(constant.data(), 64, 32, out); // more samples than the size: only 32 count
    ASSERT_EQ(out.size(), 17u);
    EXPECT_NEAR(out[0].real(), 0.25f * 32, 1e-5);
    EXPECT_NEAR(out[0].imag(), 0.0f, 1e-6);
    for (size_t k = 1; k < out.size(); ++k)
        EXPECT_LT(std::abs(out[k]), 1e-5) << k;

    // A unit cosine at bin 4 of 64 gives n / 2 in that bin and nothing beside it.
    std::vector<float> wave(64);
    for (int j = 0; j < 64; ++j)
        wave[(size_t) j] = (float) std::cos(2.0 * M_PI * 4 * j / 64.0);
    fft.forward(wave.data(), 64, 64, out);
    EXPECT_NEAR(out[4].real(), 32.0f, 1e-4);
    EXPECT_NEAR(std::abs(out[5]), 0.0f, 1e-4);
}

TEST(RealFFT, InverseUndoesForwardIncludingTheOneOverN)
{
    sw::RealFFT fft;
    for (int n : { 2, 256, 4096 })
    {
        std::vector<float> x((size_t) n);
        for (int j = 0; j < n; ++j)
            x[(size_t) j] = (float) std::sin(0.37 * j) + 0.1f * (float) ((j * 7919) % 13);
        sw::RealFFT::Spectrum bins;
        fft.forward(x.data(), n, n, bins);
        const float* back = fft.inverse(bins.data(), n);
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR(back[j], x[(size_t) j], 1e-4) << n << " " << j;
        EXPECT_EQ(&fft.transform(n), &fft.transform(n)) << "one transform object per size";
    }
}

// Cancellation by force unwinds in a way AddressSanitizer's stack bookkeeping does not follow (it reports
// the unwinding itself), and ThreadSanitizer's own checks fail inside a cancelled pthread_join, so these
// run in the plain build only.
#if defined(__linux__) && !SW_TEST_ASAN && !SW_TEST_TSAN
namespace
{
// The scheduler state of thread `tid` of this process ('R' running, 'S' asleep, ...).
char threadState(long tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}
} // namespace

// The thread that calls forEach (a MAKE's job thread) may be cancelled by force, as a pool that stops a
// thread outliving its time-out does. Inside its own task or asleep waiting for a worker's, it unwinds
// out of forEach with the workers stopped and joined, and the process lives on: a swallowed cancellation
// or a joinable thread destroyed on the way would end it.
TEST(MakeWorkers, ACallerCancelledInItsTaskOrWhileWaitingUnwindsWithItsWorkersJoined)
{
    for (const bool inOwnTask : { true, false })
    {
        SCOPED_TRACE(inOwnTask ? "cancelled inside its own task" : "cancelled while waiting for a worker");
        sw::MakeWorkers workers(2, 2);
        std::atomic<bool> callerInPlace { false }, workerStarted { false }, cancelSent { false };
        std::atomic<bool> forEachReturned { false };
        std::atomic<int> workerTasksEnded { 0 };
        std::atomic<long> callerTid { 0 };

        std::thread caller([&] {
            static thread_local bool isCaller = false;
            isCaller = true;
            callerTid = (long) syscall(SYS_gettid);
            workers.forEach(2, [&](int, sw::RealFFT&) {
                // One task on each thread: each waits (awake, without a cancellation point) for the other.
                (isCaller ? callerInPlace : workerStarted) = true;
                while (! callerInPlace || ! workerStarted)
                    std::this_thread::yield();
                if (isCaller)
                {
                    while (inOwnTask) // sleeping is a cancellation point
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return; // then waits for the worker, asleep
                }
                // The caller waits for this task: it ends only after the cancellation was sent.
                while (! inOwnTask && ! cancelSent)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++workerTasksEnded;
            });
            forEachReturned = true;
        });

        while (! callerInPlace || ! workerStarted)
            std::this_thread::yield();
        // The caller sleeps only where it is to be cancelled: in its task, or joining the worker.
        while (threadState(callerTid) != 'S')
            std::this_thread::yield();
        pthread_cancel(caller.native_handle());
        cancelSent = true;
        caller.join();

        EXPECT_FALSE(forEachReturned.load());
        EXPECT_EQ(workerTasksEnded.load(), 1);
    }
}
#endif
