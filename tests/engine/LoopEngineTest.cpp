/*
 * Plays an engine the way a host would, with MIDI buffers and a settings struct block by block,
 * and then reads its voices, controllers and clock directly. The tests share a fixture that keeps
 * engine, settings and sound between blocks, so a note, pedal or bend from one block still counts
 * in the next. A new sound is handed over through an atomic pointer and taken up inside render.
 * Event times are sample offsets within their block, and many block lengths are set against a
 * fade-out that is done within 480 samples, or 10 ms.
 */
#include "engine/LoopEngine.h"
#include "FullRouteBlock.h"
#include "SyntheticLoopSet.h"
#include "engine/SincBank.h"
#include "engine/WickModMatrix.h"

#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace
{
using sw::LoopEngine;

constexpr double kRate = 48000.0;

struct Event
{
    int at;
    std::vector<uint8_t> bytes;
};

// Channels count from 1 to 16 here, while the low four bits of the status byte hold 0 to 15:
// channel 16 gives 0x9f.
Event on(int at, int note, int velocity = 100, int channel = 1)
{
    return {at, {(uint8_t) (0x90 | (channel - 1)), (uint8_t) note, (uint8_t) velocity}};
}
Event off(int at, int note, int channel = 1)
{
    return {at, {(uint8_t) (0x80 | (channel - 1)), (uint8_t) note, 0}};
}
Event cc(int at, int controller, int value, int channel = 1)
{
    return {at, {(uint8_t) (0xb0 | (channel - 1)), (uint8_t) controller, (uint8_t) value}};
}

// A prepared engine playing a synthetic sound at 48 kHz, 32 voices, no unison, full velocity
// sensitivity, no fluctuations, a long release so that released voices keep sounding.
class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The processor's preparation builds the process-wide sinc bank before playback; so does this.
        sw::sinc::Bank::get();
        engine = std::make_unique<LoopEngine>();
        engine->prepare(kRate);
        engine->seedRandom(1234);
        settings.method = 0;
        settings.voices = 32;
        settings.unison = 1;
        settings.attack = 0.001;
        settings.decay = 0.1;
        settings.sustain = 1.0f;
        settings.release = 5.0;
        settings.fAttack = 0.001;
        settings.fDecay = 0.1;
        settings.fSustain = 1.0f;
        settings.fRelease = 5.0;
        settings.velocity = 1.0;
        settings.volume = 0.0;
        settings.fluctuations = 0.0f;
        sound = sw::testing::makeSyntheticLoopSet();
        publish(sound.get());
        // The engine takes up a published sound only while rendering, so an empty block runs
        // before the first note; with no voice to fade out, the switch is done within it.
        render({}, 64);
        ASSERT_EQ(engine->playingSound.load(), sound.get());
    }

    // Only the bare pointer is passed, so the caller must keep the set alive while the engine may
    // play it. The release order lets a thread that loads the pointer with acquire see the
    // finished contents.
    void publish(const sw::LoopSet* s) { engine->publishedSound.store(s, std::memory_order_release); }

    void render(const std::vector<Event>& events, int samples)
    {
        juce::MidiBuffer midi;
        // Events at the same offset keep the order of the list, which tests with several events at
        // sample 0 rely on.
        for (const auto& e : events)
            midi.addEvent(e.bytes.data(), (int) e.bytes.size(), e.at);
        juce::AudioBuffer<float> out(2, samples);
        out.clear();
        engine->render(out, midi, settings);
    }

    // Fading voices are skipped, so a voice cut off by a steal or a retrigger does not count as
    // playing its note. Returns the first match, or null when there is none.
    const LoopEngine::Voice* voiceOf(int note) const
    {
        for (const auto& v : engine->voiceSlots)
            if (v.active && !v.fading && v.note == note)
                return &v;
        return nullptr;
    }

    int activeCount() const
    {
        int n = 0;
        // Unlike voiceOf this counts fading voices too, so 0 means that the fades are over.
        for (const auto& v : engine->voiceSlots)
            n += v.active ? 1 : 0;
        return n;
    }

    std::unique_ptr<LoopEngine> engine;
    sw::EngineSettings settings;
    std::shared_ptr<sw::LoopSet> sound;
};

//==================================================================================================
// MIDI

