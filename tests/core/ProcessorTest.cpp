/*
 * Builds whole processors in the test's own process and checks what a host would see, along with
 * the state they keep in their fields. Tests that play follow a host's order:
 * setPlayConfigDetails, prepareToPlay, then processBlock, mostly through renderOneBlock. Fields
 * are read after the call that sets them has returned, so most tests need no waiting. The
 * exceptions are the tests about lifetime: one runs a job on a processor's pool while it is
 * destroyed, others count or watch shared objects to see when the last owner lets go.
 */
#include "core/PluginProcessor.h"
#include "core/Parameters.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;

// A disabled set, which is also what the default argument gives, adds no bus at all, so its list
// stays empty instead of holding a disabled entry.
Layout layoutWith(juce::AudioChannelSet output, juce::AudioChannelSet input = {})
{
    Layout layout;
    if (! input.isDisabled())
        layout.inputBuses.add(input);
    if (! output.isDisabled())
        layout.outputBuses.add(output);
    return layout;
}

// Drives a processor the way a host does for one block.
void renderOneBlock(SorrelwickProcessor& processor, int channels, int samples)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    // The buffer starts at 0.5, not at zero, so the silence checked below can only come from the
    // processor overwriting every channel.
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, samples);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
    // The note ends inside the same block: at sample 128 of 256, or at sample 8 of 17.
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), samples / 2);
    processor.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, samples), 0.0f) << "the stand-in engine must leave the cleared output silent";
}
} // namespace

