#include "core/SafetyLimiter.h"
#include "core/WickOutputEQ.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

// Each iteration runs one second of 48 kHz stereo audio in 512-sample blocks, as the host would, so the
// CPU time per iteration is the CPU time per second of audio; the "cpu_s_per_audio_s" counter says the
// same as a number. Each block is first copied from a source second, as the host hands over new audio.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSecond = 48000;

struct StereoSecond
{
    std::vector<float> left, right;
};

StereoSecond noiseSecond(float amplitude)
{
    std::mt19937 random(42);
    std::uniform_real_distribution<float> noise(-amplitude, amplitude);
    StereoSecond s{std::vector<float>(kSecond), std::vector<float>(kSecond)};
    for (int i = 0; i < kSecond; ++i)
    {
        s.left[(size_t) i] = noise(random);
        s.right[(size_t) i] = noise(random);
    }
    return s;
}

// Runs process(channels, n, blockIndex) over one second, block by block.
template <typename Process>
void runSecond(const StereoSecond& source, std::vector<float>& left, std::vector<float>& right, Process process)
{
    float* channels[2] = {left.data(), right.data()};
    int blockIndex = 0;
    for (int start = 0; start < kSecond; start += kBlock, ++blockIndex)
    {
        const int n = std::min(kBlock, kSecond - start);
        std::copy_n(source.left.data() + start, n, left.data());
        std::copy_n(source.right.data() + start, n, right.data());
        process(channels, n, blockIndex);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
}

void reportPerAudioSecond(benchmark::State& state)
{
    state.counters["cpu_s_per_audio_s"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

// The limiter while it reduces all the time: a 50 Hz sine of amplitude 3 with noise on top.
static void BM_SafetyLimiterReducing(benchmark::State& state)
{
    StereoSecond source = noiseSecond(0.2f);
    for (int i = 0; i < kSecond; ++i)
    {
        const auto sine = (float) (3.0 * std::sin(6.283185307179586 * 50.0 * i / kRate));
        source.left[(size_t) i] += sine;
        source.right[(size_t) i] -= sine;
    }
    std::vector<float> left(kBlock), right(kBlock);
    sw::SafetyLimiter limiter;
    limiter.prepare(kRate, kBlock);
    float lowest = 1.0f;
    for (auto _ : state)
        runSecond(source, left, right,
                  [&](float* const* channels, int n, int)
                  { lowest = std::min(lowest, limiter.process(channels, 2, n)); });
    benchmark::DoNotOptimize(lowest);
    if (lowest >= 1.0f)
        state.SkipWithError("the limiter did not reduce");
    reportPerAudioSecond(state);
}
BENCHMARK(BM_SafetyLimiterReducing)->Unit(benchmark::kMillisecond);

// The EQ with all three bands settled at non-zero gains: block-wise filtering only.
static void BM_OutputEqSettled(benchmark::State& state)
{
    const StereoSecond source = noiseSecond(0.5f);
    std::vector<float> left(kBlock), right(kBlock);
    sw::WickOutputEQ eq;
    eq.prepare(kRate, kBlock);
    runSecond(source, left, right,
              [&](float* const* channels, int n, int) { eq.process(channels, 2, n, 4.0f, -3.0f, 6.0f); });
    for (const auto& band : eq.bands)
        if (band.current != band.target || !band.active)
            state.SkipWithError("the EQ did not settle");
    for (auto _ : state)
        runSecond(source, left, right,
                  [&](float* const* channels, int n, int) { eq.process(channels, 2, n, 4.0f, -3.0f, 6.0f); });
    reportPerAudioSecond(state);
}
BENCHMARK(BM_OutputEqSettled)->Unit(benchmark::kMillisecond);

// The EQ with all three knobs jumping every block, so every band ramps and recomputes its
// coefficients every sample.
static void BM_OutputEqAllBandsRamping(benchmark::State& state)
{
    const StereoSecond source = noiseSecond(0.5f);
    std::vector<float> left(kBlock), right(kBlock);
    sw::WickOutputEQ eq;
    eq.prepare(kRate, kBlock);
    for (auto _ : state)
        runSecond(source, left, right,
                  [&](float* const* channels, int n, int blockIndex)
                  {
                      const float gain = blockIndex % 2 == 0 ? 9.0f : -9.0f;
                      eq.process(channels, 2, n, gain, -gain, gain);
                  });
    reportPerAudioSecond(state);
}
BENCHMARK(BM_OutputEqAllBandsRamping)->Unit(benchmark::kMillisecond);
