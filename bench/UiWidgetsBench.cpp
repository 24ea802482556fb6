// The widgets' share of the editor's 30 Hz refresh (33 ms): a full repaint of a sheet of the editor's
// widgets at scale 1 and 1.5, and a refresh tick in which nothing changed.

#include "../tests/ui/look/WidgetSheet.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// Paints every widget of the sheet into a reused image at the window scale, as a full repaint of the
// editor does (the surfaces behind them are the editor's cached pictures, not counted here).
void BM_UiWidgetsSheetPaint(benchmark::State& state)
{
    const float scale = float(state.range(0)) / 100.0f;
    SorrelwickProcessor processor;
    looktest::WidgetSheet sheet(processor);
    juce::Image image(juce::Image::ARGB, juce::roundToInt(1280 * scale), juce::roundToInt(1080 * scale), true);
    {
        // The surfaces once: the widgets are then drawn over them again and again, without them.
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        sheet.paintEntireComponent(g, true);
        sheet.drawSurfaces = false;
    }
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        sheet.paintEntireComponent(g, true);
        benchmark::ClobberMemory();
    }
}

// The refresh's part for these widgets when nothing changed: 30 setModulation calls that report no change,
// and the meter and MAKE key values compared before any repaint.
void BM_UiWidgetsIdleTick(benchmark::State& state)
{
    SorrelwickProcessor processor;
    looktest::WidgetSheet sheet(processor);
    for (auto& knob : sheet.knobs)
        knob->setModulation(1, false, 0.1f);
    float levels[2] = {sheet.meter.firstLevel, sheet.meter.secondLevel};
    float progress = sheet.make.progress;
    int repaints = 0;
    for (auto _ : state)
    {
        for (auto& knob : sheet.knobs)
            if (knob->setModulation(1, false, 0.1002f))
            {
                knob->badge.repaint();
                knob->face.repaint();
                ++repaints;
            }
        if (std::abs(levels[0] - sheet.meter.firstLevel) > 1e-5f ||
            std::abs(levels[1] - sheet.meter.secondLevel) > 1e-5f)
        {
            sheet.meter.firstLevel = levels[0];
            sheet.meter.secondLevel = levels[1];
            sheet.meter.repaint();
            ++repaints;
        }
        if (progress != sheet.make.progress)
        {
            sheet.make.progress = progress;
            sheet.make.repaint();
            ++repaints;
        }
        benchmark::DoNotOptimize(repaints);
        benchmark::DoNotOptimize(levels);
        benchmark::DoNotOptimize(progress);
    }
    if (repaints != 0)
        state.SkipWithError("an idle tick repainted");
}
} // namespace

BENCHMARK(BM_UiWidgetsSheetPaint)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_UiWidgetsIdleTick)->Unit(benchmark::kNanosecond);
