// The processor's MAKE reply on the message thread, and the shaping preview's latency from a changed key
// to the published preview.

#include "core/PluginProcessor.h"
#include "making/Resynthesiser.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;

// A stereo tone with a little noise, `seconds` long.
std::shared_ptr<const sw::SourceSet> recording(double seconds)
{
    const int n = int(seconds * kRate);
    auto audio = std::make_shared<juce::AudioBuffer<float>>(2, n);
    juce::Random random(17);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            audio->setSample(
                c, i,
                float(0.4 * std::sin(6.283185307179586 * 196.0 * i / kRate) + 0.05 * (random.nextFloat() - 0.5f)));
    auto set = std::make_shared<sw::SourceSet>();
    set->sampleRate = kRate;
    set->length = n;
    set->loadNumber = 1;
    set->sources.push_back({"original", std::move(audio)});
    return set;
}

void setParameter(SorrelwickProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Argument: the span's length in seconds. All eight processes on, 48 kHz stereo.
void BM_ShapingLatency(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    auto p = std::make_unique<SorrelwickProcessor>();
    p->setRawSources(recording(seconds + 1.0));
    p->spans = {{0.5, 0.5 + seconds, 0}};
    p->order = {0};
    p->selected = 0;
    p->snippetStart = 0.5;
    p->snippetEnd = 0.5 + seconds;
    for (const char* id : {"shapeEqOn", "shapeDriveOn", "shapeFoldOn", "shapeCrushOn", "shapeExciteOn", "shapeCombOn",
                           "shapeBellOn", "shapeChopOn"})
        setParameter(*p, id, 1.0f);

    bool flip = false;
    double totalSeconds = 0.0;
    for (auto _ : state)
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        setParameter(*p, "shapeDrive", (flip = !flip) ? 55.0f : 45.0f); // a changed key
        p->shapeTick();
        const int wanted = p->shapeGeneration.load();
        while (p->finishedShapeGeneration.load() != wanted)
            juce::Thread::sleep(1);
        totalSeconds += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
    // Latency as a share of the span's duration (the target is at most 0.12 for 20 s).
    state.counters["share_of_span"] = totalSeconds / (seconds * double(state.iterations()));
}
BENCHMARK(BM_ShapingLatency)
    ->Arg(2)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The reply's work on the message thread for a sound made from a 2 s snippet: install, publish, take the
// stored form (written by the MAKE job, outside the timing), tempo, root note and status.
void BM_MakeReply(benchmark::State& state)
{
    const auto set = recording(2.0);
    juce::String message;
    const auto made = sw::Resynthesiser::make(*set->sources.front().audio, kRate, nullptr, message, nullptr,
                                              juce::SystemStats::getNumCpus(), -1.0, nullptr);
    if (made == nullptr)
    {
        state.SkipWithError(message.toRawUTF8());
        return;
    }
    auto p = std::make_unique<SorrelwickProcessor>();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto stored = SorrelwickProcessor::storedFormOf(*made);
        state.ResumeTiming();
        p->adoptMadeSound(made, std::move(stored), 120.0, sw::tempo::From::FileName, {9, -1});
        state.PauseTiming();
        p->engine.playingSound.store(p->engine.publishedSound.load());
        p->releaseRetiredSounds();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MakeReply)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
} // namespace
