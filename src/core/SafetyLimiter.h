#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace sw
{
// The look-ahead limiter after the output EQ: keeps every sample of channels 0 and 1 at or below
// −0.3 dBFS. It delays the output by its window W (10 ms, reported to the host as latency), glides the
// gain down over the W samples before a peak and recovers with a 150 ms release. Both channels share one
// gain. Held by value by the processor; prepared on the host's preparation thread while no block runs,
// processed on the audio thread only. Until it is prepared its window is 0 and it must not be run.
struct SafetyLimiter
{
    static constexpr float kCeiling = 0.96605086f; // −0.3 dBFS
    static constexpr double kLookAheadSeconds = 0.01;
    static constexpr double kReleaseSeconds = 0.15;
    // Last guard, never reached while the running sum of gains holds its precision: sustained input
    // above about 3e8 (+170 dBFS) makes its rounding error comparable with the gains themselves, and the
    // average could then let a peak through. Above the ceiling by no more than the float rounding of the
    // average (about 1e-7), so every output the averaging gets right is left exactly as it is.
    static constexpr float kHardBound = kCeiling * (1.0f + 1.0e-6f);
    static constexpr float kUnity = 0.99999988f; // an envelope above this is 1, so the running sum can reset
    static constexpr int kNumChannels = 2;       // the output bus is mono or stereo
    static constexpr double kDefaultSampleRate = 44100.0;

    // Any thread: W for a rate, the nearest whole number of samples to 10 ms (halves away from zero), at
    // least 1. A rate that is not positive counts as 44100 Hz.
    static int windowFor(double sampleRate) noexcept;

    // Host's preparation thread, while no block runs: sizes every buffer for the rate (the only
    // allocation) and empties the delay lines, so the first W samples after it are silence.
    // maxBlock is unused: the limiter's buffers depend only on W.
    void prepare(double sampleRate, int maxBlock);

    // Any thread while no block runs: the latency in samples to report to the host (W; 0 unprepared).
    int latencySamples() const noexcept { return window; }

    // Audio thread, after prepare: limits channels 0 and 1 (those present) of numSamples samples in
    // place. Returns the lowest gain applied in the block, 1 when none. A non-finite input sample counts
    // as 0. Does nothing and returns 1 when there is no channel or the limiter is unprepared.
    float process(float* const* channels, int numChannels, int numSamples) noexcept;

    // Audio thread: the same over a buffer's channels.
    float process(juce::AudioBuffer<float>& buffer) noexcept;

    // Audio thread, after prepare, for a block of numSamples samples of +0.0 on every channel: true when
    // the limiter is quiet (nothing to delay, no gain below 1) and has moved its state on exactly as
    // process() would, the output being the same +0.0; false, changing nothing, otherwise.
    bool passSilence(int numSamples) noexcept;

    int32_t window = 0;       // W, samples
    float ceiling = kCeiling; // linear
    float release = 0.0f;     // one-pole coefficient per sample of the 150 ms recovery
    // Gain before the moving average. Double, not float: near 1 a float release step falls below half
    // an ulp and the envelope would stall about 2e-4 short of 1, so the limiter would never let go.
    double envelope = 1.0;
    std::array<std::vector<float>, kNumChannels> delay; // W samples each, ring indexed by written % W
    std::vector<float> minValues;  // W + 2 slots: ring holding the monotonic queue of required gains
    std::vector<int64_t> minTimes; // the clock of each queued gain
    int32_t head = 0, tail = 0;    // queue front and one past its back, modulo W + 2
    std::vector<float> gains;      // the last W envelope values, ring indexed by written % W
    double gainSum = 0.0;          // their sum
    int32_t reducing = 0;          // how many of them are below 1
    int64_t clock = 0;             // samples entered into the minimum window
    int64_t written = 0;           // samples passed through the delay lines
    int64_t silentRun = 0;         // how many of the samples written last were +0.0 on every channel

    // Tests only: turns off the shortcut for silence through a quiet limiter (the output and the state
    // are the same either way).
    bool quietSkip = true;

private:
    template <bool stereo> float run(float* x0, float* x1, int numSamples) noexcept;
};

// The output meters that the editor polls: lock-free extremes that the audio thread moves by
// compare-exchange and the editor takes by exchanging them with their rest values.
struct OutputMeters
{
    std::atomic<float> leftPeak{0.0f}, rightPeak{0.0f}; // largest |sample| since the last take
    std::atomic<float> limiterGain{1.0f};               // lowest limiter gain since the last take

    // Audio thread, after the limiter: raises the peak meters to the block's peaks (the left from
    // channel 0, the right from channel 1 when there are two or more channels).
    void publishPeaks(const float* const* channels, int numChannels, int numSamples) noexcept;

    // Audio thread: the same over a buffer; a buffer that reports itself clear has peak 0.
    void publishPeaks(const juce::AudioBuffer<float>& buffer) noexcept;

    // Audio thread, after the limiter ran: lowers the limiter gain meter to the block's lowest gain.
    void publishLimiterGain(float blockMinimum) noexcept { lower(limiterGain, blockMinimum); }

    // Message thread: the meters since the last take, each reset to its rest value.
    float takeLeftPeak() noexcept { return leftPeak.exchange(0.0f); }
    float takeRightPeak() noexcept { return rightPeak.exchange(0.0f); }
    float takeLimiterGain() noexcept { return limiterGain.exchange(1.0f); }

    // Any thread: moves a meter up (raise) or down (lower) to value unless it is already past it.
    static void raise(std::atomic<float>& meter, float value) noexcept;
    static void lower(std::atomic<float>& meter, float value) noexcept;
};
} // namespace sw
