#pragma once

// Real forward and inverse transforms of juce::dsp::FFT at 2^12..2^21 points. Included by the main
// benchmark binary (the engine the plug-in keeps) and by the optional fallback binary that builds JUCE
// without FFTW, so both engines run the very same code side by side.

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace fftbench
{
inline std::vector<float> noise(int n)
{
    juce::Random random(1);
    std::vector<float> x(2 * (size_t) n, 0.0f);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = random.nextFloat() - 0.5f;
    return x;
}

inline void realForward(benchmark::State& state)
{
    const int order = (int) state.range(0);
    juce::dsp::FFT fft(order);
    const auto source = noise(1 << order);
    auto work = source;
    for (auto _ : state)
    {
        std::copy(source.begin(), source.end(), work.begin());
        fft.performRealOnlyForwardTransform(work.data(), true);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["points"] = (double) (1 << order);
}

inline void realInverse(benchmark::State& state)
{
    const int order = (int) state.range(0);
    juce::dsp::FFT fft(order);
    auto spectrum = noise(1 << order);
    fft.performRealOnlyForwardTransform(spectrum.data(), true);
    auto work = spectrum;
    for (auto _ : state)
    {
        std::copy(spectrum.begin(), spectrum.end(), work.begin());
        fft.performRealOnlyInverseTransform(work.data());
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["points"] = (double) (1 << order);
}
} // namespace fftbench

BENCHMARK(fftbench::realForward)->Name("BM_FftRealForward")->DenseRange(12, 21)->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(fftbench::realInverse)->Name("BM_FftRealInverse")->DenseRange(12, 21)->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)->ReportAggregatesOnly(true);
