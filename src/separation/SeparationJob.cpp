/*
 * Carries out one stem separation on a background thread, from the recording's samples to a
 * finished SourceSet. start stores the input, then the thread goes through run into runJob, which
 * gets the shared model, converts the audio, calls attempt once or twice, converts the stems back
 * and calls onDone. The status fields sit behind statusLock, so status can work out a moving clock
 * or estimate at each poll. The borrowed separator and its running flag sit behind modelLock, so
 * cancel can reach a run in progress. A cancel travels as a flag and a marker text, which runJob
 * turns into a plain final status.
 */
#include "separation/SeparationJob.h"

#include "separation/ModelFolders.h"
#include "separation/Resampling.h"
#include "separation/StemModelLayout.h"

#include "platform/ThreadCancellation.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <new>

namespace sw
{
namespace
{
    // Internal marker of a cancellation; never shown.
    const juce::String kCancelledMarker = "cancelled";

    const juce::String kStarting = "Starting";
    const juce::String kStillLoading = "Model still loading, please wait.";
    const juce::String kPreparing = "Preparing the audio";
    const juce::String kWaitingForOther = "Waiting for another Sorrelwick to finish separating";
    const juce::String kSwitching =
        "The graphics processor could not run the model, so Sorrelwick is switching to the main processor";
    const juce::String kFinishing = "Finishing";
    const juce::String kCancelledText = "Separation cancelled.";
    const juce::String kRefused = "A new recording was dropped while separating, so that result was not used.";
    const juce::String kNoModel = "No stem model is installed; none comes with Sorrelwick. Click the cog at the top "
                                  "right, then INSTALL MODEL. " +
                                  juce::String(stemmodel::kWhereToRead);
    const juce::String kOpenFailed = "The stem model could not be opened.";
    const juce::String kNoMemory = "There was not enough memory to separate this recording.";
    const juce::String kGettingReady =
        "Getting the stem model ready in the background, so SEPARATE can start straight away.";

    juce::File timesFile()
    {
        return models::baseFolder().getChildFile(SeparationJob::kTimesFileName);
    }

    // Runs work(i) for i in 0..count-1 on up to `threads` threads, this one included; the first
    // exception thrown by any of them is thrown again here once all have ended.
    void parallelFor(int count, int threads, const std::function<void(int)>& work)
    {
        // Shared counter of the next free index. Threads draw from it as they finish, so a slow
        // item does not hold up the others.
        std::atomic<int> next{0};
        std::exception_ptr failure;
        std::mutex failureLock;
        const auto worker = [&]
        {
            try
            {
                for (int i = next++; i < count; i = next++)
                    work(i);
            }
            catch (const platform::ThreadCancellation&)
            {
                // Moving the counter to the end stops the other threads from taking new items;
                // items already begun still finish.
                next = count;
                throw; // the calling thread is being cancelled: it must unwind on
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> hold(failureLock);
                if (failure == nullptr)
                    failure = std::current_exception();
                next = count;
            }
        };
        // Joined on every way out, also when this thread unwinds while it waits for them.
        platform::JoinedThreads helpers([&next, count] { next = count; });
        // The calling thread works too, so one is taken off: 4 items on 4 threads give 3 helpers,
        // and a count of 1 or 0 gives none.
        const int extra = std::clamp(std::min(threads, count) - 1, 0, SeparationJob::kMaxConvertThreads - 1);
        helpers.reserve(static_cast<size_t>(extra));
        for (int t = 0; t < extra; ++t)
            if (!helpers.start(worker))
                break; // fewer helpers than wished for: this thread does the rest
        worker();
        // Joining first means that failure can be read without its lock, and that the captured
        // locals outlive their users.
        helpers.join();
        if (failure != nullptr)
            std::rethrow_exception(failure);
    }

    // One rule for reading, writing and estimating: zero, negative, NaN and infinite values count
    // as no time, while exactly kMaxSecondsPerChunk still passes.
    bool usableSecondsPerChunk(double value)
    {
        return std::isfinite(value) && value > 0.0 && value <= SeparationJob::kMaxSecondsPerChunk;
    }

