/*
 * Drives SorrelwickProcessor block by block, and its audition mixer on its own, and checks the
 * MIDI routing, host time, modulation routes, audio and heap use that result. Small event records
 * become JUCE MIDI buffers and then lists of text, so expected and received streams compare in
 * order. The fixture prepares one processor at 48 kHz with 512-sample blocks; tests write its
 * atomics and lock-guarded records directly, then run blocks that must pick the change up. State
 * carries over between the blocks of a test, so the order of requests and runs matters.
 */
#include "core/PluginProcessor.h"

#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>


namespace
{
constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

using Sound = sw::ShapePreview::Sound;

struct Event
{
    int at;
    uint8_t b0, b1, b2;
};

// Channels count from 1 here but from 0 in the status byte, so channel 1 gives 0x90 and channel 16
// gives 0x9f. Velocity 0 makes the message a note-off by MIDI convention.
Event noteOn(int at, int note, int velocity = 100, int channel = 1)
{
    return {at, (uint8_t) (0x90 | (channel - 1)), (uint8_t) note, (uint8_t) velocity};
}
Event noteOff(int at, int note, int channel = 1)
{
    return {at, (uint8_t) (0x80 | (channel - 1)), (uint8_t) note, 0};
}
Event controller(int at, int number, int value, int channel = 1)
{
    return {at, (uint8_t) (0xb0 | (channel - 1)), (uint8_t) number, (uint8_t) value};
}
Event bend(int at, int channel = 1)
{
    return {at, (uint8_t) (0xe0 | (channel - 1)), 0, 0x50};
}

// JUCE copies the bytes and keeps events sorted by sample position, with those at one position in
// the order they were added. A caller may list events out of time order, but at one sample the
// order in the list counts.
juce::MidiBuffer midiOf(const std::vector<Event>& events)
{
    juce::MidiBuffer midi;
    for (const auto& e : events)
    {
        const uint8_t bytes[3] = {e.b0, e.b1, e.b2};
        midi.addEvent(bytes, 3, e.at);
    }
    return midi;
}

// "b0 7b 00 @0" per event, in buffer order.
std::vector<std::string> listed(const juce::MidiBuffer& midi)
{
    std::vector<std::string> out;
    for (const auto m : midi)
    {
        std::string s;
        for (int i = 0; i < m.numBytes; ++i)
            s += juce::String::toHexString(m.data[i]).paddedLeft('0', 2).toStdString() + " ";
        out.push_back(s + "@" + std::to_string(m.samplePosition));
    }
    return out;
}
// Expected events take the same way through a MidiBuffer as received ones, so both lists are
// sorted alike before they are compared.
std::vector<std::string> listed(const std::vector<Event>& events)
{
    return listed(midiOf(events));
}

std::vector<Event> allNotesOff()
{
    std::vector<Event> out;
    for (int channel = 1; channel <= 16; ++channel)
        out.push_back(controller(0, 123, 0, channel));
    return out;
}

std::vector<Event> concat(std::vector<Event> a, const std::vector<Event>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

juce::AudioBuffer<float> constant(int channels, int samples, float value)
{
    juce::AudioBuffer<float> b(channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(b.getWritePointer(c), value, samples);
    return b;
}

struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

// A prepared processor driven the way a host drives it.
struct BlockPath : ::testing::Test
{
    explicit BlockPath(int channels = 2)
    {
        processor.setPlayConfigDetails(0, channels, kRate, 512);
        processor.prepareToPlay(kRate, 512);
    }

    // Stores straight into the parameter's atomic in its own unit, such as dB or per cent, without
    // clamping and without telling the host. The pointer is used unchecked, so the id has to
    // exist.
    void set(const char* id, float raw) { processor.parameters.getRawParameterValue(id)->store(raw); }

    juce::AudioBuffer<float> run(const std::vector<Event>& events, int samples = 512, int channels = 2)
    {
        juce::AudioBuffer<float> buffer(channels, samples);
        auto midi = midiOf(events);
        processor.processBlock(buffer, midi);
        EXPECT_TRUE(midi.isEmpty()) << "the plug-in produces no MIDI";
        return buffer;
    }

    // Starts an audition of `source` straight on the record, as play() would.
    void audition(const juce::AudioBuffer<float>& source, double sourceRate, double start, double end,
                  float level = 1.0f)
    {
        auto& a = processor.audition;
        const juce::SpinLock::ScopedLockType hold(a.lock);
        // Only the address is passed on, so the source has to live as long as a block may still
        // read it.
        a.buffer = &source;
        a.sourceRate = sourceRate;
        a.position = a.start = start;
        a.end = end;
        a.playing = true;
        // The default of 1 is the level that 0 dB leads to, so tests at volume 0 see the fades
        // alone; a start at 0 shows the glide instead.
        a.level = level;
        a.active.store(true);
    }

    // The version moves once the list is complete and the lock is free again. Blocks copy the
    // routes when the version has changed, so a list stored without this step could go unnoticed.
    void setRoutes(const std::vector<sw::mod::Route>& routes)
    {
        {
            const juce::SpinLock::ScopedLockType hold(processor.modMatrix.lock);
            processor.modMatrix.routes = routes;
        }
        processor.modMatrix.version.fetch_add(1);
    }

    SorrelwickProcessor processor;
};

sw::mod::Route routeTo(int target, float depth = 0.5f, bool muted = false)
{
    sw::mod::Route r;
    r.source = sw::mod::Src::modWheel;
    r.target = target;
    r.depth = depth;
    r.muted = muted;
    return r;
}

//==============================================================================
TEST(BlockPathMidi, PreviewRouteSplitsKeysBetweenThePreviewAndTheEngine)
{
    // noteOn(12, 61, 0) has the status byte of a note-on but has to travel with the real
    // note-offs, so the first two cases expect it in both streams.
    const std::vector<Event> played = {controller(0, 64, 127), noteOn(5, 60),     bend(7),
                                       noteOff(10, 60),        noteOn(12, 61, 0), controller(20, 1, 33)};
    const std::vector<Event> offs = {noteOff(10, 60), noteOn(12, 61, 0)};
    struct Case
    {
        const char* what;
        bool panelOpen, allNotesOff;
        std::vector<Event> host, engine, preview;
    } cases[] = {
        {"panel open: keys start only preview voices, their offs reach both, pedal and bends the engine",
         true,
         false,
         played,
         {controller(0, 64, 127), bend(7), noteOff(10, 60), noteOn(12, 61, 0), controller(20, 1, 33)},
         concat({noteOn(5, 60)}, offs)},
        {"panel closed, preview voices still releasing: note-ons go to the engine", false, false, played, played, offs},
        {"panel just opened: controller 123 on all 16 channels leads, before the block's sample-0 events",
         true,
         true,
         {noteOn(0, 60), controller(0, 1, 2)},
         concat(allNotesOff(), {controller(0, 1, 2)}),
         {noteOn(0, 60)}},
        {"all-notes-off pending with no host events", false, true, {}, allNotesOff(), {}},
    };
    for (const auto& c : cases)
    {
        // Both outputs start with a leftover note that no expected list contains, so a split that
        // appended without clearing would fail.
        juce::MidiBuffer toEngine = midiOf({noteOn(3, 1)}), toPreview = midiOf({noteOn(3, 2)});
        SorrelwickProcessor::splitPreviewMidi(midiOf(c.host), c.panelOpen, c.allNotesOff, toEngine, toPreview);
        EXPECT_EQ(listed(toEngine), listed(c.engine)) << c.what;
        EXPECT_EQ(listed(toPreview), listed(c.preview)) << c.what;
    }
}

TEST_F(BlockPath, OpenPanelPlaysThePreviewAndTheRouteOutlivesItWhileVoicesRelease)
{
    processor.shapePreview.publish(Sound::make(constant(2, 4800, 0.25f), kRate, 60.0));
    processor.shapePanelOpen.store(true);
    processor.allNotesOffRequest.store(true);
    run({noteOn(100, 60), noteOn(200, 64)});
    EXPECT_FALSE(processor.allNotesOffRequest.load()) << "taken by the block";
    EXPECT_TRUE(processor.shapePreview.voice(0).active);
    EXPECT_EQ(processor.shapePreview.voice(1).note, 64);

    // Closing releases every voice at the next block; a key pressed then goes to the engine.
    processor.shapePanelOpen.store(false);
    // The release request is separate from the panel flag. Both voices are still sounding when the
    // next block starts, so note 67 arrives with the preview active and must go to the engine all
    // the same.
    processor.shapePreview.releaseRequest.store(true);
    run({noteOn(10, 67)});
    EXPECT_TRUE(processor.shapePreview.voice(0).releasing);
    EXPECT_TRUE(processor.shapePreview.voice(1).releasing);
    EXPECT_FALSE(processor.shapePreview.voice(2).active);

    // Bounded at 100 blocks, about 1.07 s at 48 kHz, so a voice that never ends fails the test
    // instead of hanging it.
    for (int block = 0; block < 100 && processor.shapePreview.anyActive(); ++block)
        run({});
    EXPECT_FALSE(processor.shapePreview.anyActive()) << "released voices fall silent";
    run({noteOn(0, 72)});
    EXPECT_FALSE(processor.shapePreview.anyActive()) << "the direct route plays only the engine";
}

TEST(BlockPathPreview, PreviewLevelFollowsVolumeAndVelocitySensitivity)
{
    // Volume at or below -96 dB silences the preview; velocity 0 % plays every note at full gain.
    struct Case
    {
        float volumeDb, velocityPercent;
        int velocity;
        // The gain kept in the voice is apart from volume, so the silent rows expect 1 here as
        // well. The rows fit 1 - s + s * velocity / 127 with s as the sensitivity: velocity 64 at
        // 100 % gives 64 / 127, and 127 at 50 % gives 1.
        float gain;
        bool silent;
    } cases[] = {
        {-96.0f, 0.0f, 100, 1.0f, true},  {-120.0f, 0.0f, 100, 1.0f, true},
        {-6.0f, 0.0f, 1, 1.0f, false},    {-6.0f, 100.0f, 64, 64.0f / 127.0f, false},
        {-6.0f, 50.0f, 127, 1.0f, false},
    };
    for (const auto& c : cases)
    {
        SorrelwickProcessor p;
        p.prepareToPlay(kRate, 512);
        p.parameters.getRawParameterValue("volume")->store(c.volumeDb);
        p.parameters.getRawParameterValue("velocity")->store(c.velocityPercent);
        p.shapePreview.publish(Sound::make(constant(2, 48000, 0.25f), kRate, 60.0));
        p.shapePanelOpen.store(true);

        float peak = 0.0f;
        // Eight blocks are 4096 samples, far beyond the limiter's delay of 480, so the note has
        // come out by the end.
        for (int block = 0; block < 8; ++block)
        {
            juce::AudioBuffer<float> buffer(2, 512);
            auto midi = midiOf(block == 0 ? std::vector<Event>{noteOn(0, 60, c.velocity)} : std::vector<Event>{});
            p.processBlock(buffer, midi);
            peak = std::max(peak, buffer.getMagnitude(0, 512));
        }
        EXPECT_FLOAT_EQ(p.shapePreview.voice(0).gain, c.gain) << c.volumeDb << " " << c.velocityPercent;
        if (c.silent)
            EXPECT_EQ(peak, 0.0f) << c.volumeDb;
        else
            EXPECT_GT(peak, 0.01f) << c.volumeDb;
    }
}

TEST_F(BlockPath, DirectRouteLeavesAnEmptyHostBufferEmptyAndTheOutputSilentWithoutSound)
{
    const auto out = run({});
    EXPECT_EQ(out.getMagnitude(0, 512), 0.0f);
    run({noteOn(0, 60), controller(3, 64, 127)});
    EXPECT_FALSE(processor.shapePreview.anyActive());
}

//==============================================================================
TEST_F(BlockPath, HostTimeSignatureAndTempoAreGuarded)
{
    FakePlayHead head;
    // The processor belongs to the fixture and outlives this local play head, so the head has to
    // be detached before the test ends.
    processor.setPlayHead(&head);
    const auto position = [](juce::Optional<double> bpm, int num, int den)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm(bpm);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{num, den});
        return info;
    };
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        juce::Optional<double> bpm;
        // The rows run in order on one processor, and a refused value leaves what an earlier row
        // set: 0, infinity, -5 and NaN all keep 133 BPM.
        int num, den;
        // A bar is num * 4 / den quarters: 7/8 gives 3.5, 64/1 gives 256 and is cut to 64, 1/64
        // gives 0.0625 and is raised to 0.25. A refused signature sets the bar to 4, while the
        // beat still comes from the kept denominator: 0/4 after 7/8 leaves 0.5.
        double tempo, bar, beat;
        int keptNum, keptDen;
    } cases[] = {
        {"7/8", 133.0, 7, 8, 133.0, 3.5, 0.5, 7, 8},
        {"0/4 resets the bar and keeps the old signature", 0.0, 0, 4, 133.0, 4.0, 0.5, 7, 8},
        {"64/1 clamps to 64", inf, 64, 1, 133.0, 64.0, 4.0, 64, 1},
        {"1/64 clamps to a quarter", -5.0, 1, 64, 133.0, 0.25, 0.0625, 1, 64},
        {"negative denominator", std::numeric_limits<double>::quiet_NaN(), 3, -4, 133.0, 4.0, 0.0625, 1, 64},
        {"3/4", 90.0, 3, 4, 90.0, 3.0, 1.0, 3, 4},
    };
    for (const auto& c : cases)
    {
        head.position = position(c.bpm, c.num, c.den);
        run({});
        const auto s = processor.readSettings();
        EXPECT_EQ(s.hostBpm, c.tempo) << c.what;
        EXPECT_EQ(s.barQuarters, c.bar) << c.what;
        EXPECT_EQ(s.beatQuarters, c.beat) << c.what;
        EXPECT_EQ(processor.hostTimeSigNumerator.load(), c.keptNum) << c.what;
        EXPECT_EQ(processor.hostTimeSigDenominator.load(), c.keptDen) << c.what;
    }

