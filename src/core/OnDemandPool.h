#pragma once

#include "core/JoinedThreadPool.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>

namespace sw
{
// A one-thread job queue whose thread exists only while it has work: the framework's pool thread wakes
// twice a second while idle, so the thread is started by the first job and ended by releaseIfIdle once
// the queue has run dry. Jobs run as the framework's pool jobs do (juce::ThreadPoolJob's current job and
// its shouldExit work inside them), one at a time in the order they were added. Its thread is never
// stopped by force: ending it joins it (see JoinedThreadPool).
class OnDemandPool
{
public:
    // `onThreadStarted` (may be empty) runs on the adding thread, outside the lock, whenever addJob started
    // the thread: whoever calls releaseIfIdle learns that there is one to end.
    explicit OnDemandPool(std::function<void()> onThreadStarted = {}) : started(std::move(onThreadStarted)) {}
    ~OnDemandPool();

    OnDemandPool(const OnDemandPool&) = delete;
    OnDemandPool& operator=(const OnDemandPool&) = delete;

    // Any thread but the audio thread: queues `job`, starting the thread when there is none.
    void addJob(std::function<void()> job);
    // Any thread: jobs queued or running.
    int getNumJobs() const;
    // Any thread but a job of this pool: as juce::ThreadPool::removeAllJobs.
    bool removeAllJobs(bool interruptRunningJobs, int timeOutMilliseconds);
    // Message thread: ends the thread when no job is queued or running; true when no thread is left.
    bool releaseIfIdle();
    // Any thread: whether the thread exists (tests, housekeeping).
    bool hasThread() const;
    // Any thread but a job of this pool: drops the queued jobs, asks the running one to stop and joins the
    // thread however long that takes; jobs added afterwards are never run. Calling it again does nothing.
    void close();

private:
    std::function<void()> started;
    mutable std::mutex mutex; // guards `pool`; held only to create, count, queue or take it
    std::shared_ptr<JoinedThreadPool> pool;
    bool closed = false; // guarded by `mutex`
};
} // namespace sw
