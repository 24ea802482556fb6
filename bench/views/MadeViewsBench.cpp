// The made-loop views at the editor's 1240 x 368, per frame while keys sound (the still background is
// cached), as a share of the 33 ms refresh period (counter "refresh_share").

#include "../tests/engine/SyntheticLoopSet.h"

#include "ui/look/WickLook.h"
#include "ui/views/MadeLanesView.h"
#include "ui/views/MadeRingView.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double kRefreshSeconds = 0.033;
constexpr int kW = 1240, kH = 368;

// Method 1 is filled because keys() gives its keys that method; the two indices must change
// together.
std::shared_ptr<const sw::LoopSet> sound(int bands)
{
    sw::testing::SyntheticSound spec;
    spec.bands = bands;
    spec.frames = 32;
    spec.length = 32768;
    spec.versions = 1;
    spec.rootHz = 55.0;
    auto set = sw::testing::makeSyntheticLoopSet(spec);
    auto& m = set->methods[1];
    // Values lie frame after frame: with 48 bands, frame 2, band 5 is element 2 * 48 + 5 = 101.
    // The envelope must already hold numFrames * bands values, since this loop does not resize it
    // as assign does for the tables below.
    for (int f = 0; f < m.numFrames; ++f)
        for (int b = 0; b < bands; ++b)
            m.envelope[size_t(f * bands + b)] = float(1.0 + 0.5 * std::sin(0.3 * f + b));
    m.bandLevelDb.assign((size_t) bands, -12.0f);
    m.spectrumDb.assign(256, -30.0f);
    m.harmonicDb.assign(64, -20.0f);
    set->onset.numFrames = 8;
    set->onset.taperFrames = 2;
    return set;
}

sw::VoiceSnapshot keys(int count)
{
    sw::VoiceSnapshot s;
    for (int i = 0; i < count; ++i)
    {
        auto& k = s.keys[(size_t) i];
        // Every third key gets state 2, so four keys have states 1, 1, 2, 1.
        k.state = i % 3 == 2 ? 2 : 1;
        k.method = 1;
        k.note = 36 + 2 * i;
        k.cyclePhase = float(i) / float(count);
        k.cycles = i;
        k.ageSeconds = 0.5f + 0.1f * float(i);
        k.loopPosition = 0.1f * float(i % 10);
        k.onsetSeconds = i == 1 ? 0.02f : -1.0f;
    }
    return s;
}

// The rate is 0.033 s times the iterations over the elapsed time, and inverting it gives the time
// of one iteration over the period: a 3.3 ms frame reads 0.1.
void refreshShare(benchmark::State& state)
{
    state.counters["refresh_share"] = benchmark::Counter(
        kRefreshSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename View> struct Shown
{
    // Declared before the view, which is constructed with it, and so destroyed after it.
    sw::WickLook look;
    View view{look};
    juce::Image image{juce::Image::ARGB, kW, kH, true};

    explicit Shown(int bands)
    {
        view.setBounds(0, 0, kW, kH);
        view.setSound(sound(bands));
        paint(); // the background, once
    }
    void paint()
    {
        juce::Graphics g(image);
        view.paint(g);
    }
};

void BM_LanesLiveLayer48Bands(benchmark::State& state)
{
    Shown<sw::MadeLanesView> shown(48);
    std::array<float, 48> gains{};
    gains.fill(0.8f);
    shown.view.setLiveBands(48, gains, gains);
    shown.view.setVoices(keys(4));
    for (auto _ : state)
    {
        shown.paint();
        benchmark::ClobberMemory();
    }
    refreshShare(state);
}

void ringFrame(benchmark::State& state, int bands, int keyCount, int ripples)
{
    Shown<sw::MadeRingView> shown(bands);
    double now = 0.0;
    // The lambda captures now by reference, so assigning now further down moves the view's time
    // without waiting.
    shown.view.clock = [&now] { return now; };
    // Every press of a key after silence sends a ripple (at most 12); without ripples the clock moves on
    // past them.
    const sw::VoiceSnapshot silent;
    // One pass runs even for zero ripples, or no keys would be set. The silent snapshot goes first
    // in each pass so that the keys count as newly pressed, and the last call leaves them sounding
    // for the paints.
    for (int i = 0; i < std::max(ripples, 1); ++i)
    {
        shown.view.setVoices(silent);
        shown.view.setVoices(keys(keyCount));
    }
    now = ripples > 0 ? 0.3 : 10.0;
    for (auto _ : state)
    {
        shown.paint();
        benchmark::ClobberMemory();
    }
    state.counters["ripples"] = double(shown.view.getRippleCount());
    refreshShare(state);
}

void BM_RingFrame16Bands4Keys(benchmark::State& state)
{
    ringFrame(state, 16, 4, 0);
}

void BM_RingFrame48Bands32Keys12Ripples(benchmark::State& state)
{
    ringFrame(state, 48, 32, 12);
}
} // namespace

BENCHMARK(BM_LanesLiveLayer48Bands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingFrame16Bands4Keys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingFrame48Bands32Keys12Ripples)->Unit(benchmark::kMillisecond);
