#pragma once

#include "separation/SharedStemModel.h"
#include "separation/SourceSet.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sw
{
// The thread that performs one SEPARATE for its processor: makes sure the installed stem model is
// loaded, converts the recording to the model's channels and rate, runs the model while other
// processors wait their turn, retries on the main processor when the graphics processor fails, converts
// the stems back and hands "original" plus one source per stem to onDone. Built with the processor, not
// started; each start runs once and ends after setting its final status.
//
// Lock order: statusLock or modelLock first, then the loader's state lock. The loader's run lock is only
// ever tried.
class SeparationJob : private juce::Thread
{
public:
    struct Status
    {
        bool running = false;  // the job's thread is running
        double progress = 0.0; // 0..1, or -1 for no fraction
        juce::String text;
        bool isError = false;
    };

    static constexpr size_t kStackBytes = 8 * 1024 * 1024;
    static constexpr int kPollMs = 100; // waits for the loader and the run lock look this often
    static constexpr int kDestroyPollMs = 2;
    static constexpr double kMaxChunkEstimate = 0.97;     // share of a chunk the clock may claim before it ends
    static constexpr double kUnknownRateSeconds = 8.0;    // time constant of the guess without an estimate
    static constexpr double kMaxSecondsPerChunk = 3600.0; // a larger stored time is no estimate
    static constexpr int kMaxConvertThreads = 4;
    // A run whose buffers would take more than this share of the physical memory is refused up front.
    static constexpr double kMaxMemoryShare = 0.5;
    static constexpr const char* kTimesFileName = "SeparationTimes.txt";

    SeparationJob();
    // Cancels, then waits for the thread to end, however long that takes (every phase answers a cancel
    // within about 100 ms).
    ~SeparationJob() override;

    // Message thread: starts a run on `set` (the raw sources) made for recording `generation`. False when
    // a run is still going or there is no recording.
    bool start(std::shared_ptr<const SourceSet> set, int generation);

    // Any thread: asks a running separation to stop; returns at once.
    void cancel();

    // Message thread (the editor, 30 times a second): the status as it should be shown now.
    Status status() const;

    // Separation thread: hands over the result with the recording generation it was started with;
    // returns whether the processor took it.
    std::function<bool(std::shared_ptr<const SourceSet>, int)> onDone;

    // Raised when a model was installed; the next run forgets why the graphics processor failed.
    std::atomic<bool> modelChanged{false};

    SharedStemModel& sharedModel() const noexcept { return *model; }

    // The running-phase estimate: given a chunk count, chunks done, seconds per chunk (0 or less: none)
    // and the seconds into the current chunk, the progress (never below `lastProgress`, which it
    // raises) and the text to append to the status sentence.
    static std::pair<double, juce::String> chunkEstimate(int chunksTotal, int chunksDone, double secondsPerChunk,
                                                         double secondsIntoChunk, double& lastProgress);
    // "12.34 s", and the elapsed clock "m:ss".
    static juce::String secondsText(double seconds);
    static juce::String clockText(double seconds);

    // "SeparationTimes.txt": the seconds per chunk stored for `key`, 0 when there is none or it is not
    // usable; and the file rewritten with `key` last.
    static double readTime(const juce::File& timesFile, const juce::String& key);
    static bool writeTime(const juce::File& timesFile, const juce::String& key, double secondsPerChunk);

private:
    void run() override;
    void runJob();
    void setStatus(const juce::String& text, double progress, bool isError);
    // Waits for the loader; while it loads the status shows `waitingText` with a clock that counts from
    // the start of the load.
    bool waitForModel(const juce::String& waitingText, juce::String& error, double& waitSeconds);
    bool exitRequested() const;

    struct Attempt
    {
        bool ok = false;
        juce::String error;
        std::vector<std::vector<std::vector<float>>> stems;
        double elapsedSeconds = 0.0;
    };
    Attempt attempt(const std::vector<std::vector<float>>& audio, double durationSeconds);

    std::shared_ptr<const SourceSet> source;
    int generation = 0;
    std::atomic<bool> cancelled{false};

    juce::CriticalSection statusLock;
    juce::String statusText;
    double progress = 0.0;
    bool isError = false;
    int statusMode = 0; // 0 plain text, 1 elapsed clock, 2 chunk progress with estimate
    double phaseStartMs = 0.0;
    double chunkStartMs = 0.0;
    int chunksTotal = 0;
    int chunksDone = 0;
    double secondsPerChunk = 0.0;
    mutable double lastProgress = 0.0;

    juce::SharedResourcePointer<SharedStemModel> model;
    std::atomic<bool> modelRunning{false};
    juce::CriticalSection modelLock;
    std::shared_ptr<StemSeparator> active;
    juce::File modelFile;
    juce::String gpuFailure; // separation thread only
};
} // namespace sw
