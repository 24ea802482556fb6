#include "engine/WickWorkerPool.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <thread>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <immintrin.h>
#endif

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

    // One turn of a spin-wait: tells the core that this thread only waits.
    inline void pause() noexcept
    {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
        _mm_pause();
#elif defined(__aarch64__)
        __asm__ __volatile__("yield");
#endif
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
        if (!pool.spinForBatch(*this))
        {
            // Announce the sleep before the last look: a batch published after it finds the flag set and
            // posts; one published before it is seen here.
            sleeping.store(true, std::memory_order_seq_cst);
            if (pool.hasUnclaimedTask())
                sleeping.store(false, std::memory_order_relaxed); // a post that raced in costs one turn
            else
                wake.wait();
            sleeping.store(false, std::memory_order_relaxed); // also after a wake-up nobody announced
            if (threadShouldExit())
                break;
        }

        followWorkgroup();
        // Before the first task, which may be long: the rest of the call must not wait for it.
        if (pool.hasUnclaimedTask())
            pool.wakeSleepers(kWorkerWakes);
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
    w.sleeping.store(false, std::memory_order_relaxed);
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
    const int toCall = std::min(n, numTasks);
    callLimit.store(toCall, std::memory_order_relaxed);
    callCursor.store(0, std::memory_order_relaxed);
    calls.store(calls.load(std::memory_order_relaxed) + (std::uint64_t) toCall, std::memory_order_relaxed);
    // Sequentially consistent, paired with a worker's announcement of its sleep: either the worker sees
    // this batch, or the wake-up below sees the worker asleep.
    counter.store((std::uint64_t) numTasks << 32, std::memory_order_seq_cst);

    wakeSleepers(kAudioThreadWakes);
    runTasks();

    // Every task is claimed; the last ones may still run on workers. They are short (one voice, one chunk),
    // so the wait spins without a system call.
    using Clock = std::chrono::steady_clock;
    const auto waitStart = waitLog != nullptr ? Clock::now() : Clock::time_point{};
    while (remaining.load(std::memory_order_acquire) > 0)
        pause();
    if (waitLog != nullptr && waitCount < waitCapacity)
        waitLog[waitCount++] = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - waitStart).count();
}

bool WickWorkerPool::hasUnclaimedTask() const noexcept
{
    const auto packed = counter.load(std::memory_order_seq_cst);
    return nextIn(packed) < tasksIn(packed);
}

void WickWorkerPool::wakeSleepers(int wanted) noexcept
{
    const int limit = std::min(callLimit.load(std::memory_order_relaxed), numWorkers());
    for (int woken = 0; woken < wanted;)
    {
        const int i = callCursor.fetch_add(1, std::memory_order_relaxed);
        if (i >= limit)
            return;
        auto& w = *workers[(size_t) i];
        if (w.sleeping.exchange(false, std::memory_order_seq_cst))
        {
            posts.fetch_add(1, std::memory_order_relaxed);
            w.wakeUp();
            ++woken;
        }
    }
}

bool WickWorkerPool::spinForBatch(const Worker& w) const noexcept
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::microseconds(kSpinMicroseconds);
    constexpr int kTurnsPerClockRead = 16;
    do
    {
        for (int turn = 0; turn < kTurnsPerClockRead; ++turn)
        {
            if (hasUnclaimedTask())
                return true;
            pause();
        }
    } while (Clock::now() < until && !w.threadShouldExit());
    return false;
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
