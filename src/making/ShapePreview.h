#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace sw
{
// The SHAPE panel's preview player: plays the latest shaped snippet as a looped sample from the keys,
// transposed from its root, with a fixed set of voices. The shaping job publishes sounds from its pool
// thread; the audio thread takes the newest over at a block start (cross-fading when notes sound) and
// never waits: the one lock it shares is only tried there.
class ShapePreview
{
public:
    static constexpr int kVoices = 16;
    static constexpr double kAttackSeconds = 0.003;   // linear rise to full level
    static constexpr double kReleaseSeconds = 0.08;   // time constant of the exponential fall
    static constexpr float kSilentEnv = 1.0e-4f;      // a releasing voice below this stops (-80 dB)
    static constexpr double kCrossFadeSeconds = 0.03; // from the playing sound to a new one
    static constexpr double kSeamSeconds = 0.03;      // longest loop seam
    static constexpr int kMinSeamSamples = 2;         // shorter seams are not blended
    static constexpr int kMinReadableSamples = 4;     // shorter sounds read as silence
    static constexpr float kLevelGlide = 0.002f;      // per-sample share of the way to the new level
    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr int kChunk = 64; // samples rendered voice by voice in one go

    // A shaped snippet ready to loop; immutable once made and shared as a pointer to const.
    struct Sound
    {
        juce::AudioBuffer<float> buffer; // one or two channels
        double loopStart = 0.0;          // samples: first sample of the loop (after the blended seam)
        double loopEnd = 0.0;            // samples, exclusive: the buffer's length
        double sampleRate = kDefaultSampleRate;
        double rootMidi = 60.0; // MIDI note, may be fractional, at which the buffer plays untransposed

        // Any thread but audio: takes `buffer` over and blends its last min(length / 4, 30 ms) samples
        // into its first ones so the loop from loopStart to loopEnd has no seam.
        static std::shared_ptr<const Sound> make(juce::AudioBuffer<float> buffer, double sampleRate, double rootMidi);

        // Any thread: channel `channel` (clamped to the buffer) at fractional position `x` in samples,
        // folded into the loop past loopEnd, Catmull-Rom interpolated; 0 for a sound under 4 samples.
        float read(int channel, double x) const noexcept { return sample(tap(x), channel); }

        // The four neighbours and the fraction of one read, shared by every channel of a frame.
        struct Tap
        {
            int k0 = 0, k1 = 0, k2 = 0, k3 = 0;
            float t = 0.0f;
            bool silent = true;
        };
        // Any thread: where `read` looks for position `x`, and the value found there in `channel`.
        Tap tap(double x) const noexcept;
        float sample(const Tap& tap, int channel) const noexcept;
    };

    struct Voice
    {
        bool active = false;
        bool releasing = false;
        int note = 0;
        double position = 0.0; // samples of the playing sound; kept inside its loop once it passed it
        float gain = 1.0f;     // from the velocity
        float env = 0.0f;      // 0..1
        int order = 0;         // start number; the smallest is the oldest
    };

    ShapePreview() = default;
    ShapePreview(const ShapePreview&) = delete;
    ShapePreview& operator=(const ShapePreview&) = delete;

    // prepareToPlay, while no block runs: the host's output rate (Hz). A rate that is not a positive
    // number gives the default.
    void prepare(double outputSampleRate) noexcept;

    // Shaping job (any thread but audio): hands `sound` to the audio thread; null is ignored. Waits for
    // the lock, and frees here the sounds no longer in use.
    void publish(std::shared_ptr<const Sound> sound);

    // Audio thread, start of each block: takes a published sound over (when the lock is free) and
    // honours a pending release request.
    void startBlock() noexcept;

    // Audio thread: starts a voice for `note` with velocity gain `gain`, stealing the oldest when all
    // are busy.
    void noteOn(int note, float gain) noexcept;
    // Audio thread: releases every active voice of `note`.
    void noteOff(int note) noexcept;

    // Audio thread: adds all voices into `out` for samples from .. to-1. `level` is linear gain,
    // `transpose` semitones.
    void renderVoices(juce::AudioBuffer<float>& out, int from, int to, float level, double transpose) noexcept;

    // Audio thread (tests: any thread while no block runs).
    bool anyActive() const noexcept;
    const Voice& voice(int index) const noexcept { return voices[(size_t) index]; }
    bool crossFading() const noexcept { return incoming != nullptr; }
    const Sound* playing() const noexcept { return current; }

    // Set by the message thread when the SHAPE panel closes; the audio thread exchanges it with false
    // at the next block start and releases every voice.
    std::atomic<bool> releaseRequest{false};

private:
    bool tryLock() noexcept;
    void unlock() noexcept { lock.store(0, std::memory_order_release); }
    void takeOver() noexcept;

    std::atomic<int> lock{0}; // 0 free, 1 held

    // Audio thread writes these only while holding `lock`; it reads them without it, which is safe
    // because only it writes them and `kept` owns whatever they point to.
    const Sound* current = nullptr;
    const Sound* incoming = nullptr;
    // Under `lock`.
    const Sound* pending = nullptr;
    std::vector<std::shared_ptr<const Sound>> kept; // every sound current, incoming or pending may name

    // Audio thread only.
    float fade = 0.0f; // 0..1: progress from current to incoming
    std::array<Voice, kVoices> voices{};
    int counter = 0;
    double sampleRate = kDefaultSampleRate; // output, Hz
    float level = 0.0f;                     // smoothed output gain
};
} // namespace sw
