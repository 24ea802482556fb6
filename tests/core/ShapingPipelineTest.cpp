#include "core/MakeOrchestration.h"
#include "core/ProcessorJobSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>

namespace
{
using namespace jobtest;

constexpr double kRate = 48000.0;

std::unique_ptr<SorrelwickProcessor> processorWith(std::shared_ptr<const sw::SourceSet> set)
{
    auto p = std::make_unique<SorrelwickProcessor>();
    p->setRawSources(std::move(set));
    return p;
}

// The newest queued shaping job has published (or the pipeline is idle).
bool settled(const SorrelwickProcessor& p)
{
    return p.shapePool.getNumJobs() == 0 && p.finishedShapeGeneration.load() == p.shapeGeneration.load();
}

TEST(ShapingPipeline, OpeningThePanelShapesAgainEvenWithUnchangedSettings)
{
    auto p = processorWith(setOf(sine(220.0, 1.0, kRate), kRate));
    setSpans(*p, {{0.2, 0.6}});
    setParameter(*p, "shapeDriveOn", 1.0f);

    p->setShapePanelOpen(true);
    EXPECT_TRUE(p->allNotesOffRequest.load());
    EXPECT_EQ(p->shapeGeneration.load(), 1);
    ASSERT_TRUE(waitUntil([&] { return settled(*p); }));

    p->shapeTick(); // nothing changed: no job
    EXPECT_EQ(p->shapeGeneration.load(), 1);

    p->setShapePanelOpen(false);
    EXPECT_TRUE(p->shapePreview.releaseRequest.load());
    p->shapeTick(); // closed but a process is on: the shaped copy stays current
    EXPECT_EQ(p->shapeGeneration.load(), 1);
    EXPECT_NE(p->shapedSnippet().buffer, nullptr);

    p->setShapePanelOpen(true);
    EXPECT_EQ(p->shapeGeneration.load(), 2);
    ASSERT_TRUE(waitUntil([&] { return settled(*p); }));

    const auto shaped = p->shapedSnippet();
    ASSERT_NE(shaped.buffer, nullptr);
    EXPECT_EQ(shaped.buffer->getNumSamples(), int(0.4 * kRate));
    EXPECT_EQ(shaped.sourceName, "original");
    ASSERT_EQ(shaped.segments.size(), 1u);
    EXPECT_EQ(shaped.segments[0].offset, 0);
    EXPECT_EQ(shaped.segments[0].length, int(0.4 * kRate));
    EXPECT_DOUBLE_EQ(shaped.segments[0].start, 0.2);
    EXPECT_NEAR(p->shapingPitch.load(), 220.0, 1.0);
}

TEST(ShapingPipeline, ShapesAtMostTwentySecondsOfASpanOrOfAJoinedSnippet)
{
    constexpr double rate = 8000.0;
    // 100 Hz for the first 2 s, 1000 Hz after: the same-pitch join stretches the second span ten times.
    auto audio =
        swtest::makeBuffer(1, int(34 * rate),
                           [](int, int i)
                           {
                               const double t = i / rate;
                               return float(0.5 * std::sin(6.283185307179586 * (t < 2.0 ? 100.0 : 1000.0) * t));
                           });
    auto p = processorWith(setOf(std::move(audio), rate));
    setParameter(*p, "shapeCrushOn", 1.0f);

    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> spans;
        bool samePitch;
    };
    const Case cases[] = {{"one 30 s span", {{3.0, 33.0}}, false},
                          {"joined and stretched", {{0.5, 1.5}, {3.0, 6.0}}, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setSpans(*p, c.spans);
        p->samePitch = c.samePitch;
        p->shapeTick();
        ASSERT_TRUE(waitUntil([&] { return settled(*p); }));
        const auto shaped = p->shapedSnippet();
        ASSERT_NE(shaped.buffer, nullptr);
        EXPECT_EQ(shaped.buffer->getNumSamples(), int(20 * rate));
        int covered = 0;
        for (const auto& s : shaped.segments)
        {
            EXPECT_LE(s.offset + s.length, int(20 * rate));
            covered += s.length;
        }
        EXPECT_EQ(covered, int(20 * rate));
    }
}

TEST(ShapingPipeline, ASupersededJobNeverPublishes)
{
    auto p = processorWith(setOf(sine(220.0, 1.0, kRate), kRate));
    setSpans(*p, {{0.2, 0.6}});
    setParameter(*p, "shapeDriveOn", 1.0f);

    Gate blocked;
    p->shapePool.addJob([&] { blocked.wait(); }); // holds the pool's one thread
    p->shapeTick();
    setParameter(*p, "shapeDrive", 80.0f);
    p->shapeTick();
    EXPECT_EQ(p->shapeGeneration.load(), 2);
    blocked.open();
    ASSERT_TRUE(waitUntil([&] { return settled(*p); }));
    EXPECT_EQ(p->shapedVersion.load(), 1); // only the newer job published

    // Idle while a job is queued: the job ends unpublished and the overlay is gone.
    blocked.event.reset();
    p->shapePool.addJob([&] { blocked.wait(); });
    setParameter(*p, "shapeDrive", 60.0f);
    p->shapeTick();
    setParameter(*p, "shapeDriveOn", 0.0f);
    p->shapeTick(); // panel closed, all off: idle
    EXPECT_EQ(p->shapedSnippet().buffer, nullptr);
    const int afterIdle = p->shapedVersion.load();
    blocked.open();
    ASSERT_TRUE(waitUntil([&] { return p->shapePool.getNumJobs() == 0; }));
    EXPECT_EQ(p->shapedVersion.load(), afterIdle);
    EXPECT_EQ(p->shapedSnippet().buffer, nullptr);
}

TEST(ShapingPipeline, PanelOpenWithEveryProcessOffShowsNoOverlayAndPreviewsThePlainSnippet)
{
    auto set = setOf(sine(330.0, 1.0, kRate), kRate);
    const auto& audio = *set->sources.front().audio;
    auto p = processorWith(set);
    setSpans(*p, {{0.25, 0.5}});
    p->setShapePanelOpen(true);
    ASSERT_TRUE(waitUntil([&] { return settled(*p); }));
    EXPECT_EQ(p->shapedSnippet().buffer, nullptr);

    p->shapePreview.startBlock(); // no block runs: take the published sound over as the audio thread would
    const auto* sound = p->shapePreview.playing();
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->buffer.getNumSamples(), int(0.25 * kRate));
    const int first = int(0.25 * kRate);
    for (const int i : {2000, 6000, 10000}) // past the blended seam
        EXPECT_FLOAT_EQ(sound->buffer.getSample(0, i), audio.getSample(0, first + i)) << i;
    EXPECT_NEAR(sound->rootMidi, 69.0 + 12.0 * std::log2(330.0 / 440.0), 0.6); // rootAuto: the nearest note
}

