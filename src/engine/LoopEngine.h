#pragma once

#include "engine/AnalogDrift.h"
#include "engine/EngineSettings.h"
#include "engine/FluctCurve.h"
#include "engine/Lfo.h"
#include "engine/ModRoutes.h"
#include "engine/VoiceSnapshot.h"
#include "engine/WickEnvelope.h"
#include "engine/WickModMatrix.h"
#include "engine/WickVoiceFilter.h"
#include "making/LoopSet.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace sw
{
class WickWorkerPool;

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
    static constexpr double kLaneSmoothSeconds = 0.01; // one-pole smoother of the control lanes
    static constexpr double kLaneSnap = 1.0e-7;        // relative distance at which a smoother lands
    static constexpr int kRingSize = 512;              // samples per interpolation ring (a power of two)
    static constexpr int kRingLead = 130;              // a fresh ring starts filling this far behind the read
    static constexpr int kNumLanes = 12;               // control lanes besides the cutoff lane
    static constexpr int kNumOutputLanes = 10;
    static constexpr double kMinStep = 1.0e-9;         // the step as the row and band-limit formulas take it
    static constexpr double kBandLimitFactor = 1.2;    // bands play below 1.2 x Nyquist / step
    static constexpr double kMaxWobbleCents = 2400.0;  // headroom reserved for a pitch track, at most
    static constexpr double kMaxRingPosition = 4.0e15; // a ring read position beyond this restarts the ring

    // Control lanes, in order (lane L0, log2 of the cutoff, is kept apart).
    enum Lane : int
    {
        laneVolume = 0,
        laneOnset,
        laneSteady,
        lanePhase,
        laneEnvAmount,
        laneFilterVelocity,
        laneKeyTrack,
        laneResonance,
        lanePan,
        laneSpread,
        laneAnalog,
        laneFluctuations,
    };

    // Lanes of a voice's output record, in order.
    enum OutputLane : int
    {
        outDry0 = 0,
        outDry1,
        outFiltered0,
        outFiltered1,
        outAmplitude,
        outCutoff, // Hz; written on the filter path only (the voice keeps log2 Hz in it until the chunk's end)
        outResonance,
        outFinal0,
        outFinal1,
        outPan,
    };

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

        // One interpolation ring pair: the mixed band signal at the version's rate, each sample stored at
        // index and index + kRingSize so that a run of taps reads without a wrap.
        struct Ring
        {
            std::array<float, 2 * kRingSize> left{}, right{};
            int64_t next = 0;          // next source index to fill
            double readPosition = 0.0; // at the version's rate
            int version = -1;          // -1 none
            bool valid = false;
        };
        Ring mainRing, onsetRing;

        // The values of the modulated path, interpolated across a chunk from the previous to the current.
        struct Modulated
        {
            double speed = 1.0;
            int syncIndex = 4;
            float cutoffOctaves = 0.0f;
            float envAmount = 0.0f; // -1..1 (x 10 octaves)
            float filterVelocity = 0.0f, keyTrack = 0.0f;
            float volume = 1.0f, onset = 1.0f, steady = 1.0f, phase = 0.0f;
            float resonance = 0.0f, pan = 0.0f, spread = 0.0f, analog = 0.0f, fluctuations = 0.0f;
            double coarse = 0.0, fine = 0.0, bendSemis = 0.0;
        };
        Modulated previousValues, currentValues;

        std::array<float, mod::kNumSources> sourceScales{};
    };

    // What one voice rendered in the current chunk; written only by the task that renders the voice.
    struct VoiceOutput
    {
        std::array<std::array<float, kMaxChunk>, kNumOutputLanes> lanes{};
        int count = 0;
        bool finished = false;
        // Between renderVoiceFront() and renderVoiceTail(): the filter still has to run over the
        // filtered lanes, pan lane in use, lead voice.
        bool filterWaits = false, panUsed = false, lead = false;
    };

    // Read-only for the voice tasks of a chunk; filled by the audio thread before they start.
    struct ChunkContext
    {
        WickWorkerPool* pool = nullptr;
        const LoopSet* sound = nullptr;
        int n = 0;
        int start = 0; // first sample of the chunk in the host block
        bool beatStarts = false;
        int filterType = 0;
        int lead = -1; // voice that writes the display data, -1 none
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
        std::array<double, kMaxChunk> phaseLane{};    // 0..1 per sample of the chunk
        std::array<double, kMaxChunk> positionLane{}; // quarter notes per sample, with the beat split
        double lastBeat = -1.0e300;                   // beat index of the previous chunk's last sample
        double beatBoundary = -1.0;                   // quarter notes of a beat starting in this chunk, -1 none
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

    // Audio thread, inside render: renders `count` samples of every voice from sample `start`, in chunks
    // of at most 256 cut at beat boundaries when the movement clock asks for it.
    void renderVoices(juce::AudioBuffer<float>& out, int start, int count) noexcept;

    // Audio thread: one chunk of n samples (n < 1 renders nothing but still publishes the snapshot).
    void renderChunk(juce::AudioBuffer<float>& out, int start, int n) noexcept;

    // Voice task entry (audio thread or a real-time worker) with flush-to-zero on: renders the voice at
    // position i of the chunk's task list or, while tasks go in pairs, the voices at 2i and 2i + 1, their
    // filters run together, then marks task i ended. `engine` is the LoopEngine.
    static void voiceTask(void* engine, int i) noexcept;
    // Progress of a shared chunk (audio thread): mixes, in task order, the voices whose tasks have ended.
    static bool mixEndedVoices(void* engine) noexcept;

    // Voice task: renders voice v for the current chunk into its output record. Touches only voice v,
    // its output record and, as lead voice, the display data.
    void renderVoice(unsigned long v) noexcept;
    // Voice task: renderVoice() of `count` (at most kMaxVoicesPerTask) different voices, their filters
    // two or four in one call. Each voice gets exactly the samples renderVoice() gives it.
    static constexpr int kMaxVoicesPerTask = 4;
    void renderVoiceGroup(const uint64_t* ids, int count) noexcept;
    // The parts of renderVoice(): everything before the filter (false when the voice rendered nothing
    // more to do), the filter itself, and what follows it.
    bool renderVoiceFront(unsigned long v) noexcept;
    void filterVoice(unsigned long v, int from) noexcept;
    void renderVoiceTail(unsigned long v) noexcept;

    // Voice task: sets both envelopes' stage values from the settings, or from the modulated targets
    // when sums (the 30 target sums) are given and routes exist.
    void setEnvelopes(Voice& v, const float* sums) noexcept;

    // Message thread (any thread but the audio thread): the last published voice snapshot; false, with
    // `into` unchanged, when a write kept getting in the way.
    bool readSnapshot(VoiceSnapshot& into) const noexcept { return snapshotSlot.read(into); }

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

    // Set by prepareToPlay after the workers start, cleared by releaseResources before they stop; read
    // by the audio thread once per chunk.
    std::atomic<WickWorkerPool*> workers{nullptr};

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

    // Rendering state: control lanes and their smoothers (audio thread), the chunk context and the
    // task list (written before the voices run), one output record per voice.
    std::array<std::array<float, kMaxChunk>, kNumLanes> lanes{};
    std::array<float, kMaxChunk> cutoffLane{}; // L0: log2 of the cutoff in Hz
    std::array<float, kNumLanes> lanePrevious{}, laneCurrent{};
    std::array<double, kNumLanes> laneSmoothers{};
    double cutoffSmoother = 0.0;
    double cutoffTarget = 0.0; // log2 of the block's cutoff in Hz, set with the lane targets
    double laneCoefficient = 1.0 - std::exp(-1.0 / (kLaneSmoothSeconds * kDefaultSampleRate));
    bool laneReset = true;
    float filterMixStep = (float) (1.0 / (kFadeSeconds * kDefaultSampleRate));
    ChunkContext context;
    std::array<uint64_t, kMaxVoices> taskList{};
    int taskCount = 0;
    int voicesPerTask = 1; // this chunk's tasks take 1, 2 or 4 voices each (see voiceTask)
    // Set by a task as it ends (release), cleared by the audio thread before the chunk's tasks start.
    std::array<std::atomic<bool>, kMaxVoices> taskEnded{};
    // The chunk's mix (audio thread): where it goes and how many voices of the task list are in already.
    juce::AudioBuffer<float>* mixTarget = nullptr;
    int mixStart = 0, mixedCount = 0;
    std::array<VoiceOutput, kMaxVoices> outputs{};

    // Display data of the lead voice and the voice snapshot, for the editor (lock-free, see their types).
    LiveBandGains liveBands;
    LiveFilter liveFilter;
    VoiceSnapshot snapshot;  // audio thread's own copy; published through snapshotSlot
    VoiceSnapshot published; // what snapshotSlot holds: an unchanged snapshot is not written again
    VoiceSnapshotSlot snapshotSlot;

    // A voice's per-sample working values on the modulated path (the 12 lanes, then the cutoff offset in
    // octaves, the movement speed and the coarse + fine transposition in semitones) and its speed
    // fluctuation curve; written and read only by the task that renders the voice.
    static constexpr int kScratchCutoff = kNumLanes, kScratchSpeed = kNumLanes + 1, kScratchTranspose = kNumLanes + 2;
    struct VoiceScratch
    {
        std::array<std::array<float, kMaxChunk>, kNumLanes + 3> lanes{};
        std::array<float, kMaxChunk> speedCurve{};
        // Per lane, the value every sample of it holds when `whole` is set: a lane that stays at one value
        // chunk after chunk is not written again.
        std::array<float, kNumLanes + 3> constant{};
        std::array<bool, kNumLanes + 3> whole{};
    };
    std::array<VoiceScratch, kMaxVoices> scratch{};

    // The version of a loop's layers and the interpolation row for a peak step (source samples per
    // output sample, headroom included) when the layers hold `versions` versions.
    struct VersionChoice
    {
        int version = 0;
        int row = 0;
    };
    // Any thread.
    static VersionChoice chooseVersion(double peakStep, int versions) noexcept;

    // Tests only: turns off the skip of ring samples that no tap will read (output is the same either way).
    bool fillSkip = true;
    // Tests only: turns off the shortcuts of chunks without a voice (lanes nobody reads, the unchanged
    // snapshot); output, snapshot and state are the same either way.
    bool idleSkip = true;
    // Tests only: sends onset-free chunks of a moving method through the sample-by-sample runs too, in place
    // of cutting their runs in one pass (output is the same either way).
    bool wholeRuns = true;
    // Tests only: mixes a run's bands one after another, reading the PHASE twins whatever the PHASE, in
    // place of all bands at once with the twins left unread at PHASE 0 (output is the same either way).
    bool acrossBands = true;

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
    void setLaneTargets() noexcept;
    // Audio thread: moves the smoothers on by n samples, writing the lanes when `write`.
    void fillLanes(int start, int n, bool write) noexcept;
    void fillClockLanes(int start, int n) noexcept;
    void mixVoices(juce::AudioBuffer<float>& out, int start) noexcept;
    void mixVoice(juce::AudioBuffer<float>& out, int start, int t) noexcept;
    void finishVoices() noexcept;
    void writeSnapshot() noexcept;
    void evaluateVoiceRoutes(Voice& v, int n, float* sums) noexcept;
    // Audio thread: adds every usable, unmuted route of the block's copy to `sums` (per target), with the
    // per-route states in `states` and a time step of `dt` seconds.
    void addRouteSums(const float* sources, const float* scales, float* states, float dt, float* sums) const noexcept;
    bool playable() const noexcept;
    bool hasRoute(int target) const noexcept;
    float mappedTarget(int target, float sum) const noexcept;

    // What the control stages of renderVoiceFront() leave for the stages after them, per voice and chunk:
    // the route sums, the settings' values and the modulated path's values at the chunk's start and end,
    // and the per-sample lanes to read (the engine's lanes on the plain path, the voice's scratch otherwise).
    struct VoiceControls
    {
        std::array<float, mod::kNumTargets> sums{};
        Voice::Modulated plain, previous, current;
        double bendSemis = 0.0;
        bool bent = false, modulated = false, filterPath = false;
        std::array<const float*, kNumLanes> lane{};
        const float* cutoffOffset = nullptr;
        const float* speedLane = nullptr;
        const float* transposeLane = nullptr;
    };
    // Voice task, the control stages of renderVoiceFront() in order: the expression sources, the route
    // sums, the LFOs and envelopes of the chunk; the values of the routed targets; the control lanes.
    void voiceModulation(unsigned long index, int n, VoiceControls& k) noexcept;
    void voiceTargetValues(Voice& v, VoiceControls& k) noexcept;
    void voiceControlLanes(Voice& v, VoiceScratch& w, int n, VoiceControls& k) noexcept;

    int lastMethod = -1; // method of the last block's settings, -1 before the first
    bool snapshotSilent = false; // the last chunk wrote a snapshot, or kept one, with no voice active
};
} // namespace sw
