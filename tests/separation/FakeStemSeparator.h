#pragma once

// A stand-in stem model for the loader and job tests: no runtime, chosen device, chosen failure, and
// stem s = (s + 1) x the input channel, so a test sees exactly which audio reached the model. A run may
// be held at a gate until the test opens it, a cancel arrives or the run is terminated.

#include "separation/SharedStemModel.h"
#include "separation/StemSeparator.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace sw::faketest
{
// Generous: only reached when something is broken.
constexpr int kPatienceMs = 20000;

// Waits until `ready` holds, polling; false after kPatienceMs.
inline bool waitUntil(const std::function<bool()>& ready, int patienceMs = kPatienceMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (!ready())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A door that a background thread waits at until the test opens it.
struct Gate
{
    std::atomic<bool> open{false};
    std::atomic<int> arrived{0};

    // Waits at the gate; false when `giveUp` turned true first.
    bool pass(const std::function<bool()>& giveUp)
    {
        ++arrived;
        while (!open.load())
        {
            if (giveUp())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

// A test clock in milliseconds, shared by the loader and the jobs that read it.
inline std::atomic<double>& testNow()
{
    static std::atomic<double> now{1000.0};
    return now;
}
inline double testClock()
{
    return testNow().load();
}

class FakeSeparator final : public StemSeparator
{
public:
    StemModelLayout layout;
    std::string device = "the main processor";
    bool coreML = false;
    juce::String reason = "the main processor was chosen";
    std::string failure;     // not empty: every run fails with it
    Gate* runGate = nullptr; // not null: each run waits here after its first chunk's progress
    double msPerChunk = 0.0; // added to testNow() per chunk
    std::atomic<int> runs{0};
    std::atomic<bool> terminated{false};
    // Counts terminations of every fake of one opener; shared, because the process-wide loader may keep
    // a fake beyond its opener's test.
    std::shared_ptr<std::atomic<int>> terminations = std::make_shared<std::atomic<int>>(0);

    FakeSeparator()
    {
        layout.sampleRate = 44100;
        layout.channels = 2;
        layout.chunkSamples = 44100;
        layout.overlap = 1;
        layout.stems = {"Bass", " Drums "};
    }

    std::string modelName() const override { return "Fake model"; }
    std::vector<std::string> stemNames() const override { return layout.stems; }
    int sampleRate() const override { return layout.sampleRate; }
    int numChannels() const override { return layout.channels; }
    std::string deviceDescription() const override { return device; }
    const StemModelLayout& modelLayout() const noexcept override { return layout; }
    bool runsOnCoreML() const noexcept override { return coreML; }
    const juce::String& mainProcessorReason() const noexcept override { return reason; }
    void terminateRun() override
    {
        terminated = true;
        ++*terminations;
    }

    bool separate(const std::vector<std::vector<float>>& audio, std::vector<std::vector<std::vector<float>>>& stems,
                  const std::function<void(double)>& progress, const std::atomic<bool>* cancel,
                  std::string& error) override
    {
        terminated = false;
        ++runs;
        const auto stopped = [&] { return terminated.load() || (cancel != nullptr && cancel->load()); };
        const size_t n = audio.empty() ? 0 : audio[0].size();
        const int chunks = std::max(1, int((n + size_t(layout.chunkSamples) - 1) / size_t(layout.chunkSamples)));
        for (int k = 0; k < chunks; ++k)
        {
            if (k == 0 && runGate != nullptr && !runGate->pass(stopped))
            {
                // A job that cancels a run inside the model raises its cancel flag, then tells the model to
                // end: wait a moment for that word, so the run ends the way a real model's would and not by
                // whichever of the two the gate happened to see first.
                for (int i = 0; i < 1000 && !terminated.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                error = terminated ? "The stem model failed while running: terminated" : "cancelled";
                return false;
            }
            if (cancel != nullptr && cancel->load())
            {
                error = "cancelled";
                return false;
            }
            testNow() = testNow().load() + msPerChunk;
            if (progress)
                progress(double(k + 1) / chunks);
        }
        if (!failure.empty())
        {
            error = failure;
            return false;
        }
        stems.assign(layout.stems.size(), {});
        for (size_t s = 0; s < stems.size(); ++s)
            for (const auto& channel : audio)
            {
                stems[s].push_back(channel);
                for (auto& v : stems[s].back())
                    v *= float(s + 1);
            }
        return true;
    }
};

// An opener that makes fakes: `onCpu` or `onGpu` configures each new one; counts the opens and may hold
// each open at a gate until the test opens it (or the loader is being destroyed).
struct FakeOpener
{
    std::atomic<int> opens{0};
    std::atomic<int> cpuOpens{0};
    Gate* openGate = nullptr;                      // holds every open
    Gate* cpuOpenGate = nullptr;                   // holds opens for the main processor only
    juce::String failure;                          // not empty: opens fail with it
    std::function<void(FakeSeparator&)> configure; // shapes each new fake
    bool gpuWorks = true;      // without it an open that may use Core ML still lands on the main processor
    std::string gpuRunFailure; // the Core ML fake's runs fail with this
    Gate* runGate = nullptr;
    double msPerChunk = 0.0;
    std::atomic<FakeSeparator*> last{nullptr};
    // Terminated runs of any fake this opener made.
    std::shared_ptr<std::atomic<int>> terminations = std::make_shared<std::atomic<int>>(0);

    SharedStemModel::Opener opener()
    {
        return [this](const juce::File&, const juce::File&, bool cpuOnly, const std::atomic<bool>& stopping,
                      juce::String& error) -> std::unique_ptr<StemSeparator>
        {
            ++opens;
            if (cpuOnly)
                ++cpuOpens;
            Gate* gate = openGate != nullptr ? openGate : cpuOnly ? cpuOpenGate : nullptr;
            if (gate != nullptr && !gate->pass([&] { return stopping.load(); }))
            {
                error = "stopped";
                return nullptr;
            }
            if (failure.isNotEmpty())
            {
                error = failure;
                return nullptr;
            }
            auto fake = std::make_unique<FakeSeparator>();
            fake->runGate = runGate;
            fake->terminations = terminations;
            fake->msPerChunk = msPerChunk;
            if (!cpuOnly && gpuWorks)
            {
                fake->coreML = true;
                fake->device = "the Apple graphics processor (Core ML)";
                fake->reason = {};
                fake->failure = gpuRunFailure;
            }
            else if (!cpuOnly)
            {
                fake->reason = "Core ML could not be set up";
            }
            if (configure)
                configure(*fake);
            last = fake.get();
            return fake;
        };
    }
};
} // namespace sw::faketest
