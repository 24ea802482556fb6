#include "separation/Resampling.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sw
{
namespace
{
    // The interpolator's history length, half of which is its latency in samples.
    constexpr int kSincLatency = 100;
    // Zeros after the signal, so the interpolator reads silence past its end.
    constexpr int kTailSamples = 208;
    // Output samples made between two looks at the cancel flag: well under a millisecond of work.
    constexpr int kCancelSlice = 16384;
} // namespace

float windowedSincGain()
{
    static const float gain = []
    {
        std::vector<float> ones(600, 1.0f);
        std::vector<float> out(300);
        juce::WindowedSincInterpolator interpolator;
        interpolator.process(1.0, ones.data(), out.data(), static_cast<int>(out.size()));
        return out.back() > 0.5f ? out.back() : 1.0f;
    }();
    return gain;
}

std::vector<float> resampleWhole(const float* input, int count, double fromRate, double toRate,
                                 const std::atomic<bool>* cancel)
{
    if (count < 1)
        return {};
    if (!(fromRate > 0.0) || !(toRate > 0.0) || fromRate == toRate || !std::isfinite(fromRate) ||
        !std::isfinite(toRate))
        return std::vector<float>(input, input + count);

    const double ratio = fromRate / toRate;
    const double length = std::round(count / ratio);
    // A rate pair so extreme that the output would not fit in memory is treated like a bad rate.
    if (!(length < static_cast<double>(std::numeric_limits<int>::max() / 2)))
        return std::vector<float>(input, input + count);
    const auto outputLength = static_cast<int>(length);
    if (outputLength == 0)
        return {};

    std::vector<float> buffer(static_cast<size_t>(count) + 4 * static_cast<size_t>(std::ceil(ratio)) + kTailSamples);
    std::copy(input, input + count, buffer.begin());

    juce::WindowedSincInterpolator interpolator;
    std::vector<float> discard(kSincLatency);
    const int used = interpolator.process(1.0, buffer.data(), discard.data(), kSincLatency);

    std::vector<float> output(static_cast<size_t>(outputLength));
    // The interpolator keeps its position between calls, so slices give the same samples as one call.
    const float* read = buffer.data() + used;
    for (int at = 0; at < outputLength; at += kCancelSlice)
    {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return {};
        const int slice = std::min(kCancelSlice, outputLength - at);
        read += interpolator.process(ratio, read, output.data() + at, slice);
    }

    const float scale = 1.0f / windowedSincGain();
    for (auto& sample : output)
        sample *= scale;
    return output;
}
} // namespace sw
