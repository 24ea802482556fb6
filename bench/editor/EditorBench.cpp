#include "EditorScene.h"
#include "core/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The editor's costs on the message thread, on the editor benchmarks' shared scene: opening the window
// (construction and teardown), painting the whole frame at two window scales, and one 30 Hz refresh
// tick. The refresh period is 33 ms; the budgets are 100 ms to open, a quarter of the period for a full
// paint and 2 % of it for a tick.

namespace
{
SorrelwickProcessor& sharedProcessor()
{
    return editorbench::scene().processor;
}
} // namespace

static void BM_EditorConstructDestroy(benchmark::State& state)
{
    auto& processor = sharedProcessor();
    for (auto _ : state)
    {
        auto editor = std::make_unique<SorrelwickEditor>(processor);
        benchmark::DoNotOptimize(editor.get());
        editor.reset();
    }
}
BENCHMARK(BM_EditorConstructDestroy)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Every child and the frame painted into an image of the window's pixel size.
static void BM_EditorFullPaint(benchmark::State& state)
{
    auto& processor = sharedProcessor();
    SorrelwickEditor editor(processor);
    const float scale = (float) state.range(0) / 100.0f;
    juce::Image image(juce::Image::ARGB, (int) std::ceil(1280.0f * scale), (int) std::ceil(1080.0f * scale), true);
    auto paint = [&]
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        editor.paintEntireComponent(g, true);
    };
    paint(); // the first paint renders the deck for this scale; the window's later paints reuse it
    for (auto _ : state)
    {
        paint();
        benchmark::DoNotOptimize(image.getPixelAt(640, 540));
    }
}
BENCHMARK(BM_EditorFullPaint)
    ->Arg(100)
    ->Arg(150)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

static void BM_EditorTick(benchmark::State& state)
{
    auto& processor = sharedProcessor();
    SorrelwickEditor editor(processor);
    for (auto _ : state)
        editor.tick();
}
BENCHMARK(BM_EditorTick)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
