/*
 * Checks that the processor's pool of worker threads follows prepareToPlay, releaseResources and
 * destruction, and that its workers join the workgroup the host reports. The tests compare the
 * pool's own count with the threads the system lists for the process. That list covers the whole
 * process, so a worker left by one test would also show up in the next. For workgroups, a Roll is
 * run on the pool to make each worker report its membership from its own thread.
 */
#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The names of this process's worker threads as the system reports them, sorted.
std::vector<std::string> workerThreadNames()
{
    // Linux keeps at most 15 characters of a thread name. "SW-RT-Worker-0" has 14, so names with a
    // one-digit index are read back whole.
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code form, a directory that cannot be opened gives an empty list instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        // A thread can end between the listing and this read; getline then fails and the entry is
        // skipped.
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name.rfind("SW-RT-Worker-", 0) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Ended threads leave the system's list a moment after they are joined, and new ones name themselves a
// moment after they start: wait (without a deadline that a slow machine could miss) for the count.
std::vector<std::string> workerThreadNamesOnceThereAre(size_t count)
{
    // 30000 tries with a sleep of at least 1 ms after each make at least 30 seconds before it
    // gives up.
    for (int attempt = 0; attempt < 30000; ++attempt)
    {
        auto names = workerThreadNames();
        if (names.size() == count)
            return names;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // After giving up it returns what is there now, so the failed comparison prints the actual
    // names.
    return workerThreadNames();
}

// Index order is also the sorted order as long as the indexes have one digit, which lets the test
// compare the lists directly.
std::vector<std::string> expectedWorkerNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < sw::WickWorkerPool::workersForThisMachine(); ++i)
        names.push_back("SW-RT-Worker-" + std::to_string(i));
    return names;
}

// Starts eight notes, 48 to 55, at the first sample of one stereo block. The output is thrown
// away; callers look at the pool afterwards.
void renderBlock(SorrelwickProcessor& processor, int samples)
{
    juce::AudioBuffer<float> buffer(2, samples);
    buffer.clear();
    juce::MidiBuffer midi;
    for (int note = 48; note < 56; ++note)
        midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8) 100), 0);
    processor.processBlock(buffer, midi);
}

// Every worker and the calling thread take one task each; tasks on workers report their membership.
struct Roll
{
    // Must equal the number of tasks in the run and be no more than the threads taking part,
    // otherwise the wait in task() never ends.
    int size = 0;
    sw::platform::Workgroup group;
    std::atomic<int> arrived{0}, joined{0};

    static void task(void* context, int)
    {
        auto& r = *static_cast<Roll*>(context);
        // The thread that called run() is not a Worker, so the cast gives null and it only counts
        // as arrived. With n workers, joined can therefore reach n while arrived reaches n + 1.
        if (auto* w = dynamic_cast<const sw::WickWorkerPool::Worker*>(juce::Thread::getCurrentThread()))
            if (w->membership().isJoinedTo(r.group))
                r.joined.fetch_add(1);
        // Counted after the membership check. Holding each task until all have arrived keeps a
        // fast thread from finishing and taking a second one.
        r.arrived.fetch_add(1);
        while (r.arrived.load() < r.size)
            std::this_thread::sleep_for(std::chrono::microseconds(20)); // leaves the CPU to late arrivals
    }
};
} // namespace

// As many workers as the machine has logical processors for the process, less the audio thread's, at
// most eight.
TEST(ProcessorLifecycle, TwoPreparesLeaveExactlyTheMachinesWorkersNamedByIndex)
{
    SorrelwickProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    // The second prepare must replace the first set of workers, not add to it.
    processor.prepareToPlay(44100.0, 512);

    const int n = sw::WickWorkerPool::workersForThisMachine();
    // For example, 4 usable processors give 3 workers and 1 gives none.
    EXPECT_EQ(n, std::clamp(sw::platform::usableProcessors() - 1, 0, sw::WickWorkerPool::kMaxWorkers));
    EXPECT_EQ(processor.workerPool.numWorkers(), n);
    EXPECT_EQ(processor.engine.workers.load(), &processor.workerPool);
    EXPECT_EQ(workerThreadNamesOnceThereAre((size_t) n), expectedWorkerNames());

    processor.releaseResources();
    EXPECT_TRUE(workerThreadNamesOnceThereAre(0).empty());
}

