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
} // namespace sw::platform
