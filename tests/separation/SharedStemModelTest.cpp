/*
 * Tests the background model loader with openers that record, wait, fail or throw instead of
 * loading a real model. A request shows in the loader's state and file at once while the open runs
 * on another thread, so a test calls load, waits for the state to leave loading and then reads a
 * snapshot. Gates hold an open at a known point, which lets a test place another request, a clock
 * change or a queue of requests exactly while it is running.
 */
#include "separation/SharedStemModel.h"
#include "FakeStemSeparator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

using namespace sw;
using faketest::Gate;
using faketest::waitUntil;

namespace
{
// An opener that records which files it opened and with which flag, optionally held at a gate.
struct RecordingOpener
{
    // Guards opened, which the loader's thread appends to. The members below it have no lock, so a
    // test may change them only while no open is running.
    std::mutex lock;
    std::vector<std::pair<juce::String, bool>> opened;
    Gate* gate = nullptr;
    std::function<void(const juce::File&)> beforeReturn;
    juce::String failure;

    // The returned function captures this, so the object has to be declared before the loader that
    // uses it and thereby outlive it.
    SharedStemModel::Opener opener()
    {
        return [this](const juce::File& file, const juce::File&, bool cpuOnly, const std::atomic<bool>& stopping,
                      juce::String& error) -> std::unique_ptr<StemSeparator>
        {
            {
                // The lock ends with this block, before the gate, so count() does not block while
                // an open is held.
                const std::lock_guard<std::mutex> hold(lock);
                opened.emplace_back(file.getFileName(), cpuOnly);
            }
            // A loader that is being destroyed sets stopping, which also ends the wait at a gate
            // that is never opened.
            if (gate != nullptr && !gate->pass([&] { return stopping.load(); }))
                return nullptr;
            if (beforeReturn)
                beforeReturn(file);
            if (failure.isNotEmpty())
            {
                error = failure;
                return nullptr;
            }
            auto fake = std::make_unique<faketest::FakeSeparator>();
            // The file name serves as the device text, so openedDevice can tell which file the
            // published model came from.
            fake->device = file.getFileName().toStdString();
            return fake;
        };
    }

    size_t count()
    {
        const std::lock_guard<std::mutex> hold(lock);
        return opened.size();
    }
};

const juce::File a("/models/a.onnx"), b("/models/b.onnx"), c("/models/c.onnx");

// Ready and failed both end the wait, so the caller must check which it was. An idle loader passes
// at once, so load has to come first.
bool settled(const SharedStemModel& loader)
{
    return waitUntil([&] { return loader.getState() != SharedStemModel::loading; });
}

// Asks `loader` for a and waits until its open is held at `gate`.
bool openOfAHeldAt(const Gate& gate, SharedStemModel& loader)
{
    loader.load(a, false, false);
    return waitUntil([&] { return gate.arrived.load() == 1; });
}

// Works on one snapshot, so the null check and the call see the same separator even if the loader
// moves on in between.
std::string openedDevice(const SharedStemModel& loader)
{
    const auto snap = loader.snapshot();
    return snap.separator != nullptr ? snap.separator->deviceDescription() : std::string();
}
} // namespace

TEST(SharedStemModel, startsIdleAndOpensARequestedModelInTheBackground)
{
    RecordingOpener open;
    SharedStemModel loader(open.opener());
    EXPECT_EQ(loader.getState(), SharedStemModel::idle);
    EXPECT_EQ(open.count(), 0u);

    loader.load(a, false, false);
    ASSERT_TRUE(settled(loader));
    const auto snap = loader.snapshot();
    EXPECT_EQ(snap.state, SharedStemModel::ready);
    EXPECT_EQ(snap.file, a);
    EXPECT_FALSE(snap.cpuOnly);
    EXPECT_EQ(openedDevice(loader), "a.onnx");
}

