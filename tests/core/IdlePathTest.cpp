#include "core/PluginProcessor.h"

#include "../engine/SyntheticLoopSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// The shortcuts of an idle instance (chunks without a voice, a silent block past a flat equaliser and a
// quiet limiter) against the full path: two processors with the same sound and seed, one with every
// shortcut turned off, must give the same bits, meters, snapshots and limiter state, block after block.
namespace
{
constexpr double kRate = 48000.0;

struct Instance
{
    Instance(const std::shared_ptr<sw::LoopSet>& sound, bool shortcuts, int maxBlock)
    {
        {
            const juce::ScopedLock hold(processor.mutex);
            processor.currentSound = sound;
        }
        processor.engine.publishedSound.store(sound.get());
        processor.setPlayConfigDetails(0, 2, kRate, maxBlock);
        processor.prepareToPlay(kRate, maxBlock);
        processor.engine.seedRandom(36);
        processor.engine.idleSkip = shortcuts;
        processor.limiter.quietSkip = shortcuts;
        processor.outputSkip = shortcuts;
        processor.routeCopySkip = shortcuts;
        // Loud enough that the limiter reduces, so that the silence after the notes starts while it recovers.
        processor.parameters.getRawParameterValue("volume")->store(12.0f);
        processor.parameters.getRawParameterValue("release")->store(0.05f);
    }
    ~Instance() { processor.releaseResources(); }

