#include "core/ProcessorJobSupport.h"

#include <gtest/gtest.h>

#include <thread>

// An idle instance runs no timer and keeps no pool thread; what gives a timer work starts it again.
namespace
{
using namespace jobtest;

constexpr double kRate = 48000.0;

bool shapeWatchRuns(const SorrelwickProcessor& p)
{
    return p.shapeWatch.isTimerRunning();
}

float treeValue(const SorrelwickProcessor& p, const char* id)
{
    return (float) p.parameters.state.getChildWithProperty("id", id).getProperty("value");
}

TEST(IdleTimers, AShapeSwitchAutomatedOnAnotherThreadStartsTheStoppedShapeWatchWhichShapes)
{
    auto p = std::make_unique<SorrelwickProcessor>();
    p->setRawSources(setOf(sine(220.0, 1.0, kRate), kRate));
    setSpans(*p, {{0.2, 0.6}});

    // Nothing to shape: after its first look the watch stops.
    ASSERT_TRUE(pumpUntil([&] { return !shapeWatchRuns(*p); }));
    EXPECT_EQ(p->shapedSnippet().buffer, nullptr);

    // The host automates the switch from its own thread (as from the audio thread).
    std::thread([&] { setParameter(*p, "shapeDriveOn", 1.0f); }).join();
    ASSERT_TRUE(pumpUntil([&] { return p->shapedSnippet().buffer != nullptr; }));
    EXPECT_EQ(p->shapedSnippet().buffer->getNumSamples(), int(0.4 * kRate));
    // The same round copied the value into the parameter tree.
    EXPECT_EQ(treeValue(*p, "shapeDriveOn"), 1.0f);

    // Switched off again: the shaped copy goes and the watch stops.
    std::thread([&] { setParameter(*p, "shapeDriveOn", 0.0f); }).join();
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            return p->shapedSnippet().buffer == nullptr && !shapeWatchRuns(*p) &&
                   treeValue(*p, "shapeDriveOn") == 0.0f && !p->parameterWatch->isPending();
        }));

    // Opening the panel starts it with no parameter change; closing it lets it stop.
    const int before = p->shapeGeneration.load();
    p->setShapePanelOpen(true);
    EXPECT_TRUE(shapeWatchRuns(*p));
    EXPECT_EQ(p->shapeGeneration.load(), before + 1);
    p->setShapePanelOpen(false);
    ASSERT_TRUE(pumpUntil([&] { return !shapeWatchRuns(*p); }));
}

TEST(IdleTimers, RetiredSoundsAndAnIdlePoolThreadAreFreedThenHousekeepingStops)
{
    SorrelwickProcessor p;
    ASSERT_TRUE(pumpUntil([&] { return !shapeWatchRuns(p); }));
    EXPECT_FALSE(p.housekeepingRunning());
    EXPECT_FALSE(p.filesPool.hasThread());
    EXPECT_FALSE(p.shapePool.hasThread());

    // A job starts the pool's thread, and with it the housekeeping that ends the thread once idle.
    Gate gate;
    p.filesPool.addJob([&] { gate.wait(); });
    EXPECT_TRUE(p.filesPool.hasThread());
    EXPECT_TRUE(p.housekeepingRunning());

    // A sound retired while the audio thread has not yet taken the published one stays until it has.
    auto retired = std::make_shared<sw::LoopSet>();
    std::weak_ptr<sw::LoopSet> watch = retired;
    auto next = std::make_shared<sw::LoopSet>();
    {
        const juce::ScopedLock hold(p.mutex);
        p.retiredSounds.push_back(std::move(retired));
        p.currentSound = next;
    }
    p.wantHousekeeping();
    p.engine.publishedSound.store(next.get());
    pumpUntil([] { return false; }, 700); // past a housekeeping tick
    EXPECT_FALSE(watch.expired());
    EXPECT_TRUE(p.filesPool.hasThread()); // still busy
    EXPECT_TRUE(p.housekeepingRunning());

    p.engine.playingSound.store(next.get()); // what the audio thread's block does
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return watch.expired() && !p.filesPool.hasThread() && !p.housekeepingRunning(); }));

    // A later job starts a new thread, which is ended again.
    std::atomic<bool> ran{false};
    p.filesPool.addJob([&] { ran = true; });
    ASSERT_TRUE(pumpUntil([&] { return ran.load() && !p.filesPool.hasThread() && !p.housekeepingRunning(); }));
}
} // namespace
