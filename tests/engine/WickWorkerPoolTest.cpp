#include "engine/WickWorkerPool.h"

#include "../../bench/EngineFixture.h" // the 32-voice engine scene the pool benchmarks use

#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#if JUCE_LINUX
#include <pthread.h>
#include <sched.h>
#endif

namespace
{
using sw::WickWorkerPool;

constexpr int kTasks = 32;
constexpr int kSamples = 256;

// Synthetic voices: task i writes a pattern of its own into its own buffer and counts its runs.
struct Scene
{
    std::array<std::array<float, kSamples>, kTasks> out{};
    std::array<int, kTasks> runs{};
    int batch = 0;

    static float expected(int task, int batch, int sample) noexcept
    {
        return (float) (task * 1000 + batch % 1000) + 0.25f * (float) sample;
    }

    static void task(void* context, int i)
    {
        auto& scene = *static_cast<Scene*>(context);
        for (int j = 0; j < kSamples; ++j)
            scene.out[(size_t) i][(size_t) j] = expected(i, scene.batch, j);
        ++scene.runs[(size_t) i];
    }

    // Empty on success, else what went wrong first.
    std::string check(int numTasks) const
    {
        for (int i = 0; i < kTasks; ++i)
        {
            const int want = i < numTasks ? 1 : 0;
            if (runs[(size_t) i] != want)
                return "task " + std::to_string(i) + " ran " + std::to_string(runs[(size_t) i]) + " times";
            for (int j = 0; want == 1 && j < kSamples; ++j)
                if (out[(size_t) i][(size_t) j] != expected(i, batch, j))
                    return "task " + std::to_string(i) + " wrote a wrong sample " + std::to_string(j);
        }
        return {};
    }
};

// Every task waits until all have started, so with workers + 1 tasks each worker and the calling thread
// must take exactly one. Tasks on workers report their worker's workgroup membership.
struct Barrier
{
    int size = 0;
    std::atomic<int> arrived{0};
    std::atomic<int> onWorkers{0};
    sw::platform::Workgroup expectedGroup;
    std::atomic<int> inExpectedGroup{0}, inNoGroup{0};

    static void task(void* context, int)
    {
        auto& b = *static_cast<Barrier*>(context);
        if (auto* w = dynamic_cast<const WickWorkerPool::Worker*>(juce::Thread::getCurrentThread()))
        {
            b.onWorkers.fetch_add(1);
            if (b.expectedGroup.isValid() && w->membership().isJoinedTo(b.expectedGroup))
                b.inExpectedGroup.fetch_add(1);
            if (!w->membership().isJoined())
                b.inNoGroup.fetch_add(1);
        }
        b.arrived.fetch_add(1);
        while (b.arrived.load() < b.size)
            std::this_thread::sleep_for(std::chrono::microseconds(20)); // leaves the CPU to late arrivals
    }
};

// Eight workers whatever the machine, every one called whatever the tasks' length.
struct StartedPool
{
    StartedPool()
    {
        pool.startWorkers(48000.0, 256, WickWorkerPool::kMaxWorkers);
        pool.setMinShare(0);
    }
    WickWorkerPool pool;
};

TEST(WickWorkerPool, EveryTaskOfEveryBatchRunsExactlyOnceWhateverTheTaskCount)
{
    StartedPool started;
    auto& pool = started.pool;
    ASSERT_EQ(pool.numWorkers(), WickWorkerPool::kMaxWorkers);

    WickWorkerPool noWorkers;
    for (auto* p : {&pool, &noWorkers})
    {
        for (const int numTasks : {1, 2, 3, 7, 8, 9, 31, 32})
        {
            Scene scene;
            for (int batch = 0; batch < 300; ++batch)
            {
                scene.batch = batch;
                scene.runs.fill(0);
                p->run(&Scene::task, &scene, numTasks);
                const auto fault = scene.check(numTasks);
                ASSERT_TRUE(fault.empty())
                    << fault << " (" << numTasks << " tasks, batch " << batch << ", " << p->numWorkers() << " workers)";
            }
        }
    }
}

// Every task records where it ran and in which order; a thread's first task (one of the first kThreads)
// waits until every thread has one.
struct FirstWave
{
    static constexpr int kThreads = 9;
    static constexpr int kCount = 2 * kThreads; // runs of two
    std::atomic<int> arrived{0};
    std::array<int, kCount> thread{}; // -1: the calling thread, else the worker's index
    std::array<int, kCount> arrival{};