    // A play head with no position, or no play head, changes nothing.
    head.position = {};
    run({});
    processor.setPlayHead(nullptr);
    run({});
    EXPECT_EQ(processor.readSettings().hostBpm, 90.0);
    EXPECT_EQ(processor.readSettings().barQuarters, 3.0);
}

//==============================================================================
TEST_F(BlockPath, RoutesAreCopiedWhenTheirVersionMovesUpToSixtyFour)
{
    // Route i names target i % 35, and odd routes are muted. Target 1 is thus muted in route 1 but
    // live in route 36, and 27 is live through route 62; 29 would need route 64, the first one
    // past the limit.
    std::vector<sw::mod::Route> many;
    for (int i = 0; i < 70; ++i)
        many.push_back(routeTo(i % 35, (float) i / 100.0f, i % 2 == 1));
    setRoutes(many);
    run({});
    const auto& view = processor.blockRoutes;
    EXPECT_EQ(view.count, 64);
    EXPECT_EQ(view.version, processor.modMatrix.version.load());
    EXPECT_EQ(view.routes[63].depth, 0.63f);
    // Unmuted among the first 64 (the even ones) reach every target but 29, which only route 64 names.
    for (int t = 0; t < sw::mod::kNumTargets; ++t)
        EXPECT_EQ(view.hasRoute[(size_t) t], t < 29) << t;
    EXPECT_EQ(view.parameter[11], processor.modTargetParameters[11]);
    EXPECT_EQ(view.base[11], processor.modTargetParameters[11]->getValue());

    // A busy lock keeps the old copy for the block; the next block takes the new list.
    setRoutes({routeTo(3)});
    // setRoutes takes this lock itself, so it has to come first. JUCE's spin lock is not
    // re-entrant and this same thread runs the block, so a block that waited for the lock would
    // hang here.
    processor.modMatrix.lock.enter();
    run({});
    EXPECT_EQ(view.count, 64);
    processor.modMatrix.lock.exit();
    run({});
    EXPECT_EQ(view.count, 1);
    EXPECT_TRUE(view.hasRoute[3]);
    EXPECT_FALSE(view.hasRoute[0]);
}

