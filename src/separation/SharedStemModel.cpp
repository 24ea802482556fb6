/*
 * Opens the stem model on a low-priority thread and keeps the opened separator for everyone who
 * shares this object. load records a request under stateLock and wakes the thread; run takes the
 * newest request, opens it outside the lock and publishes the outcome unless a newer request or
 * the shutdown came first. Others read the outcome through snapshot or getState. The thread starts
 * with the first load and then sleeps between requests until destruction. tryOpen stands apart: it
 * tests a model on the caller's thread and leaves the shared state alone.
 */
#include "separation/SharedStemModel.h"

#include "separation/ModelFolders.h"
#include "separation/OnnxStemSeparator.h"

namespace sw
{
namespace
{
    constexpr const char* kModelOpenFailed = "The stem model could not be opened.";

    std::atomic<int> liveLoaders{0};
    std::atomic<int> serials{0};

    std::unique_ptr<StemSeparator> openWithRuntime(const juce::File& model, const juce::File& cache, bool cpuOnly,
                                                   const std::atomic<bool>&, juce::String& error)
    {
        return OnnxStemSeparator::open(
            model, cache, cpuOnly ? OnnxStemSeparator::mainProcessor : OnnxStemSeparator::preferCoreML, error);
    }

    double hiResMs()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    // The platform's own path comparison: letter case ignored where the file system ignores it.
    bool samePath(const juce::File& a, const juce::File& b)
    {
        return a == b;
    }
} // namespace

SharedStemModel::SharedStemModel() : SharedStemModel(openWithRuntime) {}

SharedStemModel::SharedStemModel(Opener openModel, Clock readClock)
    : juce::Thread("Sorrelwick stem model", kStackBytes), opener(std::move(openModel)), clock(readClock),
      serialNumber(++serials)
{
    ++liveLoaders;
}

SharedStemModel::~SharedStemModel()
{
    {
        const juce::ScopedLock hold(stateLock);
        // From here load refuses requests, and run discards an open that finishes late.
        closing = true;
        pendingLoad = false;
    }
    // The runtime's open does not look at this; a test opener gives up at once.
    stopping.store(true);
    signalThreadShouldExit();
    // The thread may be sleeping without a time limit, so it must be woken to see closing.
    wake.signal();
    while (isThreadRunning())
        juce::Thread::sleep(kDestroyPollMs);
    --liveLoaders;
}

int SharedStemModel::instancesAlive() noexcept
{
    return liveLoaders.load();
}

double SharedStemModel::now() const noexcept
{
    const Clock read = clock.load();
    return read != nullptr ? read() : hiResMs();
}

void SharedStemModel::setOpener(Opener openModel)
{
    const juce::ScopedLock hold(stateLock);
    opener = std::move(openModel);
}

void SharedStemModel::setClock(Clock readClock) noexcept
{
    clock.store(readClock);
}

// The caller must hold stateLock. Only one request is kept, so a newer one replaces one not yet
// taken up.
void SharedStemModel::request(const juce::File& model, bool newCpuOnly)
{
    // A request that overtakes a load keeps the earlier start time until run takes it up and sets
    // the clock anew.
    if (state != loading)
        loadStartMs = now();
    file = model;
    cpuOnly = newCpuOnly;
    state = loading;
    error.clear();
    pendingLoad = true;
    pendingFile = model;
    pendingCpuOnly = newCpuOnly;
}

void SharedStemModel::load(const juce::File& model, bool newCpuOnly, bool force)
{
    std::shared_ptr<StemSeparator> released; // freed after the lock is left
    bool start = false;
    {
        const juce::ScopedLock hold(stateLock);
        if (closing)
            return;
        // Without force, asking again for what is loading or ready does nothing; a failed model is
        // tried again either way.
        if (!force && samePath(model, file) && newCpuOnly == cpuOnly && (state == loading || state == ready))
            return;
        // The loader lets go of the old model before the new one opens; a job that still holds it
        // keeps it alive.
        released = std::move(separator);
        request(model, newCpuOnly);
        // Decided and marked under the lock, so two callers cannot both start the thread.
        start = !threadActive;
        threadActive = true;
    }
    if (start)
        startThread(juce::Thread::Priority::low);
    wake.signal();
}

void SharedStemModel::run()
{
    for (;;)
    {
        juce::File model;
        bool mainOnly = false;
        Opener openModel;
        {
            const juce::ScopedLock hold(stateLock);
            if (closing)
                return;
            if (pendingLoad)
            {
                pendingLoad = false;
                model = pendingFile;
                mainOnly = pendingCpuOnly;
                openModel = opener;
                loadStartMs = now();
            }
        }
        // An empty opener here also means that nothing was pending, so the thread sleeps and looks
        // at the state again when woken.
        if (openModel == nullptr)
        {
            wake.wait(-1);
            continue;
        }

        juce::String text;
        std::shared_ptr<StemSeparator> opened;
        try
        {
            // Called without the lock, so status polls and new requests do not wait for a slow
            // open.
            opened = openModel(model, models::cacheFolder(), mainOnly, stopping, text);
        }
        catch (const std::exception& e)
        {
            opened.reset();
            text = juce::String("The stem model could not be opened: ") + e.what();
        }
        catch (...)
        {
            opened.reset();
            text = kModelOpenFailed;
        }

        {
            const juce::ScopedLock hold(stateLock);
            // A result is published only if it still answers the latest request; otherwise state
            // stays as loading for the next round.
            if (!pendingLoad && !closing)
            {
                loadSeconds = (now() - loadStartMs) / 1000.0;
                if (opened != nullptr)
                {
                    separator = std::move(opened);
                    state = ready;
                }
                else
                {
                    error = text.isNotEmpty() ? text : juce::String(kModelOpenFailed);
                    state = failed;
                }
            }
        }
        // An open that a newer request overtook is dropped here, outside the lock.
        opened.reset();
    }
}

bool SharedStemModel::tryOpen(const juce::File& model, juce::String& error)
{
    Opener openModel;
    {
        const juce::ScopedLock hold(stateLock);
        openModel = opener;
    }
    error.clear();
    try
    {
        // Opens for the main processor only and drops the separator at once, as only success or
        // failure matters.
        if (openModel != nullptr && openModel(model, models::cacheFolder(), true, stopping, error) != nullptr)
            return true;
    }
    catch (const std::exception& e)
    {
        error = juce::String("The stem model could not be opened: ") + e.what();
    }
    catch (...)
    {
        // Drops text the opener may have left before throwing, so the general sentence below is
        // used.
        error.clear();
    }
    if (error.isEmpty())
        error = kModelOpenFailed;
    return false;
}

SharedStemModel::Snapshot SharedStemModel::snapshot() const
{
    const juce::ScopedLock hold(stateLock);
    // The copy shares ownership of the separator, so the caller can use it after a later load
    // replaces it here.
    return {state, file, cpuOnly, error, separator, loadStartMs, loadSeconds};
}

int SharedStemModel::getState(double* startMs) const
{
    const juce::ScopedLock hold(stateLock);
    // Read under the same lock as the state, so the two belong together.
    if (startMs != nullptr)
        *startMs = loadStartMs;
    return state;
}
} // namespace sw