    static void task(void* context, int i)
    {
        auto& f = *static_cast<FirstWave*>(context);
        const auto* w = dynamic_cast<const WickWorkerPool::Worker*>(juce::Thread::getCurrentThread());
        f.thread[(size_t) i] = w != nullptr ? w->getIndex() : -1;
        f.arrival[(size_t) i] = f.arrived.fetch_add(1);
        while (f.arrival[(size_t) i] < kThreads && f.arrived.load() < kThreads)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
};

// Each thread taking part owns a run of tasks dealt out in turn (the calling thread task 0 and every
// ninth after it, worker i task i + 1 and every ninth after it) and starts on its front, so a voice stays
// on one core from chunk to chunk. Every thread's first task waits until all have one, so nobody can take
// another's task before its owner came.
TEST(WickWorkerPool, EveryThreadStartsOnTheFrontOfItsOwnRunOfTasks)
{
    StartedPool started;
    auto& pool = started.pool;
    ASSERT_EQ(pool.numWorkers(), 8);

    for (int batch = 0; batch < 20; ++batch)
    {
        FirstWave wave;
        pool.run(&FirstWave::task, &wave, FirstWave::kCount);
        for (int r = 0; r < FirstWave::kThreads; ++r)
        {
            const auto front = (size_t) r;
            EXPECT_LT(wave.arrival[front], FirstWave::kThreads) << "run " << r << ", batch " << batch;
            EXPECT_EQ(wave.thread[front], r - 1) << "run " << r << ", batch " << batch;
        }
    }
}

// A progress that follows the tasks' ends in order, as the engine's mix does: it may only run on the
// calling thread, may only see a task once it has ended, and with the run's last call has seen them all.
struct InOrder
{
    static constexpr int kCount = 32;
    std::array<std::atomic<bool>, kCount> ended{};
    std::array<bool, kCount> followed{};
    int next = 0;
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> wrongThread{0}, early{0};

