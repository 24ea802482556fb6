#pragma once

#include "core/EngineSettings.h"
#include "core/RawParameters.h"
#include "core/SafetyLimiter.h"
#include "core/SourceSet.h"
#include "core/WickOutputEQ.h"
#include "engine/LoopEngine.h"
#include "engine/ModRoutes.h"
#include "engine/WickModMatrix.h"
#include "engine/WickWorkerPool.h"
#include "making/LoopSet.h"
#include "platform/AudioWorkgroup.h"
#include "separation/SeparationJob.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace sw::mod
{
// The audio thread's copy of the routes and, per target, what the engine needs to apply them.
struct BlockRoutes
{
    std::array<Route, kMaxRoutes> routes {};
    int count = 0;
    int version = 0; // the matrix version last copied; 0 so that the first block copies
    std::array<bool, kNumTargets> hasRoute {};
    std::array<float, kNumTargets> base {};
    std::array<const juce::NormalisableRange<float>*, kNumTargets> range {};
    std::array<juce::RangedAudioParameter*, kNumTargets> parameter {};
};
} // namespace sw::mod

// The plug-in: builds and tears down everything else, owns the host parameters and the state shared
// between the message thread, the jobs and the audio thread.
class SorrelwickProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    SorrelwickProcessor();
    ~SorrelwickProcessor() override;

    const juce::String getName() const override { return "Sorrelwick"; }
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock&) override;
    void setStateInformation(const void*, int) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Any thread, lock-free: the parameters in engine units with the host time last seen by the block
    // path. Outside the block path this is the whole record (not playing, no position, no route view,
    // bend ranges 2 and 48); the block path fills those fields for its own copy.
    sw::EngineSettings readSettings() const noexcept;

    // Message thread (constructor, control reset): sets the "voices" parameter to the per-user
    // maxVoices setting, notifying the host as a user change would.
    void applyMaxVoices();

    //==============================================================================
    // Shown state that the editor reads and the project keeps.
    juce::String source { "original" };
    double snippetStart = 0.0, snippetEnd = 0.0; // seconds, lead snippet
    int editorLfo = 0;
    double attackEnd = -1.0; // seconds; below 0: automatic
    juce::String noticeText;
    juce::uint32 colour1 = 0xff7a2cff, colour2 = 0xffff2bd6;
    int stageView = 0; // 0 source, 1 snippet, 2 made
    bool stage3D = false;
    double sourceBpm = 0.0;
    int sourceBpmFrom = 0;
    int namePitchClass = -1, nameOctave = -1;

    juce::AudioProcessorValueTreeState parameters;

    juce::String presetName { "Untitled" };
    juce::File presetFile;
    juce::String presetAuthor, presetNotes;
    juce::StringArray presetTags;

    sw::WickModMatrix modMatrix;
    sw::mod::BlockRoutes blockRoutes; // audio thread only

    juce::AudioFormatManager formats;

    // Guards the status, the current and retired sounds, the stored sound and the sources. Held only
    // for short copies and swaps; never taken on the audio thread.
    juce::CriticalSection mutex;

    std::shared_ptr<const sw::SourceSet> rawSources, processedSources;
    bool recordingReversed = false;
    sw::RecordingNorm recordingNorm;
    int recordingGeneration = 0;

    double hostSampleRate = 44100.0;
    sw::WickWorkerPool workerPool;
    sw::platform::AudioWorkgroup hostWorkgroup;
    sw::LoopEngine engine;
    // Audio thread only after prepareToPlay; neutral until then (EQ flat, limiter unprepared).
    sw::WickOutputEQ outputEq;
    sw::SafetyLimiter limiter;
    sw::OutputMeters meters; // moved by the audio thread, taken by the editor

    std::shared_ptr<sw::LoopSet> currentSound;
    std::vector<std::shared_ptr<sw::LoopSet>> retiredSounds;
    std::unique_ptr<juce::XmlElement> storedSound;
    std::map<juce::String, juce::MemoryBlock> storedBlobs;
    std::atomic<int> soundRequestGeneration { 0 };

    std::atomic<bool> makeRunning { false }, makeCancel { false };
    std::atomic<float> makeProgress { 0.0f };
    juce::String statusText;
    bool statusIsError = false;

    // Cleared first by the destructor; jobs and queued replies hold a copy and do nothing once false.
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::atomic<int> makeGeneration { 0 };

    // The raw values the block path reads, cached by the constructor.
    sw::RawParameters rawParameters;

    // Host tempo as last read from the play head.
    std::atomic<double> hostBpm { 120.0 }, hostBarQuarters { 4.0 };
    std::atomic<int> hostTimeSigNumerator { 4 }, hostTimeSigDenominator { 4 };

    // MIDI note of the note named in the recording's file name for the current sound, -1 for none.
    // Written by the MAKE reply and editor actions, read by readSettings.
    std::atomic<int> nameRootNote { -1 };

    std::array<juce::RangedAudioParameter*, sw::mod::kNumTargets> modTargetParameters {};
    std::array<const juce::NormalisableRange<float>*, sw::mod::kNumTargets> modTargetRanges {};

    std::atomic<bool> modelInstallRunning { false };

    juce::ThreadPool filesPool { 1 }; // MAKE, sound rebuilds and model installation, in queue order

    // Message thread, every 30 ms: watches what the shaped snippet depends on.
    void shapeTick();

    // Message thread (the 500 ms timer): frees the retired sounds once the audio thread has taken the
    // published sound, so no block can still be reading one of them.
    void releaseRetiredSounds();

    struct ShapeWatch : juce::Timer
    {
        explicit ShapeWatch(SorrelwickProcessor& p) : owner(p) {}
        void timerCallback() override { owner.shapeTick(); }
        SorrelwickProcessor& owner;
    };
    ShapeWatch shapeWatch { *this };

    juce::ThreadPool shapePool { 1 }; // shaping preview jobs

    sw::SeparationJob separationJob;

private:
    void timerCallback() override { releaseRetiredSounds(); }
    void registerFormats();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorrelwickProcessor)
};
