// Closing the plug-in while its threads work: every job is told to stop and ends on its own, every
// thread is joined, and no thread is ever stopped by force.

#include "core/JoinedThreadPool.h"
#include "core/MakeOrchestration.h"
#include "core/ProcessorJobSupport.h"
#include "core/WickGlobalSettings.h"
#include "making/MakeWorkers.h"
#include "making/Resynthesiser.h"
#include "persistence/ArchiveFixtures.h"
#include "persistence/SoundRebuild.h"
#include "platform/SanitizerBuild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace
{
using namespace jobtest;

bool told()
{
    const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

// The running jobs sleep (a cancellation point) until told to stop, then finish their last step: a
// thread cancelled by force would never reach it.
TEST(JoinedThreadPool, CloseTellsTheRunningJobsToStopWaitsForThemAndRunsNothingElse)
{
    for (const int threads : { 1, 3 })
    {
        SCOPED_TRACE(threads);
        std::atomic<int> started { 0 }, finished { 0 }, others { 0 };
        {
            sw::JoinedThreadPool pool(threads);
            for (int i = 0; i < threads; ++i)
                pool.addJob([&] {
                    ++started;
                    while (! told())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    ++finished;
                });
            pool.addJob([&] { ++others; }); // still queued when the pool closes
            ASSERT_TRUE(waitUntil([&] { return started.load() == threads; }));

            pool.close();
            EXPECT_EQ(finished.load(), threads);
            pool.addJob([&] { ++others; }); // too late: never run
            pool.close();                   // a second close does nothing
        }
        EXPECT_EQ(others.load(), 0);
    }
}

// Restores the per-user MAKE thread count.
struct MakeCores
{
    explicit MakeCores(int n) : saved(sw::WickGlobalSettings::instance().makeCores.load())
    {
        sw::WickGlobalSettings::instance().makeCores.store(n);
    }
    ~MakeCores()
    {
        sw::WickGlobalSettings::instance().makeCores.store(saved);
        sw::makeflow::detail::setJobObserver({});
    }
    int saved;
};

// Load and unload over and over while MAKE runs on several threads, destroying the processor at each
// stage of the job: queued, just started, resynthesising. Each destruction returns once everything
// ended, and the next processor starts clean.
TEST(ProcessorTeardown, DestroyingTheProcessorAtEachStageOfAThreadedMakeEndsCleanly)
{
    using Stage = sw::makeflow::detail::JobStage;
    const MakeCores cores(4);
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE(round);
        const int stage = round % 3;
        Gate reached;
        sw::makeflow::detail::setJobObserver(
            [&reached, stage](Stage s)
            {
                if (s != Stage::afterGenerationCheck)
                    return;
                if (stage == 1)
                    reached.open();
                else if (stage == 2)
                    sw::resynth::detail::setProgressObserver(
                        [&reached](float v)
                        {
                            if (v > 0.0f)
                                reached.open();
                        });
            });

        auto p = std::make_unique<SorrelwickProcessor>();
        p->setRawSources(setOf(sine(220.0, 2.0, 48000.0), 48000.0));
        setSpans(*p, { { 0.2, 1.7 } });
        ASSERT_EQ(p->startMake(), "");
        if (stage > 0)
        {
            ASSERT_TRUE(reached.wait());
        }
        const auto alive = p->alive;
        p.reset();
        EXPECT_FALSE(alive->load());
        sw::makeflow::detail::setJobObserver({});
        pumpUntil([] { return false; }, 20); // queued replies find the processor gone and do nothing
    }
}

// Cancellation by force unwinds in a way AddressSanitizer's stack bookkeeping does not follow (it reports
// the unwinding itself), and ThreadSanitizer's own checks fail inside a cancelled pthread_join, so these
// run in the plain build only.
#if !defined(_WIN32) && !SW_TEST_ASAN && !SW_TEST_TSAN
// JACK cancels its process thread asynchronously when its client deactivates, at whatever instruction
// the thread is on, and an overloaded block may still be running then. Cancelled at many moments of
// sounding blocks (eight voices over the workers), the thread ends only as a block ends: the process
// lives on, and the processor then releases its workers and closes whole.
TEST(ProcessorTeardown, AnAudioThreadCancelledMidBlockEndsAsTheBlockEndsAndTheProcessorClosesWhole)
{
    auto sound = sw::testing::makeRecipeSound();
    sw::MakeWorkers workers(1);
    ASSERT_TRUE(sw::soundarchive::rebuildLayers(*sound, workers, sw::soundarchive::rebuildMemoryLimit()));

    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE(round);
        auto p = std::make_unique<SorrelwickProcessor>();
        p->prepareToPlay(48000.0, 256);
        {
            const juce::ScopedLock hold(p->mutex);
            p->currentSound = sound;
        }
        p->engine.publishedSound.store(sound.get());

        std::atomic<int> blocks { 0 };
        std::thread audio([&] {
            // The host's own code runs with cancellation off; only the block call is open to it. Off means
            // deferred as well as disabled: the C library acts on an asynchronous cancel signal by the type
            // alone, so one sent as a block ends could otherwise land in the host's own noexcept calls
            // (MidiBuffer::clear) and end the process there, outside the code under test.
            pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            for (int note = 48; note < 56; ++note)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8) 100), 0);
            for (;;)
            {
                pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
                pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
                p->processBlock(buffer, midi);
                pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
                pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
                midi.clear();
                ++blocks;
            }
        });

        // Ends the audio thread on every way out of this round, a failed assertion included: a
        // std::thread destroyed while joinable ends the whole run instead of failing this test.
        struct CancelAndJoin
        {
            std::thread& thread;
            void operator()()
            {
                if (!thread.joinable())
                    return;
                pthread_cancel(thread.native_handle());
                thread.join();
            }
            ~CancelAndJoin() { (*this)(); }
        } cancelAndJoin { audio };

        ASSERT_TRUE(waitUntil([&] { return blocks.load() >= 3 + round % 4; }));
        // A different moment of the block each round.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(37 * round);
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        cancelAndJoin();

        p->releaseResources(); // a batch left half-run would keep a worker from ending
        EXPECT_EQ(p->workerPool.numWorkers(), 0);
        p.reset();
    }
}
#endif
} // namespace
