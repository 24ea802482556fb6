#include "engine/WickModMatrix.h"
#include "ui/look/WickLook.h"
#include "ui/panels/ModUi.h"
#include "ui/panels/WickModOverlay.h"

#include <benchmark/benchmark.h>

// The modulation display's costs on the message thread. The refresh (33 ms period) asks every knob's
// live offset: budget 20 us for all 30 targets with a full matrix. The open overlay repaints at the same
// rate: budget 10 % of the period for 12 rows, 4 of them with a VIA line.

namespace
{
// 64 routes over the 30 targets: every third quantised, every third on a scale (with octaves and
// pitch targets), some with a VIA source, some smoothed.
void fillMatrix(sw::WickModMatrix& m)
{
    m.routes.clear();
    for (int i = 0; i < sw::mod::kMaxRoutes; ++i)
    {
        sw::mod::Route r;
        r.source = i % 12;
        r.target = (i * 7) % 30;
        r.depth = 0.1f + 0.013f * (float) i;
        r.bipolar = i % 2 == 0;
        r.quant = i % 3 == 0 ? 2 << (i % 5) : 0;
        r.scale = i % 3 == 1 ? 1 + i % 11 : 0;
        r.scaleOct = 1 + i % 4;
        r.via = i % 5 == 0 ? (i + 3) % 12 : (i % 7 == 0 ? sw::mod::kViaSmooth : -1);
        r.viaAmount = 0.5f;
        m.routes.push_back(r);
    }
    for (size_t s = 0; s < 12; ++s)
    {
        m.sourceValues[s].store(0.37f - 0.06f * (float) s);
        m.sourceLevels[s].store(0.8f);
    }
    for (size_t i = 0; i < m.routeValues.size(); ++i)
        m.routeValues[i].store(0.01f * (float) i);
}
} // namespace

static void BM_LiveOffsetAllTargets(benchmark::State& state)
{
    sw::WickModMatrix matrix;
    fillMatrix(matrix);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int t = 0; t < sw::mod::kNumTargets; ++t)
            sum += sw::modui::liveOffset(matrix, t);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_LiveOffsetAllTargets)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_ModOverlayPaint(benchmark::State& state)
{
    sw::WickModMatrix matrix;
    for (int s = 0; s < 12; ++s)
    {
        sw::mod::Route r;
        r.source = s;
        r.target = 12;
        r.depth = 0.6f - 0.1f * (float) s;
        r.bipolar = s % 2 == 0;
        r.quant = s == 2 ? 8 : 0;
        r.scale = s == 5 ? 2 : 0;
        r.via = s < 4 ? (s < 2 ? sw::mod::kViaSmooth + s : 6 + s) : -1;
        r.viaAmount = 0.5f;
        matrix.routes.push_back(r);
    }
    sw::WickLook look;
    sw::WickModOverlay overlay(look, matrix, 12);
    overlay.setLookAndFeel(&look); // as under the editor, whose look its keys inherit
    overlay.setBounds(0, 0, sw::WickModOverlay::kWidth, overlay.preferredHeight());
    const float scale = (float) state.range(0) / 100.0f;
    juce::Image image(juce::Image::ARGB, (int) std::ceil((float) overlay.getWidth() * scale),
                      (int) std::ceil((float) overlay.getHeight() * scale), true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        overlay.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(200, 200));
    }
    overlay.setLookAndFeel(nullptr);
    state.counters["rows"] = (double) overlay.rows.size();
    state.counters["height"] = overlay.getHeight();
}
BENCHMARK(BM_ModOverlayPaint)
    ->Arg(100)
    ->Arg(150)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
