#pragma once

#include <juce_core/juce_core.h>

namespace sw::platform
{
// How a thread came to run.
enum class ThreadStart
{
    realtime, // the system's real-time scheduling was granted
    ordinary, // real time was refused; running at the framework's highest ordinary priority
    failed    // no thread could be created at all: run() will not be called
};

// The real-time priority the engine's workers ask for, on the framework's 0 (lowest) to 10 scale.
inline constexpr int kWorkerRealtimePriority = 5;

// Any thread but the audio thread, while `thread` is not running: starts it with real-time scheduling
// and, when the system refuses that, as an ordinary thread at the framework's highest priority. Either way
// the thread runs unless the result is `failed`.
//
// `priority`: 0-10, clamped; it matters on Linux, where real time means SCHED_RR and needs rtprio rights,
// so the ordinary fallback is the common case there.
// `workDurationMs`: the most the thread works per wake-up, normally one audio block. This framework
// version has only this one duration, which a Mac uses as both the period and the limit, so a thread
// that wants a limit and no period still gets one block for both. It is rounded up to whole milliseconds
// and at least 1, because a Mac rejects zero.
ThreadStart startRealtime(juce::Thread& thread, int priority, double workDurationMs);

// A thread's scheduling as the system names it: a policy (SCHED_FIFO, SCHED_RR, SCHED_OTHER...) and its
// static priority (0 for the ordinary policies). Packed into one int so that it can travel in an atomic.
struct Scheduling
{
    int policy = 0;
    int priority = 0;

    bool operator==(const Scheduling& other) const noexcept
    {
        return policy == other.policy && priority == other.priority;
    }
    bool isRealtime() const noexcept;
    int pack() const noexcept { return (policy & 0xff) << 8 | (priority & 0xff); }
    static Scheduling unpack(int word) noexcept { return {(word >> 8) & 0xff, word & 0xff}; }
};

// Whether this system lets helper threads follow the scheduling of the thread that calls them (Linux);
// elsewhere helpers keep the real-time start of startRealtime and the host's workgroup places them.
bool canFollowCallerScheduling() noexcept;

// Any thread, real-time safe (two system calls, no lock): the calling thread's scheduling. On systems
// that cannot follow it, an ordinary policy.
Scheduling callingThreadScheduling() noexcept;

// What a helper of a thread scheduled `host` takes so that it never outranks it: a real-time policy
// keeps the policy one priority below (the same at the lowest); anything else is ordinary scheduling.
Scheduling helperSchedulingFor(Scheduling host) noexcept;

// The calling thread: moves itself to `wanted`; when the system refuses, to ordinary scheduling. Returns
// what the thread runs with afterwards.
Scheduling applyToCallingThread(Scheduling wanted) noexcept;

// Any thread: the logical processors this process may run on (at least 1).
int usableProcessors() noexcept;
} // namespace sw::platform
