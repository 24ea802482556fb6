#pragma once

#include "platform/AudioWorkgroup.h"
#include "platform/RealtimeThread.h"
#include "platform/WakeSemaphore.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace sw
{
// The threads that render a chunk's voices beside the audio thread. The processor starts and stops the
// workers (never while a block runs) and hands over the host's workgroup; the audio thread shares each
// batch of tasks with them through run().
//
// A batch: the audio thread stores the task function, decides how many workers the batch's work pays for
// (see below), deals the tasks out into one run per thread taking part (itself first, then the workers
// called; with P threads, thread r's run is tasks r, r + P, r + 2P and so on) and calls the workers; it
// claims and runs tasks itself until none is left, then waits until every claimed task has ended. Each
// thread claims from the front of its own run first, so from batch to batch the same tasks (the same
// voices, while the voices stay) land on the same thread and find their state in its core's cache; a
// thread whose run is empty takes from the back of another's. Dealt out so, the tasks end roughly in the
// order of their indices, which lets the audio thread follow their ends in that order while the batch
// runs (see Progress). Claiming is one atomic operation on the run's word, so nobody ever waits on a lock.
//
// What a worker costs: calling it (a wake-up, or its watch for the batch), its claims, and the caches its
// tasks fill on another core. A batch therefore calls only as many workers as give every thread taking
// part at least kMinShareMicroseconds of work, judged from the tasks the audio thread timed in earlier
// batches; a batch too small for one worker runs on the audio thread alone (and is timed whole). Never
// more workers than tasks less one, since the audio thread takes a task too.
//
// Calling the workers costs the audio thread at most one wake-up: a worker still watching after the last
// batch sees the new one by itself, and a sleeping one is woken in a tree, the audio thread posting one
// and every worker it wakes passing the call on to two more while unclaimed tasks are left. A worker that
// runs out of tasks watches for the next batch only when the caller said that one follows at once (the
// next chunk of the same block), and only for kSpinMicroseconds. After a block's last batch it sleeps at
// once, so the workers cost nothing between a host's blocks.
//
// Scheduling: on Linux the workers start with ordinary scheduling and, before taking part in a batch,
// move to what the calling thread runs with, one real-time priority below it (the same at the lowest), or
// to ordinary scheduling when the calling thread has no real-time policy: a worker never outranks the
// thread that waits for it, nor the host's other audio threads above that one. Elsewhere they start
// real-time and the host's workgroup places them.
class WickWorkerPool
{
public:
    static constexpr int kMaxWorkers = 8;
    // startWorkers: as many as the machine has logical processors for this process, less one (the audio
    // thread's), at most kMaxWorkers.
    static constexpr int kWorkersForThisMachine = -1;
    // A chunk is shared out only from this many samples and this many voices on; shorter chunks and single
    // voices cost more to hand over than to render.
    static constexpr int kMinParallelSamples = 16;
    static constexpr int kMinParallelTasks = 2;
    static constexpr int kStopTimeoutMs = 2000; // between reports while waiting for a worker to end
    // A worker out of tasks, with a batch said to follow at once, watches for it this long, then sleeps:
    // about the cost of a sleep and a wake-up, which a longer watch would outlast. It covers the end of a
    // batch of short tasks and the audio thread's serial gap before the next one.
    static constexpr int kSpinMicroseconds = 20;
    // The least work a thread taking part in a batch must get for a worker to be worth calling. Calling
    // one costs 100-200 us of CPU per batch on a loaded virtual machine (its wake-up, its sleep, the
    // caches its voices refill on another core, more with the voice filter's state); at a host's pace
    // a smaller share made the process spend about a third more CPU with the workers than without them.
    // From here on the split pays for itself: a chunk is shared only once its voices take over 2 ms.
    static constexpr int kMinShareMicroseconds = 1000;
    static constexpr int kAudioThreadWakes = 1;  // sleeping workers the audio thread wakes per batch
    static constexpr int kWorkerWakes = 2;       // sleeping workers each woken worker wakes in turn
    static constexpr double kDefaultSampleRate = 44100.0;

    // One task: renders item `index` of the batch whose context is `context`. Runs on the audio thread or
    // on a worker; it must touch nothing another task of the same batch touches, and must turn
    // flush-to-zero on itself when it needs it (the workers have it on for their whole life).
    using Task = void (*)(void* context, int index);
    // Optional work of the calling thread that follows the tasks' ends (the engine mixes, in task order,
    // the voices whose tasks have ended): run() calls it with the batch's context on the calling thread
    // after each task it ran itself and while it waits for the last ones. It returns whether it did
    // anything (else the wait pauses a turn); it must be short and touch nothing a running task touches.
    using Progress = bool (*)(void* context);

    // One worker thread, "SW-RT-Worker-" followed by its index. It sleeps on its wake semaphore, rejoins
    // the pool's workgroup when the generation moved, passes the call on, and claims tasks until none is
    // left; then it spins briefly for the next batch before it sleeps again.
    class Worker final : public juce::Thread
    {
    public:
        Worker(WickWorkerPool& pool, int index);
        ~Worker() override;

        void run() override;

        int getIndex() const noexcept { return index; }
        // Any thread, real-time safe: lets the worker through its wait once. A wake-up with no batch to
        // serve costs one turn of its loop.
        void wakeUp() noexcept { wake.post(); }
        // The worker itself (from inside a task, say): its workgroup membership.
        const platform::WorkgroupToken& membership() const noexcept { return token; }
        // Any thread: the scheduling the worker runs with, as far as it changed it itself (Linux).
        platform::Scheduling scheduling() const noexcept
        {
            return platform::Scheduling::unpack(running.load(std::memory_order_relaxed));
        }

    private:
        friend class WickWorkerPool;
        void followWorkgroup() noexcept;
        // Moves the worker to the scheduling the current batch asks for, when that changed (Linux).
        void followScheduling() noexcept;

        WickWorkerPool& pool;
        const int index;
        int lastGeneration = -1; // the pool's generation is never negative, so the first wake-up joins
        platform::WorkgroupToken token;
        platform::WakeSemaphore wake;
        // True while the worker sleeps (or is about to) on `wake`: whoever exchanges it to false posts.
        std::atomic<bool> sleeping{false};
        int followed = -1;           // the packed scheduling last asked for and acted on; -1 none yet
        std::atomic<int> running{0}; // the packed scheduling the worker runs with
        bool startedRealtime = false;
    };

    WickWorkerPool() = default;
    ~WickWorkerPool();

    WickWorkerPool(const WickWorkerPool&) = delete;
    WickWorkerPool& operator=(const WickWorkerPool&) = delete;

    // Control thread, no block running: ends the workers there are, then starts `workers` new ones (at
    // most kMaxWorkers; kWorkersForThisMachine: see there) for blocks of at most `blockSize` samples (at
    // least 1) at `sampleRate` (44100 when not above 0). On Linux each starts ordinary and follows the
    // calling thread's scheduling from its first batch on; elsewhere each asks for real-time scheduling
    // with one block as its most work per wake-up, else runs at the highest ordinary priority. A thread the
    // system refuses altogether is left out.
    void startWorkers(double sampleRate, int blockSize, int workers = kWorkersForThisMachine);

    // Any thread: the workers kWorkersForThisMachine stands for here.
    static int workersForThisMachine() noexcept;

    // Control thread, no block running: ends every worker and deletes it. A worker is asked to exit and
    // woken, then waited for as long as it takes; every kStopTimeoutMs without an end is logged. A running
    // worker is never cancelled: it may be inside a task, holding the engine's state.
    void stopWorkers();

    // Control thread, possibly while a block runs: the workgroup the workers are to join (empty: none).
    // Each running worker follows at its next wake-up, before it claims a task.
    void setWorkgroup(const platform::Workgroup& group);

    // Audio thread: runs tasks 0..numTasks-1 of `task` on this thread and on the workers and returns once
    // all have ended, calling `progress` (when given) on the way. When no worker is called (none started,
    // or the batch's work does not pay for one) the tasks run here in order and `progress` is not called.
    // `anotherFollows`: the caller starts another batch right after this one (the next chunk of the same
    // block), so the workers may watch for it. Allocates nothing, takes no lock.
    void run(Task task, void* context, int numTasks, Progress progress = nullptr, bool anotherFollows = false) noexcept;

    // Control thread, no block running: the least work per thread taking part that calls a worker, in
    // microseconds; 0 calls every worker the tasks can use whatever their work (tests that need every
    // thread in a batch).
    void setMinShare(int microseconds) noexcept { minShareNanos = 1000 * (std::int64_t) juce::jmax(0, microseconds); }
    // Audio thread, or any thread between batches: the expected length of one task, in nanoseconds, from
    // the tasks timed so far (0 before the first).
    std::int64_t expectedTaskNanos() const noexcept { return taskNanos.load(std::memory_order_relaxed); }
    // Audio thread: how many workers a batch of `numTasks` tasks would call now.
    int workersToCall(int numTasks) const noexcept;

    // Control thread, or the audio thread between batches.
    int numWorkers() const noexcept { return count.load(std::memory_order_relaxed); }
    // Control thread, or any thread between batches: how many of the workers run with real-time scheduling
    // (on Linux: since the last batch they took part in).
    int numRealtimeWorkers() const noexcept;
    const Worker* worker(int i) const noexcept { return workers[(size_t) i].get(); }

    // Control thread: what the workers were started for.
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    // Most work per wake-up the workers ask for: one block, in milliseconds.
    double workDurationMs() const noexcept { return blockSize / sampleRate * 1000.0; }

    // Any thread: the workgroup generation, moved on by every setWorkgroup.
    int workgroupGeneration() const noexcept { return generation.load(std::memory_order_acquire); }

    // Any thread: workers called to batches since they started (per batch as many as it has tasks, at
    // most all, whether a post woke them or they were still spinning), and how often a stop outlived its
    // report interval.
    std::uint64_t wakePosts() const noexcept { return calls.load(std::memory_order_relaxed); }
    // Any thread: semaphore posts actually made to wake sleeping workers (by the audio thread or by
    // workers passing the call on).
    std::uint64_t semaphorePosts() const noexcept { return posts.load(std::memory_order_relaxed); }
    int overdueStops() const noexcept { return overdue.load(std::memory_order_relaxed); }
    // Control thread, no block running (tests): how many workers have announced their sleep and not been
    // called since; a worker counted here is asleep on its semaphore or about to be.
    int sleepingWorkers() const noexcept
    {
        int asleep = 0;
        for (int i = 0; i < numWorkers(); ++i)
            asleep += workers[(size_t) i]->sleeping.load(std::memory_order_seq_cst) ? 1 : 0;
        return asleep;
    }
    // Control thread: shortens the report interval of stopWorkers (tests).
    void setStopTimeout(int milliseconds) noexcept { stopTimeoutMs = juce::jmax(1, milliseconds); }

    // Control thread, no block running (benchmarks): from now on each batch run with workers stores, while
    // room is left, how long the audio thread waited between its own last task and the batch's end, in
    // nanoseconds. Null stops the recording.
    void recordWaits(std::int64_t* ticks, int capacity) noexcept
    {
        waitLog = ticks;
        waitCapacity = ticks != nullptr ? juce::jmax(0, capacity) : 0;
        waitCount = 0;
    }
    int recordedWaits() const noexcept { return waitCount; }

private:
    // Any thread: claims and runs tasks until none is left to claim, first from run `home`, then from the
    // others (0: the audio thread's, 1 + i: worker i's); `progress` (the audio thread's) after each task.
    void runTasks(int home, Progress progress = nullptr) noexcept;
    // Any thread: claims the next task of run `home` from its front, or -1 when it is empty.
    int claimOwn(int home) noexcept;
    // Any thread: claims the last task of a run that has one, the others' before `home`'s own, or -1.
    int claimOther(int home) noexcept;
    // The task at place `place` of run `r` of the current batch.
    int taskAt(int r, int place) const noexcept { return r + place * stride.load(std::memory_order_relaxed); }
    // Any thread: whether the current batch has a task nobody has claimed yet.
    bool hasUnclaimedTask() const noexcept;
    // Any thread: wakes up to `wanted` of the workers the current batch calls that sleep, skipping those
    // that are awake.
    void wakeSleepers(int wanted) noexcept;
    // A worker out of tasks: true when a batch with unclaimed tasks came while it watched (see the class
    // comment for how long it watches).
    bool spinForBatch(const Worker& w) const noexcept;
    // Audio thread: folds the mean length of `tasks` tasks that took `nanos` in all into the estimate.
    void learnTaskLength(std::int64_t nanos, int tasks) noexcept;
    void stopWorker(Worker& w);

    std::array<std::unique_ptr<Worker>, kMaxWorkers> workers;
    std::atomic<int> count{0};
    int realtimeCount = 0; // started real-time (where the workers do not follow the caller)
    std::int64_t minShareNanos = 1000 * (std::int64_t) kMinShareMicroseconds;
    // Expected length of one task, nanoseconds: written by the audio thread, read by watching workers.
    std::atomic<std::int64_t> taskNanos{0};
    int blockSize = 1;
    double sampleRate = kDefaultSampleRate;
    int stopTimeoutMs = kStopTimeoutMs;
    std::atomic<int> overdue{0};
    std::int64_t* waitLog = nullptr; // audio thread, while recording
    int waitCapacity = 0, waitCount = 0;

    std::mutex mutex; // guards `workgroup`; never taken on the audio thread
    platform::Workgroup workgroup;
    std::atomic<int> generation{0};

    // The batch. `task` and `context` are written by the audio thread before the release stores of the
    // runs and read by a claimant only after its claim on a run succeeded.
    Task task = nullptr;
    void* context = nullptr;
    std::atomic<int> remaining{0}; // tasks of the batch not yet ended
    // Whether the caller starts another batch right after the current one (workers may watch for it).
    std::atomic<bool> followedAtOnce{false};
    // The packed scheduling the workers of the current batch are to run with; -1 none asked for.
    std::atomic<int> helperScheduling{-1};
    // The call of the batch: workers 0..callLimit-1 are called; wakers take the next to look at from
    // callCursor. Stale values seen by a late worker only cost a spare wake-up.
    std::atomic<int> callLimit{0}, callCursor{0};
    std::atomic<std::uint64_t> calls{0}, posts{0};
    // Tasks nobody has reserved yet: set by the audio thread to the batch's task count; a claimant counts
    // it down before it takes a task from the runs.
    std::atomic<int> unclaimed{0};
    // Counts the batches that deal runs out; written by the audio thread before `unclaimed`, so a claimant
    // whose reservation succeeded reads the number of the batch it reserved in.
    std::atomic<std::uint64_t> batchNumber{0};
    // How many runs the current batch's tasks are dealt into: written by the audio thread before the
    // release stores of the runs, read by a claimant only after its claim on a run succeeded.
    std::atomic<int> stride{1};
    // The runs of tasks, one per thread taking part, counted in places of the run (see taskAt): high 32
    // bits one past the run's last place, low 32 bits its next. Its owner takes the next from the front,
    // the others the last from the back; a run is empty once the next reaches the end. Each in a cache
    // line of its own: its owner claims there.
    struct alignas(64) Run
    {
        std::atomic<std::uint64_t> word{0};
    };
    std::array<Run, kMaxWorkers + 1> runs;
};
} // namespace sw
