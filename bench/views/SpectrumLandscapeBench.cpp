// The spectrum landscape at the editor's 1240 x 368: the analysis (rerun per drag step of the selection in
// Snippet mode), the picture render (rerun per turn step) and the per-frame overlays, each as a share of
// the 33 ms refresh period (counter "refresh_share"); the Source-mode analysis of a 60 s recording in ms.

#include "ui/look/WickLook.h"
#include "ui/views/SpectrumLandscapeView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kRefreshSeconds = 0.033;
constexpr int kW = 1240, kH = 368;

std::shared_ptr<const juce::AudioBuffer<float>> recording(double seconds)
{
    const int n = int(seconds * kRate);
    auto b = std::make_shared<juce::AudioBuffer<float>>(2, n);
    juce::Random random(5);
    for (int c = 0; c < 2; ++c)
    {
        float* d = b->getWritePointer(c);
        double phase = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double t = i / kRate;
            phase += 6.283185307179586 * (110.0 + 40.0 * std::sin(t)) / kRate;
            d[i] = float(0.4 * std::sin(phase) * std::exp(-2.0 * std::fmod(t, 1.5)) + 0.2 * std::sin(3.0 * phase) +
                         0.02 * (random.nextFloat() - 0.5f));
        }
    }
    return b;
}

void refreshShare(benchmark::State& state)
{
    state.counters["refresh_share"] = benchmark::Counter(
        kRefreshSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LandscapeAnalysisSnippet4s(benchmark::State& state)
{
    const auto audio = recording(10.0);
    for (auto _ : state)
    {
        auto a = sw::landscape::analyse(*audio, kRate, 1, 3.0, 7.0);
        benchmark::DoNotOptimize(a.levels.data());
    }
    refreshShare(state);
}

void BM_LandscapeAnalysisSource60s(benchmark::State& state)
{
    const auto audio = recording(60.0);
    for (auto _ : state)
    {
        auto a = sw::landscape::analyse(*audio, kRate, 0, 0.0, 0.0);
        benchmark::DoNotOptimize(a.levels.data());
    }
}

struct Shown
{
    sw::WickLook look;
    sw::SpectrumLandscapeView view{look};
    juce::Image image{juce::Image::ARGB, kW, kH, true};

    Shown()
    {
        view.setBounds(0, 0, kW, kH);
        view.setSource(recording(8.0), kRate);
        view.setSelection(2.0, 5.0);
        view.setPlayhead(true, 3.1);
        std::vector<sw::SnippetWaveView::VoiceMark> marks;
        for (int i = 0; i < 8; ++i)
            marks.push_back({float(2.2 + 0.4 * i), i % 2 == 0});
        view.setVoiceMarks(std::move(marks));
        paint(); // the analysis, once
    }

    void paint()
    {
        juce::Graphics g(image);
        view.paint(g);
    }
};

// 200 rows redrawn from the stored levels, as after each turn step, plus that frame's overlays.
void BM_LandscapePictureRender200Rows(benchmark::State& state)
{
    Shown shown;
    for (auto _ : state)
    {
        shown.view.invalidatePicture();
        shown.paint();
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = shown.view.getRowCount();
    refreshShare(state);
}

// A frame with nothing new but the playhead and 8 voice marks: the cached picture and the clipped overlays.
void BM_LandscapeOverlaysPerFrame(benchmark::State& state)
{
    Shown shown;
    double t = 2.0;
    for (auto _ : state)
    {
        t = t > 7.5 ? 2.0 : t + 0.033;
        shown.view.setPlayhead(true, t);
        shown.paint();
        benchmark::ClobberMemory();
    }
    refreshShare(state);
}
} // namespace

BENCHMARK(BM_LandscapeAnalysisSnippet4s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LandscapeAnalysisSource60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LandscapePictureRender200Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LandscapeOverlaysPerFrame)->Unit(benchmark::kMillisecond);
