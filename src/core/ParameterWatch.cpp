#include "core/ParameterWatch.h"

namespace sw
{
ParameterWatch::ParameterWatch(juce::AudioProcessor& p, std::function<void()> callback)
    : juce::Thread("SW-Parameter-Watch"), processor(p), onChange(std::move(callback))
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener(this);
    startThread();
}

ParameterWatch::~ParameterWatch()
{
    alive->store(false);
    for (auto* parameter : processor.getParameters())
        parameter->removeListener(this);
    signalThreadShouldExit();
    wake.post();
    waitForThreadToExit(-1); // it only ever waits on the semaphore or posts a message
    stopTimer();
}

void ParameterWatch::run()
{
    for (;;)
    {
        wake.wait();
        if (threadShouldExit())
            return;
        const bool posted = juce::MessageManager::callAsync(
            [this, stillAlive = alive]
            {
                if (stillAlive->load() && !isTimerRunning())
                    startTimer(kSettleMs);
            });
        if (!posted)
            pending.store(false, std::memory_order_release); // no message loop: the next change tries again
    }
}

void ParameterWatch::timerCallback()
{
    stopTimer();
    // Cleared before the call: a change made while it runs starts another round.
    pending.store(false, std::memory_order_release);
    onChange();
}
} // namespace sw