TEST(SharedStemModel, theSameFileAskedForTwiceIsOpenedOnce)
{
    Gate gate;
    RecordingOpener open;
    open.gate = &gate;
    SharedStemModel loader(open.opener());
    ASSERT_TRUE(openOfAHeldAt(gate, loader));
    // Not forced, and with the same file and flag as the request in progress, so it adds no second
    // open.
    loader.load(a, false, false); // while loading
    gate.open = true;
    ASSERT_TRUE(settled(loader));
    loader.load(a, false, false); // while ready
    EXPECT_EQ(loader.getState(), SharedStemModel::ready);
    EXPECT_EQ(open.count(), 1u);
}

TEST(SharedStemModel, theLastOfSeveralForcedRequestsWinsAndOverTakenOnesAreNeverOpened)
{
    Gate gate;
    RecordingOpener open;
    open.gate = &gate;
    SharedStemModel loader(open.opener());
    ASSERT_TRUE(openOfAHeldAt(gate, loader));
    // The open of a is already running and is still recorded. b only waits and is replaced by c,
    // which makes two opens and not three.
    loader.load(b, false, true);
    loader.load(c, false, true);
    EXPECT_EQ(loader.snapshot().file, c) << "the file reads as the newest request at once";
    gate.open = true;
    ASSERT_TRUE(settled(loader));

    EXPECT_EQ(loader.getState(), SharedStemModel::ready);
    EXPECT_EQ(openedDevice(loader), "c.onnx");
    const std::lock_guard<std::mutex> hold(open.lock);
    ASSERT_EQ(open.opened.size(), 2u);
    EXPECT_EQ(open.opened[0].first, "a.onnx");
    EXPECT_EQ(open.opened[1].first, "c.onnx");
}

TEST(SharedStemModel, aDifferentProcessorFlagOrAFailureOpensTheSameFileAgain)
{
    RecordingOpener open;
    SharedStemModel loader(open.opener());
    loader.load(a, false, false);
    ASSERT_TRUE(settled(loader));
    loader.load(a, true, false);
    ASSERT_TRUE(settled(loader));
    EXPECT_TRUE(loader.snapshot().cpuOnly);
    EXPECT_EQ(open.count(), 2u);

    open.failure = "The stem model could not be loaded: broken";
    loader.load(b, false, false);
    ASSERT_TRUE(settled(loader));
    EXPECT_EQ(loader.getState(), SharedStemModel::failed);
    EXPECT_EQ(loader.snapshot().error, "The stem model could not be loaded: broken");
    EXPECT_EQ(loader.snapshot().separator, nullptr);

    open.failure = {};
    loader.load(b, false, false); // not forced: a failed state is never kept against a new request
    ASSERT_TRUE(settled(loader));
    EXPECT_EQ(loader.getState(), SharedStemModel::ready);
    EXPECT_TRUE(loader.snapshot().error.isEmpty());
    // The four are a with Core ML allowed, a for the main processor only, b failing and b once
    // more.
    EXPECT_EQ(open.count(), 4u);
}

TEST(SharedStemModel, aRequestArrivingAsAnOpenEndsIsNeverLost)
{
    RecordingOpener open;
    SharedStemModel loader(open.opener());
    std::atomic<bool> asked{false};
    // The request lands after the open has its result and before the result is published.
    open.beforeReturn = [&](const juce::File& file)
    {
        // This runs inside the open, on the loader's own thread: load must return without waiting
        // for that open to end. The flag makes sure that the request is made only once.
        if (file == a && !asked.exchange(true))
            loader.load(b, false, false);
    };
    loader.load(a, false, false);
    // If the result for a were published as ready first, this wait could end there and the checks
    // for b would fail.
    ASSERT_TRUE(waitUntil([&] { return loader.getState() == SharedStemModel::ready; }));
    EXPECT_EQ(loader.snapshot().file, b);
    EXPECT_EQ(openedDevice(loader), "b.onnx");
    EXPECT_EQ(open.count(), 2u);
}

