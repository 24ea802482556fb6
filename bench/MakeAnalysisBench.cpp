#include "making/MakeWorkers.h"
#include "making/MovementAnalysis.h"
#include "making/Pitch.h"
#include "making/Resynthesiser.h"
#include "making/SnippetMeasurements.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// MAKE's analysis of a long held part: the snippet measurements (7 pitch calls and the harmonic-share
// transform, as 7 tasks) and the movement analysis on 1 and 8 workers, for a stereo tone of
// 20 s (and 5 s, to show how the lag search grows) at 48 kHz with a 4 Hz tremolo and a 5 Hz vibrato.
namespace
{
constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

struct HeldPart
{
    std::vector<float> mid, side;
};

HeldPart heldPart(double seconds)
{
    const int n = (int) (seconds * kRate);
    HeldPart h{std::vector<float>((size_t) n), std::vector<float>((size_t) n)};
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        const double s = std::sin(phase) + 0.3 * std::sin(2.0 * phase) + 0.1 * std::sin(3.0 * phase);
        const double left = 0.3 * (1.0 + 0.5 * std::sin(kTwoPi * 4.0 * t)) * s;
        const double right = 0.3 * (1.0 + 0.5 * std::cos(kTwoPi * 4.0 * t)) * s;
        h.mid[(size_t) i] = (float) ((left + right) * 0.5);
        h.side[(size_t) i] = (float) ((left - right) * 0.5);
        phase += kTwoPi * 220.0 * std::pow(2.0, 20.0 * std::sin(kTwoPi * 5.0 * t) / 1200.0) / kRate;
    }
    return h;
}

const HeldPart& held(double seconds)
{
    static const HeldPart twenty = heldPart(20.0);
    static const HeldPart five = heldPart(5.0);
    return seconds > 10.0 ? twenty : five;
}
} // namespace

// Arg: workers.
static void BM_MakeMeasurements20s(benchmark::State& state)
{
    const auto& h = held(20.0);
    sw::MakeWorkers workers((int) state.range(0));
    for (auto _ : state)
    {
        sw::LoopSet sound;
        sw::measurePitchFields(sound, h.mid.data(), (int) h.mid.size(), kRate, workers, [](double) {});
        benchmark::DoNotOptimize(sound.harmonicPercent);
    }
}
BENCHMARK(BM_MakeMeasurements20s)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

// Args: seconds of held part, workers, with the working pitch (1) or without (0).
static void BM_MakeMovement(benchmark::State& state)
{
    const auto& h = held((double) state.range(0));
    const auto edges = sw::resynth::bandEdges(kRate);
    sw::MakeWorkers workers((int) state.range(1));
    for (auto _ : state)
    {
        const auto m = sw::measureMovement(h.mid.data(), h.side.data(), (int) h.mid.size(), kRate, edges,
                                           state.range(2) ? 220.0 : 0.0, workers);
        benchmark::DoNotOptimize(m.rateHz);
    }
}
BENCHMARK(BM_MakeMovement)
    ->Args({20, 1, 1})
    ->Args({20, 1, 0})
    ->Args({20, 8, 0})
    ->Args({20, 8, 1})
    ->Args({5, 1, 1})
    ->Args({5, 8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3);

static void BM_MakeHarmonicShare20s(benchmark::State& state)
{
    const auto& h = held(20.0);
    sw::RealFFT fft;
    for (auto _ : state)
        benchmark::DoNotOptimize(sw::harmonicPercent(h.mid.data(), (int) h.mid.size(), kRate, 220.0, fft));
}
BENCHMARK(BM_MakeHarmonicShare20s)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

// One difference function by FFT in the two shapes MAKE asks for: a vibrato frame of the movement
// analysis at 48 kHz and 220 Hz (window 3785, lags to 311) and a whole held part (window 65536, lags to
// 1600). Args: window, largest lag.
static void BM_PitchDifferenceByFft(benchmark::State& state)
{
    const auto& h = held(5.0);
    const int window = (int) state.range(0), maxLag = (int) state.range(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            sw::pitch::detail::cmnd(h.mid.data(), window, maxLag, sw::pitch::detail::DifferencePath::fft));
}
BENCHMARK(BM_PitchDifferenceByFft)->Args({3785, 311})->Args({65536, 1600})->Unit(benchmark::kMicrosecond)->Repetitions(3);
