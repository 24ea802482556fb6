#pragma once

#include "platform/WakeSemaphore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace sw
{
// Tells the message thread that parameters changed, without anyone polling for it. A host may move a
// parameter on any thread, the audio thread included, so the first change after a quiet spell only raises
// a flag and posts a semaphore (no lock, no allocation); a thread that otherwise sleeps passes it on as a
// message. The message thread then lets kSettleMs go by, so that a run of changes (automation, a drag)
// costs one call, and calls `onChange`. A change after that call starts the next round.
class ParameterWatch final : private juce::AudioProcessorParameter::Listener, private juce::Thread, private juce::Timer
{
public:
    static constexpr int kSettleMs = 30;

    // Message thread: listens to every parameter `processor` has now; `onChange` runs on the message thread.
    ParameterWatch(juce::AudioProcessor& processor, std::function<void()> onChange);
    // Message thread.
    ~ParameterWatch() override;

    // Any thread, real-time safe: something `onChange` looks at changed.
    void changed() noexcept
    {
        if (!pending.exchange(true, std::memory_order_acq_rel))
            wake.post();
    }

    // Any thread: a change is waiting for its call (tests).
    bool isPending() const noexcept { return pending.load(std::memory_order_acquire); }

private:
    void parameterValueChanged(int, float) override { changed(); }
    void parameterGestureChanged(int, bool) override {}
    void run() override;
    void timerCallback() override;

    juce::AudioProcessor& processor;
    std::function<void()> onChange;
    std::atomic<bool> pending{false};
    platform::WakeSemaphore wake;
    // Cleared by the destructor on the message thread: a message already posted then does nothing.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};
} // namespace sw
