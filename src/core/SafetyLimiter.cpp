#include "core/SafetyLimiter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace sw
{
namespace
{
    // NaN and ±infinity count as silence: a NaN peak would otherwise pass at gain 1, and an infinite one
    // would leave the delay line as infinity times the gain.
    inline float finiteOrZero(float x) noexcept
    {
        return std::abs(x) <= FLT_MAX ? x : 0.0f;
    }

    // How many samples at the end of the block are +0.0 (every bit 0) on every channel given.
    int trailingSilence(const float* x0, const float* x1, int numSamples) noexcept
    {
        const auto bits = [](const float* x, int i) noexcept
        {
            uint32_t b;
            std::memcpy(&b, x + i, sizeof b);
            return b;
        };
        int i = numSamples;
        while (i > 0 && (bits(x0, i - 1) | (x1 != nullptr ? bits(x1, i - 1) : 0u)) == 0u)
            --i;
        return numSamples - i;
    }
} // namespace

int SafetyLimiter::windowFor(double sampleRate) noexcept
{
    const double rate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : kDefaultSampleRate;
    return std::max(1, static_cast<int>(std::lround(kLookAheadSeconds * rate)));
}

void SafetyLimiter::prepare(double sampleRate, int)
{
    const double rate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : kDefaultSampleRate;
    window = windowFor(rate);
    ceiling = kCeiling;
    release = static_cast<float>(1.0 - std::exp(-1.0 / (kReleaseSeconds * rate)));

    const auto w = static_cast<size_t>(window);
    for (auto& line : delay)
        line.assign(w, 0.0f);
    minTimes.assign(w + 2, 0);
    minValues.assign(w + 2, 1.0f);
    gains.assign(w, 1.0f);
    head = tail = 0;
    clock = written = 0;
    silentRun = 0;
    envelope = 1.0;
    gainSum = static_cast<double>(window);
    reducing = 0;
}

float SafetyLimiter::process(juce::AudioBuffer<float>& buffer) noexcept
{
    return process(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

float SafetyLimiter::process(float* const* channels, int numChannels, int numSamples) noexcept
{
    if (window < 1 || channels == nullptr || numChannels < 1 || numSamples <= 0)
        return 1.0f;
    const bool stereo = numChannels >= 2;
    const int silent = trailingSilence(channels[0], stereo ? channels[1] : nullptr, numSamples);
    if (silent == numSamples && passSilence(numSamples))
        return 1.0f;
    silentRun = silent == numSamples ? silentRun + numSamples : silent;
    return stereo ? run<true>(channels[0], channels[1], numSamples) : run<false>(channels[0], nullptr, numSamples);
}

bool SafetyLimiter::passSilence(int numSamples) noexcept
{
    // Quiet: the delay lines hold only +0.0, no gain below 1 is in the window or the envelope, and the
    // queue holds one entry, a required gain of 1 (pushed by the sample before). Silence in keeps it so:
    // every sample replaces that entry by its own 1 in the same slot, and passes a +0.0 through.
    if (window < 1 || numSamples <= 0 || !quietSkip)
        return false;
    const int32_t slots = window + 2;
    const bool single = (head + 1 == slots ? 0 : head + 1) == tail;
    if (silentRun < window || reducing != 0 || envelope != 1.0 || !single || minValues[(size_t) head] != 1.0f)
        return false;
    minTimes[(size_t) head] = clock + numSamples - 1;
    clock += numSamples;
    written += numSamples;
    silentRun += numSamples;
    gainSum = static_cast<double>(window);
    return true;
}

// One loop per channel count, so that the mono test leaves the stereo loop.
template <bool stereo> float SafetyLimiter::run(float* x0, float* x1, int numSamples) noexcept
{
    const int32_t w = window;
    const int32_t slots = w + 2;
    const double windowLength = static_cast<double>(w);
    float* const d0 = delay[0].data();
    float* const d1 = delay[1].data();
    float* const queueValues = minValues.data();
    int64_t* const queueTimes = minTimes.data();
    float* const ring = gains.data();

    // The state lives in locals across the loop so that the compiler keeps it in registers.
    double env = envelope;
    int32_t front = head, back = tail, below = reducing;
    double sum = gainSum;
    int64_t now = clock;
    auto k = static_cast<int32_t>(written % w);
    float blockMinimum = 1.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float in0 = finiteOrZero(x0[i]);
        const float in1 = stereo ? finiteOrZero(x1[i]) : 0.0f;
        const float peak = stereo ? std::max(std::abs(in0), std::abs(in1)) : std::abs(in0);
        const float required = peak > ceiling ? ceiling / peak : 1.0f;

        // Monotonic queue of the least required gain over this sample and the W before it. The entry that
        // left the window goes first, so at most W + 1 entries ever share the W + 2 slots. The window moves
        // by one sample, so at most one entry, the front, can leave it.
        if (front != back && queueTimes[front] < now - w)
            front = front + 1 == slots ? 0 : front + 1;
        while (front != back)
        {
            const int32_t last = back == 0 ? slots - 1 : back - 1;
            if (queueValues[last] < required)
                break;
            back = last;
        }
        queueValues[back] = required;
        queueTimes[back] = now;
        back = back + 1 == slots ? 0 : back + 1;
        const float least = queueValues[front];
        ++now;

        // Instant attack, 150 ms release; the snap to 1 lets the running sum below reset exactly.
        env = least < env ? static_cast<double>(least) : env + (least - env) * release;
        env = env > kUnity ? 1.0 : env;

        // env <= kUnity < 1 or env == 1, so the stored float is below 1 exactly when env is.
        const float gain = static_cast<float>(env);
        const float old = ring[k];
        below -= old < 1.0f ? 1 : 0;
        below += gain < 1.0f ? 1 : 0;
        ring[k] = gain;

        float out0 = d0[k], out1 = stereo ? d1[k] : 0.0f;
        d0[k] = in0;
        if (stereo)
            d1[k] = in1;

        if (below > 0)
        {
            // The gain applied is the mean of the last W envelope values, so it glides down over the W
            // samples before a peak leaves the delay line. A mean that rounds above 1 applies no gain.
            sum += static_cast<double>(gain) - static_cast<double>(old);
            const auto applied = static_cast<float>(sum / windowLength);
            blockMinimum = std::min(blockMinimum, applied);
            const float factor = std::min(applied, 1.0f);
            out0 = std::clamp(out0 * factor, -kHardBound, kHardBound);
            out1 = std::clamp(out1 * factor, -kHardBound, kHardBound);
        }
        else
        {
            sum = windowLength; // no gain below 1 in the window: drop the rounding drift
        }

        x0[i] = out0;
        if (stereo)
            x1[i] = out1;
        k = k + 1 == w ? 0 : k + 1;
    }

    envelope = env;
    head = front;
    tail = back;
    reducing = below;
    gainSum = sum;
    clock = now;
    written += numSamples;
    return blockMinimum;
}

void OutputMeters::publishPeaks(const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels < 1 || numSamples <= 0)
        return;
    auto magnitude = [numSamples](const float* samples) noexcept
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax(samples, numSamples);
        return std::max(-range.getStart(), range.getEnd());
    };
    raise(leftPeak, magnitude(channels[0]));
    if (numChannels >= 2)
        raise(rightPeak, magnitude(channels[1]));
}

void OutputMeters::publishPeaks(const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    if (buffer.getNumChannels() < 1 || n <= 0)
        return;
    raise(leftPeak, buffer.getMagnitude(0, 0, n));
    if (buffer.getNumChannels() >= 2)
        raise(rightPeak, buffer.getMagnitude(1, 0, n));
}

void OutputMeters::raise(std::atomic<float>& meter, float value) noexcept
{
    float seen = meter.load(std::memory_order_relaxed);
    while (value > seen && !meter.compare_exchange_weak(seen, value, std::memory_order_relaxed))
    {
    }
}

void OutputMeters::lower(std::atomic<float>& meter, float value) noexcept
{
    float seen = meter.load(std::memory_order_relaxed);
    while (value < seen && !meter.compare_exchange_weak(seen, value, std::memory_order_relaxed))
    {
    }
}
} // namespace sw