    std::vector<float> render(int n, const juce::MidiBuffer& events)
    {
        juce::AudioBuffer<float> buffer(2, n);
        juce::MidiBuffer midi(events);
        processor.processBlock(buffer, midi);
        std::vector<float> out(buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
        out.insert(out.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + n);
        return out;
    }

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

juce::MidiBuffer keys(bool on, int at)
{
    juce::MidiBuffer midi;
    for (const int note : {48, 55, 64})
        midi.addEvent(on ? juce::MidiMessage::noteOn(1, note, (juce::uint8) 120) : juce::MidiMessage::noteOff(1, note),
                      at);
    return midi;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

TEST(IdlePath, SilenceAfterNotesAndLongIdleGiveTheSamplesMetersAndSnapshotOfTheFullPath)
{
    sw::testing::SyntheticSound design;
    design.bands = 5;
    design.frames = 32;
    auto sound = sw::testing::makeSyntheticLoopSet(design);

    constexpr int kMaxBlock = 512;
    Instance fast(sound, true, kMaxBlock), full(sound, false, kMaxBlock);

    // Idle before any note, notes held and released, the release tail, the limiter's recovery and a long
    // idle stretch, in blocks of mixed lengths (also shorter than a chunk and than the look-ahead).
    struct Step
    {
        int samples;
        int event; // 0 none, 1 keys down at sample 7, 2 keys up at sample 3
    };
    std::vector<Step> steps{{64, 0}, {512, 0}, {100, 1}, {512, 0}, {256, 0}, {33, 2}};
    for (int i = 0; i < 800; ++i)
        steps.push_back({i % 3 == 0 ? 64 : (i % 3 == 1 ? 512 : 97), 0});
    steps.push_back({128, 1});
    for (int i = 0; i < 20; ++i)
        steps.push_back({64, i == 10 ? 2 : 0});
    for (int i = 0; i < 200; ++i)
        steps.push_back({i % 2 == 0 ? 512 : 17, 0});

    int block = 0, quietBlocks = 0;
    float lowestGain = 1.0f;
    for (const auto& step : steps)
    {
        juce::MidiBuffer midi;
        if (step.event != 0)
            midi = keys(step.event == 1, step.event == 1 ? 7 : 3);
        const auto a = fast.render(step.samples, midi);
        const auto b = full.render(step.samples, midi);
        ASSERT_EQ(a.size(), b.size());
        for (size_t j = 0; j < a.size(); ++j)
            ASSERT_TRUE(sameBits(a[j], b[j]))
                << "block " << block << ", sample " << j << ": " << a[j] << " vs " << b[j];

        auto& fm = fast.processor.meters;
        auto& um = full.processor.meters;
        ASSERT_TRUE(sameBits(fm.takeLeftPeak(), um.takeLeftPeak())) << "block " << block;
        ASSERT_TRUE(sameBits(fm.takeRightPeak(), um.takeRightPeak())) << "block " << block;
        const float gain = fm.takeLimiterGain();
        ASSERT_TRUE(sameBits(gain, um.takeLimiterGain())) << "block " << block;
        lowestGain = std::min(lowestGain, gain);

        sw::VoiceSnapshot fs, us;
        ASSERT_TRUE(fast.processor.engine.readSnapshot(fs));
        ASSERT_TRUE(full.processor.engine.readSnapshot(us));
        ASSERT_TRUE(fs.keys == us.keys) << "block " << block;

        const auto& fl = fast.processor.limiter;
        const auto& ul = full.processor.limiter;
        ASSERT_EQ(fl.envelope, ul.envelope) << "block " << block;
        ASSERT_EQ(fl.clock, ul.clock) << "block " << block;
        ASSERT_EQ(fl.written, ul.written) << "block " << block;
        ASSERT_EQ(fl.reducing, ul.reducing) << "block " << block;
        ASSERT_EQ(fl.gainSum, ul.gainSum) << "block " << block;
        ASSERT_EQ(fl.minValues[(size_t) fl.head], ul.minValues[(size_t) ul.head]) << "block " << block;
        ASSERT_EQ(fl.minTimes[(size_t) fl.head], ul.minTimes[(size_t) ul.head]) << "block " << block;
        quietBlocks += fast.processor.limiter.envelope == 1.0 && a == std::vector<float>(a.size(), 0.0f) ? 1 : 0;
        ++block;
    }
    // The notes made the limiter reduce, and the quiet stretch was reached after its recovery.
    EXPECT_LT(lowestGain, 0.9f);
    EXPECT_GT(quietBlocks, 100);
    EXPECT_EQ(fast.processor.engine.globalLfos[0].phase, full.processor.engine.globalLfos[0].phase);
}

TEST(IdlePath, RoutesChangedOrAutomatedMidRunGiveTheSamplesOfACopyTakenEveryBlock)
{
    sw::testing::SyntheticSound design;
    design.bands = 5;
    design.frames = 32;
    auto sound = sw::testing::makeSyntheticLoopSet(design);

    constexpr int kMaxBlock = 256;
    Instance fast(sound, true, kMaxBlock), full(sound, false, kMaxBlock);
    const auto route = [](int source, int target, float depth, bool muted)
    {
        sw::mod::Route r;
        r.source = source;
        r.target = target;
        r.depth = depth;
        r.muted = muted;
        return r;
    };
    // What changes before the block of the same index: a new list, a muted route, a busy matrix lock (the
    // copy waits a block), automation of a routed and of an unrouted target, and the list emptied.
    struct Change
    {
        int block;
        std::vector<sw::mod::Route> routes; // applied when `setList`
        bool setList;
        const char* automate; // parameter id moved to `to` (normalised), or null
        float to;
        bool holdLock;
    };
    const std::vector<Change> changes{
        {20,
         {route(sw::mod::Src::lfo1, 12, 0.4f, false), route(sw::mod::Src::velocity, 11, -0.3f, false)},
         true,
         nullptr,
         0.0f,
         false},
        {60, {}, false, "cutoff", 0.2f, false},
        {80, {}, false, "resonance", 0.9f, false},
        {100,
         {route(sw::mod::Src::lfo1, 12, 0.4f, true), route(sw::mod::Src::lfo2, 26, 0.8f, false)},
         true,
         nullptr,
         0.0f,
         true},
        {140, {}, false, "pan", 0.1f, false},
        {180, {}, true, "cutoff", 0.7f, false},
    };

    int next = 0;
    for (int block = 0; block < 240; ++block)
    {
        bool held = false;
        if (next < (int) changes.size() && changes[(size_t) next].block == block)
        {
            const auto& c = changes[(size_t) next++];
            for (auto* instance : {&fast, &full})
            {
                if (c.setList)
                    instance->setRoutes(c.routes);
                if (c.automate != nullptr)
                    instance->processor.parameters.getParameter(c.automate)->setValueNotifyingHost(c.to);
                if (c.holdLock)
                    instance->processor.modMatrix.lock.enter();
            }
            held = c.holdLock;
        }
        juce::MidiBuffer midi;
        if (block == 10 || block == 120)
            midi = keys(true, 5);
        if (block == 200)
            midi = keys(false, 0);
        const auto a = fast.render(block % 2 == 0 ? kMaxBlock : 61, midi);
        const auto b = full.render(block % 2 == 0 ? kMaxBlock : 61, midi);
        if (held)
        {
            fast.processor.modMatrix.lock.exit();
            full.processor.modMatrix.lock.exit();
        }
        ASSERT_EQ(a.size(), b.size());
        for (size_t j = 0; j < a.size(); ++j)
            ASSERT_TRUE(sameBits(a[j], b[j]))
                << "block " << block << ", sample " << j << ": " << a[j] << " vs " << b[j];
    }
    EXPECT_EQ(next, (int) changes.size());
}

TEST(IdlePath, LimiterPassesSilenceOnlyWhenQuietAndThenLikeTheSampleLoop)
{
    sw::SafetyLimiter fast, full;
    for (auto* l : {&fast, &full})
        l->prepare(kRate, 512);
    full.quietSkip = false;

    // Fresh: the queue is still empty, so even silence takes the loop once.
    EXPECT_FALSE(fast.passSilence(64));

    std::vector<float> left(300), right(300);
    const auto run = [&](sw::SafetyLimiter& l, float level, int n)
    {
        for (int i = 0; i < n; ++i)
            left[(size_t) i] = right[(size_t) i] = level == 0.0f ? 0.0f : level * (float) ((i % 7) - 3);
        float* channels[2] = {left.data(), right.data()};
        const float gain = l.process(channels, 2, n);
        return std::make_pair(gain, std::vector<float>(left.begin(), left.begin() + n));
    };
    const std::vector<std::pair<float, int>> blocks{{0.0f, 300}, {2.0f, 300}, {0.0f, 300}, {0.0f, 100},
                                                    {0.0f, 300}, {0.1f, 1},   {0.0f, 300}, {0.0f, 300}};
    for (size_t b = 0; b < blocks.size(); ++b)
        for (int repeat = 0; repeat < (blocks[b].first == 0.0f ? 500 : 1); ++repeat)
        {
            const auto x = run(fast, blocks[b].first, blocks[b].second);
            const auto y = run(full, blocks[b].first, blocks[b].second);
            ASSERT_EQ(x, y) << "block " << b << ", repeat " << repeat;
            ASSERT_EQ(fast.clock, full.clock);
            ASSERT_EQ(fast.envelope, full.envelope);
        }
    // While a loud block's gain still recovers, silence is not passed; once recovered and delayed out, it is.
    EXPECT_TRUE(fast.passSilence(64));
}