TEST_F(EngineFixture, PitchBendMapsFourteenBitsToMinusOneToAlmostOne)
{
    struct Case
    {
        int value;
        float expected;
    };
    for (const auto c : {Case{0x0000, -1.0f}, Case{0x2000, 0.0f}, Case{0x3fff, 8191.0f / 8192.0f}})
    {
        // The low seven bits come first. 0x3fff is 16383, and (16383 - 8192) / 8192 gives
        // 8191/8192, so the top never quite reaches 1. Status 0xe2 is the third channel, stored at
        // index 3.
        render({{0, {0xe2, (uint8_t) (c.value & 0x7f), (uint8_t) (c.value >> 7)}}}, 16);
        EXPECT_EQ(engine->bend[3], c.expected) << c.value;
        EXPECT_EQ(engine->latestBend, c.expected) << c.value;
    }
    // Data bytes carry 7 bits: stray high bits are masked off.
    render({{0, {0xe0, 0xff, 0xff}}}, 16);
    EXPECT_EQ(engine->bend[1], 8191.0f / 8192.0f);
    render({{0, {0x90, 0xbc, 0xe4}}}, 16);
    ASSERT_NE(voiceOf(0x3c), nullptr);
    EXPECT_FLOAT_EQ(voiceOf(0x3c)->noteVelocity, 100.0f / 127.0f);
}

TEST_F(EngineFixture, ControllersAndPressureReachTheirSources)
{
    render({on(0, 60), cc(1, 1, 127), cc(2, 11, 0), {3, {0xd4, 127}}, {4, {0xa0, 60, 0}}}, 16);
    EXPECT_EQ(engine->modWheel, 1.0f);
    EXPECT_EQ(engine->footPedal, -1.0f);
    EXPECT_EQ(engine->pressure[5], 1.0f);
    EXPECT_EQ(voiceOf(60)->polyPressure, -1.0f);
    render({{0, {0xa7, 60, 127}}}, 16); // poly pressure on any channel reaches the note
    EXPECT_EQ(voiceOf(60)->polyPressure, 1.0f);
}

TEST_F(EngineFixture, AllNotesOffOnAnyChannelEndsEveryVoiceWithinTenMilliseconds)
{
    for (int controller : {123, 120})
    {
        // Notes on three channels and both pedals down; the controller then comes on channel 5,
        // which played nothing, and still has to end them all.
        render({on(0, 60, 100, 1), on(0, 64, 100, 2), on(0, 67, 100, 16), cc(1, 64, 127), cc(2, 66, 127)}, 64);
        render({{0, {0xe3, 0, 0x7f}}}, 16);
        ASSERT_EQ(activeCount(), 3);
        // 480 samples are 10 ms, and activeCount includes fading voices, so the fades must have
        // finished too.
        render({cc(0, controller, 0, 5)}, 480);
        EXPECT_EQ(activeCount(), 0) << controller;
        EXPECT_FALSE(engine->sustainDown);
        EXPECT_FALSE(engine->sostenutoDown);
        EXPECT_EQ(engine->bend[4], 0.0f);
        EXPECT_EQ(engine->heldCount, 0);
    }
}

TEST_F(EngineFixture, SustainAndSostenutoHoldOnlyWhatTheyCaught)
{
    // Sustain: the key goes up, the note sounds on; pedal up releases it.
    render({on(0, 60), cc(1, 64, 127), off(2, 60)}, 16);
    ASSERT_NE(voiceOf(60), nullptr);
    EXPECT_TRUE(voiceOf(60)->held);
    EXPECT_TRUE(voiceOf(60)->sustained);
    render({cc(0, 64, 0)}, 16);
    EXPECT_FALSE(voiceOf(60)->held);
    EXPECT_EQ(voiceOf(60)->ampEnvelope.state, sw::WickEnvelope::release);

    // Sostenuto keeps only the notes down at its press: 62 is caught, 64 pressed later is not.
    render({on(0, 62), cc(1, 66, 127), on(2, 64), off(3, 62), off(4, 64)}, 16);
    EXPECT_TRUE(voiceOf(62)->held);
    EXPECT_FALSE(voiceOf(64)->held);

    // Both pedals on 62: sustain up keeps it, sostenuto up releases it.
    render({cc(0, 64, 127), cc(1, 64, 0)}, 16);
    EXPECT_TRUE(voiceOf(62)->held);
    render({cc(0, 66, 0)}, 16);
    EXPECT_FALSE(voiceOf(62)->held);
    EXPECT_EQ(voiceOf(62)->ampEnvelope.state, sw::WickEnvelope::release);
}

