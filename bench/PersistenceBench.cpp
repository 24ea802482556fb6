// Persistence: the stored-sound rebuild against MAKE of the same snippet, and the archive and container
// costs around it. A 5 s, 48 kHz harmonic snippet; MAKE's own sound is stored, read back and rebuilt.
#include "making/MakeWorkers.h"
#include "making/Resynthesiser.h"
#include "persistence/PresetFile.h"
#include "persistence/SoundArchive.h"
#include "persistence/SoundRebuild.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kSeconds = 5.0;

// The function-local static runs its lambda on the first call and keeps the result until the
// program ends, so the returned reference stays valid and every benchmark works on identical
// audio.
const juce::AudioBuffer<float>& persistenceSnippet()
{
    static const juce::AudioBuffer<float> buffer = []
    {
        const int n = (int) (kRate * kSeconds);
        juce::AudioBuffer<float> b(2, n);
        // A fixed seed gives the same noise on every run, which keeps timings and sizes comparable
        // between runs.
        juce::Random random(5);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / kRate;
            double x = 0.0;
            // Eight harmonics at 220 to 1760 Hz, each at 1/h of the fundamental's level.
            for (int h = 1; h <= 8; ++h)
                x += std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * h * t) / h;
            const float wobble = (float) (1.0 + 0.2 * std::sin(2.0 * juce::MathConstants<double>::pi * 0.5 * t));
            // The channels differ in level (0.2 against 0.19) and each draws its own noise, so
            // their difference is not silent. Swapping these two calls would change the noise in
            // both.
            b.setSample(0, i, (float) (0.2 * x) * wobble + 0.01f * (random.nextFloat() - 0.5f));
            b.setSample(1, i, (float) (0.19 * x) * wobble + 0.01f * (random.nextFloat() - 0.5f));
        }
        return b;
    }();
    return buffer;
}

// Bytes the layers of `set` actually hold.
double heldMb(const sw::LoopSet& set)
{
    // Counts samples times channels times 4 bytes for each float buffer; spectra and other data in
    // the set are left out.
    double bytes = 0.0;
    const auto add = [&](const std::vector<sw::LoopLayer>& layers)
    {
        for (const auto& layer : layers)
            for (const auto& b : layer.buffers)
                bytes += (double) b.getNumChannels() * b.getNumSamples() * sizeof(float);
    };
    for (const auto& m : set.methods)
    {
        add(m.layers);
        add(m.phaseLayers);
    }
    // The onset's layers sit outside the methods, so they need their own call to be counted.
    add(set.onset.layers);
    return bytes / (1024.0 * 1024.0);
}

// Returns null when MAKE fails, so callers have to test the result; the message is dropped.
std::shared_ptr<sw::LoopSet> make(int cores)
{
    juce::String message;
    return sw::Resynthesiser::make(persistenceSnippet(), kRate, nullptr, message, nullptr, cores, -1.0, nullptr);
}

// MAKE's sound, once, with its stored form.
struct Archived
{
    std::shared_ptr<sw::LoopSet> made;
    juce::XmlElement holder{"Holder"};
    sw::BlobMap blobs;
    juce::MemoryBlock container;
};

// MAKE runs once, on the first call, and later callers share the result. Callers fetch it before
// their timing loop so that this cost stays out of their figures. If MAKE fails, made is null and
// the archive and container stay empty.
const Archived& archived()
{
    static const auto a = []
    {
        auto result = std::make_unique<Archived>();
        result->made = make(4);
        if (result->made != nullptr)
        {
            sw::soundarchive::store(*result->made, result->holder, result->blobs);
            // The stream writes straight into container and trims it to the written size when
            // destroyed, so it must go out of scope before container is read.
            juce::MemoryOutputStream out(result->container, false);
            sw::presetfile::write(out, result->holder, result->blobs);
        }
        return result;
    }();
    return *a;
}
} // namespace

static void BM_PersistenceMake(benchmark::State& state)
{
    const int cores = (int) state.range(0);
    for (auto _ : state)
    {
        auto sound = make(cores);
        if (sound == nullptr)
            state.SkipWithError("MAKE failed");
        benchmark::DoNotOptimize(sound);
    }
}
BENCHMARK(BM_PersistenceMake)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

