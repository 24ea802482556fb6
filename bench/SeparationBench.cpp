/*
 * Measures stem separation at several depths: the separator alone, its response to a cancel, the
 * resampler, the spectrogram codec, and the whole job around them. All of them run on synthetic
 * audio from recordingLike(), and those that need a model use a generated one written to a scratch
 * folder. The separator benchmarks share one DefaultModel, while each job benchmark installs its
 * own model through XDG_DATA_HOME and must wait for the loader before starting the job. Own work
 * is found by subtraction: total time less the model's share, taken from secondsPerRun() or from
 * the result's separationSeconds. The cancel benchmarks time the latency by hand and report it as
 * percentile counters.
 */
#include "../tests/separation/TestStemModel.h"
#include "separation/ModelFolders.h"
#include "separation/OnnxStemSeparator.h"
#include "separation/Resampling.h"
#include "separation/SeparationJob.h"
#include "separation/SpectrogramCodec.h"

#include <benchmark/benchmark.h>
#include <onnxruntime_c_api.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

// Stem separation at the default contract size (chunks of 485100 samples, FFT 2048, hop 441, stereo,
// overlap 2) with four stems and a generated model that returns a unit mask, so the model's own time is
// small and the separator's work shows. Needs SORRELWICK_ORT_LIBRARY (scripts/provision-ort.sh).

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr double kSeconds = 60.0;

// A sine of about 220 Hz at 44.1 kHz (0.0313 radians per sample) with noise of at most 0.01 either
// way, so the peak stays near 0.31. Each channel's sine starts one radian after the previous
// channel's, so stereo channels differ. The seed is fixed, so equal arguments give equal audio in
// every repetition.
std::vector<std::vector<float>> recordingLike(int channels, int samples)
{
    std::vector<std::vector<float>> audio(static_cast<size_t>(channels),
                                          std::vector<float>(static_cast<size_t>(samples)));
    juce::Random random(11);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                0.3f * std::sin(0.0313f * float(i) + float(c)) + 0.02f * (random.nextFloat() - 0.5f);
    return audio;
}

// Writes the generated model once and keeps one open separator for the benchmarks that call get().
// The member order matters: file is built from dir, so dir has to be declared first. When opening
// fails, separator stays null and error holds the text, which callers check before use.
struct DefaultModel
{
    juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getNonexistentChildFile("sorrelwick-separation-bench", "", false);
    juce::File file = dir.getChildFile("identity.onnx");
    std::unique_ptr<sw::OnnxStemSeparator> separator;
    juce::String error;

    DefaultModel()
    {
        dir.createDirectory();
        // The numbers must agree with the tensor shapes written out in secondsPerRun(). Each stem
        // gets the pair {1, 0}, a mask of real part 1 and imaginary part 0, so each stem is the
        // input spectrum again.
        sw::testmodel::write(file, sw::testmodel::describe(44100, 485100, 2048, 441, 2, 2, true,
                                                           {"bass", "drums", "vocals", "other"},
                                                           {{1, 0}, {1, 0}, {1, 0}, {1, 0}}));
        separator = sw::OnnxStemSeparator::open(file, dir, sw::OnnxStemSeparator::mainProcessor, error);
    }
    ~DefaultModel() { dir.deleteRecursively(); }

    // The static local is built on the first call, so opening the model falls outside the timed
    // loops, and later repetitions reuse the same session.
    static DefaultModel& get()
    {
        static DefaultModel model;
        return model;
    }
};

