#include "core/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

// Hosts construct and destroy a processor for every scan of their plug-ins.
static void BM_ProcessorConstructDestroy(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto processor = std::make_unique<SorrelwickProcessor>();
        benchmark::DoNotOptimize(processor.get());
        processor.reset();
    }
}
BENCHMARK(BM_ProcessorConstructDestroy)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Construction alone: its wall time stays close to its CPU time because nothing in it waits on a thread
// (the pools' threads are started, never waited for; waiting happens only in the destructor).
static void BM_ProcessorConstruct(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto processor = std::make_unique<SorrelwickProcessor>();
        benchmark::DoNotOptimize(processor.get());
        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProcessorConstruct)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
