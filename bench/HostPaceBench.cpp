#include "AudioThreadPriority.h"
#include "core/PluginProcessor.h"

#include "../tests/core/ProcessorJobSupport.h"
#include "../tests/host/MadeSoundRecipe.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The plug-in as a host plays it: the real-host check's made sound (a 1.5 s harmonic tone on A2, the
// snippet 0.2-1.3 s, MAKE run to the end), 512-frame blocks at 48 kHz called at the pace of real time (the
// audio thread sleeps until the next block is due, as a host's waits on its device), 8 or 32 keys held.
// Each round plays kSeconds with every voice on the audio thread, then kSeconds with the workers; the
// rounds alternate so that both halves see the same machine. Reported per second of audio:
//   cpu_one_thread   CPU seconds of the whole process with the voices on the audio thread alone
//   cpu_workers      the same with the workers, summed over every thread of the process
//   audio_thread     the audio thread's own share of cpu_workers
//   ratio            cpu_workers / cpu_one_thread (goal: at most 1.15)
//   p99_us, max_us   the audio thread's block time with the workers (the deadline is 10667 us)
//   one_p99_us       the same with the voices on the audio thread alone
//   voices           voices sounding once the keys are struck (all keys struck in one block)
//   workers, rt_workers, worker_priority: the workers there are, how many run real-time, and the
//   real-time priority of the first one (0: ordinary), read from the system.
// args: keys held; filter off/on; audio thread SCHED_FIFO 5 (as a JACK client's process thread runs
// under jalv) or ordinary.
namespace hostpace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kSeconds = 2.0; // per half of a round
constexpr int kRounds = 3;
constexpr double kWarmUpSeconds = 1.0; // past the attack and decay of the struck keys
constexpr int kHostFifoPriority = 5;
constexpr int kFirstKey = 36;
constexpr int kKeyStep = 2;

// The real-host check's made sound.
using madesound::harmonicTone;
using madesound::kSnippetEnd;
using madesound::kSnippetStart;

double cpuSeconds(clockid_t clock) noexcept
{
    timespec t{};
    clock_gettime(clock, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// The workers' scheduling as the system reports it: how many run a real-time policy, and the real-time
// priority of worker 0 (fields 40 and 41 of /proc/self/task/*/stat, counted after the name's parenthesis).
struct WorkerScheduling
{
    int realtime = 0;
    int firstPriority = 0;
};

WorkerScheduling readWorkerScheduling()
{
    WorkerScheduling out;
    for (const auto& task : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
    {
        const auto comm = task.getChildFile("comm").loadFileAsString().trim();
        if (!comm.startsWith("SW-RT-Worker-"))
            continue;
        const auto stat = task.getChildFile("stat").loadFileAsString().toStdString();
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::vector<std::string> fields;
        for (std::string f; rest >> f;)
            fields.push_back(f);
        // rest starts at field 3 (state): field k is fields[k - 3].
        if (fields.size() < 39)
            continue;
        const int rtPriority = std::stoi(fields[37]), policy = std::stoi(fields[38]);
        if (policy == SCHED_FIFO || policy == SCHED_RR)
            ++out.realtime;
        if (comm == "SW-RT-Worker-0")
            out.firstPriority = rtPriority;
    }
    return out;
}

// A prepared processor holding the made sound.
// `snippetSeconds`: the snippet made, from 0.2 s into a recording 0.4 s longer than it (the real-host
// check's recipe by default).
struct MadeSoundRig
{
    // `channels`: 2 for the stereo tone, 1 for its left channel alone.
    explicit MadeSoundRig(double snippetSeconds = kSnippetEnd - kSnippetStart, int channels = 2)
    {
        const swtest::TempFolder temp;
        const auto wav = temp["Tone A2.wav"];
        rssFresh = residentBytes();
        auto tone = harmonicTone(snippetSeconds + 2.0 * kSnippetStart);
        tone.setSize(std::clamp(channels, 1, 2), tone.getNumSamples(), true);
        if (!swtest::writeAudio(wav, tone, kRate, 24))
        {
            fault = "could not write the recording";
            return;
        }
        processor.setPlayConfigDetails(0, 2, kRate, kBlock);
        processor.prepareToPlay(kRate, kBlock);
        if (const auto error = processor.loadFile(wav); error.isNotEmpty())
        {
            fault = "loadFile refused the recording: " + error.toStdString();
            return;
        }
        rssLoaded = residentBytes();
        jobtest::setSpans(processor, {{kSnippetStart, kSnippetStart + snippetSeconds}});
        if (const auto refusal = processor.startMake(); refusal.isNotEmpty())
        {
            fault = "MAKE refused: " + refusal.toStdString();
            return;
        }
        const auto made = [this]
        {
            const juce::ScopedLock hold(processor.mutex);
            return !processor.makeRunning.load() && processor.filesPool.getNumJobs() == 0 &&
                   processor.currentSound != nullptr;
        };
        if (!jobtest::pumpUntil(made))
            fault = "MAKE did not end with a sound";
        rssMade = residentBytes();
    }
    ~MadeSoundRig() { processor.releaseResources(); }

    // Linux: the process's resident memory, bytes (0 elsewhere).
    static double residentBytes()
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return 1024.0 * std::atof(line.c_str() + 6);
        return 0.0;
    }

    double rssFresh = 0.0, rssLoaded = 0.0, rssMade = 0.0;
    SorrelwickProcessor processor;
    std::string fault;
};

int activeVoices(const SorrelwickProcessor& p)
{
    int n = 0;
    for (const auto& v : p.engine.voiceSlots)
        n += v.active ? 1 : 0;
    return n;
}

struct Half
{
    double processCpu = 0.0, audioCpu = 0.0;
    std::vector<std::int64_t> blockNanos;
};

using Clock = std::chrono::steady_clock;

// Plays `seconds` at the pace of real time (with `midi` in the first block), adding to `half`.
void play(SorrelwickProcessor& p, juce::AudioBuffer<float>& buffer, double seconds, const juce::MidiBuffer& midi,
          Half* half)
{
    const auto period = std::chrono::nanoseconds((std::int64_t) std::llround(1.0e9 * kBlock / kRate));
    const int blocks = (int) std::lround(seconds * kRate / kBlock);
    const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double threadStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    juce::MidiBuffer none;
    auto next = Clock::now();
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        const auto start = Clock::now();
        p.processBlock(buffer, b == 0 ? const_cast<juce::MidiBuffer&>(midi) : none);
        if (half != nullptr)
            half->blockNanos.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        next += period;
        std::this_thread::sleep_until(next);
    }
    if (half != nullptr)
    {
        half->processCpu += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
        half->audioCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
    }
}

double percentileMicros(std::vector<std::int64_t> ns, double q)
{
    if (ns.empty())
        return 0.0;
    std::sort(ns.begin(), ns.end());
    return 1.0e-3 * (double) ns[(size_t) (q * (double) (ns.size() - 1))];
}
} // namespace hostpace

