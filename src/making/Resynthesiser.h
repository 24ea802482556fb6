#pragma once

#include "making/BandPowers.h"
#include "making/LoopSet.h"
#include "making/SnippetMeasurements.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sw
{
struct MakeRun;

namespace resynth
{
    inline constexpr double kMinSnippetSeconds = 0.02;
    inline constexpr double kFirstLadderEdgeHz = 251.98420997897463; // 200 x 2^(1/3)
    inline constexpr double kLadderStep = 1.2599210498948732;        // 2^(1/3)
    inline constexpr int kPhaseSeed = 20261028;
    inline constexpr double kMeasureProgress = 0.2; // the measurements report 0 .. this

    inline constexpr const char* kTooShort = "The snippet is too short. Please choose at least 0.02 s.";
    inline constexpr const char* kSilent = "The snippet is silent. Choose a part of the recording that sounds.";
    inline constexpr const char* kCancelled = "cancelled";
    inline constexpr const char* kOutOfMemory =
        "There is not enough memory to make this snippet. Choose a shorter one.";

    inline constexpr double kSilentPeak = 1.0e-9; // no louder than this once its offset is removed: silent

    // Any thread. The offset MAKE removes from one channel before it measures or makes anything: the
    // channel's mean, or 0 when the mean is no larger than rounding a signal without offset to floats can
    // make it (2^-24 of the channel's peak), so that such a snippet is made from its own samples untouched.
    double channelOffset(const juce::AudioBuffer<float>& buffer, int channel);

    // Any thread. MAKE's refusals that need no work, in the order MAKE checks them: the too-short
    // sentence for no channel or fewer than trunc(0.02 x sampleRate) samples, then the silent sentence
    // when neither of the first two channels, its offset removed, has a sample above kSilentPeak.
    // Empty when MAKE would take the snippet.
    juce::String refusal(const juce::AudioBuffer<float>& snippet, double sampleRate);

    // Any thread. An upper bound of the bytes one MAKE run takes at its peak for a snippet of `channels`
    // x `samples` at `sampleRate` on `workers` threads: the made sound's layers and recipes at their
    // largest (any split into attack and held part, every PHASE pair made), the run's copies of the
    // snippet and spectra, and each worker's transforms. Computed from the sizes alone, before anything
    // is allocated; 0 for no samples.
    std::uint64_t memoryNeed(int channels, int samples, double sampleRate, int workers);

    // MAKE's band edges in Hz: 0, 100, 200, then 200 x 2^(k/3) below sr / 2, then sr / 2 + 1.
    std::vector<double> bandEdges(double sr);

    // The stored progress value: v itself with a working pitch, else min(1, 0.2 + 2 (v - 0.2)) above 0.2.
    double progressValue(double v, bool workingPitch);

    // What MAKE's measuring steps find in a snippet, before anything is made from it.
    struct SnippetMeasure
    {
        BandPowers powers;            // of the (shaped) snippet's mid and side
        SteadyAndAttack found;        // the steady part and the attack end, in frames of powers.hop
        bool heldMostlyQuiet = false; // the held part is quiet before and after shaping: MAKE refuses it
        // The made sound with its measurement fields set (pitch fields, steady part, onsetSettled, treble
        // loss, tone change, movement rate) and nothing made yet; null when heldMostlyQuiet, where the
        // steps stop before measuring the held part.
        std::shared_ptr<LoopSet> sound;
    };

    // MAKE's thread. MAKE's measuring steps, as MAKE itself takes them: band powers, the steady part and
    // the attack end (attackEndByHand: seconds, negative for none), the held part's quiet check, its pitch
    // fields, treble loss and tone change, and movement. `run` gives sampleRate, edges, snippet (its
    // sounding part, offsets removed) and workers; the steps fill its mid, side, attackEnd, held,
    // heldMid, heldSide, workingPitchHz and movement (its powers pointer is left to the caller, as the
    // powers live in the result). measured: the unshaped snippet of the same size, or null; when given,
    // the steady search, the quiet check and the pitch fields read it. progress receives the values
    // 0 .. kMeasureProgress MAKE stores; cancelCheck is called where MAKE checks for a cancel and may
    // throw to stop the steps.
    SnippetMeasure measureSnippet(MakeRun& run, const juce::AudioBuffer<float>* measured, double attackEndByHand,
                                  const std::function<void(double)>& progress,
                                  const std::function<void()>& cancelCheck);

    namespace detail
    {
        // Test seam: when set, called on MAKE's thread with every value MAKE stores into its progress
        // (only when a progress is given), right after the store. May throw, to inject a failure.
        void setProgressObserver(std::function<void(float)> observer);
    } // namespace detail
} // namespace resynth

// MAKE: turns a snippet into a made sound. Runs on the MAKE job's thread, fans its heavy stages out to
// `cores` worker threads, and gives the same sound for any number of cores.
class Resynthesiser
{
public:
    // Returns the new sound, or null with `message` set ("cancelled", too short, silent, out of memory).
    // Each channel's offset (channelOffset) is removed from the snippet and the unshaped snippet first.
    // attackEndByHand: seconds from the snippet's start, negative for none. unshaped: the snippet before
    // shaping, used for the measurements only when it has the snippet's channels and samples.
    static std::shared_ptr<LoopSet> make(const juce::AudioBuffer<float>& snippet, double sampleRate,
                                         const std::atomic<bool>* cancel, juce::String& message,
                                         std::atomic<float>* progress, int cores, double attackEndByHand,
                                         const juce::AudioBuffer<float>* unshaped);
};
} // namespace sw
