#pragma once

#include "separation/StemModelLayout.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace sw
{
// A model that splits a recording into stems.
class StemSeparator
{
public:
    virtual ~StemSeparator() = default;

    virtual std::string modelName() const = 0;
    // Stem names in model output order.
    virtual std::vector<std::string> stemNames() const = 0;
    // The rate, in Hz, the audio given to separate() must have.
    virtual int sampleRate() const = 0;
    virtual int numChannels() const = 0;
    virtual std::string deviceDescription() const = 0;

    // Job thread: `audio` holds numChannels() channels of equal length at sampleRate(). On success
    // `stems` becomes stems x channels signals of that length and the result is true; on failure
    // `error` says why and `stems` is untouched. `progress` (may be empty) gets the fraction done;
    // `cancel` (may be null) is polled between steps of the work.
    virtual bool separate(const std::vector<std::vector<float>>& audio,
                          std::vector<std::vector<std::vector<float>>>& stems,
                          const std::function<void(double)>& progress, const std::atomic<bool>* cancel,
                          std::string& error) = 0;

    // The description the model carries (chunk size and overlap count the chunks of a run).
    virtual const StemModelLayout& modelLayout() const noexcept = 0;
    // Whether the model runs on the graphics processor (Core ML), and else why not.
    virtual bool runsOnCoreML() const noexcept = 0;
    virtual const juce::String& mainProcessorReason() const noexcept = 0;
    // Any thread: ends a running separate() early; the next separate() clears the request.
    virtual void terminateRun() = 0;
};
} // namespace sw
