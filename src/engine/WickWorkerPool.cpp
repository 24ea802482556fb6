#include "engine/WickWorkerPool.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <thread>

#if JUCE_LINUX
#include <sched.h>
#endif

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <immintrin.h>
#endif

namespace sw
{
namespace
{
    constexpr std::uint64_t kLowMask = 0xffffffffu;

    int endOf(std::uint64_t run) noexcept
    {
        return (int) (run >> 32);
    }
    int nextOf(std::uint64_t run) noexcept
    {
        return (int) (run & kLowMask);
    }
    std::uint64_t makeRun(int next, int end) noexcept
    {
        return ((std::uint64_t) (std::uint32_t) end << 32) | (std::uint32_t) next;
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
        followScheduling();
        // Before the first task, which may be long: the rest of the call must not wait for it.
        if (pool.hasUnclaimedTask())
            pool.wakeSleepers(kWorkerWakes);
        pool.runTasks(1 + index); // a wake-up with nothing to claim simply waits again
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

void WickWorkerPool::Worker::followScheduling() noexcept
{
    const int wanted = pool.helperScheduling.load(std::memory_order_relaxed);
    if (wanted < 0 || wanted == followed)
        return;
    followed = wanted;
    running.store(platform::applyToCallingThread(platform::Scheduling::unpack(wanted)).pack(),
                  std::memory_order_relaxed);
}

//==============================================================================
WickWorkerPool::~WickWorkerPool()
{
    stopWorkers();
}

int WickWorkerPool::workersForThisMachine() noexcept
{
    return std::clamp(platform::usableProcessors() - 1, 0, kMaxWorkers);
}

void WickWorkerPool::startWorkers(double rate, int maximumBlockSize, int wanted)
{
    stopWorkers();

    sampleRate = rate > 0.0 && std::isfinite(rate) ? rate : kDefaultSampleRate;
    blockSize = std::max(1, maximumBlockSize);
    const int target = wanted == kWorkersForThisMachine ? workersForThisMachine() : std::clamp(wanted, 0, kMaxWorkers);
    // The new workers follow the first batch's caller; the estimate is the last rate's no more.
    helperScheduling.store(-1, std::memory_order_relaxed);
    taskNanos.store(0, std::memory_order_relaxed);

    int started = 0;
    realtimeCount = 0;
    for (int i = 0; i < target; ++i)
    {
        auto w = std::make_unique<Worker>(*this, started);
        if (platform::canFollowCallerScheduling())
        {
            // Ordinary until the first batch tells the worker what its caller runs with.
            if (!w->startThread(juce::Thread::Priority::normal))
                continue;
        }
        else
        {
            const auto how = platform::startRealtime(*w, platform::kWorkerRealtimePriority, workDurationMs());
            if (how == platform::ThreadStart::failed)
                continue;
            w->startedRealtime = how == platform::ThreadStart::realtime;
            realtimeCount += w->startedRealtime ? 1 : 0;
        }
        workers[(size_t) started++] = std::move(w);
    }
    count.store(started, std::memory_order_relaxed);
}

int WickWorkerPool::numRealtimeWorkers() const noexcept
{
    if (!platform::canFollowCallerScheduling())
        return realtimeCount;
    int n = 0;
    for (int i = 0; i < numWorkers(); ++i)
        n += workers[(size_t) i]->scheduling().isRealtime() ? 1 : 0;
    return n;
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
int WickWorkerPool::workersToCall(int numTasks) const noexcept
{
    // The audio thread takes a task too: more workers than tasks less one would only watch.
    const int most = std::min(numWorkers(), numTasks - 1);
    if (most <= 0 || minShareNanos <= 0)
        return std::max(most, 0);
    const std::int64_t work = taskNanos.load(std::memory_order_relaxed) * numTasks;
    const auto threads = std::min<std::int64_t>(most + 1, work / minShareNanos);
    return (int) std::max<std::int64_t>(threads - 1, 0);
}

void WickWorkerPool::learnTaskLength(std::int64_t nanos, int tasks) noexcept
{
    if (tasks < 1 || nanos < 0)
        return;
    const std::int64_t mean = nanos / tasks;
    const std::int64_t old = taskNanos.load(std::memory_order_relaxed);
    // A quarter of the way per batch: a few chunks follow a change of voices, one slow task does not.
    taskNanos.store(old <= 0 ? mean : old + (mean - old) / 4, std::memory_order_relaxed);
}

void WickWorkerPool::run(Task batchTask, void* batchContext, int numTasks, Progress progress,
                         bool anotherFollows) noexcept
{
    if (numTasks < 1)
        return;

    using Clock = std::chrono::steady_clock;
    const auto nanosSince = [](Clock::time_point t)
    { return (std::int64_t) std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count(); };

    const int toCall = workersToCall(numTasks);
    if (toCall == 0)
    {
        // Timed whole, so that a batch grown worth sharing is seen as such.
        const bool timed = numWorkers() > 0;
        const auto start = timed ? Clock::now() : Clock::time_point{};
        for (int i = 0; i < numTasks; ++i)
            batchTask(batchContext, i);
        if (timed)
            learnTaskLength(nanosSince(start), numTasks);
        return;
    }

    // The previous batch has ended entirely (remaining reached 0 below), so nobody reads these now.
    task = batchTask;
    context = batchContext;
    remaining.store(numTasks, std::memory_order_relaxed);
    callLimit.store(toCall, std::memory_order_relaxed);
    callCursor.store(0, std::memory_order_relaxed);
    calls.store(calls.load(std::memory_order_relaxed) + (std::uint64_t) toCall, std::memory_order_relaxed);
    followedAtOnce.store(anotherFollows, std::memory_order_relaxed);
    batchNumber.store(batchNumber.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // Two system calls: what this thread runs with now, which the called workers take (one below).
    if (platform::canFollowCallerScheduling())
        helperScheduling.store(platform::helperSchedulingFor(platform::callingThreadScheduling()).pack(),
                               std::memory_order_relaxed);
    // The tasks dealt out into one run for this thread and each worker called, as even as they come; the
    // runs of workers not called stay empty. A late claim on the last batch's runs finds them empty.
    const int parts = toCall + 1;
    stride.store(parts, std::memory_order_relaxed);
    for (int r = 0; r < (int) runs.size(); ++r)
    {
        const int places = r < parts ? (numTasks - r + parts - 1) / parts : 0;
        runs[(size_t) r].word.store(makeRun(0, places), std::memory_order_release);
    }
    // Sequentially consistent, paired with a worker's announcement of its sleep: either the worker sees
    // this batch, or the wake-up below sees the worker asleep. It also publishes the stores above to
    // whoever sees the batch.
    unclaimed.store(numTasks, std::memory_order_seq_cst);

    wakeSleepers(kAudioThreadWakes);
    runTasks(0, progress);

    // Every task is claimed; the last ones may still run on workers. They are short (one voice, one chunk),
    // so the wait spins without a system call, following their ends meanwhile. Should it last well beyond
    // a task (a worker lost its core), it yields its core on every turn to whoever shares it.
    const auto waitStart = Clock::now();
    const std::int64_t patience = 2 * taskNanos.load(std::memory_order_relaxed) + 1000 * kSpinMicroseconds;
    int turns = 0;
    bool yielding = false;
    while (remaining.load(std::memory_order_acquire) > 0)
    {
        if (progress != nullptr && progress(batchContext))
            continue;
        if (yielding)
            std::this_thread::yield();
        else
            pause();
        if (!yielding && ++turns % 64 == 0)
            yielding = nanosSince(waitStart) > patience;
    }
    if (waitLog != nullptr && waitCount < waitCapacity)
        waitLog[waitCount++] = nanosSince(waitStart);
}

bool WickWorkerPool::hasUnclaimedTask() const noexcept
{
    return unclaimed.load(std::memory_order_seq_cst) > 0;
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
    // After a block's last batch the next comes with the host's next block, milliseconds away: sleep.
    if (!followedAtOnce.load(std::memory_order_relaxed))
        return hasUnclaimedTask();

    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::microseconds(kSpinMicroseconds);
    constexpr int kTurnsPerClockRead = 16;
    for (;;)
    {
        for (int turn = 0; turn < kTurnsPerClockRead; ++turn)
        {
            if (hasUnclaimedTask())
                return true;
            pause();
        }
        if (Clock::now() >= until || w.threadShouldExit())
            return false;
    }
}

int WickWorkerPool::claimOwn(int home) noexcept
{
    // Only the owner adds at the front, so its run's next never passes the end by more than this one try.
    // On success the claim reads from the batch's release store of the run (or an operation after it), so
    // `task` and `context` are that batch's.
    const auto before = runs[(size_t) home].word.fetch_add(1, std::memory_order_acq_rel);
    return nextOf(before) < endOf(before) ? taskAt(home, nextOf(before)) : -1;
}

int WickWorkerPool::claimOther(int home) noexcept
{
    // `home` last: a claimant that gave up its own front while the call crossed into the next batch must
    // still find the one its reservation stands for when that is in its own run.
    const int n = (int) runs.size();
    for (int k = 1; k <= n; ++k)
    {
        const int r = (home + k) % n;
        auto& word = runs[(size_t) r].word;
        auto run = word.load(std::memory_order_acquire);
        while (nextOf(run) < endOf(run))
            if (word.compare_exchange_weak(run, makeRun(nextOf(run), endOf(run) - 1), std::memory_order_acq_rel,
                                           std::memory_order_acquire))
                return taskAt(r, endOf(run) - 1);
    }
    return -1;
}

void WickWorkerPool::runTasks(int home, Progress progress) noexcept
{
    // The audio thread times its own tasks (one clock read each) for the estimate of the next batches.
    using Clock = std::chrono::steady_clock;
    const bool timed = home == 0;
    auto last = timed ? Clock::now() : Clock::time_point{};
    std::int64_t spent = 0;
    int ran = 0;
    bool own = true;
    std::uint64_t batch = 0;
    for (;;)
    {
        // Reserve a task first: the count never exceeds the tasks left in the runs, so a reservation always
        // finds one there, and a claimant held up between the two steps keeps nobody spinning on a task
        // that is not there.
        int left = unclaimed.load(std::memory_order_acquire);
        do
        {
            if (left <= 0)
            {
                if (timed)
                    learnTaskLength(spent, ran);
                return;
            }
        } while (!unclaimed.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel, std::memory_order_acquire));

        // A worker that ended the last task of a batch may reserve in the next one without leaving this
        // loop: it starts on its own front again, as one that slept in between does, rather than taking
        // from the back of another thread's run as it did once its own run of the last batch was empty.
        if (const auto reservedIn = batchNumber.load(std::memory_order_relaxed); reservedIn != batch)
        {
            batch = reservedIn;
            own = true;
        }
        int i = own ? claimOwn(home) : -1;
        own = i >= 0;
        while (i < 0)
            i = claimOther(home);
        task(context, i);
        remaining.fetch_sub(1, std::memory_order_release);
        if (!timed)
            continue;
        auto now = Clock::now();
        spent += std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
        ++ran;
        if (progress != nullptr)
        {
            progress(context);
            now = Clock::now(); // the mix done meanwhile is no task's
        }
        last = now;
    }
}
} // namespace sw
