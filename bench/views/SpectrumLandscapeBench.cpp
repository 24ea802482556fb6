// The spectrum landscape at the editor's 1240 x 368: the analysis (rerun per drag step of the selection in
// Snippet mode), the picture render (rerun per turn step) and the per-frame overlays, each as a share of
// the 33 ms refresh period (counter "refresh_share"); the Source-mode analysis of a 60 s recording in ms.

#include "ui/look/WickLook.h"
#include "ui/views/LineBlending.h"
#include "ui/views/SpectrumLandscapeView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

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
// The line drawer alone on 100 landscape-like ridges of 300 points (about half their segments steep):
// kind 0 as in a whole picture render (width 1; one row again at 1.6), kind 1 as the overlays (10
// ridges at widths 4 and 1.4 behind a skyline), kind 2 as a picture patch (a quarter of the tiles open).
void BM_LineBlendRidges(benchmark::State& state)
{
    constexpr int kRows = 100, kPoints = 300;
    const int variant = (int) state.range(0);
    juce::Random random(17);
    std::vector<juce::Point<float>> ridges((size_t) (kRows * kPoints));
    for (int r = 0; r < kRows; ++r)
    {
        const float depth = float(r) / float(kRows - 1);
        const float left = 40.0f + 160.0f * depth, right = float(kW) - 40.0f - 160.0f * depth;
        const float base = float(kH) - 30.0f - 220.0f * depth;
        for (int i = 0; i < kPoints; ++i)
        {
            const float t = float(i) / float(kPoints - 1);
            const float peak = std::pow(std::abs(std::sin(9.0f * t + 0.3f * float(r))), 6.0f);
            ridges[size_t(r * kPoints + i)] = {left + (right - left) * t,
                                               base - 70.0f * peak - 14.0f * random.nextFloat()};
        }
    }
    std::vector<float> skyline((size_t) kW);
    for (int c = 0; c < kW; ++c)
        skyline[(size_t) c] = float(kH) - 120.0f + 60.0f * std::sin(0.013f * float(c));
    const int tileColumns = (kW + sw::linedraw::kTileSize - 1) >> sw::linedraw::kTileShift;
    const int tileRows = (kH + sw::linedraw::kTileSize - 1) >> sw::linedraw::kTileShift;
    std::vector<juce::uint8> tiles((size_t) (tileColumns * tileRows));
    for (auto& t : tiles)
        t = random.nextInt(4) == 0 ? 1 : 0;

    juce::Image image(juce::Image::ARGB, kW, kH, true);
    const auto colour = juce::Colour(0xff8fd0c0).getPixelARGB();
    const auto white = juce::Colours::white.withAlpha((juce::uint8) 0xEB).getPixelARGB();
    long segments = 0;
    for (auto _ : state)
    {
        juce::Image::BitmapData out(image, juce::Image::BitmapData::readWrite);
        if (variant == 1)
            for (int r = 0; r < kRows; r += 10)
            {
                const auto* pts = ridges.data() + size_t(r * kPoints);
                sw::linedraw::blendPolyline(out, pts, kPoints, {white, 4.0f, skyline.data(), kW});
                sw::linedraw::blendPolyline(out, pts, kPoints, {colour, 1.4f, skyline.data(), kW});
                segments += 2 * (kPoints - 1);
            }
        else
        {
            const juce::uint8* mask = variant == 2 ? tiles.data() : nullptr;
            for (int r = kRows - 1; r >= 0; --r)
                sw::linedraw::blendPolyline(out, ridges.data() + size_t(r * kPoints), kPoints,
                                            {colour, 1.0f, nullptr, 0, mask, tileColumns});
            sw::linedraw::blendPolyline(out, ridges.data() + size_t(40 * kPoints), kPoints,
                                        {white, 1.6f, nullptr, 0, mask, tileColumns});
            segments += (kRows + 1) * (kPoints - 1);
        }
        benchmark::ClobberMemory();
    }
    state.counters["segments"] = benchmark::Counter(double(segments), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(BM_LandscapeAnalysisSnippet4s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LandscapeAnalysisSource60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LandscapePictureRender200Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LandscapeOverlaysPerFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineBlendRidges)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
