#pragma once

#include "core/SourceSet.h"
#include "separation/SharedStemModel.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace sw
{
// The thread that performs one SEPARATE for its processor. Built with the processor, not started.
class SeparationJob : private juce::Thread
{
public:
    SeparationJob();
    // Cancels, then waits for the thread to end, however long that takes.
    ~SeparationJob() override;

    // Any thread: asks a running separation to stop; returns at once.
    void cancel();

    // Separation thread: hands over the result with the recording generation it was started with;
    // returns whether the processor took it.
    std::function<bool(std::shared_ptr<const SourceSet>, int)> onDone;

    // Raised when another model was installed; the next run forgets what it learnt of the old one.
    std::atomic<bool> modelChanged { false };

    const std::shared_ptr<SharedStemModel>& sharedModel() const noexcept { return model; }

private:
    void run() override {}

    std::shared_ptr<SharedStemModel> model;
    std::atomic<bool> cancelled { false };
};
} // namespace sw
