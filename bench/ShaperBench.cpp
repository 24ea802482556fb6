#include "making/SnippetShaper.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

// The snippet shaper on one thread, as the shaping and MAKE jobs run it: each iteration shapes a stereo
// span of state.range(0) seconds at 48 kHz (with a full lead-in before it). The "cpu_s_per_audio_s"
// counter is the CPU time per second of shaped audio.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kLeadIn = 12000;

juce::AudioBuffer<float> recording(int spanSeconds)
{
    const int n = kLeadIn + spanSeconds * (int) kRate;
    juce::AudioBuffer<float> b(2, n);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        b.setSample(0, i, (float) (0.4 * std::sin(6.283185307179586 * 220.0 * t)) + noise(random));
        b.setSample(1, i, (float) (0.3 * std::sin(6.283185307179586 * 330.0 * t)) + noise(random));
    }
    return b;
}

void runShaper(benchmark::State& state, const sw::ShapeSettings& settings)
{
    const int seconds = (int) state.range(0);
    const auto buffer = recording(seconds);
    for (auto _ : state)
    {
        auto out = sw::SnippetShaper::shape(buffer, kLeadIn, buffer.getNumSamples(), kRate, settings, 220.0, 120.0);
        benchmark::DoNotOptimize(out.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    state.counters["cpu_s_per_audio_s"] = benchmark::Counter(
        (double) seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

sw::ShapeSettings allOn()
{
    sw::ShapeSettings s;
    s.eqOn = s.driveOn = s.foldOn = s.crushOn = s.exciteOn = s.combOn = s.bellOn = s.chopOn = true;
    s.vowel = 1;
    s.combSweep = 50.0f;
    s.shift = 100.0f;
    return s;
}
} // namespace

// All eight processes, with the vowel, the comb sweep and the frequency shifter engaged too.
static void BM_ShaperAllProcesses(benchmark::State& state)
{
    runShaper(state, allOn());
}
BENCHMARK(BM_ShaperAllProcesses)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

// Each oversampled process alone (symmetry 20 keeps DRIVE's offset remover in).
static void BM_ShaperDrive(benchmark::State& state)
{
    sw::ShapeSettings s;
    s.driveOn = true;
    runShaper(state, s);
}
BENCHMARK(BM_ShaperDrive)->Arg(20)->Unit(benchmark::kMillisecond);

static void BM_ShaperFold(benchmark::State& state)
{
    sw::ShapeSettings s;
    s.foldOn = true;
    runShaper(state, s);
}
BENCHMARK(BM_ShaperFold)->Arg(20)->Unit(benchmark::kMillisecond);

static void BM_ShaperExcite(benchmark::State& state)
{
    sw::ShapeSettings s;
    s.exciteOn = true;
    runShaper(state, s);
}
BENCHMARK(BM_ShaperExcite)->Arg(20)->Unit(benchmark::kMillisecond);