static void BM_PersistenceRebuild(benchmark::State& state)
{
    const int cores = (int) state.range(0);
    const auto& a = archived();
    for (auto _ : state)
    {
        // Each iteration needs a newly restored set, because the rebuild fills in the layers of
        // the set it is given. Restoring is kept out of the time here.
        state.PauseTiming();
        auto set = sw::soundarchive::restore(a.holder, a.blobs);
        state.ResumeTiming();
        if (set == nullptr)
        {
            state.SkipWithError("the archive did not restore");
            break;
        }
        // Creating the workers and destroying them at the end of the iteration both fall inside
        // the timed part.
        sw::MakeWorkers workers(cores);
        if (!sw::soundarchive::rebuildLayers(*set, workers, sw::soundarchive::rebuildMemoryLimit()))
            state.SkipWithError("rebuild failed");
        state.PauseTiming();
        state.counters["rebuilt_layer_MB"] = heldMb(*set);
        set.reset();
        state.ResumeTiming();
    }
    // Set beside rebuilt_layer_MB, this shows whether the rebuild holds as many layer bytes as
    // MAKE's own sound.
    state.counters["made_layer_MB"] = a.made ? heldMb(*a.made) : 0.0;
}
BENCHMARK(BM_PersistenceRebuild)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

static void BM_PersistenceStoreWrite(benchmark::State& state)
{
    const auto& a = archived();
    if (a.made == nullptr)
    {
        state.SkipWithError("MAKE failed");
        return;
    }
    for (auto _ : state)
    {
        // Holder and blobs start empty in each iteration, so every pass stores and writes the
        // whole sound.
        juce::XmlElement holder("Holder");
        sw::BlobMap blobs;
        sw::soundarchive::store(*a.made, holder, blobs);
        juce::MemoryOutputStream out;
        sw::presetfile::write(out, holder, blobs);
        benchmark::DoNotOptimize(out.getDataSize());
    }
    state.counters["container_MB"] = (double) a.container.getSize() / (1024.0 * 1024.0);
}
BENCHMARK(BM_PersistenceStoreWrite)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_PersistenceReadRestore(benchmark::State& state)
{
    const auto& a = archived();
    for (auto _ : state)
    {
        // With false the stream reads container in place instead of copying it, so no copy is
        // timed.
        juce::MemoryInputStream in(a.container, false);
        sw::BlobMap blobs;
        const auto root = sw::presetfile::read(in, &blobs, false);
        // Restoring needs both the parsed root and the blobs that read has just filled, so it is
        // skipped when reading gives null.
        auto set = root != nullptr ? sw::soundarchive::restore(*root, blobs) : nullptr;
        if (set == nullptr)
            state.SkipWithError("read or restore failed");
        benchmark::DoNotOptimize(set);
    }
}
BENCHMARK(BM_PersistenceReadRestore)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The largest sound MAKE makes: a 20 s snippet (the longest MAKE takes) at 48 and 96 kHz. Reports the
// layer bytes its rebuild needs beside the bytes of its stored container, for the rebuild's memory limit.
static void BM_PersistenceLongestSnippetLayers(benchmark::State& state)
{
    const double rate = (double) state.range(0);
    const int n = (int) (rate * 20.0);
    juce::AudioBuffer<float> snippet(2, n);
    // Repeats the 5 s snippet, 4 times at 48 kHz (960000 samples) and 8 times at 96 kHz (1920000).
    // The samples are not resampled, so at 96 kHz the tone sounds an octave higher, at 440 Hz. One
    // snippet holds 1100 whole periods, so the tone runs on across each join.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            snippet.setSample(c, i, persistenceSnippet().getSample(c, i % persistenceSnippet().getNumSamples()));
    // Declared outside the loop so that the sound is still there for the size counters, which are
    // worked out after timing ends.
    std::shared_ptr<sw::LoopSet> made;
    for (auto _ : state)
    {
        juce::String message;
        made = sw::Resynthesiser::make(snippet, rate, nullptr, message, nullptr, 4, -1.0, nullptr);
        if (made == nullptr)
            state.SkipWithError("MAKE failed");
    }
    // A failed MAKE has already been reported in the loop; returning here keeps the code below
    // from dereferencing null.
    if (made == nullptr)
        return;
    juce::XmlElement holder("Holder");
    sw::BlobMap blobs;
    sw::soundarchive::store(*made, holder, blobs);
    juce::MemoryOutputStream out;
    sw::presetfile::write(out, holder, blobs);
    state.counters["layer_MB"] = (double) sw::soundarchive::layerBytes(*made) / (1024.0 * 1024.0);
    state.counters["held_layer_MB"] = heldMb(*made);
    state.counters["container_MB"] = (double) out.getDataSize() / (1024.0 * 1024.0);
}
BENCHMARK(BM_PersistenceLongestSnippetLayers)
    ->Arg(48000)
    ->Arg(96000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
