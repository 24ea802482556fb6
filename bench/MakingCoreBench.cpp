#include "FftEngineBench.h"

#include "making/BandPowers.h"
#include "making/LoopLayers.h"
#include "making/MakeWorkers.h"
#include "making/SpectralFunctions.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// MAKE's foundations: the fan-out itself, the band-power grid of a long snippet and the rebuild of a
// moving method's layers, each on 1 worker and on 8. Real time (not CPU time) is what counts, since
// the work is spread over threads.
namespace
{
constexpr double kRate = 48000.0;

// MAKE's band edges at 48 kHz: 0, 100, 200, then third-octave steps below Nyquist, then Nyquist + 1.
std::vector<double> makeEdges(double sr)
{
    std::vector<double> edges { 0.0, 100.0, 200.0 };
    for (double e = 200.0 * 1.2599210498948732; e < sr / 2.0; e *= 1.2599210498948732)
        edges.push_back(e);
    edges.push_back(sr / 2.0 + 1.0);
    return edges;
}

sw::Spectrum randomSpectrum(int n, int seed)
{
    juce::Random random(seed);
    sw::Spectrum s((size_t) n / 2 + 1);
    for (auto& bin : s)
        bin = { random.nextFloat() - 0.5f, random.nextFloat() - 0.5f };
    return s;
}
} // namespace

static void BM_ForEachEightEmptyTasks(benchmark::State& state)
{
    sw::MakeWorkers workers(8, 8);
    for (auto _ : state)
        workers.forEach(8, [](int t, sw::RealFFT&) { benchmark::DoNotOptimize(t); });
}
BENCHMARK(BM_ForEachEightEmptyTasks)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);

// 20 s of stereo at 48 kHz (4000 frames, 125 tasks).
static void BM_BandPowers20sStereo(benchmark::State& state)
{
    const int n = 20 * 48000;
    std::vector<float> mid((size_t) n), side((size_t) n);
    juce::Random random(3);
    for (int i = 0; i < n; ++i)
    {
        mid[(size_t) i] = 0.3f * (float) std::sin(0.05 * i) + 0.1f * (random.nextFloat() - 0.5f);
        side[(size_t) i] = 0.05f * (random.nextFloat() - 0.5f);
    }
    const auto edges = makeEdges(kRate);
    sw::MakeWorkers workers((int) state.range(0), 8);
    for (auto _ : state)
    {
        auto grid = sw::bandPowers(mid.data(), side.data(), n, kRate, edges, workers);
        benchmark::DoNotOptimize(grid.power.data());
    }
    state.counters["s_per_audio_s"] =
        benchmark::Counter(20.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BandPowers20sStereo)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A moving method's rebuild: N = 2^20, the 23 bands of 48 kHz, with a PHASE pair (46 tasks).
static void BM_BuildFromRecipe(benchmark::State& state)
{
    constexpr int n = 1 << 20;
    const auto edges = makeEdges(kRate);
    sw::LayerRecipe r;
    r.length = n;
    r.mid = randomSpectrum(n, 1);
    r.side = randomSpectrum(n, 2);
    r.phaseMid = randomSpectrum(n, 3);
    r.phaseSide = randomSpectrum(n, 4);
    r.firstBin = sw::bandStarts(n / 2 + 1, 0, n, kRate, edges);
    for (size_t b = 0; b + 1 < edges.size(); ++b)
        r.versions.push_back(sw::bandVersions(edges[b], kRate, n));
    if (! sw::recipeIsSound(r) || r.numBands() != 23)
    {
        state.SkipWithError("recipe");
        return;
    }
    sw::MakeWorkers workers((int) state.range(0), 8);
    for (auto _ : state)
    {
        std::vector<sw::LoopLayer> layers, phaseLayers;
        sw::buildFromRecipe(r, layers, phaseLayers, workers);
        benchmark::DoNotOptimize(layers.data());
        state.PauseTiming();
        layers.clear();
        phaseLayers.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildFromRecipe)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)
    ->ReportAggregatesOnly(true);