TEST_F(BlockPath, EngineResetRequestReachesOneBlockOnly)
{
    processor.engineResetRequest.store(true);
    run({});
    EXPECT_FALSE(processor.engineResetRequest.load());
}

//==============================================================================
// The audition's gain at output sample i of a constant source: the 5 ms fades at both ends.
float fadeAt(double position, double start, double end, double fade)
{
    // The smaller of the two ramps wins, capped at 1. With start 0, end 400 and fade 240, position
    // 200 gives 200 / 240 = 0.83 from both sides. Outside start to end the result is negative, so
    // callers ask for positions in between.
    return (float) std::min({1.0, (position - start) / fade, (end - position) / fade});
}

// Calls mixAudition directly, without the limiter's delay, so output sample i is source sample i
// times its fade. Five milliseconds are 240 samples here.
TEST_F(BlockPath, AuditionStopsAtTheLastSourceSampleWithLinearFiveMillisecondFades)
{
    set("volume", 0.0f);
    struct Case
    {
        const char* what;
        int length;
        double end;
        double stop; // the source sample where it stops
    } cases[] = {
        {"an end beyond the buffer stops at its last sample", 1000, 5000.0, 999.0},
        {"under 10 ms never reaches full level", 2000, 400.0, 400.0},
    };
    for (const auto& c : cases)
    {
        const auto source = constant(1, c.length, 1.0f);
        audition(source, kRate, 0.0, c.end);
        juce::AudioBuffer<float> out(2, 2048);
        out.clear();
        processor.mixAudition(out);
        for (int i = 0; i < 2048; ++i)
        {
            const float expected = i < c.stop ? fadeAt(i, 0.0, c.stop, 240.0) : 0.0f;
            ASSERT_NEAR(out.getSample(0, i), expected, 1.0e-5f) << c.what << " at " << i;
            ASSERT_EQ(out.getSample(1, i), out.getSample(0, i)) << "a mono source feeds both channels";
        }
        EXPECT_FALSE(processor.audition.playing) << c.what;
        EXPECT_FALSE(processor.audition.active.load()) << c.what;
        EXPECT_DOUBLE_EQ(processor.audition.playheadSeconds.load(), c.stop / kRate) << c.what;
    }
    const auto source = constant(1, 2000, 1.0f);
    audition(source, kRate, 0.0, 400.0);
    juce::AudioBuffer<float> out(2, 512);
    out.clear();
    processor.mixAudition(out);
    EXPECT_LT(out.getMagnitude(0, 512), 0.84f) << "peaks at 200 / 240 of full level";
}

