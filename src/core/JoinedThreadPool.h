#pragma once

#include <juce_core/juce_core.h>

namespace sw
{
// The framework's thread pool, closed without force. Its own destructor stops a thread that outlives a
// 500 ms time-out by cancelling it, and a thread cancelled inside a job (a MAKE waiting for its
// workers, say) takes the host's process down with it. close() drops the queued jobs, asks the running
// ones to stop, and waits for every thread to end on its own, however long its running job takes: long
// jobs look at their stop flags often. The framework's destructor then finds no thread to stop.
class JoinedThreadPool : public juce::ThreadPool
{
public:
    using juce::ThreadPool::ThreadPool;
    ~JoinedThreadPool();

    // Any thread but the pool's own; once closed, jobs added are never run. Calling it again does nothing.
    void close();

private:
    bool closed = false;
};
} // namespace sw