TEST_F(EngineFixture, PostponedStartPostponesTheReleaseByTheSameDelay)
{
    settings.fluctuations = 1.0f;
    int delay = 0;
    // The delay is random, so notes are tried until one is postponed by at least 20 samples, which
    // leaves room for the split blocks below.
    for (int note = 40; note < 80 && delay < 20; ++note)
    {
        render({cc(0, 123, 0)}, 600);
        render({on(0, note)}, 10);
        delay = voiceOf(note)->startDelay;
        if (delay < 20)
            continue;
        const auto* v = voiceOf(note);
        EXPECT_LT(delay, (int) (0.1 * kRate));
        // The key goes up at sample 0. After delay - 1 samples the release has not begun, and the
        // single sample that follows completes the delay and starts it.
        render({off(0, note)}, delay - 1);
        EXPECT_NE(v->ampEnvelope.state, sw::WickEnvelope::release);
        render({}, 1);
        EXPECT_EQ(v->ampEnvelope.state, sw::WickEnvelope::release);
    }
    // Without this the test would pass even if no note had been delayed long enough to be checked.
    EXPECT_GE(delay, 20);
}

//==================================================================================================
// Sound switch and method change

TEST_F(EngineFixture, NewSoundReplaysExactlyTheKeysStillDownInOrder)
{
    render({on(0, 67), on(1, 60), on(2, 64), on(3, 72), cc(4, 64, 127), off(5, 72)}, 64);
    // 72 still sounds because the pedal holds it, but its key is up, so it is not replayed below.
    ASSERT_EQ(activeCount(), 4);

    auto next = sw::testing::makeSyntheticLoopSet();
    publish(next.get());
    // Meanwhile a note pressed twice counts once.
    render({on(10, 50), on(20, 50)}, 256);
    // 256 samples do not complete the fade of the old voices, so the old sound is still the
    // playing one.
    EXPECT_EQ(engine->playingSound.load(), sound.get());
    render({}, 480);
    EXPECT_EQ(engine->playingSound.load(), next.get());

    const int expected[] = {67, 60, 64, 50};
    uint32_t lastStamp = 0;
    for (int note : expected)
    {
        const auto* v = voiceOf(note);
        ASSERT_NE(v, nullptr) << note;
        // Rising stamps show that the keys restart in the order they were pressed, with 50,
        // pressed during the switch, last.
        EXPECT_GT(v->startStamp, lastStamp) << note;
        lastStamp = v->startStamp;
    }
    EXPECT_EQ(voiceOf(72), nullptr);
    EXPECT_EQ(activeCount(), 4);
}

TEST_F(EngineFixture, MethodChangeRestartsHeldNotesAndOnlyFadesReleasedOnes)
{
    render({on(0, 60), on(0, 62), on(0, 64), off(5, 62)}, 64);
    settings.method = 1;
    render({}, 490);
    ASSERT_NE(voiceOf(60), nullptr);
    ASSERT_NE(voiceOf(64), nullptr);
    EXPECT_EQ(voiceOf(60)->method, 1);
    EXPECT_EQ(voiceOf(64)->method, 1);
    EXPECT_EQ(voiceOf(62), nullptr);
    EXPECT_EQ(activeCount(), 2);
}

//==================================================================================================
// Allocation and start

TEST_F(EngineFixture, HeldNoteRetriggersOnlyAfterTwentyMilliseconds)
{
    struct Case
    {
        int after;
        bool retriggers;
    };
    // 20 ms are 960 samples, so 480 falls before the limit and 1200 after it.
    for (const auto c : {Case{480, false}, Case{1200, true}})
    {
        render({cc(0, 123, 0)}, 600);
        render({on(0, 60)}, c.after);
        const auto* first = voiceOf(60);
        const uint32_t stamp = first->startStamp;
        render({on(0, 60)}, 1);
        EXPECT_EQ(first->fading, c.retriggers) << c.after;
        // On a retrigger the old voice first fades, then the same slot starts the note again. The
        // pointer is therefore equal in both cases, and only the stamp tells them apart.
        render({}, 481);
        ASSERT_NE(voiceOf(60), nullptr);
        EXPECT_EQ(voiceOf(60) == first, true);
        EXPECT_EQ(voiceOf(60)->startStamp != stamp, c.retriggers) << c.after;
        EXPECT_EQ(activeCount(), 1);
    }
}

