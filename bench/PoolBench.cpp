#include "EngineFixture.h"
#include "AudioThreadPriority.h"
#include "engine/WickWorkerPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <ctime>
#include <vector>

// The real-time worker pool: the engine's speed-up on the workers, the audio thread's wait for the last
// voices of a chunk and the hand-over cost of a batch. Every benchmark first checks that rendering with
// the workers equals rendering without them and fails otherwise; each reports how many of the 8 workers
// were granted real-time scheduling ("rt_workers").
namespace
{
constexpr double kRate = 48000.0;
constexpr int kChunk = 256;
constexpr int kVoices = 32;
constexpr int kBatches = 2000; // per repetition
// Between batches, so that the workers are asleep again when the next one starts, as between real chunks.
constexpr auto kPause = std::chrono::microseconds(200);

using Clock = std::chrono::steady_clock;

// p50, p99 and max of `ns` (nanoseconds), in microseconds, as counters.
void reportPercentiles(benchmark::State& state, std::vector<std::int64_t> ns)
{
    if (ns.empty())
        return;
    std::sort(ns.begin(), ns.end());
    const auto at = [&](double q) { return 1.0e-3 * (double) ns[(size_t) (q * (double) (ns.size() - 1))]; };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = 1.0e-3 * (double) ns.back();
}

// The host's audio thread runs SCHED_FIFO in the real-time rows: the workers take its policy one
// priority below.
constexpr int kHostFifoPriority = 70;

// Synthetic voices of about the cost of real ones: each task renders a detuned sine stack into its own
// chunk buffer.
struct SyntheticVoices
{
    std::array<std::array<float, kChunk>, kVoices> out{};
    std::array<double, kVoices> phase{};
    int partials = 8;

