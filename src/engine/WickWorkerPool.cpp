#include "engine/WickWorkerPool.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace sw
{
namespace
{
    constexpr std::uint64_t kLowMask = 0xffffffffu;

    int tasksIn(std::uint64_t packed) noexcept
    {
        return (int) (packed >> 32);
    }
    int nextIn(std::uint64_t packed) noexcept
    {
        return (int) (packed & kLowMask);
    }
} // namespace

//==============================================================================
WickWorkerPool::Worker::Worker(WickWorkerPool& owner, int workerIndex)
    : juce::Thread("SW-RT-Worker-" + juce::String(workerIndex)), pool(owner), index(workerIndex)
{
}

WickWorkerPool::Worker::~Worker()
{
    // The pool deletes a worker only once its thread has ended, so this never waits; leaving has already
    // happened on the worker's own thread.
    jassert(!isThreadRunning());
    token.leave();
}

void WickWorkerPool::Worker::run()
{
    // Flush-to-zero for the worker's whole life: voice tasks render denormal-free as on the audio thread.
    const juce::ScopedNoDenormals noDenormals;

    while (!threadShouldExit())
    {
        wake.wait();
        if (threadShouldExit())
            break;

        followWorkgroup();
        pool.runTasks(); // a wake-up with nothing to claim simply waits again
    }

    token.leave();
}

void WickWorkerPool::Worker::followWorkgroup() noexcept
{
    const int current = pool.generation.load(std::memory_order_acquire);
    if (current == lastGeneration)
        return;

    platform::Workgroup group;
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        group = pool.workgroup;
    }

    if (!group.isValid())
        token.leave();
    else if (!token.isJoinedTo(group))
        token.join(group); // a refused join leaves the worker outside any workgroup, still rendering

    lastGeneration = current;
}

//==============================================================================
WickWorkerPool::~WickWorkerPool()
{
    stopWorkers();
}

void WickWorkerPool::startWorkers(double rate, int maximumBlockSize)
{
    stopWorkers();

    sampleRate = rate > 0.0 && std::isfinite(rate) ? rate : kDefaultSampleRate;
    blockSize = std::max(1, maximumBlockSize);

    int started = 0;
    realtimeCount = 0;
    for (int i = 0; i < kMaxWorkers; ++i)
    {
        auto w = std::make_unique<Worker>(*this, started);
        const auto how = platform::startRealtime(*w, platform::kWorkerRealtimePriority, workDurationMs());
        if (how == platform::ThreadStart::failed)
            continue;
        if (how == platform::ThreadStart::realtime)
            ++realtimeCount;
        workers[(size_t) started++] = std::move(w);
    }
    count.store(started, std::memory_order_relaxed);
}

void WickWorkerPool::stopWorkers()
{
    const int n = count.exchange(0, std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        stopWorker(*workers[(size_t) i]);
        workers[(size_t) i].reset();
    }
    realtimeCount = 0;
}

void WickWorkerPool::stopWorker(Worker& w)
{
    w.signalThreadShouldExit();
    w.wakeUp();

    // The framework's stopThread would cancel a thread that outlives its time-out, possibly in the middle
    // of a voice, leaving the engine's state half-written: keep waiting instead, and say so.
    while (!w.waitForThreadToExit(stopTimeoutMs))
    {
        overdue.fetch_add(1, std::memory_order_relaxed);
        juce::Logger::writeToLog(w.getThreadName() + " has not ended within " + juce::String(stopTimeoutMs) +
                                 " ms; still waiting for it");
    }
}

void WickWorkerPool::setWorkgroup(const platform::Workgroup& group)
{
    platform::Workgroup copy = group;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::swap(workgroup, copy);
    }
    // Release: a worker that reads the new generation also finds the new workgroup under the mutex.
    generation.fetch_add(1, std::memory_order_release);
}

std::uint64_t WickWorkerPool::wakePosts() const noexcept
{
    std::uint64_t total = 0;
    for (const auto& w : workers)
        if (w != nullptr)
            total += w->posts.load(std::memory_order_relaxed);
    return total;
}

//==============================================================================
void WickWorkerPool::run(Task batchTask, void* batchContext, int numTasks) noexcept
{
    if (numTasks < 1)
        return;

    const int n = numWorkers();
    if (n == 0)
    {
        for (int i = 0; i < numTasks; ++i)
            batchTask(batchContext, i);
        return;
    }

    // The previous batch has ended entirely (remaining reached 0 below), so nobody reads these now.
    task = batchTask;
    context = batchContext;
    remaining.store(numTasks, std::memory_order_relaxed);
    counter.store((std::uint64_t) numTasks << 32, std::memory_order_release);

    const int toWake = std::min(n, numTasks);
    for (int i = 0; i < toWake; ++i)
    {
        auto& w = *workers[(size_t) i];
        w.posts.store(w.posts.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        w.wakeUp();
    }

    runTasks();

    // Every task is claimed; the last ones may still run on workers. They are short (one voice, one chunk).
    using Clock = std::chrono::steady_clock;
    const auto waitStart = waitLog != nullptr ? Clock::now() : Clock::time_point{};
    while (remaining.load(std::memory_order_acquire) > 0)
        std::this_thread::yield();
    if (waitLog != nullptr && waitCount < waitCapacity)
        waitLog[waitCount++] = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - waitStart).count();
}

void WickWorkerPool::runTasks() noexcept
{
    auto packed = counter.load(std::memory_order_acquire);
    while (nextIn(packed) < tasksIn(packed))
    {
        // On success the claim reads from the batch's release store, so `task` and `context` are that
        // batch's, even when a late worker's first read saw an older batch.
        if (counter.compare_exchange_weak(packed, packed + 1, std::memory_order_acq_rel, std::memory_order_acquire))
        {
            task(context, nextIn(packed));
            remaining.fetch_sub(1, std::memory_order_release);
            packed = counter.load(std::memory_order_acquire);
        }
    }
}
} // namespace sw
