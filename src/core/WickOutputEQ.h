#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace sw
{
// The three-band equaliser at the end of every output block: low shelf, peak, high shelf, set in dB by
// the "eqBass", "eqMid" and "eqTreble" knobs. Filters channels 0 and 1 of the output in place, in double
// precision. A knob movement ramps linearly across the next block and is followed with a 20 ms lag;
// coefficients are recomputed every sample only while a gain moves, and a band at 0 dB is skipped once
// its tail has died away. Held by value by the processor; prepared on the host's preparation thread while
// no block runs, processed on the audio thread only.
struct WickOutputEQ
{
    static constexpr int kNumBands = 3;
    static constexpr int kNumChannels = 2; // the output bus is mono or stereo
    static constexpr std::array<double, kNumBands> kQ{0.7071, 0.7, 0.7071};
    static constexpr std::array<double, kNumBands> kCentreHz{100.0, 1000.0, 8000.0};
    static constexpr double kMaxCentreFraction = 0.45; // of the sample rate
    static constexpr double kMaxGainDb = 12.0;
    static constexpr double kSmoothingSeconds = 0.02;
    static constexpr double kSnapDb = 1.0e-4;       // a gain this close to its goal jumps onto it
    static constexpr double kSilentState = 1.0e-9;  // a 0 dB band whose states are all below this stops
    static constexpr double kNeverComputed = 1.0e9; // coefGain before the first coefficients
    static constexpr double kDefaultSampleRate = 44100.0;

    enum BandIndex
    {
        lowShelf = 0,
        peak = 1,
        highShelf = 2
    };

    struct Band
    {
        double target = 0.0;              // dB the block asks for, clamped to ±12
        double current = 0.0;             // dB the filter follows, smoothed
        double coefGain = kNeverComputed; // dB the coefficients below were computed for
        double rampStart = 0.0;           // dB; the previous block's target, where this block's ramp starts
        bool active = false;              // an inactive band passes the signal untouched
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;  // normalised by a0
        std::array<std::array<double, 2>, kNumChannels> states{}; // transposed direct form II, per channel
    };

    // Any thread, before the processor is shared: neutral, every band inactive at 0 dB, for 44100 Hz.
    WickOutputEQ() noexcept { prepare(kDefaultSampleRate, 0); }

    // Host's preparation thread, while no block runs: sets the rate (44100 Hz when it is not positive)
    // and resets every band to its last target without a glide. Allocates nothing; maxBlock is unused.
    void prepare(double sampleRate, int maxBlock) noexcept;

    // Audio thread: equalises channels 0 and 1 (those present) of numSamples samples in place with the
    // band gains in dB (clamped to ±12; a non-finite gain reads as 0). Non-finite samples of those
    // channels are replaced by 0 first, so that they can neither stick in the filter states nor reach
    // the limiter; finite samples are not changed by that.
    void process(float* const* channels, int numChannels, int numSamples, float bassDb, float midDb,
                 float trebleDb) noexcept;

    // Audio thread: the same over a buffer's channels.
    void process(juce::AudioBuffer<float>& buffer, float bassDb, float midDb, float trebleDb) noexcept;

    // Audio thread: true when process() with these knobs would change nothing but non-finite samples:
    // every band has died away and stays at 0 dB.
    bool passesSilence(float bassDb, float midDb, float trebleDb) const noexcept;

    double sampleRate = kDefaultSampleRate;
    double smoothing = 0.0; // one-pole coefficient of the 20 ms gain lag, per sample
    std::array<double, kNumBands> cosW0{}, sinW0{};
    std::array<Band, kNumBands> bands{};

private:
    void processBand(int index, float* const* channels, int filtered, int numSamples) noexcept;
    void computeCoefficients(int index) noexcept;
};
} // namespace sw
