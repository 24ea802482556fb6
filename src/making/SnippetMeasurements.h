#pragma once

#include "making/BandPowers.h"
#include "making/LoopSet.h"
#include "making/MakeWorkers.h"
#include "making/RealFFT.h"

#include <functional>
#include <limits>
#include <vector>

namespace sw
{
namespace measure
{
    inline constexpr double kMinSearchSeconds = 0.2; // shorter snippets get no steady search
    inline constexpr int kMinSearchFrames = 16;
    inline constexpr double kHalfCapSeconds = 0.5; // at least this (or half the snippet) stays held
    inline constexpr double kTailSeconds = 0.023;  // frames at the end left out of the searches
    inline constexpr double kSteadyWindowSeconds = 0.3;
    inline constexpr double kSteadyDriftDb = 2.0;
    inline constexpr double kAttackAboveDb = 3.0; // above the steady spread's p95
    inline constexpr double kAttackPeakDb = 6.0;
    inline constexpr double kRefineSeconds = 0.02;
    inline constexpr double kRefineDb = 1.0;
    inline constexpr double kMinAttackSeconds = 0.01;
    inline constexpr int kMinPitchSamples = 64;
    inline constexpr int kSpreadWindows = 6;
    inline constexpr double kPitchedAperiodicity = 0.2;
    inline constexpr double kPureAperiodicity = 0.1;
    inline constexpr double kPurePercent = 99.0;
    inline constexpr double kMovingSpreadCents = 50.0;
    inline constexpr int kMinShareFft = 262144;
    inline constexpr double kShareNyquistMarginHz = 200.0;
    inline constexpr double kTrebleHz = 2000.0;
    inline constexpr double kFundamentalDropDb = 8.0;
    // A frame or window whose level is at most this share of the snippet's mean level (50 dB below it)
    // does not sound: digital silence, the constant that removing an offset leaves in it, dither or hiss
    // far under the note.
    inline constexpr double kQuietShare = 1.0e-5;
    // Frames that do not sound for at least this long in a row part a snippet into stretches that sound.
    inline constexpr double kSilentGapSeconds = 0.1;

    inline constexpr const char* kPureNote = "a pure, steady single note";
    inline constexpr const char* kNoSteadyPitch = "no single steady pitch";
    inline constexpr const char* kPitchMoves = "its pitch moves";
    inline constexpr const char* kMoreThanHarmonics = "more than pure harmonics (breath, noise, other notes)";
} // namespace measure

// Where a snippet's steady part lies and where its attack ends, in frames of the band powers.
struct SteadyAndAttack
{
    int steadyBegin = 0; // [steadyBegin, steadyEnd)
    int steadyEnd = 0;
    bool steadyFound = false;
    int attackEnd = 0; // the held part starts at sample attackEnd x hop
    bool settled = true;
};

// MAKE's thread: the level of each frame of `hop` samples (frame f: samples [f x hop, (f + 1) x hop) of
// the first two channels), the power about the frame's own mean summed over the channels, so that a
// constant stretch has level 0 whatever offset it sits on. `frames` entries; frames past the end are 0.
std::vector<double> frameLevels(const juce::AudioBuffer<float>& buffer, int hop, int frames);

// MAKE's thread: 1 for each frame that sounds (level above kQuietShare x the mean level of all frames), else 0.
std::vector<char> soundingFrames(const std::vector<double>& levels);

// MAKE's thread: the samples of an n-sample snippet that MAKE keeps. Wherever at least gapFrames frames in
// a row do not sound (`sounds`), the snippet parts into stretches; it is kept up to the end of the last
// frame that sounds in the stretch holding the most level (the first of equals), so that a note followed
// by silence, or by silence and a far quieter echo, is made from the note. n when the snippet sounds to
// its end without such a gap; never below min(n, minKeep).
int soundingLength(const std::vector<double>& levels, const std::vector<char>& sounds, int hop, int n, int minKeep,
                   int gapFrames);

// The same with no gap long enough to part the snippet: up to the end of its last frame that sounds.
inline int soundingLength(const std::vector<double>& levels, int hop, int n, int minKeep)
{
    return soundingLength(levels, soundingFrames(levels), hop, n, minKeep, std::numeric_limits<int>::max());
}

// MAKE's thread: whether at least half of frames [from, levels.size()) stay at or below kQuietShare x the
// loudest frame (50 dB under it): a held part made of them would be mostly silence. True for an empty
// range.
bool mostlyQuiet(const std::vector<double>& levels, int from);

// MAKE's thread: the steady window search and the attack end of a snippet of n samples at sr Hz from its
// band powers. attackEndByHand (seconds from the snippet's start; negative or NaN for none) replaces the
// search's end, clamped so that min(half the snippet, 0.5 s) stays held. levels (frameLevels of the
// snippet the powers were taken from, or empty) keeps the steady part where the snippet sounds: a window
// of which half the frames or more do not sound is no candidate while any other window is, and is never
// called steady; the range taken when nothing is steady moves to where the most frames sound, and the
// attack's reference spectrum is taken from the frames of the steady part that sound.
SteadyAndAttack findSteadyAndAttack(const BandPowers& powers, int n, double sr, double attackEndByHand,
                                    const std::vector<double>& levels = {});

// MAKE's thread: pitch, pitch spread, harmonic share and suggestion of a held part's mid (count samples),
// written into sound's measurement fields. The seven pitch measurements run as tasks on the workers;
// report(p) then receives the fractions 0.125 .. 1 in eighths, in order, on the calling thread.
void measurePitchFields(LoopSet& sound, const float* heldMid, int count, double sr, MakeWorkers& workers,
                        const std::function<void(double)>& report);

// Percent of the Hann-windowed mid's power (count samples) within the harmonics of hz below
// sr / 2 - 200 Hz; 0 when the total is 0. Uses fft for one transform of at least 262144 points.
double harmonicPercent(const float* mid, int count, double sr, double hz, RealFFT& fft);

// Whether a measured pitch is steady enough to call the snippet `pitched`: hz in 30..2000 Hz and an
// aperiodicity below the pitched limit. A non-finite value is never pitched.
bool isSteadyPitch(double hz, double aperiodicity) noexcept;

// The working pitch: pitchHz when it lies in 30..2000 Hz, else 0. The aperiodicity is not tested.
double workingPitch(double pitchHz);

// max(0, attack's median treble share - the held part's) in dB, or 0 when either is undefined.
double trebleLossDb(const BandPowers& powers, int attackEnd, const std::vector<double>& edges);

// Tone change and fundamental drop between the attack (after its first 20 ms) and the held part, and
// toneWarning 1 when the fundamental drops by 8 dB or more; fields untouched when nothing is measured.
void measureToneChange(LoopSet& sound, const BandPowers& powers, int attackEnd, double sr,
                       const std::vector<double>& edges, double f0);
} // namespace sw
