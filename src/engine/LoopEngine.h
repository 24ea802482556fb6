#pragma once

#include "core/EngineSettings.h"
#include "engine/AnalogDrift.h"
#include "engine/FluctCurve.h"
#include "engine/Lfo.h"
#include "engine/ModRoutes.h"
#include "engine/WickEnvelope.h"
#include "engine/WickModMatrix.h"
#include "engine/WickVoiceFilter.h"
#include "making/LoopSet.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace sw
{
class WickWorkerPool;
namespace mod
{
    struct BlockRoutes;
} // namespace mod

// The real-time player of a made sound. Built in place inside the processor with all its voices; nothing
// in it is allocated or freed after construction. Everything but `publishedSound` (and the read-only
// `playingSound` and live display that other threads look at) belongs to the audio thread.
class LoopEngine
{
public:
    static constexpr int kMaxVoices = 32;
    static constexpr int kMaxHeldNotes = 32;
    static constexpr int kMaxUnison = 8;
    static constexpr int kMaxBands = fluct::kMaxBands;
    static constexpr int kChannels = 17;            // MIDI channels 1..16; index 0 unused
    static constexpr int kMaxChunk = 256;           // samples rendered in one go
    static constexpr int kDefaultBlockLength = 512; // samples, before the first block
    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr double kRetriggerSeconds = 0.02; // a held note younger than this is not restarted
    static constexpr double kFadeSeconds = 0.01;      // fade-out of a stolen or switched voice
    static constexpr double kSlewSeconds = 0.001;     // amplitude envelope slew limit
    static constexpr double kSourceSmoothSeconds = 0.005;
    static constexpr double kMaxStartDelaySeconds = 0.1; // FLUCTUATIONS at 100 %
    static constexpr double kSilenceDb = -96.0;          // VOLUME at or below this is silence
    static constexpr double kMinCutoffHz = 16.0, kMaxCutoffHz = 30000.0;
    static constexpr double kMinTempo = 20.0, kMaxTempo = 999.0; // bpm the movement clock follows
    static constexpr double kSlowTempoQuartersPerSecond = 1.0 / 3.0;
    static constexpr uint32_t kVoiceSeedStep = 0x9E3779B9u;

    using FluctCurve = sw::FluctCurve;

    // One voice. A fixed-size record; touched by the audio thread between chunks and by the task that
    // renders it during a chunk.
    struct Voice
    {
        Voice() noexcept;

        bool active = false;
        bool held = false;
        bool fading = false;
        int note = -1;
        int method = 0;
        float noteVelocity = 0.0f;
        float startGain = 1.0f;
        float spreadPosition = 0.0f;
        float pitchDetune = 0.0f;
        float cutoffDetune = 0.0f;
        AnalogDrift drift;
        FluctCurve speedCurve;
        uint32_t curveRandom = 1;
        double syncOffset = 0.0;   // frames
        double movementTime = 0.0; // samples
        std::array<FluctCurve, kMaxBands> bandLevelCurves{};
        std::array<FluctCurve, kMaxBands> bandBalanceCurves{};
        std::array<float, kMaxBands> previousGainsLeft{}, previousGainsRight{};
        bool fluctuationFirstChunk = true;
        int startCountdown = 0;   // samples of silence left before the voice sounds
        int startDelay = 0;       // samples drawn at start
        int releaseCountdown = 0; // samples until a postponed release
        float fadeLevel = 1.0f;
        double loopPosition = 0.0; // method samples
        double framePosition = 0.0;
        double onsetFramePosition = 0.0;
        double onsetPosition = 0.0;
        WickEnvelope ampEnvelope;
        WickEnvelope filterEnvelope;
        float filterMix = 0.0f;
        uint32_t startStamp = 0;
        bool pending = false;
        int age = -1; // samples since start
        int onsetStepAge = 0;
        int movementCycles = 0;
        int pendingNote = 0;
        float pendingVelocity = 0.0f;
        bool sustained = false;
        bool sostenutoHeld = false;
        bool pendingSustained = false;
        bool pendingSostenuto = false;
        int unisonCount = 1;
        int pendingUnisonCount = 1;
        bool snapToClock = false;
        int syncLengthIndex = -1;
        int channel = 1;
        int pendingChannel = 1;
        float polyPressure = -1.0f;
        bool firstChunk = true;
        std::array<float, mod::kNumSources> sources{};
        float bendChannel1 = 0.0f, bendMember = 0.0f;
        std::array<float, mod::kMaxRoutes> routeStates{};
        int routeVersion = 0;
        bool wasModulated = false;
        std::array<double, 4> ampTimes{-1.0, -1.0, -1.0, -1.0};
        std::array<double, 4> filterTimes{-1.0, -1.0, -1.0, -1.0};
        std::array<lfo::VoiceState, lfo::kNumLfos> lfos{};
        std::array<float, lfo::kNumLfos> lfoFadeOverride{-1.0f, -1.0f, -1.0f};
        float ampValue = 0.0f, filterValue = 0.0f, ampSlew = 0.0f;
        std::array<float, mod::kNumSources> sourceScales{};
    };

    // What every chunk needs of the host's time line, set once per block.
    struct MovementClock
    {
        bool active = false;
        double syncQuarters = 4.0; // sync length
        double cyclesPerSample = 0.0;
        double phase = 0.0;      // 0..1
        double blockStart = 0.0; // quarter notes
        double position = 0.0;   // running position, quarter notes
        double quartersPerSample = 0.0;
        double beatQuarters = 1.0;
        bool beatSplit = false;
    };

    LoopEngine();

    // Only while the engine is stopped (prepareToPlay): sets the rate and the per-sample steps, resets the
    // LFOs, the clock, the controllers and the engine-level sources, and the filter states.
    void prepare(double sampleRate) noexcept;

    // Only while the engine is stopped: reseeds the three generators so that a test draws repeatably.
    void seedRandom(int64_t seed) noexcept;

    // Audio thread: one host block. Adds the voices into `out`, which the caller has cleared.
    void render(juce::AudioBuffer<float>& out, const juce::MidiBuffer& midi, const EngineSettings& settings) noexcept;

    // Audio thread, inside render: the pedals (controllers 64 and 66).
    void setSustain(bool down) noexcept;
    void setSostenuto(bool down) noexcept;

    // Audio thread, inside render: adopts a published sound once no voice is active and replays the
    // held notes.
    void completeSwitchIfQuiet() noexcept;

    // Audio thread, inside render: a note-on (velocity 0..1, channel 1..16).
    void noteOn(int note, float velocity, int channel) noexcept;

    // Audio thread, between chunks: prepares voice v for its note.
    void start(Voice& v, int note, float velocity, int channel, bool sustained, bool sostenutoHeld,
               int unisonCount) noexcept;

    // Audio thread, between chunks: renders `count` samples of every voice from sample `start`.
    void renderVoices(juce::AudioBuffer<float>& out, int start, int count) noexcept;

    // Voice task: fills sources 6..11 and the LFO scales from the voice's envelopes, LFOs and velocity; n
    // is the chunk length (0 to re-seed without an LFO smoothing step).
    void takeOwnSources(Voice& v, int n) noexcept;
    // Voice task: per-voice LFO fade and phase for a chunk of n samples; sums are the 30 target sums or
    // null.
    void advanceLfos(Voice& v, int n, const float* sums) noexcept;
    // Voice task: advances a curve of voice v by n samples.
    void advanceCurve(Voice& v, FluctCurve& curve, int n) const noexcept;

    std::array<Voice, kMaxVoices> voiceSlots;

    struct HeldNote
    {
        int note = 0;
        float velocity = 0.0f;
    };

    // Notes to play again after a sound switch, in the order they were recorded; a note at most once.
    std::array<HeldNote, kMaxHeldNotes> heldNotes{};
    std::array<int, kMaxHeldNotes> heldChannels{};
    int heldCount = 0;
    bool sustainDown = false;
    bool sostenutoDown = false;
    int maxVoices = kMaxVoices;

    // Written on the message thread (release): the sound to play, null for none.
    std::atomic<const LoopSet*> publishedSound{nullptr};
    // Written on the audio thread (release) once a switch completes; read by the processor's timer and
    // jobs to know when a retired sound may be freed.
    std::atomic<const LoopSet*> playingSound{nullptr};

    EngineSettings settings;
    std::array<double, 4> ampTimes{-1.0, -1.0, -1.0, -1.0};
    std::array<WickVoiceFilter, kMaxVoices> voiceFilters;
    int blockLength = kDefaultBlockLength;
    juce::Random randomA, randomB, randomC;

    // Set by prepareToPlay after the workers start, cleared by releaseResources before they stop.
    WickWorkerPool* workers = nullptr;

    MovementClock clock;
    std::array<float, kChannels> bend{};
    std::array<float, kChannels> pressure{};
    float latestBend = 0.0f;
    float modWheel = -1.0f;
    float footPedal = -1.0f;
    bool modWheelJumped = false;
    const mod::BlockRoutes* routeCopy = nullptr;
    WickModMatrix* liveDisplay = nullptr;
    bool routesActive = false;
    std::array<float, mod::kNumSources> engineSources{};
    std::array<float, mod::kNumSources> engineScales{};
    std::array<lfo::Config, lfo::kNumLfos> lfoConfigs{};
    std::array<lfo::GlobalState, lfo::kNumLfos> globalLfos{};
    double hostPosition = 0.0;
    bool hostPlaying = false;
    std::array<float, mod::kMaxRoutes> engineRouteStates{};
    int engineRouteVersion = 0;
    // Per target, the engine-level modulation offset of this block, in normalised units: the core's live
    // modulation offsets.
    std::array<float, mod::kNumTargets> engineSums{};
    std::array<double, 4> filterTimes{-1.0, -1.0, -1.0, -1.0};
    double sampleRate = kDefaultSampleRate;
    float fadeStep = (float) (1.0 / (kFadeSeconds * kDefaultSampleRate));
    float slewLimit = (float) (1.0 / (kSlewSeconds * kDefaultSampleRate));
    float outputGain = 1.0f;
    uint32_t noteCounter = 0;

private:
    void handleMidi(const uint8_t* data, int size) noexcept;
    void noteOff(int note) noexcept;
    void allNotesOff() noexcept;
    void releaseVoice(Voice& v) noexcept;
    void addHeld(int note, float velocity, int channel) noexcept;
    void removeHeld(int note) noexcept;
    void setEnvelopes() noexcept;
    void setMovementClock() noexcept;
    void setEngineSources(int n) noexcept;
    void evaluateEngineRoutes(int n) noexcept;
    void publishDisplay() noexcept;
    int leadVoice() const noexcept;
    int activeCount() const noexcept;
    bool stealInto(int note, float velocity, int channel, int unisonCount) noexcept;
    void setPending(Voice& v, int note, float velocity, int channel, bool sustained, bool sostenuto,
                    int unisonCount) noexcept;
    int retriggerSamples() const noexcept;
    void renderChunk(juce::AudioBuffer<float>& out, int start, int n) noexcept;
    bool playable() const noexcept;
    bool hasRoute(int target) const noexcept;
    float mappedTarget(int target, float sum) const noexcept;

    int lastMethod = -1; // method of the last block's settings, -1 before the first
};
} // namespace sw
