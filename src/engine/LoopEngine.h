#pragma once

#include "core/EngineSettings.h"
#include "engine/ModRoutes.h"
#include "making/LoopSet.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace sw
{
class WickWorkerPool;

// The real-time player of a made sound. Built in place inside the processor with all its voices;
// nothing in it is allocated after construction.
class LoopEngine
{
public:
    static constexpr int kMaxVoices = 32;

    struct Voice
    {
        Voice() = default;

        bool active = false;
        bool held = false;
        int note = -1;
    };

    LoopEngine();

    // Only while the engine is stopped (prepareToPlay): sets the rate and resets every voice.
    void prepare(double sampleRate) noexcept;

    // Audio thread: adds the sound of every voice into `out`, which the caller has cleared.
    void render(juce::AudioBuffer<float>& out, const juce::MidiBuffer& midi, const EngineSettings& settings) noexcept;

    std::array<Voice, kMaxVoices> voiceSlots;

    // Written on the message thread (release): the sound to play, null for none.
    std::atomic<const LoopSet*> publishedSound { nullptr };
    // Written on the audio thread once a switch completes: the sound the voices play.
    std::atomic<const LoopSet*> playingSound { nullptr };

    // Set by prepareToPlay after the workers start, cleared by releaseResources before they stop.
    WickWorkerPool* workers = nullptr;

    // Per target, the engine-level modulation offset of this block, in normalised units.
    std::array<float, mod::kNumTargets> liveOffsets {};

    double sampleRate = 44100.0;
    juce::Random randomA, randomB, randomC;
};
} // namespace sw