TEST(SharedStemModel, anOpenThatFailsOrThrowsEndsFailedWithASentence)
{
    struct Case
    {
        std::function<void()> behaviour;
        const char* expected;
    };
    // The text of a std::exception is added to the sentence. A thrown int carries none, so the
    // general sentence has to do.
    const Case cases[] = {
        {[] { throw std::runtime_error("boom"); }, "The stem model could not be opened: boom"},
        {[] { throw 7; }, "The stem model could not be opened."},
        {[] {}, "The stem model could not be opened."}, // null without a sentence
    };
    for (const auto& test : cases)
    {
        SharedStemModel loader(
            [&](const juce::File&, const juce::File&, bool, const std::atomic<bool>&,
                juce::String&) -> std::unique_ptr<StemSeparator>
            {
                test.behaviour();
                return nullptr;
            });
        loader.load(a, false, false);
        ASSERT_TRUE(settled(loader));
        EXPECT_EQ(loader.getState(), SharedStemModel::failed);
        EXPECT_EQ(loader.snapshot().error, test.expected);
    }
}

TEST(SharedStemModel, readersAndRequestsNeverWaitForAnOpen)
{
    Gate gate;
    RecordingOpener open;
    open.gate = &gate;
    SharedStemModel loader(open.opener());
    ASSERT_TRUE(openOfAHeldAt(gate, loader));

    // The open is held: were the lock held across it, these calls would never return.
    std::vector<double> readMs;
    for (int i = 0; i < 200; ++i)
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ(loader.getState(), SharedStemModel::loading);
        readMs.push_back(juce::Time::getMillisecondCounterHiRes() - start);
    }
    loader.load(b, false, true);
    std::sort(readMs.begin(), readMs.end());
    // The median is compared, so a few reads delayed by the system's scheduling do not fail the
    // test.
    EXPECT_LE(readMs[readMs.size() / 2], 5.0);
    gate.open = true;
    ASSERT_TRUE(settled(loader));
    EXPECT_EQ(openedDevice(loader), "b.onnx");
}

TEST(SharedStemModel, destroyingDuringALongOpenEndsItAndStartsNoQueuedRequest)
{
    std::atomic<int> opens{0};
    double tookMs = 0.0;
    {
        auto loader = std::make_unique<SharedStemModel>(
            [&](const juce::File&, const juce::File&, bool, const std::atomic<bool>& stopping,
                juce::String&) -> std::unique_ptr<StemSeparator>
            {
                ++opens;
                // Ten seconds unless the loader is being destroyed.
                for (int i = 0; i < 1000 && !stopping.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return std::make_unique<faketest::FakeSeparator>();
            });
        loader->load(a, false, false);
        // Without this wait b could take the place of a before any open had begun, and there would
        // be no running open to interrupt.
        ASSERT_TRUE(waitUntil([&] { return opens.load() == 1; }));
        loader->load(b, false, false); // queued behind the running open
        const double start = juce::Time::getMillisecondCounterHiRes();
        loader.reset();
        tookMs = juce::Time::getMillisecondCounterHiRes() - start;
    }
    // The opener looks at stopping every 10 ms, so the destructor should return soon. The limit
    // allows for a slow machine but stays far below the ten seconds of a full open.
    EXPECT_LE(tookMs, 2500.0);
    // Opening the queued b as well would have made this 2.
    EXPECT_EQ(opens.load(), 1);
}

TEST(SharedStemModel, loadTimeIsMeasuredOnTheLoadersClock)
{
    Gate gate;
    RecordingOpener open;
    open.gate = &gate;
    faketest::testNow() = 5000.0;
    SharedStemModel loader(open.opener(), faketest::testClock);
    ASSERT_TRUE(openOfAHeldAt(gate, loader));
    EXPECT_EQ(loader.snapshot().loadStartMs, 5000.0);
    // Moved only while the gate holds the open, so both clock readings are known: 17500 - 5000 =
    // 12500 ms, or 12.5 s.
    faketest::testNow() = 17500.0;
    gate.open = true;
    ASSERT_TRUE(settled(loader));
    EXPECT_DOUBLE_EQ(loader.snapshot().loadSeconds, 12.5);
}
