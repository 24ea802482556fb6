#pragma once

// Part of the voice path's translation unit (VoiceSignalPath.cpp), included inside its anonymous
// namespace after its band, ring and mix tools: the record the stages of one voice's chunk share. The
// stages are inline into renderVoiceFront, compiled once beside the vector kernels they call, so none
// of these files may be included elsewhere.

using Voice = LoopEngine::Voice;
using enum LoopEngine::Lane;
using enum LoopEngine::OutputLane;
constexpr int kRingSize = LoopEngine::kRingSize;
constexpr int kMaxChunk = LoopEngine::kMaxChunk;
constexpr double kMinStep = LoopEngine::kMinStep;
constexpr double kBandLimitFactor = LoopEngine::kBandLimitFactor;
constexpr double kMaxWobbleCents = LoopEngine::kMaxWobbleCents;

// The per-sample working memory of one voice's chunk, on the stack of the rendering thread: the playing
// bands, the control values of each sample, the positions worked out ahead of the runs and the runs of
// ring fills and reads. Left uninitialised where the stages write before they read.
struct ChunkWork
{
    BandList loopBands, onsetBands;
    // Sounding samples' control values: the fade, the envelopes, the speed factor and the drift's cents.
    alignas(16) std::array<float, kMaxChunk> ampLevel, filterLevel, fadeLevel, speedFactor, driftCents;
    alignas(16) std::array<double, kMaxChunk> advanceLane; // position step of each sample
    // Ring position and frame of each sample, when they are worked out before the runs.
    alignas(16) std::array<double, kMaxChunk> readAt, frameAt;
    // The rings' fills and reads wait for a run of output samples (see mixRun); the dry outputs follow
    // when the run is mixed.
    RingRun mainRun, onsetRun;
    MixScratch mix;
    std::array<int, kLawRunSamples> pendingSample;
    std::array<float, kLawRunSamples> pendingSteady;
};

// The movement of one sample outside the onset: the frame position, free or locked to the clock, and
// the movement time, on a copy the loops keep in registers.
struct Motion
{
    double frame, time, syncOffset;
    int cycles;
    bool snap;
};

// What the stages of one voice's chunk share: the voice and its records, the control stages' results
// and each stage's findings for the stages after it. A stage copies what its loops read into locals, so
// the loops keep them in registers whatever they write through their lane pointers.
struct VoiceChunk
{
    LoopEngine& engine;
    LoopEngine::Voice& v;
    LoopEngine::VoiceOutput& out;
    LoopEngine::VoiceScratch& w;
    ChunkWork& work;
    const LoopSet& sound;
    const MethodLoops& m;
    const OnsetLoops& onset;
    int index = 0;
    int n = 0; // samples in the chunk

    // From the control stages: the modulated path's values at the chunk's start and end and the lanes.
    bool modulated = false, filterPath = false;
    LoopEngine::Voice::Modulated previous, current;
    std::array<const float*, LoopEngine::kNumLanes> lane{};
    const float* cutoffOffset = nullptr;
    const float* speedLane = nullptr;
    const float* transposeLane = nullptr;

    // Pitch: the step (source samples per output sample) at the chunk's start and end.
    double previousStep = 0.0, currentStep = 0.0, peak = 0.0;
    float stepDelta = 0.0f;

    // What plays: moving or static, the frame table, the onset and the pitch tracks.
    int frames = 0, tableBands = 0;
    bool moving = false, stereoTable = false;
    const std::vector<float>* tableLeft = nullptr;
    const std::vector<float>* tableRight = nullptr;
    int onsetFrames = 0, shapeBands = 0, gainBands = 0;
    bool onsetPlays = false, shapeOk = false, gainsOk = false, followsPitch = false, onsetCents = false;

    // The version read, its sinc row and the bands that play.
    int version = 0, row = 0, halfWidth = 0;
    float analogNow = 0.0f;

    // Fluctuations, drift and the movement clock.
    float fluctNow = 0.0f;
    std::array<fluct::BandGain, kMaxBands> fluctCurrent{};
    std::array<float, kMaxBands> fluctLeft{}, fluctRight{};
    int fluctBands = 0;
    bool fluctuating = false, speedFluctuates = false;
    AnalogDrift::Span drift{};
    bool synced = false;
    double voiceQuarters = 0.0, voiceCycles = 0.0;

    // Constants of the per-sample work.
    double versionScale = 1.0, loopLength = 0.0, onsetLength = 1.0, framesD = 0.0, framesPerSample = 0.0;
    float velocity = 0.0f, methodGain = 0.0f, taper = 1.0f, inverseN = 0.0f;
    int gainBands0 = 0; // gains are worked out for bands 0 up to the last playing one

    // The sounding samples: [first, count) of the chunk; the start delay's samples come before.
    int j0 = 0, first = 0, count = 0;
    int ageBefore = 0;    // the voice's age before its first sounding sample
    bool unfaded = false; // no fade, fadeLevel not written
    bool far = false;     // some drift cents lie outside exp2Near0's series
    bool finished = false, panUsed = false;

    // Positions: worked out before the runs when nothing the runs do feeds back into them (no onset).
    bool positionsFirst = false;
    double readEnd = 0.0;
    Motion motion{};
    int pending = 0; // output samples waiting in the runs
};