TEST_F(EngineFixture, StealsReleasedThenPedalHeldThenKeyDownOldestFirst)
{
    std::vector<Event> events;
    for (int i = 0; i < 32; ++i)
        events.push_back(on(0, 30 + i));
    for (int i = 20; i < 30; ++i) // released
        events.push_back(off(1, 30 + i));
    // The pedal goes down after the first ten releases and before the next ten, so it catches only
    // the second group.
    events.push_back(cc(2, 64, 127));
    for (int i = 10; i < 20; ++i) // held by the pedal only
        events.push_back(off(3, 30 + i));
    render(events, 16);
    ASSERT_EQ(activeCount(), 32);

    std::vector<int> victims;
    for (int k = 0; k < 24; ++k)
    {
        // One-sample blocks keep the 24 notes well inside the fade, so each victim still holds its
        // old note next to the waiting one.
        render({on(0, 100 + k)}, 1);
        for (const auto& v : engine->voiceSlots)
            if (v.pending && v.pendingNote == 100 + k)
                if (std::find(victims.begin(), victims.end(), v.note) == victims.end())
                    victims.push_back(v.note);
    }
    std::vector<int> expected;
    for (int i = 20; i < 30; ++i)
        expected.push_back(30 + i);
    for (int i = 10; i < 20; ++i)
        expected.push_back(30 + i);
    // The ten released, the ten held by the pedal, then the oldest key still down, note 30. Later
    // victims are cut off the list and not compared.
    expected.push_back(30);
    ASSERT_GE(victims.size(), expected.size());
    victims.resize(expected.size());
    EXPECT_EQ(victims, expected);
}

TEST_F(EngineFixture, NoteIsDroppedWhenEveryVoiceAlreadyWaits)
{
    std::vector<Event> events;
    for (int i = 0; i < 32; ++i)
        events.push_back(on(0, 20 + i));
    for (int i = 0; i < 32; ++i)
        events.push_back(on(1, 70 + i));
    events.push_back(on(2, 127));
    // Four samples end before any fade, so no waiting note has started: 32 voices sound, 32 notes
    // wait in them, and note 127 finds no place.
    render(events, 4);
    int waiting = 0;
    for (const auto& v : engine->voiceSlots)
    {
        waiting += v.pending ? 1 : 0;
        EXPECT_NE(v.pendingNote, 127);
    }
    EXPECT_EQ(waiting, 32);
}

TEST_F(EngineFixture, UnisonIsLimitedByTheVoiceLimit)
{
    settings.voices = 4;
    settings.unison = 8;
    render({on(0, 60, 127)}, 16);
    EXPECT_EQ(activeCount(), 4);
    for (const auto& v : engine->voiceSlots)
        if (v.active)
        {
            EXPECT_EQ(v.unisonCount, 4);
            // Four voices share the power, so each gets 1 / sqrt(4) = 0.5; dividing by the root of
            // the eight asked for would give 0.354.
            EXPECT_FLOAT_EQ(v.startGain, 0.5f);
        }
}

TEST_F(EngineFixture, StartGainFollowsVelocitySensitivityAndUnison)
{
    struct Case
    {
        double sensitivity;
        int unison;
        int velocity;
        float expected;
    };
    // The gain is ((1 - s) + s x velocity / 127) / sqrt(unison). For sensitivity 1, four voices
    // and velocity 64 that is 64/127 / 2 = 32/127.
    const Case cases[] = {
        {1.0, 1, 127, 1.0f}, {1.0, 1, 0x40, 64.0f / 127.0f}, {0.0, 1, 0x40, 1.0f},
        {0.0, 1, 1, 1.0f},   {1.0, 4, 0x40, 32.0f / 127.0f}, {0.0, 4, 1, 0.5f},
    };
    for (const auto& c : cases)
    {
        render({cc(0, 123, 0)}, 600);
        settings.velocity = c.sensitivity;
        settings.unison = c.unison;
        render({on(0, 60, c.velocity)}, 1);
        ASSERT_NE(voiceOf(60), nullptr);
        EXPECT_NEAR(voiceOf(60)->startGain, c.expected, 1.0e-6f) << c.sensitivity << " " << c.unison;
    }
}

TEST_F(EngineFixture, FluctuationsDelayTheStartAndMoveTheLoopStart)
{
    // Each note-on comes at the end of its block, so the voice is seen as started, before it renders.
    render({on(1, 60)}, 1);
    EXPECT_EQ(voiceOf(60)->startDelay, 0);
    EXPECT_EQ(voiceOf(60)->loopPosition, 0.0);

    settings.fluctuations = 1.0f;
    bool moved = false;
    for (int note = 61; note < 71; ++note)
    {
        render({on(1, note)}, 1);
        const auto* v = voiceOf(note);
        EXPECT_LE(v->startDelay, (int) (0.1 * kRate));
        EXPECT_GE(v->loopPosition, 0.0);
        EXPECT_LE(v->loopPosition, sound->methods[0].length - 1.0);
        moved = moved || (v->startDelay > 0 && v->loopPosition > 0.0);
    }
    EXPECT_TRUE(moved);
}