TEST_F(BlockPath, AuditionOfAFortyFourKilohertzSourceKeepsItsPitchAtFortyEight)
{
    set("volume", 0.0f);
    juce::AudioBuffer<float> source(2, 44100);
    for (int i = 0; i < 44100; ++i)
    {
        source.setSample(0, i, (float) std::sin(kTwoPi * 441.0 * i / 44100.0));
        source.setSample(1, i, 0.5f * (float) std::sin(kTwoPi * 441.0 * i / 44100.0));
    }
    audition(source, 44100.0, 0.0, 44100.0);
    juce::AudioBuffer<float> out(2, 4096);
    out.clear();
    processor.mixAudition(out);
    // 5 ms of source is 240 output samples of fade.
    for (int i = 300; i < 4096; ++i)
    {
        const float expected = (float) std::sin(kTwoPi * 441.0 * i / kRate);
        ASSERT_NEAR(out.getSample(0, i), expected, 5.0e-4f) << i;
        ASSERT_NEAR(out.getSample(1, i), 0.5f * expected, 5.0e-4f) << i;
    }
    // The play head counts seconds of the source: 4096 * 0.91875 = 3763.2 source samples, which at
    // 44.1 kHz is the same 0.0853 s as the output time.
    EXPECT_NEAR(processor.audition.playheadSeconds.load(), 4096.0 / kRate, 1.0e-9);
}