    static void task(void* context, int i)
    {
        auto& f = *static_cast<InOrder*>(context);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (f.followed[(size_t) i])
            f.early.fetch_add(1);
        f.ended[(size_t) i].store(true, std::memory_order_release);
    }
    static bool progress(void* context)
    {
        auto& f = *static_cast<InOrder*>(context);
        if (std::this_thread::get_id() != f.caller)
            f.wrongThread.fetch_add(1);
        const int before = f.next;
        while (f.next < kCount && f.ended[(size_t) f.next].load(std::memory_order_acquire))
            f.followed[(size_t) f.next++] = true;
        return f.next != before;
    }
};

// A loaded machine may let the workers take every task before the calling thread comes to its first, so
// only some of the batches need to have followed tasks while they ran.
TEST(WickWorkerPool, ProgressRunsOnTheCallingThreadAndFollowsEveryTaskAfterItsEnd)
{
    StartedPool started;
    int followedWhileRunning = 0;
    for (int batch = 0; batch < 20; ++batch)
    {
        InOrder f;
        started.pool.run(&InOrder::task, &f, InOrder::kCount, &InOrder::progress);
        EXPECT_EQ(f.wrongThread.load(), 0) << batch;
        EXPECT_EQ(f.early.load(), 0) << batch;
        followedWhileRunning += f.next > 0 ? 1 : 0;
        InOrder::progress(&f);
        EXPECT_EQ(f.next, InOrder::kCount) << batch;
    }
    EXPECT_GT(followedWhileRunning, 0);
}

TEST(WickWorkerPool, ABatchAllocatesAndFreesNothingOnTheAudioThread)
{
    if (!sw::test::HeapCounter::available)
        GTEST_SKIP() << "the sanitizer's allocator replaces the counter: sorrelwick_realtime_tests runs this";
    StartedPool started;
    Scene scene;
    started.pool.run(&Scene::task, &scene, kTasks); // first batch: every worker has run once
    for (int batch = 1; batch < 50; ++batch)
    {
        scene.batch = batch;
        scene.runs.fill(0);
        const sw::test::HeapCounter heap;
        started.pool.run(&Scene::task, &scene, kTasks);
        EXPECT_EQ(heap.total(), 0) << batch;
    }
}

// The calling thread takes a task too, so a batch calls one worker fewer than it has tasks.
TEST(WickWorkerPool, CallsOneWorkerFewerThanThereAreTasksAtMostAll)
{
    StartedPool started;
    auto& pool = started.pool;
    ASSERT_EQ(pool.numWorkers(), 8);

    struct Case
    {
        int tasks;
        std::uint64_t posts;
    };
    for (const auto c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{8, 7}, Case{9, 8}, Case{32, 8}})
    {
        Scene scene;
        const auto before = pool.wakePosts();
        pool.run(&Scene::task, &scene, c.tasks);
        EXPECT_EQ(pool.wakePosts() - before, c.posts) << c.tasks << " tasks";
        EXPECT_EQ(scene.check(c.tasks), "") << c.tasks << " tasks";
    }
}

TEST(WickWorkerPool, AWorkerWokenWithoutABatchWaitsAgainAndServesTheNextOne)
{
    StartedPool started;
    auto& pool = started.pool;
    ASSERT_EQ(pool.numWorkers(), 8);

    for (int i = 0; i < pool.numWorkers(); ++i)
        for (int k = 0; k < 3; ++k)
            const_cast<WickWorkerPool::Worker*>(pool.worker(i))->wakeUp();

    // Only if every worker went back to waiting, unharmed, can it take its share of this batch.
    Barrier barrier;
    barrier.size = pool.numWorkers() + 1;
    pool.run(&Barrier::task, &barrier, barrier.size);
    EXPECT_EQ(barrier.onWorkers.load(), pool.numWorkers());

    Scene scene;
    pool.run(&Scene::task, &scene, kTasks);
    EXPECT_EQ(scene.check(kTasks), "");
}

TEST(WickWorkerPool, WorkersFollowEachWorkgroupChangeBeforeTheirNextTask)
{
    StartedPool started;
    auto& pool = started.pool;
    const int n = pool.numWorkers();
    ASSERT_EQ(n, 8);

    const auto a = sw::platform::Workgroup::makeStandIn();
    const auto b = sw::platform::Workgroup::makeStandIn();
    struct Step
    {
        const char* name;
        sw::platform::Workgroup group;
        int aJoins, aLeaves, bJoins, bLeaves;
    };
    const Step steps[] = {
        {"first workgroup: every worker joins", a, n, 0, 0, 0},
        {"the same workgroup again: nobody leaves or joins", a, n, 0, 0, 0},
        {"another workgroup: leave the old, join the new", b, n, n, n, 0},
        {"an empty workgroup: leave", {}, n, n, n, n},
    };

    int generation = pool.workgroupGeneration();
    for (const auto& step : steps)
    {
        pool.setWorkgroup(step.group);
        EXPECT_EQ(pool.workgroupGeneration(), ++generation) << step.name;

        Barrier barrier;
        barrier.size = n + 1;
        barrier.expectedGroup = step.group;
        pool.run(&Barrier::task, &barrier, barrier.size);

        ASSERT_EQ(barrier.onWorkers.load(), n) << step.name;
        if (step.group.isValid())
            EXPECT_EQ(barrier.inExpectedGroup.load(), n) << step.name;
        else
            EXPECT_EQ(barrier.inNoGroup.load(), n) << step.name;
        EXPECT_EQ(a.joinCount(), step.aJoins) << step.name;
        EXPECT_EQ(a.leaveCount(), step.aLeaves) << step.name;
        EXPECT_EQ(b.joinCount(), step.bJoins) << step.name;
        EXPECT_EQ(b.leaveCount(), step.bLeaves) << step.name;
    }
}

TEST(WickWorkerPool, EndingWorkersLeaveTheirWorkgroup)
{
    const auto group = sw::platform::Workgroup::makeStandIn();
    {
        StartedPool started;
        started.pool.setWorkgroup(group);
        Barrier barrier;
        barrier.size = started.pool.numWorkers() + 1;
        started.pool.run(&Barrier::task, &barrier, barrier.size);
        EXPECT_EQ(group.joinCount(), started.pool.numWorkers());
    }
    EXPECT_EQ(group.leaveCount(), group.joinCount());
}

// A task that outlives the stop's report interval is waited for to its end, never cancelled.
TEST(WickWorkerPool, StoppingWaitsForARunningTaskPastTheTimeoutInsteadOfCancellingIt)
{
    WickWorkerPool pool;
    pool.startWorkers(48000.0, 256, 2);
    pool.setMinShare(0);
    pool.setStopTimeout(20);

    struct Hold
    {
        std::atomic<bool> workerStarted{false}, release{false}, workerEnded{false};
        static void task(void* context, int)
        {
            auto& h = *static_cast<Hold*>(context);
            if (juce::Thread::getCurrentThread() == nullptr)
            {
                // The calling thread: hand the other task to a worker.
                while (!h.workerStarted.load())
                    std::this_thread::yield();
                return;
            }
            h.workerStarted = true;
            while (!h.release.load())
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            h.workerEnded = true;
        }
    } hold;

    std::thread audio([&] { pool.run(&Hold::task, &hold, 2); });
    while (!hold.workerStarted.load())
        std::this_thread::yield();

    std::atomic<bool> runningWhenOverdue{false};
    std::thread watcher(
        [&]
        {
            while (pool.overdueStops() < 2)
                std::this_thread::yield();
            runningWhenOverdue = !hold.workerEnded.load();
            hold.release = true;
        });

    pool.stopWorkers();
    watcher.join();
    audio.join();

    EXPECT_TRUE(runningWhenOverdue.load());
    EXPECT_TRUE(hold.workerEnded.load());
    EXPECT_EQ(pool.numWorkers(), 0);
}

TEST(WickWorkerPool, StartsWithTheRateAndBlockGivenOrSafeFallbacks)
{
    struct Case
    {
        double rate;
        int block;
        double expectedRate;
        int expectedBlock;
    };
    WickWorkerPool pool;
    for (const auto c : {Case{48000.0, 256, 48000.0, 256}, Case{0.0, 512, 44100.0, 512}, Case{-1.0, 64, 44100.0, 64},
                         Case{96000.0, 0, 96000.0, 1}})
    {
        pool.startWorkers(c.rate, c.block);
        EXPECT_EQ(pool.numWorkers(), WickWorkerPool::workersForThisMachine()) << c.rate;
        EXPECT_EQ(pool.getSampleRate(), c.expectedRate) << c.rate;
        EXPECT_EQ(pool.getBlockSize(), c.expectedBlock) << c.rate;
        EXPECT_DOUBLE_EQ(pool.workDurationMs(), c.expectedBlock / c.expectedRate * 1000.0) << c.rate;
        for (int i = 0; i < pool.numWorkers(); ++i)
            EXPECT_EQ(pool.worker(i)->getThreadName(), "SW-RT-Worker-" + juce::String(i));
    }
    pool.stopWorkers();
    EXPECT_EQ(pool.numWorkers(), 0);
    EXPECT_EQ(pool.worker(0), nullptr);
}

// The engine's voices rendered on 8 workers, on a pool without workers and without a pool: the same bits.
TEST(WickWorkerPool, AThirtyTwoVoiceSceneRendersBitIdenticallyWithAndWithoutWorkers)
{
    sw::bench::EngineScene scene;
    scene.notes = 16;
    scene.unison = 2; // 32 voices: moving method, filter, LFOs and routes as in the fixture
    scene.block = 512;
    scene.warmUpSeconds = 0.0;

    StartedPool started;
    ASSERT_EQ(started.pool.numWorkers(), 8);
    WickWorkerPool noWorkers;

    auto parallel = sw::bench::makeEngineFixture(scene, &started.pool);
    auto empty = sw::bench::makeEngineFixture(scene, &noWorkers);
    auto serial = sw::bench::makeEngineFixture(scene, nullptr);
    ASSERT_EQ(parallel->activeVoices(), 32);

    const auto postsBefore = started.pool.wakePosts();
    const int blocks = (int) (scene.sampleRate / scene.block); // 1 s
    for (int b = 0; b < blocks; ++b)
    {
        parallel->block();
        empty->block();
        serial->block();
        for (int c = 0; c < 2; ++c)
        {
            const auto bytes = sizeof(float) * (size_t) scene.block;
            ASSERT_EQ(std::memcmp(parallel->out.getReadPointer(c), serial->out.getReadPointer(c), bytes), 0)
                << "block " << b << ", channel " << c;
            ASSERT_EQ(std::memcmp(empty->out.getReadPointer(c), serial->out.getReadPointer(c), bytes), 0)
                << "block " << b << ", channel " << c;
        }
    }
    EXPECT_GT(serial->out.getMagnitude(0, scene.block), 0.0f);
    // Two chunks a block, each eight tasks of four voices (the filter is on): the audio thread takes one,
    // seven workers the rest.
    EXPECT_EQ(started.pool.wakePosts() - postsBefore, (std::uint64_t) blocks * 2 * 7) << "two chunks a block";
}

// The audio thread mixes the voices of a shared chunk as their tasks end: with single, paired and
// four-voice tasks, and with a last task of fewer voices, the sum stays that of serial rendering bit for bit.
TEST(WickWorkerPool, MixingVoicesAsTheirTasksEndKeepsTheSumOfSerialRendering)
{
    struct Case
    {
        bool filter;
        int notes, unison;
    };
    StartedPool started;
    for (const auto c :
         {Case{false, 16, 2}, Case{true, 16, 2}, Case{true, 19, 1}, Case{true, 10, 3}, Case{true, 29, 1}})
    {
        sw::bench::EngineScene scene;
        scene.filter = c.filter;
        scene.notes = c.notes;
        scene.unison = c.unison;
        scene.block = 512;
        scene.warmUpSeconds = 0.0;
        auto parallel = sw::bench::makeEngineFixture(scene, &started.pool);
        auto serial = sw::bench::makeEngineFixture(scene, nullptr);
        ASSERT_EQ(parallel->activeVoices(), c.notes * c.unison);
        for (int b = 0; b < 40; ++b)
        {
            parallel->block();
            serial->block();
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(std::memcmp(parallel->out.getReadPointer(ch), serial->out.getReadPointer(ch),
                                      sizeof(float) * (size_t) scene.block),
                          0)
                    << "filter " << c.filter << ", " << c.notes * c.unison << " voices, block " << b;
        }
    }
}

// Only chunks of 16 samples or more with 2 voices or more are shared out, calling one worker per task
// beyond the first at most (32 voices with the filter on make eight tasks of four voices).
TEST(WickWorkerPool, TheEngineCallsAWorkerPerVoiceBeyondTheFirstAndNoneForShortChunksOrASingleVoice)
{
    struct Case
    {
        int voices;
        int chunk;
        std::uint64_t posts;
    };
    StartedPool started;
    for (const auto c : {Case{3, 256, 2}, Case{32, 15, 0}, Case{32, 16, 7}, Case{1, 256, 0}})
    {
        sw::bench::EngineScene scene;
        scene.notes = c.voices;
        scene.block = c.chunk;
        scene.warmUpSeconds = 0.0;
        auto f = sw::bench::makeEngineFixture(scene, &started.pool);
        ASSERT_EQ(f->activeVoices(), c.voices);

        const auto before = started.pool.wakePosts();
        f->block();
        EXPECT_EQ(started.pool.wakePosts() - before, c.posts) << c.voices << " voices, " << c.chunk << " samples";
    }
}
} // namespace

