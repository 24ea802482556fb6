#pragma once

#include "making/ShapeSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <vector>

namespace sw
{
// Treats a stretch of a recording with the shape processes that are on, in the user's order, and gives it
// back with the input's length and loudness. Offline and single-threaded: runs on the "Sorrelwick files"
// pool (MAKE) or the "Sorrelwick shape" pool (preview), allocates freely, never on the audio thread.
struct SnippetShaper
{
    // Job thread. Shapes buffer[start, end) (both clamped into the buffer, end not before start) at
    // sampleRate Hz. pitchHz and tempoBpm are the references of COMB, BELL and CHOP; out-of-range or
    // non-finite values fall back to 130.81 Hz and 120 bpm. The result has the buffer's channels and
    // (end − start) samples; it is a plain copy of the span when nothing is on, the span is silent or
    // empty, or the rate is not a positive finite number. It may exceed full scale: no clipping follows.
    static juce::AudioBuffer<float> shape(const juce::AudioBuffer<float>& buffer, int start, int end, double sampleRate,
                                          const ShapeSettings& settings, double pitchHz, double tempoBpm);
};

namespace shape
{
    // Limits of the shaper frame and of EQ, COMB, BELL and CHOP (waveshapers: ShapeWaveshapers.h).
    inline constexpr double kLeadInSeconds = 0.25;        // processed before the span so filters settle
    inline constexpr double kMinReferencePitchHz = 20.0;  // lower pitches are not trusted
    inline constexpr double kFallbackPitchHz = 130.81;    // C3 (MIDI 48)
    inline constexpr double kMinReferenceTempoBpm = 20.0; // only tempos above this are trusted
    inline constexpr double kFallbackTempoBpm = 120.0;
    inline constexpr double kSilentPeak = 1.0e-9; // quieter spans come back untouched; louder ones are normalised
    inline constexpr double kSilentRms = 1.0e-12; // a shaped span at or below this comes back as zeros
    inline constexpr double kMinCornerHz = 10.0;
    inline constexpr double kMaxCornerShare = 0.45; // highest filter corner, as a share of the sample rate
    inline constexpr float kFlatTiltDb = 0.05f;     // smaller tilts leave the EQ's shelves out
    inline constexpr double kLowShelfHz = 300.0;
    inline constexpr double kHighShelfHz = 2000.0;
    inline constexpr double kCombMinDelay = 2.0; // samples
    inline constexpr double kCombSweepHz = 0.35; // sweeps up to ±1 octave of delay at full depth
    inline constexpr float kMinRing = 0.01f;     // smaller ring ratios leave the ring modulator out
    inline constexpr float kMinShiftHz = 0.5f;   // smaller shifts leave the frequency shifter out
    inline constexpr double kChopMaxAttackSeconds = 0.003;
    inline constexpr double kChopMaxReleaseSeconds = 0.005;
    inline constexpr int kBeatsPerBar = 4;
    inline constexpr int kNumVowels = 5;    // vowel 1..5; 0 is OFF
    inline constexpr int kNumChopRates = 8; // chop rate index 0..7

    // The ranges of the shape amounts, in parameter units; the processes clamp every amount into these.
    struct AmountRange
    {
        double low, high;
    };
    inline constexpr AmountRange kPercentRange{0.0, 100.0};
    inline constexpr AmountRange kSignedPercentRange{-100.0, 100.0};
    inline constexpr AmountRange kTiltRangeDb{-12.0, 12.0};
    inline constexpr AmountRange kFoldsRange{1.0, 8.0};
    inline constexpr AmountRange kBitsRange{1.0, 16.0};
    inline constexpr AmountRange kHoldRateRangeHz{500.0, 48000.0};
    inline constexpr AmountRange kExciteFromRangeHz{500.0, 8000.0};
    inline constexpr AmountRange kCombTuneRangeSt{-24.0, 24.0};
    inline constexpr AmountRange kCombFeedbackRange{-95.0, 95.0};
    inline constexpr AmountRange kRingRange{0.0, 4.0};
    inline constexpr AmountRange kShiftRangeHz{0.0, 500.0};

