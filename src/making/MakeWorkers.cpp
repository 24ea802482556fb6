#include "making/MakeWorkers.h"

#include "platform/ThreadCancellation.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace sw
{
MakeWorkers::MakeWorkers(int n) : MakeWorkers(n, juce::SystemStats::getNumCpus()) {}

MakeWorkers::MakeWorkers(int n, int logicalProcessors)
{
    const int count = countFor(n, logicalProcessors);
    caches.reserve((size_t) count);
    for (int w = 0; w < count; ++w)
        caches.push_back(std::make_unique<RealFFT>());
}

MakeWorkers::~MakeWorkers() = default;

int MakeWorkers::countFor(int n, int logicalProcessors)
{
    const int processors = std::max(1, logicalProcessors);
    const int wanted = n > 0 ? n : (processors > 2 ? processors - 1 : 1);
    return std::min(processors, wanted);
}

void MakeWorkers::forEach(int n, const Task& fn)
{
    if (n < 1)
        return;

    const int threads = std::min(n, count());
    std::atomic<int> next { 0 };
    std::atomic<bool> failed { false };
    std::mutex failureLock;
    std::exception_ptr firstFailure;

    auto claimLoop = [&](RealFFT& cache)
    {
        for (int t = next.fetch_add(1); t < n && ! failed.load(); t = next.fetch_add(1))
        {
            try
            {
                fn(t, cache);
            }
            catch (const platform::ThreadCancellation&)
            {
                failed.store(true);
                throw; // the calling thread is being cancelled: it must unwind on
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> hold(failureLock);
                if (firstFailure == nullptr)
                    firstFailure = std::current_exception();
                failed.store(true);
            }
        }
    };

    // Joined on every way out, also when the calling thread unwinds while it waits for them.
    platform::JoinedThreads started([&failed] { failed.store(true); });
    started.reserve((size_t) threads);
    for (int w = 1; w < threads; ++w)
        if (! started.start([&claimLoop, &cache = fft(w)] { claimLoop(cache); }))
            break; // no more threads to be had: the ones running and the caller take every task

    claimLoop(fft(0));
    started.join();

    if (firstFailure != nullptr)
        std::rethrow_exception(firstFailure);
}
} // namespace sw