    static void task(void* context, int v)
    {
        auto& s = *static_cast<SyntheticVoices*>(context);
        const double step = (110.0 + 7.0 * v) / kRate;
        double p = s.phase[(size_t) v];
        for (int j = 0; j < kChunk; ++j)
        {
            float sum = 0.0f;
            for (int k = 1; k <= s.partials; ++k)
                sum += std::sin((float) (p * k * 6.283185307179586)) / (float) k;
            s.out[(size_t) v][(size_t) j] = sum;
            p += step;
            p -= std::floor(p);
        }
        s.phase[(size_t) v] = p;
    }
};

// Renders `chunks` chunks through `pool` (null: serially) and returns a checksum-free copy of the output.
std::vector<float> renderSynthetic(sw::WickWorkerPool* pool, int chunks)
{
    SyntheticVoices voices;
    std::vector<float> all;
    for (int c = 0; c < chunks; ++c)
    {
        if (pool != nullptr)
            pool->run(&SyntheticVoices::task, &voices, kVoices);
        else
            for (int v = 0; v < kVoices; ++v)
                SyntheticVoices::task(&voices, v);
        for (const auto& o : voices.out)
            all.insert(all.end(), o.begin(), o.end());
    }
    return all;
}

struct BusyThreads
{
    explicit BusyThreads(int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back(
                [this]
                {
                    volatile double x = 1.0;
                    while (!stop.load(std::memory_order_relaxed))
                        x = x * 1.0000001 + 1e-9;
                });
    }
    ~BusyThreads()
    {
        stop = true;
        for (auto& t : threads)
            t.join();
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

bool checkParallelEqualsSerial(benchmark::State& state, sw::WickWorkerPool& pool)
{
    if (renderSynthetic(&pool, 20) != renderSynthetic(nullptr, 20))
    {
        state.SkipWithError("parallel rendering differs from serial rendering");
        return false;
    }
    return true;
}

// The benchmarks' engine scene: 32 voices (16 keys, unison 2) of the moving method with filter, LFOs and
// routes, at 48 kHz.
sw::bench::EngineScene engineScene(int block)
{
    sw::bench::EngineScene scene;
    scene.notes = 16;
    scene.unison = 2;
    scene.block = block;
    return scene;
}

bool checkEngineParallelEqualsSerial(benchmark::State& state, sw::WickWorkerPool& pool, int block)
{
    auto parallel = sw::bench::makeEngineFixture(engineScene(block), &pool);
    auto serial = sw::bench::makeEngineFixture(engineScene(block), nullptr);
    for (int b = 0; b < 50; ++b)
    {
        parallel->block();
        serial->block();
        for (int c = 0; c < 2; ++c)
            if (std::memcmp(parallel->out.getReadPointer(c), serial->out.getReadPointer(c),
                            sizeof(float) * (size_t) block) != 0)
            {
                state.SkipWithError("the engine renders differently on the workers");
                return false;
            }
    }
    return true;
}
} // namespace

// Wall seconds per second of audio for the engine scene in 512-sample blocks, without workers and with 8.
// Target: speed-up >= 0.5 x min(9, hardware threads).
static void BM_PoolEngineSpeedup(benchmark::State& state)
{
    constexpr int kBlock = 512;
    sw::WickWorkerPool pool;
    pool.startWorkers(kRate, kBlock);
    if (!checkEngineParallelEqualsSerial(state, pool, kBlock))
        return;

    auto parallel = sw::bench::makeEngineFixture(engineScene(kBlock), &pool);
    auto serial = sw::bench::makeEngineFixture(engineScene(kBlock), nullptr);
    double serialSeconds = 0.0, parallelSeconds = 0.0;
    for (auto _ : state)
    {
        auto start = Clock::now();
        sw::bench::renderSeconds(*serial, 1.0, nullptr);
        serialSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        sw::bench::renderSeconds(*parallel, 1.0, &pool);
        parallelSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["s_per_audio_s_0_workers"] = serialSeconds;
    state.counters["s_per_audio_s_8_workers"] = parallelSeconds;
    state.counters["speedup"] = serialSeconds / parallelSeconds;
    state.counters["target_speedup"] = 0.5 * std::min(9u, std::max(1u, std::thread::hardware_concurrency()));
    state.counters["voices"] = parallel->activeVoices();
    state.counters["rt_workers"] = pool.numRealtimeWorkers();
}
BENCHMARK(BM_PoolEngineSpeedup)
    ->Name("pool/engine_32_voices_0_vs_8_workers")
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

double cpuSeconds(clockid_t clock) noexcept
{
    timespec t{};
    clock_gettime(clock, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// CPU seconds per second of audio summed over the audio thread and the 8 workers (the process's CPU
// time: nothing else runs in it meanwhile), for the engine scene of 32 voices (32 keys) in 512-sample
// blocks, against the same scene on the audio thread alone; runs of 1 s alternate. The audio thread's
// wait for the last voices of a chunk counts, and so does the workers' watch for the next batch. args:
// filter off/on; audio thread SCHED_FIFO above the workers, as a Linux host runs it (1), or ordinary (0),
// both halves alike. An ordinary audio thread on a machine with no more cores than workers + 1 loses its
// core to its own real-time workers whenever they all run, so that figure also holds the cost of that
// inversion. Target: ratio <= 1.2 with audio_fifo:1.
static void BM_PoolEngineCpu(benchmark::State& state)
{
    constexpr int kBlock = 512;
    sw::WickWorkerPool pool;
    pool.startWorkers(kRate, kBlock);
    if (!checkEngineParallelEqualsSerial(state, pool, kBlock))
        return;

    sw::bench::EngineScene scene;
    scene.block = kBlock;
    scene.filter = state.range(0) != 0;
    auto parallel = sw::bench::makeEngineFixture(scene, &pool);
    auto serial = sw::bench::makeEngineFixture(scene, nullptr);
    const AudioThreadPriority priority(state.range(1) != 0, kHostFifoPriority);
    double serialCpu = 0.0, parallelCpu = 0.0, audioCpu = 0.0;
    int runs = 0;
    for (auto _ : state)
    {
        double start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        sw::bench::renderSeconds(*serial, 1.0, nullptr);
        serialCpu += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;

        start = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double audioStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        sw::bench::renderSeconds(*parallel, 1.0, &pool);
        audioCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - audioStart;
        parallelCpu += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
        ++runs;
    }
    state.counters["cpu_s_per_audio_s_0_workers"] = serialCpu / runs;
    state.counters["cpu_s_per_audio_s_8_workers"] = parallelCpu / runs;
    state.counters["audio_thread_share"] = audioCpu / runs;
    state.counters["ratio"] = parallelCpu / serialCpu;
    state.counters["voices"] = parallel->activeVoices();
    state.counters["rt_workers"] = pool.numRealtimeWorkers();
    state.counters["audio_fifo"] = priority.isFifo() ? 1 : 0;
}
BENCHMARK(BM_PoolEngineCpu)
    ->Name("pool/engine_32_voices_cpu_summed_over_threads")
    ->ArgNames({"filter", "audio_fifo"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// args: busy threads beside the pool (0 or 4); audio thread SCHED_FIFO (1) or ordinary (0). The audio
// thread's wait from its own last voice to the end of the chunk (the mix of the voices that have ended,
// done meanwhile, counts in it), for the engine scene in 256-sample blocks (one chunk each) at 48 kHz.
// Target: p99 <= 10 % (533 us) and max <= 100 % (5333 us) of the chunk's duration.
static void BM_PoolAudioWait(benchmark::State& state)
{
    sw::WickWorkerPool pool;
    pool.startWorkers(kRate, kChunk);
    if (!checkEngineParallelEqualsSerial(state, pool, kChunk))
        return;

    auto fixture = sw::bench::makeEngineFixture(engineScene(kChunk), &pool);
    const AudioThreadPriority priority(state.range(1) != 0, kHostFifoPriority);
    BusyThreads busy((int) state.range(0));
    std::vector<std::int64_t> waits((size_t) kBatches);
    pool.recordWaits(waits.data(), kBatches);
    for (auto _ : state)
        for (int b = 0; b < kBatches; ++b)
        {
            fixture->block();
            std::this_thread::sleep_for(kPause);
        }
    waits.resize((size_t) pool.recordedWaits());
    pool.recordWaits(nullptr, 0);

    reportPercentiles(state, waits);
    state.counters["chunk_us"] = kChunk / kRate * 1.0e6;
    state.counters["voices"] = fixture->activeVoices();
    state.counters["rt_workers"] = pool.numRealtimeWorkers();
    state.counters["audio_fifo"] = priority.isFifo() ? 1 : 0;
}
BENCHMARK(BM_PoolAudioWait)
    ->Name("pool/audio_wait_engine_32_voices")
    ->ArgNames({"busy_threads", "audio_fifo"})
    ->ArgsProduct({{0, 4}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// arg: audio thread SCHED_FIFO (1) or ordinary (0). 32 empty tasks on 8 sleeping workers: from the batch
// start (wake-ups posted) to the return of run(). Target: p99 <= 50 us.
static void BM_PoolWakeToDone(benchmark::State& state)
{
    sw::WickWorkerPool pool;
    pool.startWorkers(kRate, kChunk);
    if (!checkParallelEqualsSerial(state, pool))
        return;

    const AudioThreadPriority priority(state.range(0) != 0, kHostFifoPriority);
    const auto empty = [](void*, int) {};
    std::vector<std::int64_t> times;
    times.reserve((size_t) kBatches);
    for (auto _ : state)
        for (int b = 0; b < kBatches; ++b)
        {
            const auto start = Clock::now();
            pool.run(empty, nullptr, kVoices);
            times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
            std::this_thread::sleep_for(kPause);
        }

    reportPercentiles(state, times);
    state.counters["rt_workers"] = pool.numRealtimeWorkers();
    state.counters["audio_fifo"] = priority.isFifo() ? 1 : 0;
}
BENCHMARK(BM_PoolWakeToDone)
    ->Name("pool/wake_to_done_32_empty_tasks")
    ->ArgName("audio_fifo")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