    // The record's own initial values, which equal the shape parameters' defaults: what a non-finite
    // amount reads as.
    inline constexpr ShapeSettings kDefaultSettings{};

    // One vector of floats per channel: the lead-in first, then the span. Every process works in place.
    using WorkBuffers = std::vector<std::vector<float>>;

    // Where the span begins in the work buffers, and the references the time-based processes follow.
    struct WorkFrame
    {
        double sampleRate = 44100.0;
        int leadIn = 0; // samples before the span start
        double pitchHz = kFallbackPitchHz;
        double tempoBpm = kFallbackTempoBpm;

        // Seconds from the span start of work sample i; negative inside the lead-in.
        double timeOf(std::size_t i) const noexcept { return ((double) i - leadIn) / sampleRate; }
    };

    // Any thread. The single read of every shape amount: value limited to the range, and fallback (the
    // parameter's default) when the value is not finite, so a damaged project cannot spread NaN.
    double amount(float value, AmountRange range, float fallback) noexcept;

    // Any thread. Samples processed before a span at startSample: 0.25 s rounded half away from zero,
    // at most startSample.
    int leadInSamples(int startSample, double sampleRate) noexcept;

    // Any thread. The pitch that COMB and BELL follow: pitchHz when finite and at least 20 Hz, else 130.81.
    double referencePitch(double pitchHz) noexcept;

    // Any thread. The tempo CHOP follows: tempoBpm when finite and above 20 bpm, else 120.
    double referenceTempo(double tempoBpm) noexcept;

    // Any thread. A filter corner limited to 10 Hz .. 0.45 × sampleRate.
    double cappedCorner(double hz, double sampleRate) noexcept;

    // Any thread. The chop length in bars for a chop rate index (clamped to 0..7).
    double chopBarFraction(int index) noexcept;

    // Job thread. The largest absolute sample of the span part of every channel.
    double spanPeak(const WorkBuffers& work, int leadIn) noexcept;

    // Job thread. Divides every work sample, lead-in included, by the span peak when that exceeds 1e-9,
    // so the span peaks at 1.
    void normalisePeak(WorkBuffers& work, int leadIn) noexcept;

    // A second-order section of the audio-EQ-cookbook designs, coefficients divided by a0, run in direct
    // form I in doubles from zero state over a whole work vector.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

        static Biquad bandPass(double hz, double q, double sampleRate) noexcept;       // 0 dB peak gain
        static Biquad lowShelf(double hz, double gainDb, double sampleRate) noexcept;  // slope 1
        static Biquad highShelf(double hz, double gainDb, double sampleRate) noexcept; // slope 1
        static Biquad highPass(double hz, double q, double sampleRate) noexcept;

        // Job thread: out = this filter over in, from zero state; out may be in.
        void run(const std::vector<float>& in, std::vector<float>& out) const noexcept;
        void run(std::vector<float>& samples) const noexcept { run(samples, samples); }
    };

    // Job thread. Process 0: the vowel's three formant band-passes (when vowel is 1..5), then the tilt
    // shelves: −tilt dB below 300 Hz and +tilt dB above 2 kHz.
    void eq(WorkBuffers& work, double sampleRate, const ShapeSettings& settings);

    // Job thread. Process 5: a feedback comb tuned to the reference pitch × 2^(combTune / 12), with an
    // optional 0.35 Hz delay sweep.
    void comb(WorkBuffers& work, const WorkFrame& frame, const ShapeSettings& settings);

    // Job thread. Process 6: a ring modulator at the reference pitch × ring, then a frequency shifter up
    // by shift Hz.
    void bell(WorkBuffers& work, const WorkFrame& frame, const ShapeSettings& settings);

    // Job thread. Process 7: a gate open for the first half of each chop length at the reference tempo.
    void chop(WorkBuffers& work, const WorkFrame& frame, const ShapeSettings& settings);
} // namespace shape
} // namespace sw