namespace poolcost
{
// Tasks that keep their thread busy for a set time, as a voice does.
struct BusyTasks
{
    std::chrono::microseconds length{0};

    static void task(void* context, int)
    {
        const auto end = std::chrono::steady_clock::now() + static_cast<BusyTasks*>(context)->length;
        while (std::chrono::steady_clock::now() < end)
        {
        }
    }
};
} // namespace poolcost

// A batch calls only the workers its work pays for, judged from the tasks the calling thread timed in
// earlier batches: with nothing timed yet it runs on the calling thread; tasks far too short for a worker
// stay there; long ones call every worker they can use. A loaded machine only stretches the timings, so
// the short case allows a few batches stretched past a worker's share. The estimate learns only from the
// tasks the calling thread runs itself: the first batch of long tasks, run whole on it, moves the estimate a
// quarter of the way, but on a loaded machine with few processors the workers may claim every task of many
// later batches before the calling thread gets a processor back, and those batches teach nothing.
TEST(WickWorkerPool, ABatchCallsOnlyTheWorkersItsWorkPaysFor)
{
    WickWorkerPool pool;
    pool.startWorkers(48000.0, 256, WickWorkerPool::kMaxWorkers);
    ASSERT_EQ(pool.numWorkers(), 8);
    ASSERT_EQ(pool.expectedTaskNanos(), 0);

    struct Case
    {
        const char* name;
        int microseconds, tasks, batches;
        std::uint64_t called; // by most of the last 10 batches
    };
    const Case cases[] = {
        {"16 tasks of 1 us: far below one share", 1, 16, 30, 0},
        // 16 x 3/4 of a share: work for 12 threads, and there are 9.
        {"16 tasks of 3/4 share each: every worker", WickWorkerPool::kMinShareMicroseconds * 3 / 4, 16, 30, 8},
    };
    bool first = true;
    for (const auto& c : cases)
    {
        poolcost::BusyTasks busy{std::chrono::microseconds(c.microseconds)};
        int matching = 0;
        for (int b = 0; b < c.batches; ++b)
        {
            const auto before = pool.wakePosts();
            pool.run(&poolcost::BusyTasks::task, &busy, c.tasks);
            const auto called = pool.wakePosts() - before;
            if (first)
            {
                EXPECT_EQ(called, 0u) << "the first batch, nothing timed yet";
            }
            first = false;
            matching += b >= c.batches - 10 && called == c.called ? 1 : 0;
        }
        EXPECT_GE(matching, 6) << c.name;
        EXPECT_GE(pool.expectedTaskNanos(), 1000 * c.microseconds / 4 * 9 / 10) << c.name;
    }
}