TEST(Processor, AcceptsOnlyStereoOrMonoOutputWhateverTheInput)
{
    SorrelwickProcessor processor;
    struct Case
    {
        const char* name;
        Layout layout;
        bool accepted;
    };
    // The last two rows repeat an output from above with an input added, and the verdict must stay
    // as it was: stereo still accepted, 5.1 still refused.
    const Case cases[] = {
        { "stereo out", layoutWith(juce::AudioChannelSet::stereo()), true },
        { "mono out", layoutWith(juce::AudioChannelSet::mono()), true },
        { "5.1 out", layoutWith(juce::AudioChannelSet::create5point1()), false },
        { "quad out", layoutWith(juce::AudioChannelSet::quadraphonic()), false },
        { "no output bus", layoutWith({}), false },
        { "disabled output bus", layoutWith(juce::AudioChannelSet::disabled()), false },
        { "stereo out with stereo in", layoutWith(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()), true },
        { "5.1 out with mono in", layoutWith(juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::mono()), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(processor.isBusesLayoutSupported(c.layout), c.accepted) << c.name;
}

TEST(Processor, DeclaresOneStereoOutputNamedOutputAndNoInput)
{
    SorrelwickProcessor processor;
    EXPECT_EQ(processor.getBusCount(true), 0);
    // Has to stop the test on failure, because the bus fetched next is used without a null check.
    ASSERT_EQ(processor.getBusCount(false), 1);
    auto* bus = processor.getBus(false, 0);
    EXPECT_EQ(bus->getName(), "Output");
    EXPECT_TRUE(bus->isEnabledByDefault());
    EXPECT_EQ(bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST(Processor, AnswersTheHostAsAnInstrumentWithOneProgram)
{
    SorrelwickProcessor processor;
    EXPECT_EQ(processor.getName(), "Sorrelwick");
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_FALSE(processor.supportsMPE());
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    // Program 3 is out of range when there is only one, so the request must leave the current
    // program at 0.
    processor.setCurrentProgram(3);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "");
    EXPECT_EQ(processor.getProgramName(7), "");
    EXPECT_EQ(processor.getBypassParameter(), nullptr);
}

TEST(Processor, StartsWithTheDocumentedFreshState)
{
    // Never prepared for playback, so each value below is what construction alone leaves behind.
    SorrelwickProcessor processor;
    EXPECT_EQ(processor.source, "original");
    EXPECT_EQ(processor.presetName, "Untitled");
    EXPECT_EQ(processor.colour1, 0xff7a2cffu);
    EXPECT_EQ(processor.colour2, 0xffff2bd6u);
    EXPECT_EQ(processor.stageView, 0);
    EXPECT_FALSE(processor.stage3D);
    EXPECT_EQ(processor.attackEnd, -1.0);
    EXPECT_EQ(processor.snippetStart, 0.0);
    EXPECT_EQ(processor.snippetEnd, 0.0);
    EXPECT_EQ(processor.fileNote().pitchClass, -1);
    EXPECT_EQ(processor.fileNote().octave, -1);
    // An assertion, not an expectation: the lines after it index the first span.
    ASSERT_EQ(processor.spans.size(), 1u);
    EXPECT_EQ(processor.spans[0].start, 0.0);
    EXPECT_EQ(processor.spans[0].end, 0.0);
    EXPECT_EQ(processor.order, std::vector<int> { 0 });
    EXPECT_EQ(processor.selected, 0);
    EXPECT_FALSE(processor.samePitch);
    EXPECT_EQ(processor.rawSources, nullptr);
    EXPECT_EQ(processor.sources, nullptr);
    EXPECT_EQ(processor.recordingGeneration, 0);
    EXPECT_FALSE(processor.audition.active.load());
    EXPECT_EQ(processor.audition.sourceRate, 44100.0);
    // The rate that stands until prepareToPlay brings another, and the one it falls back to when
    // the host gives 0.
    EXPECT_EQ(processor.hostSampleRate, 44100.0);
    EXPECT_TRUE(processor.alive->load());
    // The matrix starts at version 1 and blockRoutes at 0, so the two already differ before the
    // first block.
    EXPECT_EQ(processor.modMatrix.version.load(), 1);
    EXPECT_TRUE(processor.modMatrix.routes.empty());
    EXPECT_EQ(processor.blockRoutes.version, 0);
    EXPECT_EQ(processor.parameters.state.getType().toString(), "SorrelwickParams");
    EXPECT_EQ(processor.engine.publishedSound.load(), nullptr);
    EXPECT_EQ(processor.engine.playingSound.load(), nullptr);
    EXPECT_EQ(processor.engine.voiceSlots.size(), 32u);
}

TEST(Processor, ModulationTargetsPointAtTheirParameters)
{
    SorrelwickProcessor processor;
    // One index serves three tables: the id, the parameter and its range. Adding or moving a
    // target means keeping all three in step.
    for (size_t i = 0; i < sw::mod::paramId.size(); ++i)
    {
        ASSERT_NE(processor.modTargetParameters[i], nullptr) << sw::mod::paramId[i];
        EXPECT_EQ(processor.modTargetParameters[i]->getParameterID(), sw::mod::paramId[i]);
        // Compares addresses, so an equal copy would fail: the stored pointer must lead to the
        // parameter's own range.
        EXPECT_EQ(processor.modTargetRanges[i], &processor.modTargetParameters[i]->getNormalisableRange());
    }
    // Ties the constant to its place in the id list, so reordering the list without changing the
    // constant fails here.
    EXPECT_STREQ(sw::mod::paramId[sw::mod::kVolumeTarget], "volume");
}

TEST(Processor, RegistersTheRecordingFormatsInOrderOfPreference)
{
    SorrelwickProcessor processor;
    juce::StringArray names;
    for (auto* format : processor.formats)
        names.add(format->getFormatName());
    // At least five, not exactly five: MP3 is looked up as the last entry, so other formats may
    // stand between Ogg Vorbis and it.
    ASSERT_GE(names.size(), 5);
    EXPECT_EQ(names[0], juce::WavAudioFormat().getFormatName());
    EXPECT_EQ(names[1], juce::AiffAudioFormat().getFormatName());
    EXPECT_EQ(names[2], juce::FlacAudioFormat().getFormatName());
    EXPECT_EQ(names[3], juce::OggVorbisAudioFormat().getFormatName());
    EXPECT_EQ(names[names.size() - 1], juce::MP3AudioFormat().getFormatName());
    EXPECT_EQ(processor.formats.getDefaultFormat()->getFormatName(), names[0]);
}

TEST(Processor, SurvivesManyLifecyclesWithAndWithoutPlayback)
{
    // The remainder by 3 picks the lifecycle: 0 is built and destroyed without playing, 1 plays
    // and is released, 2 plays and is destroyed without releaseResources. With the rate
    // alternating by 2, rounds 1, 2, 4 and 5 already cover both rates with both endings.
    for (int round = 0; round < 24; ++round)
    {
        auto processor = std::make_unique<SorrelwickProcessor>();
        if (round % 3 != 0)
        {
            const double rate = (round % 2 == 0) ? 48000.0 : 0.0; // 0: a host that gives no rate
            processor->setPlayConfigDetails(0, 2, rate, 256);
            processor->prepareToPlay(rate, 256);
            EXPECT_EQ(processor->hostSampleRate, rate > 0.0 ? rate : 44100.0);
            renderOneBlock(*processor, 2, 256);
            // A host may send fewer samples than it announced, here 17 after preparing for 256,
            // and this block is mono as well.
            renderOneBlock(*processor, 1, 17);
            if (round % 3 == 1)
                processor->releaseResources();
        }
    }
}

TEST(Processor, TwoInstancesShareOneStemModelLoaderThatDiesWithTheLast)
{
    // Counted against a baseline, so a loader held elsewhere in the run does not upset the result.
    const int before = sw::SharedStemModel::instancesAlive();
    auto first = std::make_unique<SorrelwickProcessor>();
    auto second = std::make_unique<SorrelwickProcessor>();
    // Kept to recognise the loader later. A number is needed because a new loader could be
    // allocated at the address of a destroyed one.
    const int serial = first->separationJob.sharedModel().serial();
    EXPECT_EQ(&first->separationJob.sharedModel(), &second->separationJob.sharedModel());
    EXPECT_EQ(sw::SharedStemModel::instancesAlive(), before + 1);

    first.reset();
    EXPECT_EQ(second->separationJob.sharedModel().serial(), serial) << "the second instance still holds the loader";
    second.reset();
    EXPECT_EQ(sw::SharedStemModel::instancesAlive(), before);

    SorrelwickProcessor third;
    EXPECT_NE(third.separationJob.sharedModel().serial(), serial);
}

TEST(Processor, DestructorWaitsForARunningJobThatSeesTheFlagsCleared)
{
    // Declared outside the inner block because the job writes to them by reference and they are
    // read after the processor is gone.
    std::atomic<bool> jobStarted { false }, jobSawStop { false };
    std::shared_ptr<std::atomic<bool>> aliveSeenByJob;
    {
        SorrelwickProcessor processor;
        aliveSeenByJob = processor.alive;
        // A plain pointer into the processor. The job may use it only because the destructor has
        // to wait for the job before its members go; the alive flag is shared and outlives both.
        auto* cancel = &processor.makeCancel;
        processor.filesPool.addJob([&, alive = processor.alive, cancel] {
            jobStarted = true;
            // A long job checks its flags often, so closing the plug-in ends it at once.
            while (alive->load() && ! cancel->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            jobSawStop = true;
        });
        // Without this wait the processor could be destroyed before the job began, and the test
        // would show nothing about a running one.
        while (! jobStarted)
            std::this_thread::yield();
    }
    EXPECT_TRUE(jobSawStop) << "the destructor returned before the job ended";
    EXPECT_FALSE(aliveSeenByJob->load()) << "replies queued before the destructor must see the alive flag cleared";
}

TEST(Processor, ReleasesRetiredSoundsOnlyOnceTheAudioThreadTookThePublishedOne)
{
    SorrelwickProcessor processor;
    auto retired = std::make_shared<sw::LoopSet>();
    std::weak_ptr<sw::LoopSet> watch = retired;
    auto next = std::make_shared<sw::LoopSet>();
    {
        const juce::ScopedLock hold(processor.mutex);
        // Moved, not copied, so the list becomes the only owner and the weak pointer can tell when
        // the sound is freed.
        processor.retiredSounds.push_back(std::move(retired));
        processor.currentSound = next;
    }
    // The engine holds a bare pointer; currentSound is what keeps the sound alive behind it.
    processor.engine.publishedSound.store(next.get());

    // The audio thread has not switched yet: the old sound must be kept.
    processor.releaseRetiredSounds();
    EXPECT_FALSE(watch.expired());

    processor.setPlayConfigDetails(0, 2, 48000.0, 64);
    processor.prepareToPlay(48000.0, 64);
    renderOneBlock(processor, 2, 64);
    // One block is enough for the audio side to take up the published sound, which is the
    // condition for letting the old one go.
    ASSERT_EQ(processor.engine.playingSound.load(), next.get());

    processor.releaseRetiredSounds();
    EXPECT_TRUE(watch.expired());
}

TEST(Processor, ReportsTheLimiterLookAheadAsLatency)
{
    struct Case
    {
        double rate;
        int latency;
    };
    // The latency is 10 ms of samples: 44100 × 0.01 = 441 and 48000 × 0.01 = 480.
    const Case cases[] = {
        { 44100.0, 441 },
        { 48000.0, 480 },
        { 0.0, 441 }, // no rate from the host: 44.1 kHz
    };
    for (const auto& c : cases)
    {
        SorrelwickProcessor processor;
        EXPECT_EQ(processor.getLatencySamples(), 0) << "nothing is delayed before playback is prepared";
        processor.setPlayConfigDetails(0, 2, c.rate, 512);
        processor.prepareToPlay(c.rate, 512);
        EXPECT_EQ(processor.getLatencySamples(), c.latency) << c.rate;
    }
}

TEST(Processor, EveryBlockRunsTheOutputEqWithItsKnobsAndThenTheLimiter)
{
    SorrelwickProcessor processor;
    processor.setPlayConfigDetails(0, 2, 48000.0, 256);
    processor.prepareToPlay(48000.0, 256);
    // Storing into the raw value goes round the parameter's own range handling, which is how a NaN
    // can reach the block.
    processor.parameters.getRawParameterValue("eqBass")->store(6.0f);
    processor.parameters.getRawParameterValue("eqMid")->store(std::numeric_limits<float>::quiet_NaN());
    processor.parameters.getRawParameterValue("eqTreble")->store(-4.5f);

    renderOneBlock(processor, 2, 256);
    EXPECT_EQ(processor.outputEq.bands[0].target, 6.0);
    EXPECT_EQ(processor.outputEq.bands[1].target, 0.0) << "a NaN knob reads as its default, 0 dB";
    EXPECT_EQ(processor.outputEq.bands[2].target, -4.5);
    // Counts the samples that went through the limiter: one block of 256 so far.
    EXPECT_EQ(processor.limiter.written, 256);
    EXPECT_EQ(processor.meters.takeLimiterGain(), 1.0f);
    EXPECT_EQ(processor.meters.takeLeftPeak(), 0.0f);

    // A buffer without channels has nothing to limit or meter.
    juce::AudioBuffer<float> none(0, 64);
    juce::MidiBuffer midi;
    // 64 samples but no channels: the count must stay at 256, not rise to 320.
    processor.processBlock(none, midi);
    EXPECT_EQ(processor.limiter.written, 256);
}
