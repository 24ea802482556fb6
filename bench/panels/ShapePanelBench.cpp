// The SHAPE panel's costs on the message thread: its refresh runs 15 times a second (budget 50 us with
// nothing changed), and a whole-panel paint at the editor's 1280 x 1080 must stay under half the 33 ms
// refresh period (counter "refresh_share").

#include "core/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"
#include "ui/panels/ShapePanel.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double kRefreshSeconds = 0.033;

SorrelwickProcessor& sharedProcessor()
{
    static SorrelwickProcessor processor;
    return processor;
}

// The panel as the editor opens it, with its info line source, and two processes on.
struct OpenPanel
{
    OpenPanel()
    {
        auto& p = sharedProcessor();
        p.parameters.getParameter("shapeEqOn")->setValueNotifyingHost(1.0f);
        p.parameters.getParameter("shapeCombOn")->setValueNotifyingHost(1.0f);
        p.snippetStart = 1.0;
        p.snippetEnd = 2.5;
        p.shapingPitch.store(220.0);
        editor.openShapePanel();
        panel().refresh();
    }
    ~OpenPanel() { sharedProcessor().setShapePanelOpen(false); }
    sw::ShapePanel& panel() { return *editor.shapePanel; }

    SorrelwickEditor editor{sharedProcessor()};
};
} // namespace

static void BM_ShapePanelRefreshUnchanged(benchmark::State& state)
{
    OpenPanel open;
    for (auto _ : state)
    {
        open.panel().refresh();
        benchmark::DoNotOptimize(open.panel().infoLine.length());
    }
}
BENCHMARK(BM_ShapePanelRefreshUnchanged)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_ShapePanelPaint(benchmark::State& state)
{
    OpenPanel open;
    auto& panel = open.panel();
    juce::Image image(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        panel.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(640, 540));
    }
    state.counters["refresh_share"] = benchmark::Counter(
        kRefreshSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShapePanelPaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
