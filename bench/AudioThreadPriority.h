#pragma once

#include <pthread.h>
#include <sched.h>

// The benchmark thread plays a host's audio thread: ordinary, or SCHED_FIFO at `priority` when asked and
// the system allows it. The thread's own scheduling is restored on destruction.
class AudioThreadPriority
{
public:
    AudioThreadPriority(bool fifo, int priority)
    {
        pthread_getschedparam(pthread_self(), &oldPolicy, &oldParam);
        if (fifo)
        {
            const sched_param param{priority};
            granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        }
    }
    ~AudioThreadPriority()
    {
        if (granted)
            pthread_setschedparam(pthread_self(), oldPolicy, &oldParam);
    }
    AudioThreadPriority(const AudioThreadPriority&) = delete;
    AudioThreadPriority& operator=(const AudioThreadPriority&) = delete;

    bool isFifo() const noexcept { return granted; }

private:
    int oldPolicy = SCHED_OTHER;
    sched_param oldParam{};
    bool granted = false;
};