namespace
{
// Waits, generously on a loaded machine, until every worker of `pool` has gone to sleep after the last batch.
bool allWorkersAsleep(const WickWorkerPool& pool)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pool.sleepingWorkers() < pool.numWorkers())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}
} // namespace

// After a block's last batch the workers sleep, so the next block's batch has to wake them (how many, a
// loaded machine's late wake-ups decide: the tree stops once every task is claimed); while the block goes
// on they watch for its next batch, which then finds some of them still awake.
TEST(WickWorkerPool, WorkersSleepAfterABlocksLastBatchAndWatchOnlyWithinABlock)
{
    StartedPool started;
    auto& pool = started.pool;
    poolcost::BusyTasks busy{std::chrono::microseconds(150)};
    int woke = 0, someWatched = 0; // rounds
    for (int round = 0; round < 10; ++round)
    {
        pool.run(&poolcost::BusyTasks::task, &busy, kTasks, nullptr, false);
        ASSERT_TRUE(allWorkersAsleep(pool)) << "round " << round;
        auto before = pool.semaphorePosts();
        pool.run(&poolcost::BusyTasks::task, &busy, kTasks, nullptr, true);
        woke += pool.semaphorePosts() - before >= 1 ? 1 : 0;

        before = pool.semaphorePosts();
        pool.run(&poolcost::BusyTasks::task, &busy, kTasks, nullptr, false);
        someWatched += pool.semaphorePosts() - before < 8 ? 1 : 0;
    }
    EXPECT_EQ(woke, 10);
    EXPECT_GE(someWatched, 1);
}

