#include "EngineFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

// The voice renderer on one thread: the shared scene of EngineFixture.h, 1 s of audio per iteration in
// 512-sample blocks after 0.5 s of warm-up. "cpu_s_per_audio_s" is CPU seconds per second of audio;
// "per_voice" divides it by the voices sounding.
namespace
{
using sw::bench::EngineScene;

void report(benchmark::State& state, const sw::bench::EngineFixture& f, double audioSeconds)
{
    state.counters["cpu_s_per_audio_s"] = benchmark::Counter((double) state.iterations() * audioSeconds,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = f.activeVoices();
    state.counters["per_voice"] =
        benchmark::Counter((double) state.iterations() * audioSeconds * std::max(f.activeVoices(), 1),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void run(benchmark::State& state, const EngineScene& scene)
{
    auto f = sw::bench::makeEngineFixture(scene);
    for (auto _ : state)
        sw::bench::renderSeconds(*f, 1.0);
    report(state, *f, 1.0);
}
} // namespace

// 32 voices as 32 keys x unison 1 or 4 keys x unison 8; argument 0/1: filter off/on.
static void BM_Engine32Voices(benchmark::State& state)
{
    EngineScene scene;
    scene.filter = state.range(0) != 0;
    run(state, scene);
}
BENCHMARK(BM_Engine32Voices)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_Engine4x8Voices(benchmark::State& state)
{
    EngineScene scene;
    scene.notes = 4;
    scene.unison = 8;
    scene.filter = state.range(0) != 0;
    run(state, scene);
}
BENCHMARK(BM_Engine4x8Voices)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// 32 voices of the 48-band sound.
static void BM_Engine32Voices48Bands(benchmark::State& state)
{
    EngineScene scene;
    scene.bands = 48;
    run(state, scene);
}
BENCHMARK(BM_Engine32Voices48Bands)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Per-voice cost at 1, 4, 16 and 32 voices.
static void BM_EngineVoiceCount(benchmark::State& state)
{
    EngineScene scene;
    scene.notes = (int) state.range(0);
    run(state, scene);
}
BENCHMARK(BM_EngineVoiceCount)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// 32 voices at 44.1, 48 and 96 kHz (the argument in Hz).
static void BM_EngineSampleRate(benchmark::State& state)
{
    EngineScene scene;
    scene.sampleRate = (double) state.range(0);
    run(state, scene);
}
BENCHMARK(BM_EngineSampleRate)
    ->Arg(44100)
    ->Arg(48000)
    ->Arg(96000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Per-voice cost of an extreme transposition against the root pitch (argument 1 / 0): the static
// method's layer and twin at note 127 over root 0 reads row 127 and fills the rings to the cap of
// 2 x 129 samples per output sample; 8 voices. Timed in 256-sample host blocks (one chunk each) for the
// 99th percentile of the chunk time over its mean ("p99_over_mean").
static void BM_EngineExtremeTransposition(benchmark::State& state)
{
    EngineScene scene;
    scene.method = 0;
    scene.notes = 8;
    scene.block = 256;
    const bool extreme = state.range(0) != 0;
    scene.rootNote = extreme ? 0 : 60;
    scene.note = extreme ? 120 : 60;
    auto f = sw::bench::makeEngineFixture(scene);
    std::vector<double> chunks;
    chunks.reserve(1 << 16);
    for (auto _ : state)
    {
        const int blocks = (int) (scene.sampleRate / scene.block);
        for (int i = 0; i < blocks; ++i)
        {
            const auto t0 = std::chrono::steady_clock::now();
            f->block();
            chunks.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    report(state, *f, 1.0);
    if (!chunks.empty())
    {
        double mean = 0.0;
        for (const double c : chunks)
            mean += c;
        mean /= (double) chunks.size();
        std::sort(chunks.begin(), chunks.end());
        state.counters["p99_over_mean"] = chunks[(size_t) (0.99 * (double) (chunks.size() - 1))] / mean;
    }
}
BENCHMARK(BM_EngineExtremeTransposition)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
