#pragma once

#include <array>
#include <cstdint>

// The three LFOs: the per-block configuration law, the global LFO (one for all voices) and the
// per-voice LFO state with their chunk steps. The engine owns the configurations and global states; each
// voice owns its per-voice states.
namespace sw::lfo
{
constexpr int kNumLfos = 3;
enum Wave : int
{
    sine = 0,
    triangle = 1,
    saw = 2,
    ramp = 3,
    square = 4,
    sampleHold = 5,
    randomGlide = 6,
};
constexpr int kNumWaves = 7;
constexpr int kNumDivisions = 23;
constexpr double kMinRateHz = 0.01;
constexpr double kMaxRateHz = 120.0;
constexpr double kFallbackSampleRate = 44100.0;    // when the rate is not above 0
constexpr double kFallbackSecondsPerQuarter = 0.5; // when the tempo is 1 bpm or less
constexpr double kMaxFreeFadeSeconds = 2.0;
constexpr double kMaxSyncedFadeQuarters = 4.0;
constexpr double kMaxSmoothMs = 1000.0;
constexpr double kMinSmoothMs = 0.01;                   // at or below this, no smoothing
constexpr int kMaxJumpSteps = 8;                        // random steps after a host jump forward
constexpr double kMaxHostQuarters = 9007199254740992.0; // 2^53: host positions beyond count as not playing
constexpr double kMaxHostCycle = 4611686018427387904.0; // 2^62: cycle indexes stay far from int64 overflow
constexpr double kBoundaryTolerance = 1.0e-9;           // quarter notes
constexpr uint32_t kVoiceSeedMultiplier = 0x9E3779B9u;
constexpr std::array<uint32_t, kNumLfos> kSeedKeys{0x2545F491u, 0xA0AE3EFAu, 0x2E926047u};

// One LFO's settings for a block, from the configuration law.
struct Config
{
    int wave = sine;   // 0..6
    float rate = 0.0f; // cycles per sample
    bool sync = false;
    float fadeLength = 0.0f; // samples, 0 = no fade
    bool retrig = false;
    float smooth = 0.0f;        // per-sample factor, 0 = no smoothing
    double cycleQuarters = 4.0; // quarter notes per cycle when synced (bars x 4)
};

// The global LFO of one slot, stepped once per chunk on the audio thread before the voices run and read
// by every voice task.
struct GlobalState
{
    double phase = 0.0; // 0..1
    double runningPhase = 0.0;
    float fadeGain = 1.0f; // always 1 for the global LFO
    uint32_t random = 1;
    float current = 0.0f, next = 0.0f; // random values, -1..1
    int32_t cycles = 0;
    float smoothed = 0.0f;
    bool seen = false; // lastHostCycle holds a value
    int64_t lastHostCycle = 0;
    bool syncedThisChunk = false;
    float output = 0.0f; // the chunk's value, -1..1

    // Only while no block renders: back to the start; the random values come from LFO slot `lfoIndex`'s
    // key, as a voice of index 0 with stamp 0 would draw them.
    void reset(int lfoIndex) noexcept;
};

// One LFO of one voice. Touched only by the task that renders the voice.
struct VoiceState
{
    double phase = 0.0;
    float fadeGain = 1.0f; // 0..1
    uint32_t random = 1;
    float current = 0.0f, next = 0.0f;
    int32_t cycles = 0;
    float smoothed = 0.0f;
};

// Any thread: the configuration law. rateHz, smoothSeconds and fadePercent are the LFO block's values,
// division a row of kBeatDivisions, bpm the host tempo. Rate, smooth and fade are clamped with a NaN
// taking the lower bound.
Config configure(int wave, double rateHz, float smoothSeconds, float fadePercent, bool retrig, bool sync, int division,
                 double sampleRate, double bpm) noexcept;

// Any thread: a free rate in Hz as cycles per sample, limited to 0.01..120 Hz (a NaN gives 0.01 Hz).
double freeRate(double hz, double sampleRate) noexcept;

// Any thread: whether a voice runs its own LFO: RETRIG on, or its RATE modulated while not synced.
inline bool isPerVoice(const Config& c, bool rateHasRoute) noexcept
{
    return c.retrig || (rateHasRoute && !c.sync);
}

// Any thread: the wave at phase x in [0, 1); current and next are the random values.
float waveValue(int wave, double x, float current, float next) noexcept;

// Any thread: one random step: current takes next, a new next is drawn, the cycle count grows.
void stepRandom(uint32_t& random, float& current, float& next, int32_t& cycles) noexcept;

// Voice task, at note start (and when a modulated fade re-seeds it): phase 0, cycles 0, smoothed 0, fade
// gain 0 when `fades` else 1, random values from voice index, start stamp and LFO slot.
void startVoice(VoiceState& s, int voiceIndex, uint32_t startStamp, int lfoIndex, bool fades) noexcept;

// Audio thread, before the voices of a chunk: computes the global output for a chunk of n samples.
// When the LFO is synced and the host plays, chunkQuarters is the chunk's first-sample position in
// quarter notes and quartersPerSample the host tempo in quarter notes per sample; the LFO then follows
// the host, and a jump of the cycle index steps the random values at most 8 times (once backward). A
// position that is not finite or beyond +-2^53 quarter notes counts as not playing.
void beginChunk(GlobalState& s, const Config& c, bool hostPlaying, double chunkQuarters, double quartersPerSample,
                int n) noexcept;

// Audio thread, after the voices of a chunk: a global LFO not synced in this chunk runs on by n samples.
void endChunk(GlobalState& s, const Config& c, int n) noexcept;

// Voice task, before advancing: the voice LFO's source value for a chunk of n samples (fade gain x the
// wave at the voice's phase, smoothed over the chunk when n >= 1 and the smoothing is on).
float voiceValue(VoiceState& s, const Config& c, int n) noexcept;

// Voice task: advances a voice's LFO by n samples. The fade runs over fadeOverride samples when it is 0
// or more, else over the configured length. A per-voice LFO also moves its phase by rate (cycles per
// sample: the configured rate or freeRate of the modulated RATE) with a random step per wrap.
void advanceVoice(VoiceState& s, const Config& c, bool perVoice, float fadeOverride, double rate, int n) noexcept;
} // namespace sw::lfo
