/*
 * Measures how fast recordings are loaded from disk, how long it takes to normalise and reverse a
 * whole five-source set, and how long another thread waits for the processor mutex while sets are
 * installed. The three reading benchmarks share one set of temporary files and one timing loop;
 * the other two work on signals synthesised in memory. Writing the files, synthesising signals and
 * constructing processors all come before the timed loops.
 */
#include "core/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kSeconds = 60.0;
constexpr int kSamples = int(kRate * kSeconds);

// A recording-like signal: two partials and a little noise, so FLAC cannot shrink it to nothing.
juce::AudioBuffer<float> recordingLike(int channels, int samples, int seed)
{
    juce::AudioBuffer<float> b(channels, samples);
    // A fixed seed gives the same samples on every run. One generator runs on across the channels,
    // so their noise differs, as does the phase of the first partial. The peak stays near 0.3 +
    // 0.1 + 0.01 = 0.41, so the 16-bit files do not clip.
    juce::Random random(seed);
    for (int c = 0; c < channels; ++c)
    {
        auto* x = b.getWritePointer(c);
        for (int i = 0; i < samples; ++i)
            x[i] = 0.3f * std::sin(0.0313f * float(i) + float(c)) + 0.1f * std::sin(0.271f * float(i)) +
                   0.02f * (random.nextFloat() - 0.5f);
    }
    return b;
}

// The 60 s stereo fixtures, written once per run into a temporary folder.
struct Fixtures
{
    // Must stay the first member: the three paths below are initialised from it, in declaration
    // order.
    juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getNonexistentChildFile("sorrelwick-import-bench", "", false);
    juce::File wav = dir.getChildFile("take.wav");
    juce::File flac = dir.getChildFile("take.flac");
    juce::File mp3 = dir.getChildFile("take.mp3");