TEST_F(EngineFixture, NoteOnWithoutSoundOrMethodIsDropped)
{
    sound->methods[2].available = false;
    settings.method = 2;
    render({on(0, 60)}, 16);
    EXPECT_EQ(activeCount(), 0);
    settings.method = 0;
    publish(nullptr);
    render({}, 16);
    render({on(0, 60)}, 16);
    EXPECT_EQ(activeCount(), 0);
}

//==================================================================================================
// Block set-up

TEST_F(EngineFixture, VolumeAtOrBelowMinus96DbIsSilence)
{
    for (const double db : {-96.0, -120.0, std::numeric_limits<double>::quiet_NaN()})
    {
        settings.volume = db;
        render({}, 16);
        // Exactly zero, not the 1.6e-5 that 10^(-96/20) would give.
        EXPECT_EQ(engine->outputGain, 0.0f) << db;
    }
    settings.volume = -6.0;
    render({}, 16);
    EXPECT_NEAR(engine->outputGain, std::pow(10.0, -6.0 / 20.0), 1.0e-6);
}

TEST_F(EngineFixture, HostTimeThatIsNotFiniteCountsAsAbsent)
{
    settings.method = 1;
    settings.sync = true;
    settings.syncLength = 4;
    settings.playing = true;
    settings.hasPosition = true;
    settings.hostBpm = std::numeric_limits<double>::quiet_NaN();
    settings.barQuarters = std::numeric_limits<double>::infinity();
    settings.beatQuarters = -1.0;
    settings.ppqPosition = std::numeric_limits<double>::quiet_NaN();
    render({on(0, 60)}, 512);
    ASSERT_TRUE(engine->clock.active);
    // The values fall back to 120 bpm, a sync length of 4 quarters and a beat of 1: 120 / (60 x
    // 48000) = 2/48000 quarters per sample. Without a usable position the host counts as stopped.
    EXPECT_DOUBLE_EQ(engine->clock.quartersPerSample, 2.0 / kRate);
    EXPECT_DOUBLE_EQ(engine->clock.syncQuarters, 4.0);
    EXPECT_DOUBLE_EQ(engine->clock.beatQuarters, 1.0);
    EXPECT_TRUE(std::isfinite(engine->clock.phase));
    EXPECT_TRUE(std::isfinite(engine->clock.position));
    EXPECT_FALSE(engine->hostPlaying);
}

// Routes the engine evaluates once per block, with a fixture of 64 routes of which some are unusable.
struct RouteFixture : sw::testing::FullRouteBlock
{
    RouteFixture()
        : FullRouteBlock(7,
                         [](int j, sw::mod::Route& r)
                         {
                             r.source = j % sw::mod::kNumSources;
                             r.target = j % sw::mod::kNumTargets;
                             r.bipolar = (j % 2) == 0;
                             r.depth = 0.25f;
                             r.via = j % 3 == 0 ? sw::mod::kViaSlow : (j % 3 == 1 ? sw::mod::kViaSmooth : j % 12);
                             r.viaAmount = 0.5f;
                             r.quant = j % 5;
                             r.scale = j % 12;
                             r.scaleOct = j % 6;
                         })
    {
        // Overwritten after the base constructor has filled the block, which leaves 60 of the 64
        // routes usable.
        routes.routes[60].source = 40;                                     // outside the sources
        routes.routes[61].target = -3;                                     // outside the targets
        routes.routes[62].depth = std::numeric_limits<float>::quiet_NaN(); // not finite
        routes.routes[63].viaAmount = std::numeric_limits<float>::infinity();
    }
};