// Linux gives ru_maxrss in kibibytes, hence the division by 1024. It is the high-water mark of the
// whole process and never falls, so memory used by earlier benchmarks counts too.
double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One model call at the default size on a session of its own, to split a separation's time into the
// model's share and the separator's own work.
double secondsPerRun(const juce::File& model, int runs)
{
    // Holding the shared pointer keeps the runtime, and with it api and env, alive until the
    // session made here has been released.
    juce::SharedResourcePointer<sw::OrtRuntime> runtime;
    const OrtApi* api = runtime->api;
    OrtSessionOptions* options = nullptr;
    runtime->takeError(api->CreateSessionOptions(&options));
    // Uses the separator's own thread rule, so that the time measured here can stand for a model
    // call inside separate().
    runtime->takeError(
        api->SetIntraOpNumThreads(options, sw::OnnxStemSeparator::intraOpThreads(juce::SystemStats::getNumCpus())));
    OrtSession* session = nullptr;
    runtime->takeError(api->CreateSession(runtime->env, model.getFullPathName().toRawUTF8(), options, &session));
    api->ReleaseSessionOptions(options);
    OrtMemoryInfo* memory = nullptr;
    runtime->takeError(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));

    // The shape follows from the contract: 2048 / 2 + 1 = 1025 bins times 2 channels is 2050,
    // 485100 / 441 + 1 = 1101 frames, and the last 2 holds the real and imaginary parts. The
    // output adds a dimension for the four stems, so it needs four times as many floats.
    const std::int64_t in[] = {1, 2050, 1101, 2};
    const std::int64_t out[] = {1, 4, 2050, 1101, 2};
    std::vector<float> input(2050 * 1101 * 2), output(input.size() * 4);
    double best = 1e9;
    for (int r = 0; r < runs; ++r)
    {
        OrtValue* inputValue = nullptr;
        OrtValue* outputValue = nullptr;
        // The tensors wrap the vectors' memory without copying, so the vectors must outlive them.
        // The length is in bytes, 4 per float. As outputValue is already set when Run() is called,
        // the runtime writes into that buffer instead of allocating one.
        runtime->takeError(api->CreateTensorWithDataAsOrtValue(memory, input.data(), input.size() * 4, in, 4,
                                                               ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputValue));
        runtime->takeError(api->CreateTensorWithDataAsOrtValue(memory, output.data(), output.size() * 4, out, 5,
                                                               ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &outputValue));
        const char* inputNames[] = {"spectrum"};
        const char* outputNames[] = {"masks"};
        const OrtValue* inputs[] = {inputValue};
        const auto start = Clock::now();
        runtime->takeError(api->Run(session, nullptr, inputNames, inputs, 1, outputNames, 1, &outputValue));
        // The fastest run is kept, because the first call on a new session tends to be slower and
        // other load on the machine can only add time.
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        api->ReleaseValue(inputValue);
        api->ReleaseValue(outputValue);
    }
    api->ReleaseMemoryInfo(memory);
    api->ReleaseSession(session);
    return best;
}

void BM_SeparateSixtySecondsStereoFourStems(benchmark::State& state)
{
    auto& model = DefaultModel::get();
    if (model.separator == nullptr)
    {
        state.SkipWithError(model.error.toRawUTF8());
        return;
    }
    const auto audio = recordingLike(2, static_cast<int>(kRate * kSeconds));
    const double run = secondsPerRun(model.file, 3);
    int chunks = 0;
    double total = 0;
    for (auto _ : state)
    {
        std::vector<std::vector<std::vector<float>>> stems;
        std::string error;
        chunks = 0;
        const auto start = Clock::now();
        // The progress callback serves as the chunk counter, which takes one call as one model
        // run.
        if (!model.separator->separate(
                audio, stems, [&](double) { ++chunks; }, nullptr, error))
            state.SkipWithError(error.c_str());
        total = std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(stems.data());
    }
    // An estimate: run is the best case, so any model call slower than that adds its excess to the
    // separator's own share. With 10 chunks at 0.5 s and a total of 6 s, own would be 1 s.
    const double own = total - chunks * run;
    state.counters["chunks"] = chunks;
    state.counters["run_s_per_chunk"] = run;
    state.counters["own_s_per_chunk"] = own / std::max(chunks, 1);
    state.counters["own_s_total"] = own;
    state.counters["own_pct_of_audio"] = 100.0 * own / kSeconds;
    state.counters["run_pct_of_whole"] = 100.0 * chunks * run / total;
    state.counters["peak_MB"] = peakMegabytes();
}
// With one iteration per repetition, total and chunks, which the loop overwrites, describe exactly
// the pass being reported. Real time is used because the model's work may run on other threads,
// which the main thread's CPU time would miss.
BENCHMARK(BM_SeparateSixtySecondsStereoFourStems)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// From the cancel request (flag raised and the running model call told to end, as the job does) to
// separate() returning, at spread-out moments of a 20 s separation.
void BM_SeparationCancelLatency(benchmark::State& state)
{
    auto& model = DefaultModel::get();
    if (model.separator == nullptr)
    {
        state.SkipWithError(model.error.toRawUTF8());
        return;
    }
    const auto audio = recordingLike(2, kRate * 20);
    std::vector<double> latencies;
    juce::Random random(5);
    for (auto _ : state)
    {
        std::atomic<bool> cancel{false};
        std::atomic<bool> started{false};
        // Written by the job thread and read here only after join(), which orders the two
        // accesses, so it needs no atomic.
        Clock::time_point returned;
        std::thread job(
            [&]
            {
                std::vector<std::vector<std::vector<float>>> stems;
                std::string error;
                started = true;
                model.separator->separate(audio, stems, {}, &cancel, error);
                returned = Clock::now();
            });
        // Without this wait, the delay below would also cover the thread's start-up.
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random.nextInt(1500)));
        const auto asked = Clock::now();
        // The flag goes up before the model call is ended, so it is already set when that call
        // returns early.
        cancel = true;
        model.separator->terminateRun();
        job.join();
        latencies.push_back(std::chrono::duration<double, std::milli>(returned - asked).count());
    }
    std::sort(latencies.begin(), latencies.end());
    // Picks the value at index q * size, held to the last element. With 40 samples p50 is index
    // 20, and p99 gives 39.6, cut to 39, which is the same value as the maximum.
    const auto at = [&](double q)
    { return latencies[std::min(latencies.size() - 1, static_cast<size_t>(q * latencies.size()))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = latencies.back();
}
// The measured time of an iteration includes the random sleep before the request, so the latency
// is to be read from the counters.
BENCHMARK(BM_SeparationCancelLatency)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResampleSixtySecondsOneChannel(benchmark::State& state)
{
    const double from = static_cast<double>(state.range(0));
    const double to = static_cast<double>(state.range(1));
    // The length follows the source rate, so both directions convert 60 s: 2880000 samples at 48
    // kHz, 2646000 at 44.1 kHz.
    const auto audio = recordingLike(1, static_cast<int>(from * kSeconds))[0];
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        auto out = sw::resampleWhole(audio.data(), static_cast<int>(audio.size()), from, to);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["pct_of_real_time"] = 100.0 * seconds / kSeconds;
}
BENCHMARK(BM_ResampleSixtySecondsOneChannel)
    ->Args({48000, 44100})
    ->Args({44100, 48000})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
} // namespace

