#include "core/PluginProcessor.h"

#include <benchmark/benchmark.h>

// The audio thread takes this snapshot at the start of every block and the editor's readouts take it
// many times a second, so it must cost well under a microsecond.
static void BM_ReadSettings(benchmark::State& state)
{
    SorrelwickProcessor processor;
    for (auto _ : state)
    {
        auto settings = processor.readSettings();
        benchmark::DoNotOptimize(settings);
    }
}
BENCHMARK(BM_ReadSettings)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);
