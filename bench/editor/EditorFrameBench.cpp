#include "EditorScene.h"
#include "core/PluginProcessor.h"
#include "ui/editor/DeckSurface.h"
#include "ui/editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The editor frame with a recording loaded, a sound made and 8 voices sounding: a full-frame paint with
// the deck cached (budget: a quarter of the 33 ms refresh period), a refresh tick with nothing changed
// (budget: 2 % of it) and the deck render itself at four scales (at most 150 ms at 1.5).

using editorbench::scene;

static void BM_EditorFramePaintDeckCached(benchmark::State& state)
{
    auto& s = scene();
    SorrelwickEditor editor(s.processor);
    editor.tick();
    const float scale = (float) state.range(0) / 100.0f;
    juce::Image image(juce::Image::ARGB, (int) std::ceil(1280.0f * scale), (int) std::ceil(1080.0f * scale), true);
    auto paint = [&]
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        editor.paintEntireComponent(g, true);
    };
    paint(); // renders the deck once
    for (auto _ : state)
    {
        paint();
        benchmark::DoNotOptimize(image.getPixelAt(640, 540));
    }
    state.counters["deckRenders"] = editor.deckRenders;
}
BENCHMARK(BM_EditorFramePaintDeckCached)
    ->Arg(100)
    ->Arg(150)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A refresh tick with nothing new: on the SOURCE stage, and on the MADE stage with the voices sounding.
static void BM_EditorFrameTickSettled(benchmark::State& state)
{
    auto& s = scene();
    s.processor.setStageView((int) state.range(0), false);
    SorrelwickEditor editor(s.processor);
    for (int i = 0; i < 40; ++i)
        editor.tick();
    for (auto _ : state)
        editor.tick();
    state.counters["voices"] = [&]
    {
        int sounding = 0;
        for (const auto& key : editor.voiceCopy.keys)
            sounding += key.state != 0 ? 1 : 0;
        return sounding;
    }();
    s.processor.setStageView(0, false);
}
BENCHMARK(BM_EditorFrameTickSettled)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

static void BM_DeckRender(benchmark::State& state)
{
    auto& s = scene();
    SorrelwickEditor editor(s.processor);
    const float scale = (float) state.range(0) / 100.0f;
    for (auto _ : state)
    {
        editor.deckImage = {};
        juce::Image image(juce::Image::ARGB, 8, 8, true);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        editor.drawDeck(g, {0, 0});
        benchmark::DoNotOptimize(editor.deckImage.getWidth());
    }
}
BENCHMARK(BM_DeckRender)->Arg(100)->Arg(150)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(3);