namespace
{
// One channel of one default-size chunk through the codec, each way.
void BM_CodecOneDefaultChunk(benchmark::State& state)
{
    const bool inverse = state.range(0) == 1;
    sw::SpectrogramCodec codec(2048, 441);
    const auto chunk = recordingLike(1, 485100)[0];
    const int frames = codec.framesFor(485100);
    std::vector<std::complex<float>> spectrum(static_cast<size_t>(codec.bins()) * static_cast<size_t>(frames));
    std::vector<float> out(chunk.size());
    // Fills the spectrum before timing, so that the inverse case has real data to work on.
    codec.forward(chunk.data(), 485100, spectrum.data());
    for (auto _ : state)
    {
        if (inverse)
            codec.inverse(spectrum.data(), frames, 485100, out.data());
        else
            codec.forward(chunk.data(), 485100, spectrum.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CodecOneDefaultChunk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace

namespace
{
// The separation job on 60 s of stereo at 48 kHz with the generated default-size model (44.1 kHz,
// four stems) installed in a scratch per-user folder; the model is opened before timing starts.
struct InstalledDefaultModel
{
    juce::File data = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("sorrelwick-job-bench", "", false);
    std::string previous;
    bool hadPrevious = false;

    InstalledDefaultModel()
    {
        // The value is copied because setenv() may invalidate the pointer from getenv(). The flag
        // tells a variable that was unset from one set to an empty string, so the destructor can
        // restore either state.
        if (const char* old = std::getenv("XDG_DATA_HOME"))
        {
            previous = old;
            hadPrevious = true;
        }
        ::setenv("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
        const auto file = sw::models::folder().getChildFile("default.onnx");
        file.getParentDirectory().createDirectory();
        sw::testmodel::write(file, sw::testmodel::describe(44100, 485100, 2048, 441, 2, 2, true,
                                                           {"bass", "drums", "vocals", "other"},
                                                           {{1, 0}, {1, 0}, {1, 0}, {1, 0}}));
    }
    ~InstalledDefaultModel()
    {
        if (hadPrevious)
            ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        data.deleteRecursively();
    }
};

// 48 kHz differs from the model's 44.1 kHz, so the job has to convert the rate in both directions.
std::shared_ptr<const sw::SourceSet> sixtySecondsAt48k()
{
    auto set = std::make_shared<sw::SourceSet>();
    const int n = 48000 * 60;
    const auto audio = recordingLike(2, n);
    auto buffer = std::make_shared<juce::AudioBuffer<float>>(2, n);
    for (int c = 0; c < 2; ++c)
        std::copy(audio[size_t(c)].begin(), audio[size_t(c)].end(), buffer->getWritePointer(c));
    set->sampleRate = 48000.0;
    set->length = n;
    set->sources.push_back({"original", buffer});
    return set;
}

// Blocks while the loader is loading; any final state other than ready counts as failure.
bool waitForModel(sw::SharedStemModel& loader)
{
    while (loader.getState() == sw::SharedStemModel::loading)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return loader.getState() == sw::SharedStemModel::ready;
}

// Job time not spent inside separate(): conversion of 2 channels in and 8 stem channels back, the
// stem set, the hand-over.
void BM_SeparationJobOwnWork(benchmark::State& state)
{
    // Declared before job, so it is destroyed after it: the job is gone before the environment is
    // restored and the folder deleted.
    InstalledDefaultModel installed;
    const auto set = sixtySecondsAt48k();
    sw::SeparationJob job;
    std::shared_ptr<const sw::SourceSet> result;
    job.onDone = [&](std::shared_ptr<const sw::SourceSet> stems, int)
    {
        result = std::move(stems);
        return true;
    };
    job.sharedModel().load(sw::models::findInstalled(), false, false);
    if (!waitForModel(job.sharedModel()))
    {
        state.SkipWithError(job.sharedModel().snapshot().error.toRawUTF8());
        return;
    }
    double own = 0, model = 0;
    for (auto _ : state)
    {
        // Cleared each time, so a null after the run means that no stems were delivered.
        result = nullptr;
        const auto start = Clock::now();
        job.start(set, 1);
        while (job.status().running)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double total = std::chrono::duration<double>(Clock::now() - start).count();
        if (result == nullptr)
        {
            state.SkipWithError(job.status().text.toRawUTF8());
            return;
        }
        model = result->separationSeconds;
        own = total - model;
    }
    state.counters["separate_s"] = model;
    state.counters["own_s"] = own;
    state.counters["own_pct_of_audio"] = 100.0 * own / kSeconds;
}
BENCHMARK(BM_SeparationJobOwnWork)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// From cancel() to the job's thread ending, at random moments of a run; every fourth run starts with
// the model being opened again, so the wait for the loader is hit too.
void BM_SeparationJobCancelToEnd(benchmark::State& state)
{
    InstalledDefaultModel installed;
    const auto set = sixtySecondsAt48k();
    sw::SeparationJob job;
    job.onDone = [](std::shared_ptr<const sw::SourceSet>, int) { return true; };
    auto& loader = job.sharedModel();
    const auto file = sw::models::findInstalled();
    loader.load(file, false, false);
    if (!waitForModel(loader))
    {
        state.SkipWithError(loader.snapshot().error.toRawUTF8());
        return;
    }
    // One whole run, to spread the cancel moments over it.
    const auto first = Clock::now();
    job.start(set, 1);
    while (job.status().running)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int runMs = int(std::chrono::duration<double, std::milli>(Clock::now() - first).count());

    std::vector<double> latencies;
    juce::Random random(17);
    int round = 0;
    for (auto _ : state)
    {
        // Rounds 0, 4, 8 and so on reopen the model, 8 of the 32. The job starts without waiting
        // for it, so a cancel can arrive while the model is still loading.
        if (round++ % 4 == 0)
            loader.load(file, false, true);
        job.start(set, 1);
        // nextInt() needs a positive bound, hence the floor of 1 for runMs.
        std::this_thread::sleep_for(std::chrono::milliseconds(random.nextInt(std::max(runMs, 1))));
        const auto asked = Clock::now();
        job.cancel();
        while (job.status().running)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        // A reopened model may still be loading after the cancelled job has ended; waiting keeps
        // that load out of the next round.
        waitForModel(loader);
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q)
    { return latencies[std::min(latencies.size() - 1, static_cast<size_t>(q * latencies.size()))]; };
    state.counters["run_ms"] = runMs;
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = latencies.back();
}
BENCHMARK(BM_SeparationJobCancelToEnd)->Iterations(32)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