TEST_F(EngineFixture, BadRoutesAreSkippedAndSumsStayFinite)
{
    if (!sw::test::HeapCounter::available)
        GTEST_SKIP() << "the sanitizer's allocator replaces the counter: sorrelwick_realtime_tests runs this";
    RouteFixture f;
    // Only pointers are kept in settings, so f must outlive each render that uses them.
    settings.modBlock = &f.routes;
    settings.modMatrix = &f.matrix;
    render({on(0, 60), cc(1, 1, 127), {2, {0xe0, 0x7f, 0x7f}}}, 512);
    for (float s : engine->engineSums)
        EXPECT_TRUE(std::isfinite(s));
    for (size_t j = 0; j < sw::mod::kMaxRoutes; ++j)
        EXPECT_TRUE(std::isfinite(f.matrix.routeValues[j].load()));
    EXPECT_EQ(engine->engineRouteVersion, 7);

    // A lone pitch-bend route: its engine-level sum follows the smoothed bend, and with no voice
    // sounding the display shows the engine-level values.
    f.routes.count = 1;
    // The empty route drops the via, quant and scale values of the fixture, which would otherwise
    // shape the sum.
    f.routes.routes[0] = {};
    f.routes.routes[0].source = sw::mod::Src::pitchBend;
    f.routes.routes[0].target = 12;
    f.routes.routes[0].bipolar = true;
    f.routes.routes[0].depth = 1.0f;
    render({cc(0, 123, 0)}, 600);
    render({{0, {0xe0, 0x7f, 0x7f}}}, 512);
    for (int i = 0; i < 20; ++i)
        render({}, 512);
    EXPECT_NEAR(engine->engineSums[12], 8191.0f / 8192.0f, 1.0e-4f);
    EXPECT_NEAR(f.matrix.sourceValues[sw::mod::Src::pitchBend].load(), 8191.0f / 8192.0f, 1.0e-4f);
}

TEST_F(EngineFixture, NoteStartVelocityRouteSetsTheVelocityAmount)
{
    RouteFixture f;
    f.routes.count = 1;
    f.routes.hasRoute.fill(false);
    f.routes.hasRoute[sw::mod::velocityTarget] = true;
    f.routes.base[sw::mod::velocityTarget] = 0.0f;
    f.routes.routes[0] = {};
    f.routes.routes[0].source = sw::mod::Src::velocity; // unipolar: velocity 127 -> 1
    f.routes.routes[0].target = sw::mod::velocityTarget;
    f.routes.routes[0].depth = 1.0f;
    settings.modBlock = &f.routes;
    settings.velocity = 0.0;
    render({on(0, 60, 0x40)}, 1);
    // amount = 64/127 from the route, so the gain is (1 - a) + a x v with v = a.
    const double a = 64.0 / 127.0;
    // About 0.496 + 0.254 = 0.750; the plain setting of 0 would give a gain of 1.
    EXPECT_NEAR(voiceOf(60)->startGain, (1.0 - a) + a * a, 1.0e-6);
}

TEST_F(EngineFixture, RenderAllocatesNothingUnderDenseMidiAndSixtyFourRoutes)
{
    RouteFixture f;
    settings.modBlock = &f.routes;
    settings.modMatrix = &f.matrix;
    settings.unison = 3;
    settings.fluctuations = 0.7f;

    juce::MidiBuffer midi;
    midi.ensureSize(64 * 1024);
    for (int i = 0; i < 512; ++i)
    {
        const uint8_t note = (uint8_t) (30 + (i * 7) % 60);
        // Each note-off hits the note pressed nine samples earlier when that is in range: at i =
        // 10 note 40 starts and 37, from i = 1, ends.
        const uint8_t events[][3] = {
            {0x90, note, 100},      {0x80, (uint8_t) (note - 3), 0}, {0xe1, (uint8_t) i, 0x40},
            {0xb0, 1, (uint8_t) i}, {0xd2, (uint8_t) i, 0},          {0xa0, note, 90},
        };
        for (const auto& e : events)
            midi.addEvent(e, e[0] == 0xd2 ? 2 : 3, i);
        if (i % 64 == 0)
        {
            // i % 128 is 0 or 64 here, so the pedal goes down and up in turn.
            const uint8_t pedal[3] = {0xb0, 64, (uint8_t) (i % 128 > 63 ? 0 : 127)};
            midi.addEvent(pedal, 3, i);
        }
    }
    const uint8_t allOff[3] = {0xb3, 123, 0};
    midi.addEvent(allOff, 3, 511);
    juce::AudioBuffer<float> out(2, 512);
    auto next = sw::testing::makeSyntheticLoopSet();

    for (int block = 0; block < 8; ++block)
    {
        // Half the blocks run after a new sound is published, so the switch of sound is counted
        // too.
        if (block == 4)
            publish(next.get());
        out.clear();
        // Built right before render, so that only allocations made by render are counted; the
        // first block has to be free of them as well.
        const sw::test::HeapCounter heap;
        engine->render(out, midi, settings);
        EXPECT_EQ(heap.total(), 0) << block;
    }
}
} // namespace