    // The key of a line of the times file: the text before its last "="; no key without one.
    bool keyOf(const juce::String& line, juce::String& key)
    {
        // The last "=" is taken because the key holds a file name, which may contain one itself:
        // "a=b.onnx=1.250" gives the key "a=b.onnx".
        const int at = line.lastIndexOfChar('=');
        if (at < 0)
            return false;
        key = line.substring(0, at);
        return true;
    }

    // Keeps a failure text of several lines from breaking up the closing status sentence.
    juce::String firstLine(const juce::String& text)
    {
        const int at = text.indexOfAnyOf("\r\n");
        return at < 0 ? text : text.substring(0, at);
    }
} // namespace

SeparationJob::SeparationJob() : juce::Thread("Sorrelwick separation", kStackBytes) {}

// The thread uses the members until it ends, so they may not be destroyed before that; this is why
// the wait has no time limit.
SeparationJob::~SeparationJob()
{
    cancel();
    while (isThreadRunning())
        juce::Thread::sleep(kDestroyPollMs);
}

bool SeparationJob::start(std::shared_ptr<const SourceSet> set, int recordingGeneration)
{
    if (set == nullptr || isThreadRunning())
        return false;
    // source and generation need no lock: they are written only while no thread runs, and the
    // thread only reads them.
    source = std::move(set);
    generation = recordingGeneration;
    // Cleared before the thread starts, so a cancel that arrives right after the start is not
    // wiped out.
    cancelled.store(false);
    setStatus(kStarting, -1.0, false);
    return startThread(juce::Thread::Priority::normal);
}

void SeparationJob::cancel()
{
    // The flag is set before modelLock is taken. attempt raises modelRunning under that lock and
    // looks at the flag afterwards, so a cancel either finds a run to terminate or is noticed
    // before the model starts.
    cancelled.store(true);
    signalThreadShouldExit();
    // Ends a wait(kPollMs) early, so the thread sees the flag without sleeping out its interval.
    notify();
    const juce::ScopedLock hold(modelLock);
    if (active != nullptr && modelRunning.load())
        active->terminateRun();
}

bool SeparationJob::exitRequested() const
{
    return cancelled.load() || threadShouldExit();
}

// Mode 0 makes status show text and progress as stored, which also stops a clock or estimate left
// over from an earlier phase.
void SeparationJob::setStatus(const juce::String& text, double newProgress, bool error)
{
    const juce::ScopedLock hold(statusLock);
    statusMode = 0;
    statusText = text;
    progress = newProgress;
    isError = error;
}

juce::String SeparationJob::secondsText(double seconds)
{
    return juce::String(std::isfinite(seconds) ? seconds : 0.0, 2) + " s";
}

// Seconds are cut, not rounded, and negative or non-finite input gives 0:00. 125.9 gives 2:05;
// there is no hour field, so 3700 gives 61:40.
juce::String SeparationJob::clockText(double seconds)
{
    // Capped at about 68 years so the conversion is defined.
    const double whole = std::isfinite(seconds) ? std::clamp(std::trunc(seconds), 0.0, 2.0e9) : 0.0;
    const auto s = static_cast<juce::int64>(whole);
    return juce::String(s / 60) + ":" + juce::String(s % 60).paddedLeft('0', 2);
}

// Example with 10 chunks, 3 done, 4 s per chunk and 2 s into the current one: half a chunk is
// credited, so the progress is 3.5 / 10 = 0.35 and the time left is 4 * 7 - 2 = 26 s.
std::pair<double, juce::String> SeparationJob::chunkEstimate(int total, int done, double perChunk, double into,
                                                             double& lastProgress)
{
    const double h = std::isfinite(into) ? std::max(into, 0.0) : 0.0;
    const bool estimated = usableSecondsPerChunk(perChunk);
    // With a known rate the share grows evenly and stops at kMaxChunkEstimate, so an overdue chunk
    // is not shown as done. Without one it rises ever more slowly towards 0.9 of a chunk; after 8
    // s it is about 0.57.
    const double u =
        estimated ? std::min(h / perChunk, kMaxChunkEstimate) : (1.0 - std::exp(-h / kUnknownRateSeconds)) * 0.9;
    // The bar does not move back when a newly measured rate is slower than the stored one. A total
    // of 0 is divided as 1.
    const double p = std::max(std::min((u + done) / std::max(total, 1), 1.0), lastProgress);
    lastProgress = p;
    if (!estimated)
        return {p, ": working out how long it will take"};
    // At least 1 s is shown, because a chunk that overruns its estimate would otherwise give zero
    // or a negative time.
    const double left = std::clamp(std::round(perChunk * (total - done) - h), 1.0, 1.0e9);
    return {p, ": about " + juce::String(static_cast<juce::int64>(left)) + " s left"};
}

SeparationJob::Status SeparationJob::status() const
{
    Status result;
    // Held to the end of the method: the fields must belong to the same phase, and chunkEstimate
    // raises lastProgress although this method is const.
    const juce::ScopedLock hold(statusLock);
    result.progress = progress;
    result.text = statusText;
    result.isError = isError;
    result.running = isThreadRunning();
    const double now = model->now();
    if (result.running)
    {
        if (statusMode == 2 && chunksTotal > 0)
        {
            auto [p, suffix] =
                chunkEstimate(chunksTotal, chunksDone, secondsPerChunk, (now - chunkStartMs) / 1000.0, lastProgress);
            result.progress = p;
            result.text = statusText + suffix;
        }
        else if (statusMode == 1)
        {
            // The clock is worked out at each call, so it moves on although the separation thread
            // is only waiting.
            result.text = statusText + "  " + clockText((now - phaseStartMs) / 1000.0);
            result.progress = -1.0;
        }
        // A running job returns here, because its own phases already tell about loading. Only an
        // idle job goes on to show a load in the background.
        return result;
    }
    // Only the state and its start: a copy of the separator made here could be its last holder.
    double loadStartMs = 0.0;
    if (model->getState(&loadStartMs) == SharedStemModel::loading)
    {
        // Only the returned copy is changed, so the last result's text shows again once the load
        // is over.
        result.text = kGettingReady + "  " + clockText((now - loadStartMs) / 1000.0);
        result.progress = -1.0;
        result.isError = false;
    }
    return result;
}

// The first line with the key decides; if its value is unusable the answer is 0 and later lines
// are not tried.
double SeparationJob::readTime(const juce::File& file, const juce::String& wanted)
{
    if (!file.existsAsFile())
        return 0.0;
    juce::StringArray lines;
    lines.addLines(file.loadFileAsString());
    for (const auto& line : lines)
    {
        juce::String key;
        if (keyOf(line, key) && key == wanted)
        {
            // Text that is not a number reads as 0 here, which the check below turns into "no
            // estimate".
            const double value = line.substring(line.lastIndexOfChar('=') + 1).getDoubleValue();
            return usableSecondsPerChunk(value) ? value : 0.0;
        }
    }
    return 0.0;
}

// Other devices' and models' lines are kept in their order, even those without "=", while blank
// lines and older entries for the key are dropped.
bool SeparationJob::writeTime(const juce::File& file, const juce::String& wanted, double perChunk)
{
    if (!usableSecondsPerChunk(perChunk))
        return false;
    juce::StringArray lines;
    if (file.existsAsFile())
        lines.addLines(file.loadFileAsString());
    juce::StringArray kept;
    for (const auto& line : lines)
    {
        juce::String key;
        if (line.trim().isEmpty() || (keyOf(line, key) && key == wanted))
            continue;
        kept.add(line);
    }
    // Three decimals are stored, so 1.23456 becomes 1.235; a time that rounds to 0.000 reads back
    // as none.
    kept.add(wanted + "=" + juce::String(perChunk, 3));

    if (!file.getParentDirectory().createDirectory())
        return false;
    const auto text = (kept.joinIntoString("\r\n") + "\r\n").toStdString();
    // Written beside the file and renamed onto it, so a reader never sees half a file.
    juce::TemporaryFile temporary(file);
    // If writing the temporary file fails, the rename is not tried and the existing file stays as
    // it was.
    return temporary.getFile().replaceWithData(text.data(), text.size()) &&
           temporary.overwriteTargetFileWithTemporary();
}

void SeparationJob::run()
{
    // The borrowed model is given back when the run ends, so a model the loader replaced meanwhile is
    // not kept alive by an idle job.
    struct GiveBack
    {
        SeparationJob& job;
        ~GiveBack()
        {
            // Declared before the lock holder and so destroyed after it: if this was the last
            // reference, the model is freed outside modelLock and does not hold up a cancel.
            std::shared_ptr<StemSeparator> released;
            const juce::ScopedLock hold(job.modelLock);
            released.swap(job.active);
        }
    } giveBack{*this};

    try
    {
        runJob();
    }
    catch (const std::bad_alloc&)
    {
        // Reached by a real allocation failure and by the memory check in runJob, which throws the
        // same type.
        setStatus(kNoMemory, 0.0, true);
    }
    catch (const std::exception& e)
    {
        setStatus("The separation failed: " + juce::String(e.what()), 0.0, true);
    }
    catch (...)
    {
        setStatus("The separation failed.", 0.0, true);
    }
}

// Polls the loader until it leaves the loading state. On true, active and modelFile are set; on
// false, error holds the reason or the cancel marker.
bool SeparationJob::waitForModel(const juce::String& waitingText, juce::String& error, double& waitSeconds)
{
    bool waited = false;
    for (;;)
    {
        SharedStemModel::Snapshot loader;
        {
            // Held over the snapshot and both assignments, so active and modelFile describe the
            // same model to whoever takes the lock next.
            const juce::ScopedLock hold(modelLock);
            loader = model->snapshot();
            if (loader.state == SharedStemModel::ready && loader.separator != nullptr)
            {
                active = loader.separator;
                modelFile = loader.file;
            }
        }
        if (loader.state != SharedStemModel::loading)
        {
            // Filled in only when this run really waited, so a model that was ready beforehand
            // adds no loading time to the closing sentence.
            if (waited)
                waitSeconds = loader.loadSeconds;
            if (loader.state == SharedStemModel::ready && loader.separator != nullptr)
                return true;
            error = loader.error.isNotEmpty() ? loader.error : kOpenFailed;
            return false;
        }
        if (!waited)
        {
            // The waiting status is set up once, on the first look that finds a load going; after
            // that status moves the clock by itself.
            waited = true;
            // The clock counts from the start of the load, which may be a preload made long before.
            const juce::ScopedLock hold(statusLock);
            statusText = waitingText;
            progress = -1.0;
            isError = false;
            statusMode = 1;
            phaseStartMs = loader.loadStartMs;
        }
        if (exitRequested())
        {
            error = kCancelledMarker;
            return false;
        }
        wait(kPollMs);
    }
}

// One model run under the shared run lock. The caller must have had true from waitForModel, which
// sets the separator used here.
SeparationJob::Attempt SeparationJob::attempt(const std::vector<std::vector<float>>& audio, double duration)
{
    Attempt result;
    auto& runLock = model->runLock();
    // The lock is polled, not entered, because a blocked thread could not answer a cancel while
    // another holder runs for minutes.
    while (!runLock.tryEnter())
    {
        setStatus(kWaitingForOther, -1.0, false);
        if (exitRequested())
        {
            result.error = kCancelledMarker;
            return result;
        }
        wait(kPollMs);
    }

    std::shared_ptr<StemSeparator> separator;
    juce::File file;
    {
        const juce::ScopedLock hold(modelLock);
        // Raised in the same locked step that reads active, so cancel finds the flag and the
        // separator in agreement.
        modelRunning.store(true);
        separator = active;
        file = modelFile;
    }
    // Every way out clears the flag under modelLock before the run lock is left, so a late cancel can
    // never terminate the next job's run.
    struct Leave
    {
        SeparationJob& job;
        juce::CriticalSection& runLock;
        ~Leave()
        {
            {
                const juce::ScopedLock hold(job.modelLock);
                job.modelRunning.store(false);
            }
            runLock.exit();
        }
    } leave{*this, runLock};

    // A cancel that came before the flag was up found nothing to terminate, so it has to be caught
    // here.
    if (cancelled.load() || separator == nullptr)
    {
        result.error = kCancelledMarker;
        return result;
    }

    const auto& layout = separator->modelLayout();
    const std::int64_t length = audio.empty() ? 0 : static_cast<std::int64_t>(audio[0].size());
    const std::int64_t chunk = layout.chunkSamples;
    // An overlap below 1 gives step 0, which skips the count below and with it a division by zero.
    const std::int64_t step = layout.overlap >= 1 ? chunk / layout.overlap : 0;
    std::int64_t padded = length;
    std::int64_t chunks = 0;
    if (chunk >= 1 && step >= 1 && length >= 1)
    {
        // Counts the chunks for the estimate. With chunk 1000 and overlap 4 the step is 250 and
        // pad 750: 10000 samples grow to 11500 and give 46 chunks, while 1200 samples are too
        // short for the padding and give 5.
        const std::int64_t pad = chunk - step;
        if (pad > 0 && 2 * pad < padded)
            padded += 2 * pad;
        chunks = (padded + step - 1) / step;
    }

    const juce::String device(separator->deviceDescription());
    // The speed depends on both the device and the model, so each pair has its own stored time.
    const juce::String key = device + " | " + file.getFileName();
    // Read before statusLock is taken, so the polling side does not wait for the disk.
    const double estimate = readTime(timesFile(), key);
    {
        const juce::ScopedLock hold(statusLock);
        statusText = "Separating " + secondsText(duration) + " of audio on " + device;
        progress = 0.0;
        isError = false;
        statusMode = 2;
        phaseStartMs = chunkStartMs = model->now();
        // At least 1, because status shows chunk progress only for a positive total.
        chunksTotal = static_cast<int>(std::clamp<std::int64_t>(chunks, 1, std::numeric_limits<int>::max()));
        chunksDone = 0;
        secondsPerChunk = estimate;
        lastProgress = 0.0;
    }

    const auto onProgress = [this](double fraction)
    {
        if (!std::isfinite(fraction))
            return;
        const juce::ScopedLock hold(statusLock);
        const double now = model->now();
        // Turns the fraction back into whole chunks: 0.5 of 46 is 23. The clamp keeps a fraction
        // outside 0..1 within the total.
        chunksDone = static_cast<int>(std::clamp(std::round(fraction * chunksTotal), 0.0, double(chunksTotal)));
        // The measured average replaces the stored estimate once a chunk is done: 23 chunks in 46
        // s give 2 s each. Until then the stored value stands.
        if (chunksDone > 0)
            secondsPerChunk = (now - phaseStartMs) / 1000.0 / chunksDone;
        // Each report restarts the clock of the current chunk, from which status works out the
        // share of it to add.
        chunkStartMs = now;
    };

    std::string error;
    const double startMs = model->now();
    result.ok = separator->separate(audio, result.stems, onProgress, &cancelled, error);
    result.elapsedSeconds = (model->now() - startMs) / 1000.0;
    result.error = error;
    // Only a completed run is timed, as a broken one would store too short a time. The write's
    // result is ignored, since a failure costs only the next estimate.
    if (result.ok && chunks > 0)
        writeTime(timesFile(), key, result.elapsedSeconds / static_cast<double>(chunks));
    return result;
}

void SeparationJob::runJob()
{
    const auto set = source;
    const int runGeneration = generation;
    double waitSeconds = 0.0;

    // A cancel outranks the error text, because a model run that was terminated may come back with
    // an error of its own.
    const auto finish = [this](const juce::String& error)
    {
        if (error == kCancelledMarker || cancelled.load())
            setStatus(kCancelledText, 0.0, false);
        else
            setStatus(error, 0.0, true);
    };

    const auto installed = models::findInstalled();
    if (installed == juce::File())
        return finish(kNoModel);

    // Reading and clearing in one step keeps a flag raised just afterwards for the next run.
    if (modelChanged.exchange(false))
        gpuFailure.clear();

    // Three cases: a different file is loaded with the graphics processor allowed again, the same
    // file is requested again if idle or failed, and one that is loading or ready is left for
    // waitForModel.
    const auto loader = model->snapshot();
    if (installed != loader.file)
    {
        gpuFailure.clear();
        model->load(installed, false, false);
    }
    else if (loader.state == SharedStemModel::idle || loader.state == SharedStemModel::failed)
    {
        // A model that fell back to the main processor stays there until another model is installed.
        model->load(installed, loader.cpuOnly, true);
    }

    juce::String error;
    if (!waitForModel(kStillLoading, error, waitSeconds))
        return finish(error);
    if (cancelled.load())
        return finish(kCancelledMarker);

    std::shared_ptr<StemSeparator> separator;
    {
        const juce::ScopedLock hold(modelLock);
        separator = active;
    }
    // A copy, so that it stays valid after a fallback replaces the separator below.
    const StemModelLayout layout = separator->modelLayout();
    setStatus(kPreparing, -1.0, false);

    // The recording: source 0, A channels of n samples at R Hz.
    const SourceSet::Source* first = set != nullptr && !set->sources.empty() ? &set->sources.front() : nullptr;
    const juce::AudioBuffer<float>* recording = first != nullptr ? first->audio.get() : nullptr;
    const int channelsIn = recording != nullptr ? recording->getNumChannels() : 0;
    const int n = set != nullptr ? std::max(set->length, 0) : 0;
    // The buffer may be shorter than the set's length; the samples beyond it stay zero.
    const int readable = recording != nullptr ? std::min(n, recording->getNumSamples()) : 0;
    const double rate = set != nullptr ? set->sampleRate : 0.0;
    const double duration = rate > 0.0 ? n / rate : 0.0;
    const int channels = std::max(layout.channels, 1);
    const auto stemNames = separator->stemNames();

    // Everything this run holds at once, in bytes, against the physical memory: the model audio, the
    // separator's working copy and tensors, the stems at both rates.
    {
        const double ratio = rate > 0.0 && layout.sampleRate > 0 ? layout.sampleRate / rate : 1.0;
        const double modelSamples = double(n) * ratio + 1.0;
        const double stems = double(stemNames.size());
        const double tensorFloats = double(channels) * layout.bins() * layout.frames() * 2.0 * (1.0 + stems);
        // Four bytes per float. Ten minutes of stereo at 44100 Hz, at an equal model rate and with
        // 4 stems, are 26.46 million samples per channel: 2 * 26.46 * 6 plus 4 * 2 * 26.46 make
        // 529.2 million floats, about 2.1 GB before the tensors.
        const double bytes =
            4.0 * (double(channels) * modelSamples * (2.0 + stems) + stems * channels * double(n) + tensorFloats);
        const double physical = double(juce::SystemStats::getMemorySizeInMegabytes()) * 1024.0 * 1024.0;
        // A memory size reported as 0 is unknown and skips the check. Failing here comes before
        // the large allocations, not halfway through them.
        if (physical > 0.0 && bytes > kMaxMemoryShare * physical)
            throw std::bad_alloc();
    }

    std::vector<std::vector<float>> audio(static_cast<size_t>(channels));
    // Each task writes only its own element of audio, so the threads need no lock.
    parallelFor(channels, kMaxConvertThreads,
                [&](int c)
                {
                    std::vector<float> signal(static_cast<size_t>(n), 0.0f);
                    // A one-channel model gets the mean of the input channels: 0.8 and 0.4 give
                    // 0.6.
                    if (channels == 1 && channelsIn > 1)
                    {
                        for (int i = 0; i < readable; ++i)
                        {
                            double sum = 0.0;
                            for (int a = 0; a < channelsIn; ++a)
                                sum += recording->getSample(a, i);
                            signal[static_cast<size_t>(i)] = static_cast<float>(sum / channelsIn);
                        }
                    }
                    else if (channelsIn > 0)
                    {
                        // When the model wants more channels than there are, the last one is
                        // repeated, so a mono recording fills both sides of a stereo model.
                        const float* from = recording->getReadPointer(std::min(c, channelsIn - 1));
                        std::copy(from, from + readable, signal.begin());
                    }
                    audio[static_cast<size_t>(c)] =
                        resampleWhole(signal.data(), n, rate, double(layout.sampleRate), &cancelled);
                });
    if (cancelled.load())
        return finish(kCancelledMarker);

    auto result = attempt(audio, duration);
    // Only a failure on Core ML earns a second attempt; an error on the main processor is final,
    // and a cancel must not start another load.
    if (!result.ok && !cancelled.load() && result.error != kCancelledMarker && separator->runsOnCoreML())
    {
        // Kept beyond this run, so later runs on the main processor can still give the reason,
        // until the model changes.
        gpuFailure = result.error;
        setStatus(kSwitching, -1.0, false);
        model->load(modelFile, true, true);
        juce::String secondError;
        double secondWait = 0.0;
        // The switching sentence stays up, with its clock, while the model opens again.
        if (!waitForModel(kSwitching, secondError, secondWait))
            return finish(secondError);
        // Both waits count as getting the model ready in the closing sentence.
        waitSeconds += secondWait;
        {
            const juce::ScopedLock hold(modelLock);
            // The names, device and reason read below must come from the separator that made the
            // result.
            separator = active;
        }
        result = attempt(audio, duration);
    }
    if (!result.ok)
        return finish(cancelled.load() ? kCancelledMarker : result.error);

    setStatus(kFinishing, -1.0, false);
    // The copy shares the recording's samples through its pointer. Only source 0 is kept, or an
    // empty one is added, so the stems start at index 1.
    auto made = set != nullptr ? std::make_shared<SourceSet>(*set) : std::make_shared<SourceSet>();
    if (made->sources.empty())
        made->sources.emplace_back();
    else
        made->sources.resize(1);

    const auto stemCount = static_cast<int>(result.stems.size());
    std::vector<std::shared_ptr<juce::AudioBuffer<float>>> buffers(static_cast<size_t>(stemCount));
    // The write pointers are taken here, before the tasks start: taking one marks its buffer as not
    // clear, a flag shared by all of the buffer's channels.
    std::vector<float*> destinations;
    destinations.reserve(static_cast<size_t>(stemCount * channels));
    for (auto& buffer : buffers)
    {
        buffer = std::make_shared<juce::AudioBuffer<float>>(channels, n);
        // Zeroed up front, so parts that no task writes are silent and not random memory.
        buffer->clear();
        for (int c = 0; c < channels; ++c)
            destinations.push_back(buffer->getWritePointer(c));
    }
    parallelFor(stemCount * channels, kMaxConvertThreads,
                [&](int job)
                {
                    // The flat index counts through the channels of each stem in turn, in the
                    // order destinations was filled: with 2 channels, job 5 is stem 2, channel 1.
                    const auto s = static_cast<size_t>(job / channels);
                    const int c = job % channels;
                    const auto& stem = result.stems[s];
                    // A stem that lacks this channel, or has it empty, leaves silence there.
                    if (static_cast<size_t>(c) >= stem.size() || stem[static_cast<size_t>(c)].empty())
                        return;
                    const auto& signal = stem[static_cast<size_t>(c)];
                    const auto back = resampleWhole(signal.data(), static_cast<int>(signal.size()),
                                                    double(layout.sampleRate), rate, &cancelled);
                    // Converting there and back can miss the original length: extra samples are
                    // cut off, and missing ones stay zero.
                    const auto count = std::min(back.size(), static_cast<size_t>(n));
                    std::copy(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(count),
                              destinations[static_cast<size_t>(job)]);
                });
    if (cancelled.load())
        return finish(kCancelledMarker);

    const auto names = separator->stemNames();
    for (int s = 0; s < stemCount; ++s)
    {
        SourceSet::Source stem;
        // A stem beyond the list of names gets an empty name and is still delivered.
        const auto name = static_cast<size_t>(s) < names.size() ? names[static_cast<size_t>(s)] : std::string();
        stem.name = juce::String(juce::CharPointer_UTF8(name.c_str())).toLowerCase().trim();
        stem.audio = buffers[static_cast<size_t>(s)];
        made->sources.push_back(std::move(stem));
    }
    made->modelName = juce::String(juce::CharPointer_UTF8(separator->modelName().c_str()));
    made->deviceDescription = juce::String(juce::CharPointer_UTF8(separator->deviceDescription().c_str()));
    made->separationSeconds = result.elapsedSeconds;

    // The last look before the handover; a cancel after this point does not take back a result
    // that was delivered.
    if (cancelled.load())
        return finish(kCancelledMarker);

    std::shared_ptr<const SourceSet> delivered = std::move(made);
    // No receiver and a receiver that declines end alike, in a plain notice that is not marked as
    // an error.
    if (onDone == nullptr || !onDone(delivered, runGeneration))
        return setStatus(kRefused, 0.0, false);

    auto text = "Separated " + secondsText(duration) + " of audio in " + secondsText(result.elapsedSeconds) + " on " +
                delivered->deviceDescription + ".";
    if (waitSeconds > 0.0)
        text += " Getting the model ready took " + secondsText(waitSeconds) + ".";
    // A failure seen during a run takes precedence over the separator's own reason, and only its
    // first line is shown.
    if (gpuFailure.isNotEmpty())
        text += " The graphics processor could not run this model: " + firstLine(gpuFailure) + ".";
    else if (separator->mainProcessorReason().isNotEmpty())
        text += " The graphics processor was not used: " + separator->mainProcessorReason() + ".";
    setStatus(text, 1.0, false);
}
} // namespace sw
