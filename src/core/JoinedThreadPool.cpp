#include "core/JoinedThreadPool.h"

#include <mutex>
#include <vector>

namespace sw
{
namespace
{
    // The threads that took a retiring job: each told itself to end, so it takes no further job.
    struct Retired
    {
        std::mutex lock;
        std::vector<juce::Thread*> threads;
        juce::WaitableEvent arrived;
    };

    class RetireJob final : public juce::ThreadPoolJob
    {
    public:
        explicit RetireJob(Retired& into) : juce::ThreadPoolJob("retire"), retired(into) {}

        JobStatus runJob() override
        {
            auto* thread = juce::Thread::getCurrentThread();
            thread->signalThreadShouldExit();
            {
                const std::lock_guard<std::mutex> hold(retired.lock);
                retired.threads.push_back(thread);
            }
            retired.arrived.signal();
            return jobHasFinished;
        }

    private:
        Retired& retired;
    };
} // namespace

JoinedThreadPool::~JoinedThreadPool()
{
    close();
}

void JoinedThreadPool::close()
{
    if (closed)
        return;
    closed = true;

    removeAllJobs(true, -1);

    // One retiring job per thread: a thread that ran one ends its loop, so each takes exactly one.
    const int n = getNumThreads();
    Retired retired;
    for (int i = 0; i < n; ++i)
        addJob(new RetireJob(retired), true);
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> hold(retired.lock);
            if ((int) retired.threads.size() == n)
                break;
        }
        retired.arrived.wait(-1);
    }
    for (auto* thread : retired.threads)
        thread->waitForThreadToExit(-1);
}
} // namespace sw