TEST(ProcessorLifecycle, PrepareFallsBackToSafeRateAndBlockForTheWorkers)
{
    struct Case
    {
        double rate;
        int block;
        double expectedRate;
        int expectedBlock;
        double expectedWorkMs;
    };
    SorrelwickProcessor processor;
    // The work duration is one block in milliseconds: 512 / 44100 s is 11.609977 ms, 1 / 48000 s
    // is 0.0208333 ms and 128 / 96000 s is 1.3333333 ms. A rate of 0 falls back to 44100 and a
    // block of 0 to 1.
    for (const auto c : {Case{0.0, 512, 44100.0, 512, 11.609977}, Case{48000.0, 0, 48000.0, 1, 0.0208333},
                         Case{96000.0, 128, 96000.0, 128, 1.3333333}})
    {
        processor.prepareToPlay(c.rate, c.block);
        EXPECT_EQ(processor.hostSampleRate, c.expectedRate) << c.rate;
        EXPECT_EQ(processor.workerPool.getSampleRate(), c.expectedRate) << c.rate;
        EXPECT_EQ(processor.workerPool.getBlockSize(), c.expectedBlock) << c.rate;
        EXPECT_NEAR(processor.workerPool.workDurationMs(), c.expectedWorkMs, 1e-6) << c.rate;
    }
    processor.releaseResources();
}

TEST(ProcessorLifecycle, AfterReleaseBlocksRenderWithoutWorkers)
{
    SorrelwickProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    processor.releaseResources();

    // The engine must let go of the pool on release; the block below is then rendered by the
    // calling thread alone, without waking anyone.
    EXPECT_EQ(processor.engine.workers.load(), nullptr);
    EXPECT_EQ(processor.workerPool.numWorkers(), 0);
    renderBlock(processor, 256);
    EXPECT_EQ(processor.workerPool.wakePosts(), 0u);
    EXPECT_TRUE(workerThreadNamesOnceThereAre(0).empty());
}

TEST(ProcessorLifecycle, DestroyingAPreparedProcessorEndsItsWorkers)
{
    // Held by pointer so that the test chooses the moment of destruction, with no releaseResources
    // before it.
    auto processor = std::make_unique<SorrelwickProcessor>();
    processor->prepareToPlay(48000.0, 256);
    renderBlock(*processor, 256);
    const auto n = (size_t) sw::WickWorkerPool::workersForThisMachine();
    // Without this check, zero threads at the end could also mean that none had started.
    ASSERT_EQ(workerThreadNamesOnceThereAre(n).size(), n);

    processor.reset();
    EXPECT_TRUE(workerThreadNamesOnceThereAre(0).empty());
}

TEST(ProcessorLifecycle, HundredPrepareReleaseCyclesLeaveNoThreadBehind)
{
    SorrelwickProcessor processor;
    for (int cycle = 0; cycle < 100; ++cycle)
    {
        // Rates alternate and block sizes run through 64, 128, 256 and 512, so consecutive cycles
        // differ in both.
        processor.prepareToPlay(cycle % 2 == 0 ? 48000.0 : 44100.0, 64 << (cycle % 4));
        ASSERT_EQ(processor.workerPool.numWorkers(), sw::WickWorkerPool::workersForThisMachine()) << cycle;
        processor.releaseResources();
        ASSERT_EQ(processor.workerPool.numWorkers(), 0) << cycle;
    }
    EXPECT_TRUE(workerThreadNamesOnceThereAre(0).empty());
}

TEST(ProcessorLifecycle, WorkersJoinTheHostWorkgroupReportedBeforeOrAfterPrepare)
{
    SorrelwickProcessor processor;
    const auto early = sw::platform::Workgroup::makeStandIn();
    processor.workgroupChanged(early);
    processor.prepareToPlay(48000.0, 256);
    // Every worker takes part in the rolls below, however short their tasks.
    processor.workerPool.setMinShare(0);
    // The rolls use n + 1 tasks: one for each worker and one for this thread, which takes part in
    // run().
    const int n = processor.workerPool.numWorkers();
    {
        Roll roll;
        roll.size = n + 1;
        roll.group = early;
        processor.workerPool.run(&Roll::task, &roll, roll.size);
        EXPECT_EQ(roll.joined.load(), n) << "a workgroup reported before prepareToPlay";
    }

    const auto late = sw::platform::Workgroup::makeStandIn();
    // Read just before the change, so that exactly one new generation can be expected.
    const int generation = processor.workerPool.workgroupGeneration();
    processor.workgroupChanged(late);
    EXPECT_EQ(processor.workerPool.workgroupGeneration(), generation + 1);
    EXPECT_TRUE(processor.hostWorkgroup == late);
    {
        Roll roll;
        roll.size = n + 1;
        roll.group = late;
        processor.workerPool.run(&Roll::task, &roll, roll.size);
        EXPECT_EQ(roll.joined.load(), n) << "a workgroup reported while playing";
    }
    // Checked after the second roll, which has shown all n workers in the late group. Each must
    // have left the early one once on the way.
    EXPECT_EQ(early.leaveCount(), n);

    processor.releaseResources();
    // Ending the workers also takes them out of the group they were in.
    EXPECT_EQ(late.leaveCount(), n);
}
