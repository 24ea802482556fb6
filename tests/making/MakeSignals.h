#pragma once

// Small synthetic snippets for the MAKE driver, measurement and movement tests.

#include "making/BandPowers.h"
#include "making/MakeRun.h"
#include "making/MovementAnalysis.h"
#include "making/Resynthesiser.h"
#include "making/ShaperSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace maketest
{
constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

// A tone of `hz` whose amplitude follows gain(seconds) and whose pitch wobbles by `cents` at `vibratoHz`.
inline std::vector<float> tone(double hz, int n, const std::function<double(double)>& gain, double cents = 0.0,
                               double vibratoHz = 0.0, double rate = kRate)
{
    std::vector<float> v((size_t) n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double f = hz * std::pow(2.0, cents * std::sin(kTwoPi * vibratoHz * t) / 1200.0);
        v[(size_t) i] = (float) (gain(t) * std::sin(phase));
        phase += kTwoPi * f / rate;
    }
    return v;
}

inline std::vector<float> sine(double hz, int n, double amplitude = 0.5)
{
    return tone(hz, n, [amplitude](double) { return amplitude; });
}

// Noise and multi-channel buffers are the shaper tests' own.
using shapertest::bufferOf;
using shapertest::noise;
} // namespace maketest

namespace maketest
{
// The values a MAKE run shares, prepared as the driver prepares them, so that one stage can be run alone:
// band powers of the whole snippet, the held part from attackEnd frames on, its movement, the phase
// generator at its seed and a working pitch f0 (0 for none). Not copyable: the run points into it.
struct StageRun
{
    sw::MakeWorkers workers;
    juce::Random phases{sw::resynth::kPhaseSeed};
    juce::AudioBuffer<float> snippet;
    sw::BandPowers powers;
    sw::MakeRun run;

    StageRun(const juce::AudioBuffer<float>& source, int attackEnd, double f0, int cores = 2, double rate = kRate)
        : workers(cores), snippet(source)
    {
        run.sampleRate = rate;
        run.edges = sw::resynth::bandEdges(rate);
        run.snippet = &snippet;
        split(snippet, run.mid, run.side);
        powers = sw::bandPowers(run.mid.data(), run.side.data(), snippet.getNumSamples(), rate, run.edges, workers);
        run.powers = &powers;
        run.attackEnd = attackEnd;
        const int from = attackEnd * powers.hop;
        const int held = snippet.getNumSamples() - from;
        run.held.setSize(snippet.getNumChannels(), held);
        for (int ch = 0; ch < snippet.getNumChannels(); ++ch)
            run.held.copyFrom(ch, 0, snippet, ch, from, held);
        split(run.held, run.heldMid, run.heldSide);
        run.workingPitchHz = f0;
        run.movement = sw::measureMovement(run.heldMid.data(), run.heldSide.data(), held, rate, run.edges, f0, workers);
        run.workers = &workers;
        run.phases = &phases;
        run.checkpoint = [](double) { return true; };
    }
    StageRun(const StageRun&) = delete;
    StageRun& operator=(const StageRun&) = delete;

    static void split(const juce::AudioBuffer<float>& b, std::vector<float>& mid, std::vector<float>& side)
    {
        const int n = b.getNumSamples();
        const float* first = b.getReadPointer(0);
        const float* second = b.getReadPointer(b.getNumChannels() > 1 ? 1 : 0);
        mid.resize((size_t) n);
        side.resize((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            mid[(size_t) i] = (first[i] + second[i]) * 0.5f;
            side[(size_t) i] = (first[i] - second[i]) * 0.5f;
        }
    }
};

// The phase randomPhases gives bin k (k >= 1) when the generator's first draw goes to bin 1.
inline std::vector<float> firstPhases(int bins, std::int64_t skipDraws = 0)
{
    juce::Random r(sw::resynth::kPhaseSeed);
    for (std::int64_t i = 0; i < skipDraws; ++i)
        r.nextInt();
    std::vector<float> phases((size_t) bins, 0.0f);
    for (int k = 1; k < bins; ++k)
        phases[(size_t) k] = (float) (kTwoPi * (double) (std::uint32_t) r.nextInt() / 4294967296.0);
    return phases;
}

// The phase difference a - b wrapped to -pi..pi.
inline double phaseDistance(double a, double b)
{
    return std::remainder(a - b, kTwoPi);
}
} // namespace maketest