TEST(ShapingPipeline, APreviewOfNoiseStaysOnTheRootNote)
{
    // The pitch measured before shaping is never steady for noise: the keys play it at its own speed
    // on rootNote, as its made sound will, whatever the measurement reported.
    juce::Random random(17);
    auto p = processorWith(
        setOf(swtest::makeBuffer(1, int(kRate), [&random](int, int) { return random.nextFloat() - 0.5f; }), kRate));
    setParameter(*p, "rootNote", 64.0f);
    setSpans(*p, {{0.1, 0.9}});
    p->setShapePanelOpen(true);
    ASSERT_TRUE(waitUntil([&] { return settled(*p); }));
    const double measured = p->shapingPitch.load();
    ASSERT_GT(measured, 0.0);
    EXPECT_NE(std::lround(sw::makeflow::midiOf(measured)), 64); // following it would transpose the noise
    p->shapePreview.startBlock();
    ASSERT_NE(p->shapePreview.playing(), nullptr);
    EXPECT_EQ(p->shapePreview.playing()->rootMidi, 64.0);
}

TEST(ShapingPipeline, PreviewRootFollowsTheFileNameNoteRootAutoAndSnap)
{
    struct Case
    {
        int pitchClass, octave;
        bool rootAuto, snap;
        double hz;
        bool pitched;
        double expected;
    };
    const double snapped222 = 69.0 + 12.0 * std::log2(222.0 / 440.0); // 57.157
    const Case cases[] = {
        {9, -1, true, false, 225.0, true, 57.0},      // the A nearest to 57.39
        {9, -1, true, true, 222.0, true, snapped222}, // A and its offset from note 57
        {9, -1, true, true, 236.0, true, 57.0},       // nearest note 58 is no A: stays whole
        {9, 3, true, false, 225.0, true, 57.0},       // A3 read with C4 = 60, nearer the sound
        {9, 3, true, false, 450.0, true, 69.0},       // A3 read with C3 = 60
        {9, 3, true, false, 225.0, false, 69.0},      // not steady: C3 = 60
        {9, -1, true, false, 0.0, false, 69.0},       // no pitch: A above middle C
        {9, -1, true, false, 225.0, false, 69.0},     // not steady: the same A
        {-1, -1, true, false, 225.0, true, 57.0},     // no name: the nearest note
        {-1, -1, true, true, 222.0, true, snapped222},
        {-1, -1, true, false, 0.0, false, 64.0},  // no name, no pitch: rootNote
        {-1, -1, true, false, 40.0, false, 64.0}, // noise: a pitch, but not steady: rootNote
        {9, -1, false, false, 225.0, true, 64.0}, // rootAuto off: rootNote
    };
    auto p = processorWith(nullptr);
    setParameter(*p, "rootNote", 64.0f);
    for (const auto& c : cases)
    {
        p->nameNote.store(sw::filenote::FromName{c.pitchClass, c.octave}.pack());
        setParameter(*p, "rootAuto", c.rootAuto ? 1.0f : 0.0f);
        setParameter(*p, "snap", c.snap ? 1.0f : 0.0f);
        EXPECT_NEAR(p->previewRootMidi(c.hz, c.pitched), c.expected, 1e-9)
            << c.pitchClass << " " << c.octave << " " << c.rootAuto << c.snap << " " << c.hz << c.pitched;
    }
}

