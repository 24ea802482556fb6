#include "making/FrozenTone.h"
#include "making/MakeWorkers.h"
#include "making/Resynthesiser.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

// The whole of MAKE on stereo pitched snippets (a 220 Hz tone with harmonics, a 4 Hz tremolo, a 5 Hz
// vibrato and a 60 ms noise attack), with the wall time of each stage taken from the progress values
// MAKE stores, and the peak resident memory the run added. Also the steady-harmonic step alone at its
// worst case (30 Hz, 2^21 points).
namespace
{
constexpr double kTwoPi = 6.283185307179586;

juce::AudioBuffer<float> pitchedSnippet(double seconds, double rate)
{
    const int n = (int) (seconds * rate);
    juce::AudioBuffer<float> b(2, n);
    juce::Random noise(3);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double s = std::sin(phase) + 0.3 * std::sin(2.0 * phase) + 0.1 * std::sin(3.0 * phase);
        const double burst = t < 0.06 ? 0.5 * (noise.nextFloat() - 0.5f) : 0.0;
        b.setSample(0, i, (float) (0.3 * (1.0 + 0.5 * std::sin(kTwoPi * 4.0 * t)) * s + burst));
        b.setSample(1, i, (float) (0.3 * (1.0 + 0.5 * std::cos(kTwoPi * 4.0 * t)) * s - burst));
        phase += kTwoPi * 220.0 * std::pow(2.0, 20.0 * std::sin(kTwoPi * 5.0 * t) / 1200.0) / rate;
    }
    return b;
}

const juce::AudioBuffer<float>& snippet(int seconds, int rate)
{
    static std::map<std::pair<int, int>, juce::AudioBuffer<float>> made;
    auto& b = made[{seconds, rate}];
    if (b.getNumSamples() == 0)
        b = pitchedSnippet(seconds, rate);
    return b;
}

// Resident memory of this process in kB (Linux); 0 where it cannot be read.
long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key)
    {
        if (key == "VmRSS:")
        {
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// Samples the resident memory every 2 ms while it lives; peak() is the highest seen above the start.
class PeakMemory
{
public:
    PeakMemory() : base(residentKb()), sampler([this] { run(); }) {}
    ~PeakMemory()
    {
        stop = true;
        sampler.join();
    }
    long peakAboveStartKb() const { return highest.load() - base; }

private:
    void run()
    {
        while (!stop)
        {
            const long now = residentKb();
            if (now > highest.load())
                highest = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    long base;
    std::atomic<long> highest{0};
    std::atomic<bool> stop{false};
    std::thread sampler;
};
} // namespace

// make_full. Args: seconds, sample rate in kHz, cores. Counters: seconds per stage (measurements;
// onset and movement; method 0; method 1; methods 2 and 3; display) and peak added memory in MB.
static void BM_make_full(benchmark::State& state)
{
    const int seconds = (int) state.range(0);
    const int rate = (int) state.range(1) * 1000;
    const int cores = (int) state.range(2);
    const auto& input = snippet(seconds, rate);

    // Progress values that end each stage, with a working pitch.
    const float ends[] = {0.2f, 0.36f, 0.4f, 0.6f, 0.97f, 1.0f};
    const char* names[] = {"measure_s", "onset_move_s", "m0_s", "m1_s", "m23_s", "split3_display_s"};
    std::vector<double> stageSeconds(6, 0.0);
    double peakMb = 0.0;
    for (auto _ : state)
    {
        using clock = std::chrono::steady_clock;
        auto last = clock::now();
        size_t stage = 0;
        sw::resynth::detail::setProgressObserver(
            [&](float v)
            {
                if (stage < 6 && std::abs(v - ends[stage]) < 1e-6f)
                {
                    const auto now = clock::now();
                    stageSeconds[stage++] += std::chrono::duration<double>(now - last).count();
                    last = now;
                }
            });
        std::atomic<float> progress{0.0f};
        juce::String message;
        PeakMemory memory;
        auto sound = sw::Resynthesiser::make(input, rate, nullptr, message, &progress, cores, -1.0, nullptr);
        peakMb = std::max(peakMb, memory.peakAboveStartKb() / 1024.0);
        if (sound == nullptr || !sound->methods[3].available)
            state.SkipWithError("MAKE failed or found no pitch");
        sound.reset();
        sw::resynth::detail::setProgressObserver({});
    }
    for (size_t s = 0; s < 6; ++s)
        state.counters[names[s]] = stageSeconds[s] / (double) state.iterations();
    state.counters["peak_MB"] = peakMb;
}
BENCHMARK(BM_make_full)
    ->ArgsProduct({{1, 5, 20}, {48, 96}, {1, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The steady-harmonic step of method 0 at f0 = 30 Hz and N0 = 2^21 (48 kHz): about 800 groups of about
// 1300 bins. Arg: workers (1 is the serial step).
static void BM_SteadyHarmonicLevels30Hz2M(benchmark::State& state)
{
    const int n = 1 << 21;
    juce::Random random(9);
    sw::Spectrum original((size_t) n / 2 + 1);
    for (size_t k = 1; k < original.size(); ++k)
        original[k] = std::polar(1.0f / (1.0f + 0.001f * (float) k), (float) (kTwoPi * random.nextDouble()));
    sw::MakeWorkers workers((int) state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto s = original;
        state.ResumeTiming();
        sw::steadyHarmonicLevels(s, n, 48000.0, 30.0, workers);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_SteadyHarmonicLevels30Hz2M)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