    Fixtures()
    {
        dir.createDirectory();
        const auto audio = recordingLike(2, kSamples, 1);
        write(juce::WavAudioFormat(), wav, audio);
        write(juce::FlacAudioFormat(), flac, audio);
        juce::ChildProcess lame;
        // Encodes the finished WAV, so that must be written first. If lame cannot be started the
        // MP3 is simply absent, and readRecording skips that benchmark. The wait is capped at five
        // minutes.
        if (lame.start(juce::StringArray{"lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName()}))
            lame.waitForProcessToFinish(300000);
    }
    ~Fixtures() { dir.deleteRecursively(); }

    static void write(juce::AudioFormat&& format, const juce::File& file, const juce::AudioBuffer<float>& audio)
    {
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream.get(), kRate, 2, 16, {}, 0));
        if (writer == nullptr)
            return;
        // On success the writer owns the stream, so the unique_ptr has to let go or it would be
        // deleted twice. On the early return above, the unique_ptr still owns and frees it.
        stream.release();
        writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    }

    static Fixtures& get()
    {
        // Built on the first call, whichever reader makes it, and destroyed at normal program
        // exit, which removes the folder.
        static Fixtures fixtures;
        return fixtures;
    }
};

void readRecording(benchmark::State& state, const juce::File& file)
{
    if (!file.existsAsFile())
    {
        state.SkipWithError("fixture missing (lame not installed?)");
        return;
    }
    SorrelwickProcessor processor;
    for (auto _ : state)
    {
        const auto error = processor.loadFile(file);
        benchmark::DoNotOptimize(error);
        // A non-empty string means the load failed; the run then ends with that text instead of a
        // speed.
        if (error.isNotEmpty())
        {
            state.SkipWithError(error.toRawUTF8());
            return;
        }
    }
    // Seconds of recording read per second of wall time: the multiple of real time.
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Builds stereo sources named "original" and "stem1" to "stem4", with seeds 2 to 6 so that their
// noise differs.
std::shared_ptr<const sw::SourceSet> fiveSources(int samples)
{
    auto set = std::make_shared<sw::SourceSet>();
    set->sampleRate = kRate;
    set->length = samples;
    for (int s = 0; s < 5; ++s)
        set->sources.push_back({s == 0 ? juce::String("original") : "stem" + juce::String(s),
                                std::make_shared<const juce::AudioBuffer<float>>(recordingLike(2, samples, s + 2))});
    return set;
}
} // namespace

static void BM_ReadWav60sStereo(benchmark::State& state)
{
    readRecording(state, Fixtures::get().wav);
}
static void BM_ReadFlac60sStereo(benchmark::State& state)
{
    readRecording(state, Fixtures::get().flac);
}
static void BM_ReadMp360sStereo(benchmark::State& state)
{
    readRecording(state, Fixtures::get().mp3);
}
// With UseRealTime the rate counters divide by wall time, not by the CPU time of the benchmark
// thread.
BENCHMARK(BM_ReadWav60sStereo)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadFlac60sStereo)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadMp360sStereo)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Whole normalisation and reversal of 5 sources × 60 s stereo, allocation and release of the result
// included.
static void BM_ProcessedWholeReversed5x60s(benchmark::State& state)
{
    const auto raw = fiveSources(kSamples);
    const double samples = 5.0 * 2.0 * kSamples;
    for (auto _ : state)
    {
        auto out = SorrelwickProcessor::processed(raw, true, {true, 0.0, 0.0});
        benchmark::DoNotOptimize(out.get());
    }
    // The rate is billions of samples per second, and inverting it gives nanoseconds per sample.
    // One pass covers 5 × 2 × 2,646,000 = 26,460,000 samples, so 0.1 s per pass would read about
    // 3.8.
    state.counters["ns_per_sample"] = benchmark::Counter(samples * double(state.iterations()) * 1.0e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessedWholeReversed5x60s)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// How long the processor mutex is held while new sets are installed (reverse and normalise changes and
// stem sets), seen from a thread that takes the mutex over and over: each time it finds the mutex held it
// times its wait. Reported: the median, the 99th percentile and the longest wait, in microseconds (the
// longest includes any time the prober itself was descheduled). Argument: recording length in seconds.
static void BM_MutexWaitDuringInstall(benchmark::State& state)
{
    const int samples = int(kRate * double(state.range(0)));
    SorrelwickProcessor processor;
    const auto raw = fiveSources(samples);
    // Installed before the prober starts, so this first set adds no waits.
    processor.setRawSources(raw);
    const auto stems = std::make_shared<const sw::SourceSet>(*raw);

    std::atomic<bool> done{false};
    std::vector<double> waits;
    // Reserved up front so that recording a wait never reallocates; once the capacity is reached,
    // further waits are dropped.
    waits.reserve(1 << 20);
    std::thread prober(
        [&]
        {
            using Clock = std::chrono::steady_clock;
            while (!done.load(std::memory_order_relaxed))
            {
                if (processor.mutex.tryEnter())
                {
                    processor.mutex.exit();
                    continue;
                }
                // The clock starts after the failed attempt, so a wait is at most the rest of that
                // hold, plus any scheduling delay or later hold that gets in first.
                const auto t0 = Clock::now();
                processor.mutex.enter();
                const auto t1 = Clock::now();
                processor.mutex.exit();
                if (waits.size() < waits.capacity())
                    waits.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
        });

    int round = 0;
    for (auto _ : state)
    {
        // The first argument alternates between true and false, so successive rounds ask for
        // different settings.
        processor.applyRecordingChanges(round % 2 == 0, {true, 0.0, 0.0});
        // Calls the job's completion callback directly, so the stem set is installed without
        // running a separation.
        processor.separationJob.onDone(stems, 0);
        ++round;
    }
    done.store(true);
    // The join makes the prober's writes to waits visible here, which is why the flag itself can
    // be relaxed.
    prober.join();

    std::sort(waits.begin(), waits.end());
    // Picks from the sorted waits by truncated index: with 200 waits, 0.99 × 199 = 197.01 gives
    // index 197. With no waits it returns 0.
    auto at = [&](double q) { return waits.empty() ? 0.0 : waits[size_t(q * double(waits.size() - 1))]; };
    state.counters["wait_p50_us"] = at(0.5);
    state.counters["wait_p99_us"] = at(0.99);
    state.counters["wait_max_us"] = at(1.0);
    state.counters["contended"] = double(waits.size());
}
BENCHMARK(BM_MutexWaitDuringInstall)
    ->Arg(1)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
