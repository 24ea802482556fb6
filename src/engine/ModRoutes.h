#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace juce
{
class RangedAudioParameter;
} // namespace juce

namespace sw::mod
{
constexpr int kNumSources = 12;
constexpr int kNumTargets = 30;
constexpr int kMaxRoutes = 64;

// Index of the "volume" target; the block path reads its live offset for the audition level.
constexpr int kVolumeTarget = 11;

// One modulation route: source -> target with depth, polarity, an optional via stage and snapping.
struct Route
{
    int32_t source = -1; // 0..11
    int32_t target = -1; // 0..29
    float depth = 0.5f;
    bool bipolar = false;
    bool muted = false;
    int32_t via = -1; // -1 none, 0..11 a second source, 100 SMOOTH, 101 SLOW
    float viaAmount = 0.0f;
    int32_t quant = 0;    // 0 off, n >= 1 steps
    int32_t scale = 0;    // 0 off, 1..11 scale row
    int32_t scaleOct = 1; // 1..4 octaves
};

// The audio thread's copy of the routes and, per target, what the engine needs to apply them.
struct BlockRoutes
{
    std::array<Route, kMaxRoutes> routes{};
    int count = 0;
    int version = 0; // the matrix version last copied; 0 so that the first block copies
    std::array<bool, kNumTargets> hasRoute{};
    std::array<float, kNumTargets> base{};
    std::array<const juce::NormalisableRange<float>*, kNumTargets> range{};
    std::array<juce::RangedAudioParameter*, kNumTargets> parameter{};
};

// Source numbering of a voice's 12-entry value array.
struct Src
{
    enum : int
    {
        mpePitch = 0,
        channelPressure = 1,
        polyPressure = 2,
        pitchBend = 3,
        footPedal = 4,
        modWheel = 5,
        filterEnv = 6,
        ampEnv = 7,
        lfo1 = 8,
        lfo2 = 9,
        lfo3 = 10,
        velocity = 11,
    };
};

// Target numbers the engine applies by hand; the rest are applied by their parameter range.
enum Target : int
{
    movementTarget = 0,
    coarseTarget = 4,
    fineTarget = 5,
    velocityTarget = 10,
    lfo1RateTarget = 20,
    fluctuationsTarget = 29,
};

// Via stages beyond a second source.
constexpr int kViaNone = -1;
constexpr int kViaSmooth = 100;
constexpr int kViaSlow = 101;

constexpr double kSmoothMaxSeconds = 0.5; // SMOOTH: tau = v^2 x 0.5 s
constexpr double kSlowFallSeconds = 4.0;  // SLOW: falls with tau = v^2 x 4 s
constexpr double kSlowRiseSeconds = 0.01; // SLOW: rises with tau = 10 ms
constexpr int kMaxScaleOctaves = 4;
constexpr int kCoarseSpan = 24; // semitones the COARSE target spans each way
constexpr int kFineSpan = 1;    // semitones the FINE target spans each way

inline constexpr std::array<const char*, kNumSources> kSourceLabels{
    "MPE PITCH",  "CHANNEL AT", "POLY AT", "PITCH BEND", "FOOT PEDAL", "MOD WHEEL",
    "FILTER ENV", "AMP ENV",    "LFO 1",   "LFO 2",      "LFO 3",      "VELOCITY",
};

inline constexpr std::array<const char*, kNumTargets> kTargetLabels{
    "MOVEMENT",       "PHASE",          "ONSET",      "STEADY",          "COARSE",        "FINE",
    "ATTACK",         "DECAY",          "SUSTAIN",    "RELEASE",         "VELOCITY",      "VOLUME",
    "CUTOFF",         "RESONANCE",      "ENV",        "FILTER VELOCITY", "FILTER ATTACK", "FILTER DECAY",
    "FILTER SUSTAIN", "FILTER RELEASE", "LFO 1 RATE", "LFO 1 FADE",      "LFO 2 RATE",    "LFO 2 FADE",
    "LFO 3 RATE",     "LFO 3 FADE",     "PAN",        "SPREAD",          "ANALOG",        "FLUCTUATIONS",
};

// The words shown for the numbers above, read by the editing panels; any thread. The labels and names are
// the tables above, so the engine and the panels name a source or target alike.
inline constexpr std::array<const char*, kNumSources> kSourceDescriptions{
    "MPE pitch bend: each key's own bend, from sliding a finger on an MPE keyboard",
    "Channel aftertouch: the pressure on each key's channel (per key on an MPE keyboard)",
    "Polyphonic aftertouch: each key's own pressure",
    "The pitch bend wheel",
    "Foot pedal: CC11, expression",
    "The mod wheel: CC1",
    "The filter envelope: each key's own",
    "The amplitude envelope: each key's own",
    "LFO 1: each key's own when RETRIG is on",
    "LFO 2: each key's own when RETRIG is on",
    "LFO 3: each key's own when RETRIG is on",
    "Velocity: how hard each key was played, its own",
};

// The add-source menu lists VELOCITY with the controllers, before the envelopes and LFOs.
inline constexpr std::array<int, kNumSources> kMenuOrder{0, 1, 2, 3, 4, 5, 11, 6, 7, 8, 9, 10};

// A source's label, its sentence, a target's name; "" for an index out of range.
const char* sourceName(int source) noexcept;
const char* sourceDescription(int source) noexcept;
const char* displayName(int target) noexcept;
const std::array<int, kNumSources>& menuOrder() noexcept;

// Any thread: whether a route may be evaluated: source 0..11, target 0..29, finite depth and via amount.
// The editing panels write routes too, so the audio thread trusts none.
bool isUsable(const Route& r) noexcept;

// Any thread (audio and workers): one route's contribution for one voice, in normalised target units.
// sources and sourceScales are 12-entry arrays (sourceScales may be null, meaning 1); state is the
// route's SMOOTH / SLOW memory; dt the chunk length in seconds (0 at note start). The route must be
// usable (isUsable).
float evaluate(const Route& r, const float* sources, const float* sourceScales, float& state, float dt) noexcept;

// Any thread: the shaping that evaluate applies before depth and smoothing, shared with the editor's live
// ring so that it shows what plays. shapedSource is the route's source value in its polarity, quantised
// or snapped to its scale; viaGain the share a VIA source lets through (1 without a VIA source). The
// route must be usable; sources and sourceScales as for evaluate.
double shapedSource(const Route& r, const float* sources, const float* sourceScales) noexcept;
double viaGain(const Route& r, const float* sources) noexcept;

// Any thread: the movement sync row a MOVEMENT sum selects while movement sync is on: the plain length
// index moved by the sum across 0..16, or with even sync the even index moved across 0..8 and looked up
// in movesync::kEven. A NaN sum leaves the setting.
int movementSyncIndex(bool even, int syncLength, int syncEvenLength, float sum) noexcept;

// Target parameter ids, in target order.
inline constexpr std::array<const char*, kNumTargets> paramId{
    "speed",    "phase",    "onset",    "steady",   "coarse",   "fine",         "attack",    "decay",
    "sustain",  "release",  "velocity", "volume",   "cutoff",   "resonance",    "envAmount", "filterVelocity",
    "fAttack",  "fDecay",   "fSustain", "fRelease", "lfo1Rate", "lfo1Fade",     "lfo2Rate",  "lfo2Fade",
    "lfo3Rate", "lfo3Fade", "pan",      "spread",   "analog",   "fluctuations",
};
} // namespace sw::mod

namespace sw::modlaws
{
struct Scale
{
    const char* name;
    int mask; // bit i: the semitone i above the root belongs to the scale
};

inline constexpr std::array<Scale, 12> kScales{{
    {"Off", 0x000},
    {"Chromatic", 0xFFF},
    {"Major", 0xAB5},
    {"Minor", 0x5AD},
    {"Dorian", 0x6AD},
    {"Phrygian", 0x5AB},
    {"Lydian", 0xAD5},
    {"Mixolydian", 0x6B5},
    {"Pent Maj", 0x295},
    {"Pent Min", 0x4A9},
    {"Blues", 0x4E9},
    {"Whole tone", 0x555},
}};
} // namespace sw::modlaws
