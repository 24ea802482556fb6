#include "core/OnDemandPool.h"

namespace sw
{
OnDemandPool::~OnDemandPool()
{
    close();
}

void OnDemandPool::close()
{
    std::shared_ptr<JoinedThreadPool> current;
    {
        const std::lock_guard<std::mutex> hold(mutex);
        closed = true;
        current = std::move(pool);
    }
    if (current != nullptr)
        current->close();
}

void OnDemandPool::addJob(std::function<void()> job)
{
    bool startedThread = false;
    {
        const std::lock_guard<std::mutex> hold(mutex);
        if (closed)
            return;
        if (pool == nullptr)
        {
            pool = std::make_shared<JoinedThreadPool>(1);
            startedThread = true;
        }
        pool->addJob(std::move(job));
    }
    if (startedThread && started)
        started();
}

int OnDemandPool::getNumJobs() const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return pool != nullptr ? pool->getNumJobs() : 0;
}

bool OnDemandPool::removeAllJobs(bool interruptRunningJobs, int timeOutMilliseconds)
{
    std::shared_ptr<JoinedThreadPool> current;
    {
        const std::lock_guard<std::mutex> hold(mutex);
        current = pool;
    }
    // Outside the lock: a running job may queue another while this waits for it.
    return current == nullptr || current->removeAllJobs(interruptRunningJobs, timeOutMilliseconds);
}

bool OnDemandPool::releaseIfIdle()
{
    std::shared_ptr<JoinedThreadPool> idle;
    {
        const std::lock_guard<std::mutex> hold(mutex);
        if (pool == nullptr)
            return true;
        if (pool->getNumJobs() > 0)
            return false;
        // Taken out under the lock, so no job can reach it any more: a later addJob starts a new thread.
        idle = std::move(pool);
    }
    idle->close(); // joins the idle thread, which is only waiting
    return true;
}

bool OnDemandPool::hasThread() const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return pool != nullptr;
}
} // namespace sw