#if JUCE_LINUX
namespace poolscheduling
{
using sw::platform::Scheduling;

// Every thread takes one task and waits for the others; tasks on workers record what they run with.
struct Probe
{
    int size = 0;
    std::atomic<int> arrived{0};
    std::array<std::atomic<int>, WickWorkerPool::kMaxWorkers> seen{};

    Probe()
    {
        for (auto& s : seen)
            s = -1; // no scheduling packs to it
    }

    static void task(void* context, int)
    {
        auto& p = *static_cast<Probe*>(context);
        if (auto* w = dynamic_cast<const WickWorkerPool::Worker*>(juce::Thread::getCurrentThread()))
            p.seen[(size_t) w->getIndex()] = sw::platform::callingThreadScheduling().pack();
        p.arrived.fetch_add(1);
        while (p.arrived.load() < p.size)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
};
} // namespace poolscheduling

// The workers never outrank the thread that calls them: a real-time caller's workers take its policy one
// priority below (the same at the lowest), an ordinary caller's run ordinary, learned from the caller at
// each batch. Real-time callers need the rights to be one; without them only the ordinary case runs.
TEST(WickWorkerPool, WorkersTakeTheCallersSchedulingOnePriorityBelowOrOrdinary)
{
    using poolscheduling::Scheduling;
    struct Mapping
    {
        Scheduling host, helper;
    };
    for (const auto m : {Mapping{{SCHED_FIFO, 5}, {SCHED_FIFO, 4}}, Mapping{{SCHED_FIFO, 1}, {SCHED_FIFO, 1}},
                         Mapping{{SCHED_RR, 70}, {SCHED_RR, 69}}, Mapping{{SCHED_OTHER, 0}, {SCHED_OTHER, 0}},
                         Mapping{{SCHED_BATCH, 0}, {SCHED_OTHER, 0}}, Mapping{{SCHED_IDLE, 0}, {SCHED_OTHER, 0}}})
        EXPECT_TRUE(sw::platform::helperSchedulingFor(m.host) == m.helper) << m.host.policy << " " << m.host.priority;

    StartedPool started;
    auto& pool = started.pool;
    const int n = pool.numWorkers();
    int realtimeCases = 0;
    for (const auto caller : {Scheduling{SCHED_FIFO, 20}, Scheduling{SCHED_RR, 1}, Scheduling{SCHED_OTHER, 0},
                              Scheduling{SCHED_FIFO, 3}})
    {
        bool granted = false;
        poolscheduling::Probe probe;
        probe.size = n + 1;
        std::thread audio(
            [&]
            {
                const sched_param param{caller.priority};
                granted = pthread_setschedparam(pthread_self(), caller.policy, &param) == 0;
                if (granted)
                    pool.run(&poolscheduling::Probe::task, &probe, probe.size);
            });
        audio.join();
        if (!granted)
            continue;
        realtimeCases += caller.isRealtime() ? 1 : 0;
        const auto expected = sw::platform::helperSchedulingFor(caller);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ(probe.seen[(size_t) i].load(), expected.pack()) << "worker " << i << ", caller " << caller.policy
                                                                       << " " << caller.priority;
            EXPECT_TRUE(pool.worker(i)->scheduling() == expected) << "worker " << i;
        }
        EXPECT_EQ(pool.numRealtimeWorkers(), caller.isRealtime() ? n : 0);
    }
    if (realtimeCases == 0)
        GTEST_SKIP() << "no real-time rights here: only the ordinary caller was checked";
}
#endif