static void BM_HostPacedMadeSound(benchmark::State& state)
{
    using namespace hostpace;
    MadeSoundRig rig;
    if (!rig.fault.empty())
    {
        state.SkipWithError(rig.fault.c_str());
        return;
    }
    auto& p = rig.processor;
    auto* pool = p.engine.workers.load();
    const int keys = (int) state.range(0);
    jobtest::setParameter(p, "voices", 32.0f);
    jobtest::setParameter(p, "filterOn", state.range(1) != 0 ? 1.0f : 0.0f);

    juce::AudioBuffer<float> buffer(2, kBlock);
    const juce::MidiBuffer nothing;

    const AudioThreadPriority scheduling(state.range(2) != 0, kHostFifoPriority);
    juce::MidiBuffer strike;
    for (int k = 0; k < keys; ++k)
        strike.addEvent(juce::MidiMessage::noteOn(1, kFirstKey + kKeyStep * k, (juce::uint8) 100), 0);
    play(p, buffer, kWarmUpSeconds, strike, nullptr);
    const int voices = activeVoices(p);
    const float level = buffer.getRMSLevel(0, 0, kBlock);

    Half one, shared;
    for (auto _ : state)
        for (int r = 0; r < kRounds; ++r)
        {
            p.engine.workers.store(nullptr);
            play(p, buffer, kSeconds, nothing, &one);
            p.engine.workers.store(pool);
            play(p, buffer, kSeconds, nothing, &shared);
        }
    const auto workers = readWorkerScheduling();

    const double audioSeconds = kSeconds * kRounds * (double) state.iterations();
    state.counters["cpu_one_thread"] = one.processCpu / audioSeconds;
    state.counters["cpu_workers"] = shared.processCpu / audioSeconds;
    state.counters["audio_thread"] = shared.audioCpu / audioSeconds;
    state.counters["ratio"] = shared.processCpu / std::max(one.processCpu, 1.0e-9);
    state.counters["p99_us"] = percentileMicros(shared.blockNanos, 0.99);
    state.counters["max_us"] = percentileMicros(shared.blockNanos, 1.0);
    state.counters["one_p99_us"] = percentileMicros(one.blockNanos, 0.99);
    state.counters["voices"] = voices;
    state.counters["workers"] = pool != nullptr ? pool->numWorkers() : 0;
    state.counters["rt_workers"] = workers.realtime;
    state.counters["worker_priority"] = workers.firstPriority;
    state.counters["audio_fifo"] = scheduling.isFifo() ? 1 : 0;
    if (voices < keys || !(level > 0.0f))
        state.SkipWithError("not every key struck in one block sounds");
}
BENCHMARK(BM_HostPacedMadeSound)
    ->Name("host/made_sound_real_time_pace")
    ->ArgNames({"keys", "filter", "audio_fifo"})
    ->ArgsProduct({{8, 32}, {0, 1}, {1}})
    ->Args({32, 0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

namespace hostpace
{
double bufferBytes(const juce::AudioBuffer<float>& b)
{
    return 4.0 * b.getNumChannels() * b.getNumSamples();
}

// Each channel's samples once: a layer whose channels are equal reads one copy for both.
double layerBytes(const std::vector<sw::LoopLayer>& layers)
{
    double bytes = 0.0;
    for (const auto& l : layers)
        for (const auto& b : l.buffers)
            for (int c = 0; c < b.getNumChannels(); ++c)
                if (c == 0 || b.getReadPointer(c) != b.getReadPointer(0))
                    bytes += 4.0 * b.getNumSamples();
    return bytes;
}

// What a recipe's spectra hold: their capacity, which an emptied vector may keep.
double recipeBytes(const sw::LayerRecipe& r)
{
    return 8.0 * (double) (r.mid.capacity() + r.side.capacity() + r.phaseMid.capacity() + r.phaseSide.capacity());
}

// A second prepared instance given the first one's saved state (the same preset on a second track), once
// it holds the sound: the process's resident memory after it was prepared and once it holds the sound.
struct SecondInstance
{
    double rssFresh = 0.0, rssHolding = 0.0;
    double savedBytes = 0.0; // the state the host keeps and hands over
    double ownBlobBytes = 0.0; // stored blobs the second holds that are not the first's copies
    double recipeBytes = 0.0;  // spectra its sound still holds (their capacity)
    std::string fault;
};

SecondInstance secondInstance(SorrelwickProcessor& first)
{
    SecondInstance out;
    juce::MemoryBlock saved;
    first.getStateInformation(saved);
    out.savedBytes = (double) saved.getSize();
    SorrelwickProcessor p;
    p.setPlayConfigDetails(0, 2, kRate, kBlock);
    p.prepareToPlay(kRate, kBlock);
    out.rssFresh = MadeSoundRig::residentBytes();
    p.setStateInformation(saved.getData(), (int) saved.getSize());
    const auto holding = [&p]
    {
        const juce::ScopedLock hold(p.mutex);
        return !p.soundLoading.load() && p.filesPool.getNumJobs() == 0 && p.currentSound != nullptr;
    };
    if (!jobtest::pumpUntil(holding))
        out.fault = "the second instance did not restore the sound";
    out.rssHolding = MadeSoundRig::residentBytes();
    {
        const juce::ScopedLock holdFirst(first.mutex), holdSecond(p.mutex);
        for (const auto& [key, blob] : p.storedBlobs)
        {
            bool shared = false;
            for (const auto& [firstKey, firstBlob] : first.storedBlobs)
                shared = shared || firstBlob == blob;
            if (!shared)
                out.ownBlobBytes += (double) blob->getSize();
        }
        if (p.currentSound != nullptr)
        {
            const auto& s = *p.currentSound;
            out.recipeBytes = recipeBytes(s.onset.recipe);
            for (const auto& m : s.methods)
                out.recipeBytes += recipeBytes(m.recipe);
        }
    }
    p.releaseResources();
    return out;
}

} // namespace hostpace

// Where a made sound's memory goes (MB): the process's resident memory with a fresh prepared instance,
// after loading the recording and after MAKE, and the made sound's own parts: each method's layers (all
// versions), their PHASE twins, the onset's layers, the spectral recipes and the frame tables, and the
// recording's audio; then a second instance restoring the first one's state: the resident memory once it
// is prepared (rss_second_fresh) and once it holds the sound (rss_second; second_adds is its rise over
// rss_made; the saved state it is given, saved_state, is the host's and is held at both readings, so
// second_sound = rss_second - rss_second_fresh is what holding the sound adds, and second_instance =
// rss_second_fresh - rss_made - saved_state what a prepared instance costs without one); sound_data
// sums the sound's parts, its stored archive (stored_archive) and the recording, and made_over_data is
// rss_made over rss_fresh + sound_data. args: snippet length in tenths of a second (11: the real-host
// check's 1.1 s); recording channels (1: mono, 2: stereo).
static void BM_MadeSoundMemory(benchmark::State& state)
{
    using namespace hostpace;
    const double snippet = 0.1 * (double) state.range(0);
    for (auto _ : state)
    {
        MadeSoundRig rig(snippet, (int) state.range(1));
        if (!rig.fault.empty())
        {
            state.SkipWithError(rig.fault.c_str());
            return;
        }
        constexpr double kMB = 1.0 / (1024.0 * 1024.0);
        state.counters["rss_fresh"] = rig.rssFresh * kMB;
        state.counters["rss_loaded"] = rig.rssLoaded * kMB;
        state.counters["rss_made"] = rig.rssMade * kMB;
        if (const auto second = secondInstance(rig.processor); !second.fault.empty())
        {
            state.SkipWithError(second.fault.c_str());
            return;
        }
        else
        {
            state.counters["rss_second_fresh"] = second.rssFresh * kMB;
            state.counters["rss_second"] = second.rssHolding * kMB;
            state.counters["second_adds"] = (second.rssHolding - rig.rssMade) * kMB;
            state.counters["saved_state"] = second.savedBytes * kMB;
            state.counters["second_own_archive"] = second.ownBlobBytes * kMB;
            state.counters["second_recipes"] = second.recipeBytes * kMB;
            state.counters["second_sound"] = (second.rssHolding - second.rssFresh) * kMB;
            state.counters["second_instance"] = (second.rssFresh - rig.rssMade - second.savedBytes) * kMB;
        }

        std::shared_ptr<sw::LoopSet> sound;
        std::shared_ptr<const sw::SourceSet> raw, processed;
        double archive = 0.0;
        {
            const juce::ScopedLock hold(rig.processor.mutex);
            for (const auto& [key, blob] : rig.processor.storedBlobs)
                archive += (double) blob->getSize();
            sound = rig.processor.currentSound;
            raw = rig.processor.rawSources;
            processed = rig.processor.sources;
        }
        double tables = 0.0, recipes = 0.0, layers = 0.0;
        for (int m = 0; m < sw::made::kNumMethods; ++m)
        {
            const auto& method = sound->methods[(size_t) m];
            const auto name = "method" + std::to_string(m);
            state.counters[name + "_layers"] = layerBytes(method.layers) * kMB;
            state.counters[name + "_twins"] = layerBytes(method.phaseLayers) * kMB;
            layers += layerBytes(method.layers) + layerBytes(method.phaseLayers);
            recipes += recipeBytes(method.recipe);
            tables +=
                4.0 * (double) (method.envelope.size() + method.envelopeLeft.size() + method.envelopeRight.size());
        }
        state.counters["onset_layers"] = layerBytes(sound->onset.layers) * kMB;
        layers += layerBytes(sound->onset.layers);
        recipes += recipeBytes(sound->onset.recipe);
        tables += 4.0 * (double) (sound->onset.shape.size() + sound->onset.gains.size());
        state.counters["recipes"] = recipes * kMB;
        state.counters["frame_tables"] = tables * kMB;
        // The processed set may share the raw one's audio: each buffer once.
        std::vector<const juce::AudioBuffer<float>*> counted;
        double recording = 0.0;
        for (const auto* set : {raw.get(), processed.get()})
            if (set != nullptr)
                for (const auto& source : set->sources)
                    if (source.audio != nullptr &&
                        std::find(counted.begin(), counted.end(), source.audio.get()) == counted.end())
                    {
                        counted.push_back(source.audio.get());
                        recording += bufferBytes(*source.audio);
                    }
        state.counters["recording"] = recording * kMB;
        // What the process must hold beyond a fresh instance, and how far resident memory is above that.
        // The stored archive is the sound's saved form, kept for the host's next save.
        state.counters["stored_archive"] = archive * kMB;
        const double data = layers + recipes + tables + recording + archive;
        state.counters["sound_data"] = data * kMB;
        state.counters["made_over_data"] = rig.rssMade / (rig.rssFresh + data);
        state.counters["length_method1"] = sound->methods[1].length;
    }
}
BENCHMARK(BM_MadeSoundMemory)
    ->Name("host/made_sound_memory")
    ->ArgNames({"snippet_tenths_s", "channels"})
    ->ArgsProduct({{11, 50, 200}, {1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