TEST_F(BlockPath, AuditionLevelGlidesToVolumePlusItsModulation)
{
    // Index 11 is the volume target. Its range turns a normalised value into dB, and offsets are
    // added in normalised units before that conversion.
    const auto* range = processor.modTargetRanges[11];
    ASSERT_NE(range, nullptr);
    set("volume", -12.0f);
    const float base = processor.modTargetParameters[11]->getValue();
    struct Case
    {
        const char* what;
        bool routed;
        // The first row's 0.3 has to be ignored, as no route is there to apply it. In the last row
        // base + 2 is past the range and is held at 1.
        float offset;
        float dB;
    } cases[] = {
        {"no route: plain volume", false, 0.3f, -12.0f},
        {"routed: base plus the live offset", true, 0.1f, range->convertFrom0to1(base + 0.1f)},
        {"routed: clamped to the top of the range", true, 2.0f, range->convertFrom0to1(1.0f)},
    };
    const auto source = constant(1, 48000, 1.0f);
    for (const auto& c : cases)
    {
        audition(source, kRate, 0.0, 48000.0, 0.0f);
        // No block runs in this loop, so the fields that one would fill are written by hand.
        processor.blockRoutes.hasRoute[11] = c.routed;
        processor.blockRoutes.base[11] = base;
        processor.blockRoutes.range[11] = range;
        processor.engine.engineSums[11] = c.offset;
        juce::AudioBuffer<float> out(1, 12000);
        out.clear();
        processor.mixAudition(out);
        // One step of the glide: level moves 0.002 of the way at every sample.
        const float target = std::pow(10.0f, c.dB / 20.0f);
        // At sample 240 the fade has just reached 1. The level moves before each sample is
        // written, so this one has seen 241 steps and stands at 1 - 0.998^241, about 38 % of the
        // target.
        EXPECT_NEAR(out.getSample(0, 240), target * (1.0f - std::pow(0.998f, 241.0f)), 1.0e-4f) << c.what;
        EXPECT_NEAR(out.getSample(0, 11999), target, 1.0e-4f) << c.what;
    }

    // Through the block path: a muted route at target 11 leaves the audition on plain "volume".
    processor.stopAudition();
    setRoutes({routeTo(11, 0.5f, true)});
    run({});
    EXPECT_FALSE(processor.blockRoutes.hasRoute[11]);
    setRoutes({routeTo(11)});
    run({});
    EXPECT_TRUE(processor.blockRoutes.hasRoute[11]);
}