// A source set placed in storage the test owns, so a new set can take a freed set's address.
struct ReusedStorage
{
    alignas(sw::SourceSet) unsigned char bytes[sizeof(sw::SourceSet)];

    std::shared_ptr<const sw::SourceSet> make(double rate, std::shared_ptr<const juce::AudioBuffer<float>> audio)
    {
        auto* set = new (bytes) sw::SourceSet();
        set->sampleRate = rate;
        set->length = audio->getNumSamples();
        set->loadNumber = 1;
        set->sources.push_back({"original", std::move(audio)});
        return std::shared_ptr<const sw::SourceSet>(set, [](const sw::SourceSet* s) { s->~SourceSet(); });
    }
};

TEST(ShapingPipeline, ANewSetAtAFreedSetsAddressIsShapedAgain)
{
    ReusedStorage storage;
    const auto audio = std::make_shared<const juce::AudioBuffer<float>>(sine(220.0, 1.0, kRate));
    auto p = processorWith(storage.make(kRate, audio));
    setSpans(*p, {{0.2, 0.6}});
    setParameter(*p, "shapeBellOn", 1.0f);
    p->shapeTick();
    ASSERT_TRUE(waitUntil([&] { return settled(*p); }));
    const auto* firstAddress = p->sources.get();
    const std::weak_ptr<const sw::SourceSet> first = p->sources;

    p->setRawSources(nullptr); // frees the first set; no tick sees the gap
    ASSERT_TRUE(waitUntil([&] { return first.expired(); }));
    const auto second = storage.make(kRate, audio);
    ASSERT_EQ(second.get(), firstAddress);
    EXPECT_FALSE(p->shapedSnippet().isFrom(second));
    p->setRawSources(second);

    p->shapeTick();
    EXPECT_EQ(p->shapeGeneration.load(), 2);
    ASSERT_TRUE(waitUntil([&] { return settled(*p); }));
    EXPECT_TRUE(p->shapedSnippet().isFrom(second));
}
} // namespace
