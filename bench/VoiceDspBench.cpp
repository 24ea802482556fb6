#include "engine/AnalogDrift.h"
#include "engine/FluctCurve.h"
#include "engine/Lfo.h"
#include "engine/SincBank.h"
#include "engine/WickVoiceFilter.h"
#include "engine/WideVectors.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

// The per-voice DSP units on their own, one thread. Benchmarks that say "per audio second" run one
// second of audio per iteration in 256-sample chunks, as the voices do, so the CPU time per iteration is
// the CPU time per second of audio; the "cpu_s_per_audio_s" counter says the same as a number.
namespace
{
constexpr int kChunk = 256;
constexpr int kMaxVoices = 32;

void reportPerAudioSecond(benchmark::State& state, int voices)
{
    state.counters["cpu_s_per_audio_s"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["per_voice"] = benchmark::Counter((double) voices, benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}

std::vector<float> noise(int samples, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v((size_t) samples);
    for (auto& x : v)
        x = d(random);
    return v;
}
} // namespace

// args: 24 dB slope (0/1), host rate, voices. Noise through every voice's stereo filter with the cutoff
// sweeping 100 Hz to 10 kHz and back once a second at resonance 0.5, Low-pass.
static void BM_VoiceFilter(benchmark::State& state)
{
    const bool slope24 = state.range(0) != 0;
    const auto rate = (double) state.range(1);
    const auto voices = (int) state.range(2);
    const int second = (int) rate;
    const std::vector<float> left = noise(second, 1), right = noise(second, 2);
    std::vector<float> cutoff((size_t) second), resonance((size_t) kChunk, 0.5f);
    for (int i = 0; i < second; ++i)
        cutoff[(size_t) i] = (float) (100.0 * std::pow(100.0, 1.0 - std::abs(2.0 * i / second - 1.0)));
    auto filters = std::make_unique<std::array<sw::WickVoiceFilter, kMaxVoices>>();
    for (int v = 0; v < voices; ++v)
    {
        (*filters)[(size_t) v].prepare(rate);
        (*filters)[(size_t) v].startVoice(v);
    }
    std::array<float, kChunk> a{}, b{};
    for (auto _ : state)
        for (int start = 0; start < second; start += kChunk)
        {
            const int n = std::min(kChunk, second - start);
            for (int v = 0; v < voices; ++v)
            {
                std::copy_n(left.data() + start, n, a.data());
                std::copy_n(right.data() + start, n, b.data());
                (*filters)[(size_t) v].process(a.data(), b.data(), cutoff.data() + start, resonance.data(), n,
                                               sw::WickVoiceFilter::lowPass, slope24);
                benchmark::DoNotOptimize(a.data());
                benchmark::DoNotOptimize(b.data());
            }
        }
    reportPerAudioSecond(state, voices);
}
BENCHMARK(BM_VoiceFilter)
    ->ArgNames({"slope24", "rate", "voices"})
    ->ArgsProduct({{0, 1}, {48000, 96000}, {8, 32}})
    ->Unit(benchmark::kMillisecond);

// args: 24 dB slope (0/1), type (Low-pass, Band-pass, High-pass, Notch). BM_VoiceFilter's scene at 48 kHz,
// 32 voices filtered two at a time as the engine does, each pair with its own cutoff sweep phase.
static void BM_VoiceFilterPair(benchmark::State& state)
{
    const bool slope24 = state.range(0) != 0;
    const auto type = (sw::WickVoiceFilter::Type) state.range(1);
    constexpr int rate = 48000, voices = kMaxVoices;
    const std::vector<float> left = noise(rate, 1), right = noise(rate, 2);
    std::vector<float> cutoff((size_t) (2 * rate)), resonance((size_t) kChunk, 0.5f);
    for (int i = 0; i < 2 * rate; ++i)
        cutoff[(size_t) i] = (float) (100.0 * std::pow(100.0, 1.0 - std::abs(2.0 * (i % rate) / rate - 1.0)));
    auto filters = std::make_unique<std::array<sw::WickVoiceFilter, kMaxVoices>>();
    for (int v = 0; v < voices; ++v)
    {
        (*filters)[(size_t) v].prepare(rate);
        (*filters)[(size_t) v].startVoice(v);
    }
    const bool quad = state.range(2) == 4;
    std::array<std::array<float, kChunk>, 8> x{};
    for (auto _ : state)
        for (int start = 0; start < rate; start += kChunk)
        {
            const int n = std::min(kChunk, rate - start);
            for (int v = 0; v < voices; v += quad ? 4 : 2)
            {
                for (size_t c = 0; c < (quad ? 8u : 4u); ++c)
                    std::copy_n((c % 2 == 0 ? left : right).data() + start, n, x[c].data());
                float* ch[8];
                for (size_t c = 0; c < 8; ++c)
                    ch[c] = x[c].data();
                const float* const cut[4] = {cutoff.data() + start, cutoff.data() + start + rate / 3,
                                             cutoff.data() + start + rate / 2, cutoff.data() + start + rate / 5};
                const float* const res[4] = {resonance.data(), resonance.data(), resonance.data(), resonance.data()};
                auto& f = *filters;
                if (quad)
                {
                    sw::WickVoiceFilter* const four[4] = {&f[(size_t) v], &f[(size_t) v + 1], &f[(size_t) v + 2],
                                                          &f[(size_t) v + 3]};
                    sw::WickVoiceFilter::processQuad(four, ch, cut, res, n, type, slope24);
                }
                else
                    sw::WickVoiceFilter::processPair(f[(size_t) v], f[(size_t) v + 1], ch, cut, res, n, type, slope24);
                benchmark::DoNotOptimize(x.data());
            }
        }
    reportPerAudioSecond(state, voices);
}
// voices_at_once: 2 by processPair(), 4 by processQuad().
BENCHMARK(BM_VoiceFilterPair)
    ->ArgNames({"slope24", "type", "voices_at_once"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}, {2, 4}})
    ->Unit(benchmark::kMillisecond);

// arg: row. Reads two channels from mirrored 512-sample rings, as a voice does, at a step of 1.37 source
// samples so every phase is used. "per_tap_channel" is the time per tap and channel.
static void BM_SincBankRead(benchmark::State& state)
{
    const auto row = (int) state.range(0);
    const sw::sinc::Bank& bank = sw::sinc::Bank::get();
    const int h = bank.row(row).halfWidth;
    constexpr int kRing = 512;
    const std::vector<float> l = noise(kRing, 3), r = noise(kRing, 4);
    std::vector<float> ringL(2 * kRing), ringR(2 * kRing);
    for (int i = 0; i < 2 * kRing; ++i)
    {
        ringL[(size_t) i] = l[(size_t) (i % kRing)];
        ringR[(size_t) i] = r[(size_t) (i % kRing)];
    }
    constexpr int kReads = 1024;
    double position = 0.0;
    float sink = 0.0f;
    for (auto _ : state)
        for (int i = 0; i < kReads; ++i)
        {
            position += 1.37;
            if (position >= kRing)
                position -= kRing;
            const double whole = std::floor(position);
            const int first = ((int) whole + 1 - h + kRing) % kRing;
            const auto s = bank.read(row, position - whole, ringL.data() + first, ringR.data() + first);
            sink += s.left + s.right;
        }
    benchmark::DoNotOptimize(sink);
    state.counters["per_tap_channel"] = benchmark::Counter(
        kReads * 2.0 * bank.row(row).taps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SincBankRead)->ArgName("row")->Arg(0)->Arg(43)->Arg(127);

// args: row, vector copy (0 four floats, 1 eight where the processor has them). Runs of 96
// reads of a mirrored 512-sample ring in one call each, as a voice reads, at a step of 1.37 source samples.
static void BM_SincBankReadRing(benchmark::State& state)
{
    const auto row = (int) state.range(0);
    const auto copy = (int) state.range(1);
    const sw::sinc::Bank& bank = sw::sinc::Bank::get();
    constexpr int kRing = 512, kRun = 96, kRuns = 16;
    const std::vector<float> l = noise(kRing, 3), r = noise(kRing, 4);
    std::vector<float> ringL(2 * kRing), ringR(2 * kRing);
    for (int i = 0; i < 2 * kRing; ++i)
    {
        ringL[(size_t) i] = l[(size_t) (i % kRing)];
        ringR[(size_t) i] = r[(size_t) (i % kRing)];
    }
    std::vector<double> positions(kRun * kRuns);
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = 1000.0 + 1.37 * (double) i;
    std::vector<sw::sinc::StereoSample> out(kRun);
    sw::simd::allowWideVectors(copy > 0);
    for (auto _ : state)
        for (int run = 0; run < kRuns; ++run)
        {
            bank.readRing(row, positions.data() + run * kRun, nullptr, kRun, ringL.data(), ringR.data(), kRing,
                          out.data());
            benchmark::DoNotOptimize(out.data());
        }
    sw::simd::allowWideVectors(true);
    state.counters["per_tap_channel"] =
        benchmark::Counter(kRun * kRuns * 2.0 * bank.row(row).taps,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SincBankReadRing)->ArgNames({"row", "copy"})->ArgsProduct({{0, 43, 127}, {0, 1}});

// A whole bank built from the (already built) kernel: what the first preparation pays once.
static void BM_SincBankBuild(benchmark::State& state)
{
    sw::sinc::kernel();
    for (auto _ : state)
    {
        sw::sinc::Bank bank;
        benchmark::DoNotOptimize(bank.numCoefficients());
    }
}
BENCHMARK(BM_SincBankBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

// 32 voices at 48 kHz with ANALOG and FLUCTUATIONS on and three per-voice LFOs: per chunk each voice
// advances its drift, fills its speed curve per sample, moves its 48 level and 48 balance curves to
// band gains, and reads and advances its LFOs.
static void BM_VoiceMotion(benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int second = 48000;
    struct Motion
    {
        sw::AnalogDrift drift;
        sw::FluctCurve speed;
        uint32_t curveRandom = 1;
        std::array<sw::FluctCurve, sw::fluct::kMaxBands> level, balance;
        std::array<sw::fluct::BandGain, sw::fluct::kMaxBands> gains;
        std::array<sw::lfo::VoiceState, sw::lfo::kNumLfos> lfos;
    };
    auto voices = std::make_unique<std::array<Motion, kMaxVoices>>();
    std::array<sw::lfo::Config, sw::lfo::kNumLfos> configs{
        sw::lfo::configure(sw::lfo::sine, 3.0, 0.01f, 50.0f, true, false, 0, rate, 120.0),
        sw::lfo::configure(sw::lfo::randomGlide, 7.0, 0.0f, 0.0f, true, false, 0, rate, 120.0),
        sw::lfo::configure(sw::lfo::sampleHold, 1.0, 0.002f, 0.0f, true, true, 11, rate, 120.0)};
    for (int v = 0; v < kMaxVoices; ++v)
    {
        Motion& m = (*voices)[(size_t) v];
        m.drift.start(0x9E3779B9u * (uint32_t) (v + 1));
        m.curveRandom = (0x2545F491u * (uint32_t) (v + 1)) | 1u;
        m.speed.start(m.curveRandom, rate);
        for (int b = 0; b < sw::fluct::kMaxBands; ++b)
        {
            m.level[(size_t) b].start(m.curveRandom, rate);
            m.balance[(size_t) b].start(m.curveRandom, rate);
        }
        for (int i = 0; i < sw::lfo::kNumLfos; ++i)
            sw::lfo::startVoice(m.lfos[(size_t) i], v, (uint32_t) v, i, configs[(size_t) i].fadeLength > 0.0f);
    }
    std::array<float, kChunk> speedLane{};
    float sink = 0.0f;
    for (auto _ : state)
        for (int start = 0; start < second; start += kChunk)
        {
            const int n = std::min(kChunk, second - start);
            for (Motion& m : *voices)
            {
                const auto span = m.drift.advance(n, rate);
                m.speed.fill(speedLane.data(), n, m.curveRandom, rate);
                sw::fluct::advanceBands(m.level, m.balance, sw::fluct::kMaxBands, n, m.curveRandom, rate, 0.7f,
                                        m.gains);
                for (int i = 0; i < sw::lfo::kNumLfos; ++i)
                {
                    auto& l = m.lfos[(size_t) i];
                    sink += sw::lfo::voiceValue(l, configs[(size_t) i], n);
                    sw::lfo::advanceVoice(l, configs[(size_t) i], true, -1.0f, configs[(size_t) i].rate, n);
                }
                sink += span.aEnd + speedLane[(size_t) n - 1] + m.gains[47].left;
            }
        }
    benchmark::DoNotOptimize(sink);
    reportPerAudioSecond(state, kMaxVoices);
}
BENCHMARK(BM_VoiceMotion)->Unit(benchmark::kMillisecond);
