#pragma once

#include "separation/StemSeparator.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace sw
{
// The process-wide stem-model loader. Every separation job holds it through
// juce::SharedResourcePointer<SharedStemModel>, so all processors of the process share one loader, its
// opened model and its run lock; it is made by the first holder and destroyed with the last.
//
// One long-lived thread ("Sorrelwick stem model", low priority), started by the first load, opens the
// models. load() only records the request and wakes it; the thread always takes the newest request, and
// an open that a newer request overtook is thrown away. Lock order: a job's own locks, then stateLock.
class SharedStemModel : private juce::Thread
{
public:
    enum State : int
    {
        idle = 0,
        loading = 1,
        ready = 2,
        failed = 3
    };

    // Loader thread: opens `model` (on the main processor only when `cpuOnly`) with `cache` for compiled
    // models, or returns null with `error` set. `stopping` turns true when the loader is being destroyed;
    // an opener may give up then (the runtime's own open cannot, and ends within seconds).
    using Opener =
        std::function<std::unique_ptr<StemSeparator>(const juce::File& model, const juce::File& cache, bool cpuOnly,
                                                     const std::atomic<bool>& stopping, juce::String& error)>;
    // Any thread: the millisecond clock that load times and the job's status clocks are measured on.
    using Clock = double (*)();

    static constexpr size_t kStackBytes = 8 * 1024 * 1024;
    static constexpr int kDestroyPollMs = 2;

    // Opens with OnnxStemSeparator::open on juce::Time::getMillisecondCounterHiRes.
    SharedStemModel();
    explicit SharedStemModel(Opener opener, Clock clock = nullptr);
    // Waits, without a time limit, until an open in progress has ended; a queued request is not started.
    ~SharedStemModel() override;

    // Any thread: asks for `model` to be opened in the background. Nothing happens when the same file
    // (same path) with the same `cpuOnly` is loading or ready and `force` is false. Returns at once.
    void load(const juce::File& model, bool cpuOnly, bool force);

    // Any thread but the loader's: opens `model` on the calling thread the way the loader would on the
    // main processor, to see whether it is a stem model, and closes it again; false with `error` set when
    // it is not. Leaves the loader's state alone.
    bool tryOpen(const juce::File& model, juce::String& error);

    // What the loader holds, read at one moment under its lock.
    struct Snapshot
    {
        int state = idle;
        juce::File file; // the model being loaded (the newest request) or loaded
        bool cpuOnly = false;
        juce::String error;                       // why the last load failed
        std::shared_ptr<StemSeparator> separator; // set when ready
        double loadStartMs = 0.0;                 // on now()
        double loadSeconds = 0.0;                 // of the last finished load
    };
    // Any thread; never waits for an open.
    Snapshot snapshot() const;
    // Any thread; never waits for an open. With `loadStartMs`, also when the current load began.
    int getState(double* loadStartMs = nullptr) const;

    // Held by one separation job for the whole of a model attempt, so the jobs of all processors take
    // turns; jobs only ever try it. Never taken by the loader.
    juce::CriticalSection& runLock() noexcept { return modelRunLock; }

    // Any thread: the loader's clock, in milliseconds.
    double now() const noexcept;

    // Replace how models are opened and how time is read (tests). Call while no load runs.
    void setOpener(Opener opener);
    void setClock(Clock clock) noexcept;

    // Loaders alive in the process, and a number told apart from every other loader's (tests).
    static int instancesAlive() noexcept;
    int serial() const noexcept { return serialNumber; }

private:
    void run() override;
    // Caller holds stateLock: records a request for the thread.
    void request(const juce::File& model, bool cpuOnly);

    mutable juce::CriticalSection stateLock;
    int state = idle;
    juce::File file;
    bool cpuOnly = false;
    juce::String error;
    std::shared_ptr<StemSeparator> separator;
    double loadStartMs = 0.0;
    double loadSeconds = 0.0;
    bool pendingLoad = false;
    bool threadActive = false; // the thread has been started (it then runs until destruction)
    bool closing = false;      // the destructor has begun: no request is taken any more
    juce::File pendingFile;
    bool pendingCpuOnly = false;
    Opener opener;

    juce::CriticalSection modelRunLock;
    juce::WaitableEvent wake;
    std::atomic<bool> stopping{false};
    std::atomic<Clock> clock{nullptr};
    const int serialNumber;
};
} // namespace sw
