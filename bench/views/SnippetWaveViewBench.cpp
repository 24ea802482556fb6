// Painting the snippet waveform view and building its summary, on 60 s of stereo at 48 kHz: the view
// repaints at the editor's 30 Hz refresh, so each paint is measured as a share of the 33 ms period
// (counter "refresh_share").

#include "ui/look/WickLook.h"
#include "ui/views/SnippetWaveView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kSeconds = 60;
constexpr double kRefreshSeconds = 0.033;

// The static is filled on the first call and later calls share the same const buffer, so the
// 2,880,000 samples a channel are computed once, even though the library may run a benchmark
// function several times to settle its iteration count.
std::shared_ptr<const juce::AudioBuffer<float>> recording()
{
    static const auto audio = []
    {
        const int n = kSeconds * int(kRate);
        auto b = std::make_shared<juce::AudioBuffer<float>>(2, n);
        juce::Random random(7);
        for (int c = 0; c < 2; ++c)
        {
            float* d = b->getWritePointer(c);
            for (int i = 0; i < n; ++i)
            {
                const double t = i / kRate;
                // The decay falls from 1 to about exp(-1.5) = 0.22 and jumps back every 1.5 s; the
                // channels differ in pitch, 110 and 130 Hz.
                d[i] = float(0.5 * std::sin(6.283185307 * (110.0 + 20.0 * c) * t) * std::exp(-std::fmod(t, 1.5)) +
                             0.05 * (random.nextFloat() - 0.5f));
            }
        }
        return std::shared_ptr<const juce::AudioBuffer<float>>(std::move(b));
    }();
    return audio;
}

// The busy case: 8 snippets, the shaped overlay of the selected one, 32 voice marks, beat grid.
struct BusyView
{
    sw::WickLook look;
    sw::SnippetWaveView view{look};
    juce::Image image{juce::Image::ARGB, 1240, 368, true};

    BusyView()
    {
        view.setBounds(0, 0, 1240, 368);
        view.setSource(recording(), kRate, true);
        std::vector<sw::SnippetWaveView::SnippetRange> ranges;
        for (int i = 0; i < 8; ++i)
            ranges.push_back({2.0 + 7.0 * i, 4.0 + 7.0 * i, i});
        // Index 3 is the range from 2 + 7 * 3 = 23 to 25 s. The selection, shaped audio, voice
        // marks and playhead below use the same two seconds, so moving one means moving the
        // others; the lead is range 0, with the attack end inside it.
        view.setSnippets(ranges, 3);
        view.setSelection(23.0, 25.0);
        view.setLeadSnippet(2.0, 4.0);
        view.setAttackEnd(2.4, true);
        view.setBeatGrid(120.0, 4, 4);
        auto shaped = std::make_shared<juce::AudioBuffer<float>>(2, int(2.0 * kRate));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < shaped->getNumSamples(); ++i)
                shaped->setSample(c, i, float(0.3 * std::sin(i * 0.02)));
        view.setShaped(std::move(shaped), {{23.0, 0, int(2.0 * kRate), 1.0}});
        std::vector<sw::SnippetWaveView::VoiceMark> marks;
        // The last mark is at 23.0 + 0.06 * 31 = 24.86 s, still inside the selection.
        for (int i = 0; i < 32; ++i)
            marks.push_back({float(23.0 + 0.06 * i), i % 2 == 0});
        view.setVoiceMarks(std::move(marks));
        view.setPlayhead(true, 24.0);
    }
};

// At 31 samples per point the range is 31 * 1216 = 37,696 samples, about 0.79 s, so it fits inside
// the two-second selection; zero or less chooses the length of the whole recording, 2,880,000
// samples.
void paintAt(benchmark::State& state, double samplesPerPoint)
{
    BusyView busy;
    // Centred on the selected snippet; the whole recording when zoomed out.
    const double length = samplesPerPoint > 0.0 ? samplesPerPoint * 1216.0 : kSeconds * kRate;
    busy.view.setViewRange(24.0 * kRate - length / 2.0, length);
    for (auto _ : state)
    {
        juce::Graphics g(busy.image);
        busy.view.paint(g);
        benchmark::ClobberMemory();
    }
    state.counters["refresh_share"] = benchmark::Counter(
        kRefreshSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WaveViewPaintZoomedOut(benchmark::State& state)
{
    paintAt(state, 0.0);
}
void BM_WaveViewPaintLine31SamplesPerPoint(benchmark::State& state)
{
    paintAt(state, 31.0);
}
void BM_WaveViewPaintDots02SamplesPerPoint(benchmark::State& state)
{
    // Each sample is 5 points from the next here, so about 243 samples fill the range.
    paintAt(state, 0.2);
}

void BM_WaveViewBuildSummary(benchmark::State& state)
{
    sw::WickLook look;
    sw::SnippetWaveView view{look};
    view.setSource(recording(), kRate, true);
    for (auto _ : state)
    {
        // Called directly so that the time covers the summary and no painting; the source is set
        // before the loop, and each pass works on the same audio.
        view.buildSummary();
        benchmark::DoNotOptimize(view.getBlocks().data());
    }
}
} // namespace

BENCHMARK(BM_WaveViewPaintZoomedOut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveViewPaintLine31SamplesPerPoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveViewPaintDots02SamplesPerPoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveViewBuildSummary)->Unit(benchmark::kMillisecond);
