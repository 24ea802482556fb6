#include "core/PluginProcessor.h"
#include "core/SystemMessageQueue.h"

#include "../tests/core/ProcessorJobSupport.h"
#include "../tests/engine/SyntheticLoopSet.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

// An idle instance: a prepared processor holding a made sound, no note, no change. The block benchmarks
// render one second of audio per iteration, so "cpu_s_per_audio_s" is the audio thread's CPU seconds per
// second of audio. The threads benchmark plays the host for 10 s in real time (the audio thread sleeping
// between blocks, the message loop running the processor's timers) and reports the CPU seconds per second
// spent by every thread but the audio thread: timers (the message thread and the framework's timer
// thread), pools and workers, with the busiest by name. Goals: 0.002 and 0.001.

namespace
{
constexpr double kRate = 48000.0;
constexpr int kSecond = 48000;

double threadCpuSeconds() noexcept
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

double processCpuSeconds() noexcept
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// CPU seconds of every thread of this process by name (Linux: /proc/self/task/*/schedstat); empty elsewhere.
std::map<std::string, double> cpuByThreadName()
{
    std::map<std::string, double> out;
    for (const auto& task : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
    {
        std::ifstream stat(task.getChildFile("schedstat").getFullPathName().toStdString());
        std::ifstream comm(task.getChildFile("comm").getFullPathName().toStdString());
        double ns = 0.0;
        std::string name;
        if (stat >> ns && std::getline(comm, name))
            out[name] += 1.0e-9 * ns;
    }
    return out;
}

// A prepared processor left alone: fresh, or holding a moving made sound (23 bands, an onset) with the
// recording and snippet it came from.
struct IdleRig
{
    explicit IdleRig(int block, bool withSound = true) : block(block), buffer(2, block)
    {
        if (withSound)
            takeSound();
        processor.setPlayConfigDetails(0, 2, kRate, block);
        processor.prepareToPlay(kRate, block);
        // Past the limiter's look-ahead and every smoother's settling.
        for (int i = 0; i < kSecond; i += block)
            render();
    }

    // The sound, the recording it was made from and its snippet, as after a make.
    void takeSound()
    {
        processor.setRawSources(jobtest::setOf(jobtest::sine(220.0, 2.0, kRate), kRate));
        jobtest::setSpans(processor, {{0.2, 0.9}});
        sw::testing::SyntheticSound design;
        design.length = 32768;
        design.versions = 4;
        design.bands = 23;
        design.rootHz = 220.0;
        design.frames = 200;
        sound = sw::testing::makeSyntheticLoopSet(design);
        {
            const juce::ScopedLock hold(processor.mutex);
            processor.currentSound = sound;
        }
        processor.engine.publishedSound.store(sound.get());
    }

    ~IdleRig() { processor.releaseResources(); }

    void render() noexcept
    {
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }

    int block;
    SorrelwickProcessor processor;
    std::shared_ptr<sw::LoopSet> sound;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
} // namespace

// args: host block in samples; 1 holding a made sound, 0 fresh.
static void BM_ProcessorIdleBlock(benchmark::State& state)
{
    IdleRig rig((int) state.range(0), state.range(1) != 0);
    for (auto _ : state)
        for (int i = 0; i < kSecond; i += rig.block)
            rig.render();
    state.counters["cpu_s_per_audio_s"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessorIdleBlock)
    ->ArgsProduct({{64, 512}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The plug-in's other threads while an idle instance plays for 10 s in 256-sample blocks. arg: 1 holding
// a made sound, 0 fresh (nothing made yet); the two should cost the same.
static void BM_ProcessorIdleThreads(benchmark::State& state)
{
    constexpr int kBlock = 256;
    constexpr double kSeconds = 10.0;
    juce::MessageManager::getInstance();
    IdleRig rig(kBlock, state.range(0) != 0);

    double others = 0.0, audio = 0.0;
    for (auto _ : state)
    {
        std::atomic<bool> done{false};
        double audioCpu = 0.0;
        const auto threadsBefore = cpuByThreadName();
        const double processStart = processCpuSeconds();
        const double mainStart = threadCpuSeconds();
        std::thread host(
            [&]
            {
                const double start = threadCpuSeconds();
                auto next = std::chrono::steady_clock::now();
                const auto period = std::chrono::microseconds((int64_t) (1.0e6 * kBlock / kRate));
                for (int i = 0; i < (int) (kSeconds * kRate / kBlock); ++i)
                {
                    rig.render();
                    next += period;
                    std::this_thread::sleep_until(next);
                }
                audioCpu = threadCpuSeconds() - start;
                done = true;
                juce::MessageManager::callAsync([] {});
            });
        // This thread is the message thread: the processor's timers run here. It sleeps until a message
        // comes; the host thread's last one wakes it.
        while (!done.load())
        {
#if JUCE_LINUX || JUCE_BSD
            juce::dispatchNextMessageOnSystemQueue(false);
#else
            juce::Thread::sleep(10); // no message loop to drive here: the timers do not run
#endif
        }
        host.join();
        const double mainCpu = threadCpuSeconds() - mainStart;
        const double total = processCpuSeconds() - processStart;
        others = (total - audioCpu) / kSeconds;
        audio = audioCpu / kSeconds;
        state.counters["message_thread_cpu_s_per_s"] = mainCpu / kSeconds;
        // The other threads by name, as far as they outlived the run (the host thread has ended).
        for (const auto& [name, seconds] : cpuByThreadName())
        {
            const auto before = threadsBefore.find(name);
            const double d = (seconds - (before != threadsBefore.end() ? before->second : 0.0)) / kSeconds;
            if (d > 1.0e-5)
                state.counters["thread " + name] = d;
        }
    }
    state.counters["other_threads_cpu_s_per_s"] = others;
    state.counters["audio_thread_cpu_s_per_s"] = audio;
    state.counters["workers"] = rig.processor.workerPool.numWorkers();
}
BENCHMARK(BM_ProcessorIdleThreads)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// One idle block as a host runs it: between two blocks the host's other work and the 10 ms of sleep
// leave the audio thread's caches cold, so what an idle block costs is mostly the memory it touches.
// Every block here follows a sweep over a buffer larger than the last-level cache. args: 512-sample
// blocks; 0 fresh, 1 holding a made sound, 2 the same after eight notes played for a second and let go
// five seconds before.
static void BM_ProcessorIdleBlockCold(benchmark::State& state)
{
    constexpr int kBlock = 512;
    const int mode = (int) state.range(0);
    IdleRig rig(kBlock, mode != 0);
    if (mode == 2)
    {
        juce::MidiBuffer keys;
        for (int k = 0; k < 8; ++k)
            keys.addEvent(juce::MidiMessage::noteOn(1, 48 + 3 * k, (juce::uint8) 100), 0);
        rig.midi = keys;
        rig.render();
        rig.midi.clear();
        for (int i = 0; i < kSecond; i += kBlock)
            rig.render();
        for (int k = 0; k < 8; ++k)
            rig.midi.addEvent(juce::MidiMessage::noteOff(1, 48 + 3 * k), 0);
        rig.render();
        rig.midi.clear();
        for (int i = 0; i < 5 * kSecond; i += kBlock)
            rig.render();
    }
    std::vector<char> sweep((size_t) 64 << 20);
    char sum = 0;
    for (auto _ : state)
    {
        for (size_t i = 0; i < sweep.size(); i += 64)
            sum = (char) (sum + ++sweep[i]);
        const auto start = std::chrono::steady_clock::now();
        rig.render();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ProcessorIdleBlockCold)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