TEST_F(BlockPath, BusyAuditionLockSilencesTheBlockAndKeepsThePlace)
{
    const auto source = constant(1, 48000, 1.0f);
    audition(source, kRate, 1000.0, 40000.0);
    // This thread holds the lock while it calls the mixer, so the mixer has to give up on the
    // lock, not wait for it. The position must not move, or the audition would skip samples nobody
    // heard.
    processor.audition.lock.enter();
    juce::AudioBuffer<float> out(2, 512);
    out.clear();
    processor.mixAudition(out);
    processor.audition.lock.exit();
    EXPECT_EQ(out.getMagnitude(0, 512), 0.0f);
    EXPECT_EQ(processor.audition.position, 1000.0);
}

// TEST_F builds its fixture without arguments, so the one-channel layout needs a class of its own.
struct MonoBlockPath : BlockPath
{
    MonoBlockPath() : BlockPath(1) {}
};

TEST_F(MonoBlockPath, MonoOutputReadsSourceChannelZeroAndMovesOnlyTheLeftMeter)
{
    set("volume", 0.0f);
    juce::AudioBuffer<float> source(2, 48000);
    // The channels differ in size and sign: reading the wrong one would give -0.25, and an average
    // 0.125.
    juce::FloatVectorOperations::fill(source.getWritePointer(0), 0.5f, 48000);
    juce::FloatVectorOperations::fill(source.getWritePointer(1), -0.25f, 48000);
    audition(source, kRate, 0.0, 48000.0);
    processor.meters.takeLeftPeak();
    processor.meters.takeRightPeak();

    const auto out = run({}, 2048, 1);
    // The limiter delays by 10 ms (480 samples); the fade-in then reaches full level after 240 more.
    EXPECT_NEAR(out.getSample(0, 2047), 0.5f, 1.0e-4f);
    EXPECT_NEAR(processor.meters.takeLeftPeak(), 0.5f, 1.0e-4f);
    EXPECT_EQ(processor.meters.takeRightPeak(), 0.0f);
}

TEST_F(BlockPath, NonFiniteOutputIsZeroedBeforeTheLimiterAndTheMeters)
{
    juce::AudioBuffer<float> source(1, 48000);
    // Infinity times the zero gain at the start of the fade is NaN, so both kinds of non-finite
    // value can arise.
    juce::FloatVectorOperations::fill(source.getWritePointer(0), std::numeric_limits<float>::infinity(), 48000);
    set("volume", 0.0f);
    audition(source, kRate, 0.0, 48000.0);
    processor.meters.takeLeftPeak();
    const auto out = run({}, 1024);
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(std::isfinite(out.getSample(0, i))) << i;
    EXPECT_EQ(processor.meters.takeLeftPeak(), 0.0f);
    EXPECT_EQ(processor.meters.takeLimiterGain(), 1.0f);
}

