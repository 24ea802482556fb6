#pragma once

// Helpers for tests that drive the processor's MAKE and shaping jobs: a processor with a synthetic
// recording installed, waits on conditions (never on time) and message dispatch for queued replies.
// Free of GoogleTest: the fuzz targets and the host-test state maker, programs of their own, use it too.

#include "core/PluginProcessor.h"
#include "core/RecordingFixtures.h"
#include "core/SystemMessageQueue.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <functional>
#include <memory>


namespace jobtest
{
constexpr int kTimeoutMs = 120000; // generous: the CI machine may be slow and sanitised

// Message thread: dispatches queued messages (MAKE replies, timers) until `done` holds; false on time-out.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = kTimeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + juce::uint32(timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
#if JUCE_LINUX || JUCE_BSD
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
#else
        juce::Thread::sleep(1);
#endif
    }
    return true;
}

// Any thread: waits without dispatching messages.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = kTimeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + juce::uint32(timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep(1);
    }
    return true;
}

// A sine of `hz` at amplitude 0.5, the same in every channel.
inline juce::AudioBuffer<float> sine(double hz, double seconds, double rate, int channels = 1)
{
    const int n = int(std::lround(seconds * rate));
    return swtest::makeBuffer(
        channels, n, [hz, rate](int, int i) { return float(0.5 * std::sin(6.283185307179586 * hz * i / rate)); });
}

inline std::shared_ptr<sw::SourceSet> setOf(juce::AudioBuffer<float> audio, double rate, int loadNumber = 1)
{
    auto set = std::make_shared<sw::SourceSet>();
    set->path = "/recordings/take.wav";
    set->sampleRate = rate;
    set->length = audio.getNumSamples();
    set->loadNumber = loadNumber;
    set->sources.push_back({"original", std::make_shared<const juce::AudioBuffer<float>>(std::move(audio))});
    return set;
}

// Message thread: the spans (seconds) as the snippet list, in this playing order, the first selected.
inline void setSpans(SorrelwickProcessor& p, const std::vector<std::pair<double, double>>& ranges)
{
    p.spans.clear();
    p.order.clear();
    for (size_t k = 0; k < ranges.size(); ++k)
    {
        p.spans.push_back({ranges[k].first, ranges[k].second, int(k)});
        p.order.push_back(int(k));
    }
    p.selected = 0;
    p.snippetStart = ranges.front().first;
    p.snippetEnd = ranges.front().second;
}

inline void setParameter(SorrelwickProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// A one-shot gate between a job thread and the test.
struct Gate
{
    juce::WaitableEvent event{true};
    void open() { event.signal(); }
    bool wait() { return event.wait(kTimeoutMs); }
};
} // namespace jobtest
