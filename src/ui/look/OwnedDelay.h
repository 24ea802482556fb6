#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace sw::look
{
// One call, some milliseconds from now, on the message thread, made by a timer that its owner holds as a
// member. Unlike juce::Timer::callAfterDelay, which keeps its lambda alive on its own until it fires, it
// leaves nothing pending when the owner is deleted first: the call goes with it. Message thread only.
class OwnedDelay : private juce::Timer
{
public:
    OwnedDelay() = default;
    ~OwnedDelay() override { stopTimer(); }

    // Calls action ms from now; a call still pending is replaced.
    void callAfter(int ms, std::function<void()> action)
    {
        pending = std::move(action);
        startTimer(ms);
    }

    bool isPending() const { return isTimerRunning(); }

private:
    void timerCallback() override
    {
        stopTimer();
        // Moved out first: the action may delete the owner, and this timer with it.
        const auto action = std::move(pending);
        pending = nullptr;
        if (action)
            action();
    }

    std::function<void()> pending;

    JUCE_DECLARE_NON_COPYABLE(OwnedDelay)
};
} // namespace sw::look