//==============================================================================
TEST_F(BlockPath, BlocksAllocateAndFreeNothing)
{
    if (!sw::test::HeapCounter::available)
        GTEST_SKIP() << "the sanitizer's allocator replaces the counter: sorrelwick_realtime_tests runs this";
    // Everything at once: engine notes, preview voices cross-fading, an audition, all EQ bands moving
    // and the limiter reducing a loud preview.
    set("volume", 12.0f);
    // Two seconds, 88200 source samples. The 121 blocks below use 121 * 512 * 0.91875, about 56918
    // of them, so the audition is still playing at the last check.
    juce::AudioBuffer<float> recording(2, 44100 * 2);
    for (int i = 0; i < recording.getNumSamples(); ++i)
    {
        recording.setSample(0, i, (float) std::sin(i * 0.05));
        recording.setSample(1, i, (float) std::sin(i * 0.03));
    }
    audition(recording, 44100.0, 0.0, 88200.0);
    processor.shapePreview.publish(Sound::make(constant(2, 2000, 0.8f), kRate, 60.0));
    processor.shapePanelOpen.store(true);

    const std::vector<std::vector<Event>> blocks = {
        {noteOn(0, 60), noteOn(10, 64), noteOn(20, 67), controller(30, 64, 127)},
        {noteOn(5, 48), bend(40), noteOff(100, 64)},
        {},
    };
    bool directRoute = false;
    for (int block = 0; block < 120; ++block)
    {
        if (block == 12)
        {
            processor.shapePanelOpen.store(false); // the direct route once the voices fell silent
            processor.shapePreview.releaseRequest.store(true);
        }
        // Remembers whether some block ran with the preview silent; without it the test could pass
        // having measured the split route alone.
        directRoute = directRoute || (block > 12 && !processor.shapePreview.anyActive());
        // New sounds at blocks 1, 5 and 9, while notes are held, bring about the cross-fades. They
        // are made before the counter exists, as building a sound may allocate.
        if (block % 4 == 1 && block < 12)
            processor.shapePreview.publish(Sound::make(constant(2, 3000, 0.9f - 0.01f * block), kRate, 60.0));
        set("eqBass", (float) (block % 7) - 3.0f);
        set("eqMid", 6.0f - (float) (block % 5));
        set("eqTreble", (float) (block % 3) * 4.0f - 4.0f);

        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi = midiOf(blocks[(size_t) block % blocks.size()]);
        midi.ensureSize(1024);
        {
            // The scope holds processBlock and little else: parameter writes, publishing and both
            // buffers come before it.
            const sw::test::HeapCounter heap;
            processor.processBlock(buffer, midi);
            EXPECT_EQ(heap.total(), 0) << block;
        }
        if (block == 11)
        {
            EXPECT_LT(processor.meters.takeLimiterGain(), 0.9f) << "the limiter was reducing";
        }
    }
    EXPECT_TRUE(directRoute);

    // Beyond the reserved MIDI storage every event still arrives, at the cost of growing the buffer
    // (which also shows that the counter sees heap traffic).
    processor.shapePanelOpen.store(true);
    std::vector<Event> dense;
    for (int i = 0; i < 1500; ++i)
        dense.push_back(controller(i % 512, 1, i % 128));
    dense.push_back(noteOn(511, 90));
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi = midiOf(dense);
    {
        const sw::test::HeapCounter heap;
        processor.processBlock(buffer, midi);
        EXPECT_GT(heap.allocations(), 0);
    }
    // 1500 and not 1501: the panel is open, so the closing note went to the preview, as the next
    // check shows.
    EXPECT_EQ(listed(processor.engineMidi).size(), 1500u) << "every controller";
    EXPECT_EQ(processor.shapePreview.voice(0).note, 90);
    EXPECT_TRUE(processor.audition.playing);
}
} // namespace
