#pragma once

// Limits, sentences and small rules shared by the processor's MAKE orchestration and its shaping
// pipeline.

#include "making/MemoryBudget.h"
#include "making/Pitch.h"
#include "making/ShapeSettings.h"
#include "making/SnippetJoiner.h"
#include "making/SnippetShaper.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace sw::makeflow
{
inline constexpr double kMaxSnippetSeconds = 20.0; // MAKE and the shaping preview take at most this
// Rounding slack when lengths are compared against kMaxSnippetSeconds: a snippet of exactly 20 s is taken
// even when its times do not subtract to exactly 20, and the joiner's whole-sample fades may add a sample
// per span.
inline constexpr double kLengthToleranceSeconds = 1.0e-3;
inline constexpr double kMinSpanSeconds = 0.02; // shorter spans are left out of the playing order
inline constexpr double kMaxJoinFadeSeconds = SnippetJoiner::kMaxFadeSeconds;
inline constexpr int kEngineWaitSteps = 200; // the job waits at most this many steps for the engine
inline constexpr int kEngineWaitStepMs = 10;
inline constexpr int kMinPitchSamples = 64;                  // shorter snippets get no pitch before shaping
inline constexpr double kMinShapePitchHz = pitch::kLowestHz; // pitches outside are not handed to the shaper
inline constexpr double kMaxShapePitchHz = pitch::kHighestHz;
inline constexpr double kShapeLeadInSeconds = shape::kLeadInSeconds; // source audio shaped before the snippet
inline constexpr double kSilentPeak = 1.0e-9; // a joined snippet this quiet is not brought to full peak
inline constexpr int kMaxMidiNote = 127;

inline constexpr const char* kAlreadyRunning = "MAKE is already running.";
inline constexpr const char* kNoRecording = "Drag a recording onto Sorrelwick first.";
inline constexpr const char* kNoSource = "That source is not available. Press SEPARATE to make the stems.";
inline constexpr const char* kNoSnippet = "Drag across the waveform to choose a snippet first.";
inline constexpr const char* kNoPitch = "No pitch measured, so set the root note yourself. ";

// Any thread. The refusal for a snippet of `seconds` (joined from `spans` spans).
juce::String tooLongSentence(double seconds, int spans);

// Any thread. True when any of the eight shape processes is on.
bool anyShapeOn(const ShapeSettings& settings) noexcept;

// Any thread. 69 + 12 log2(hz / 440); hz must be positive and finite.
double midiOf(double hz) noexcept;

// Any thread. Seconds to a sample index: trunc(seconds x rate) limited to 0..limit, computed in double
// first so that huge or non-finite values never reach an int conversion (NaN gives 0).
int samplesAt(double seconds, double rate, int limit) noexcept;

// The pitch found before shaping: hz in 30..2000 Hz or 0; pitched when it is steady by the rule that
// makes a made sound `pitched`.
struct PitchBeforeShaping
{
    double hz = 0.0;
    bool pitched = false;
};

// Any thread. The pitch of the mono mix (mean of the first one or two channels) of samples
// [start, end) of `buffer`; hz 0 for fewer than 64 samples or no pitch in 30..2000 Hz.
PitchBeforeShaping measureBeforeShaping(const juce::AudioBuffer<float>& buffer, int start, int end, double sampleRate);

// Any thread. The hz of measureBeforeShaping.
double pitchBeforeShaping(const juce::AudioBuffer<float>& buffer, int start, int end, double sampleRate);

// Any thread. The threads a MAKE job runs on: the settings' core count, at least 1, at most the logical
// processors.
int makeThreads();

// Any thread. The memory MAKE runs and rebuilds of stored sounds may take at once, in bytes, all
// instances of the process together (half the physical memory), so that none can take the machine.
std::uint64_t memoryBudget();

// Any thread. A claim on memoryBudget() for MAKE's need for a snippet of `channels` x `samples` at
// `sampleRate` on makeThreads() threads, held by the job while it runs; not granted when the need does not
// fit beside the runs and rebuilds of every instance (the out-of-memory sentence is then the answer).
// Asked before the job allocates anything: on a system that overcommits, running out would end the host,
// not the job.
memorybudget::Claim claimMemory(int channels, int samples, double sampleRate);

namespace detail
{
    // Test seam: the budget memoryBudget() gives; 0 restores half the physical memory. Set only while no
    // job runs.
    void setMemoryBudget(std::uint64_t bytes);

    // Where a test may act inside the MAKE job, on the job's thread.
    enum class JobStage
    {
        afterGenerationCheck,
        engineWait,
        afterShaping
    };
    // Test seam: when set, the MAKE job calls it at each stage above. Set only while no job runs.
    void setJobObserver(std::function<void(JobStage)> observer);
    void notifyJob(JobStage stage);
} // namespace detail
} // namespace sw::makeflow
