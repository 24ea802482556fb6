#include "core/MakeOrchestration.h"
#include "core/ProcessorJobSupport.h"
#include "core/StoredSoundFixture.h"
#include "making/MemoryBudget.h"
#include "making/Resynthesiser.h"
#include "persistence/ArchiveFixtures.h"
#include "persistence/SoundArchive.h"
#include "persistence/SoundRebuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

using storedsoundtest::stateWithSound;

// A prepared processor given `state`, once its rebuild has ended.
std::unique_ptr<SorrelwickProcessor> restored(const juce::MemoryBlock& state)
{
    auto p = std::make_unique<SorrelwickProcessor>();
    p->setPlayConfigDetails(0, 2, kRate, kBlock);
    p->prepareToPlay(kRate, kBlock);
    p->setStateInformation(state.getData(), (int) state.getSize());
    EXPECT_TRUE(jobtest::pumpUntil([&] { return !p->makeRunning.load() && !p->soundLoading.load(); }));
    return p;
}

std::shared_ptr<sw::LoopSet> soundOf(SorrelwickProcessor& p)
{
    const juce::ScopedLock hold(p.mutex);
    return p.currentSound;
}

juce::MemoryBlock saved(SorrelwickProcessor& p)
{
    juce::MemoryBlock out;
    p.getStateInformation(out);
    return out;
}

juce::String statusOf(SorrelwickProcessor& p)
{
    const juce::ScopedLock hold(p.mutex);
    return p.statusText;
}

// The peak of `blocks` blocks rendered by `p`, with `midi` in the first.
float render(SorrelwickProcessor& p, int blocks, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer(2, kBlock);
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        p.processBlock(buffer, midi);
        midi.clear();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
            {
                const float v = buffer.getSample(c, i);
                if (!std::isfinite(v))
                    return NAN;
                peak = std::max(peak, std::abs(v));
            }
    }
    return peak;
}
} // namespace

// The same preset in two instances: the layers are built once, and the instance that built them can
// close while the other plays them (a sanitizer build sees any read of freed samples).
TEST(SharedSound, TwoInstancesOfOnePresetShareItsLayersAndTheSoundOutlivesItsMaker)
{
    const auto state = stateWithSound();
    auto first = restored(state);
    auto second = restored(state);
    const auto a = soundOf(*first), b = soundOf(*second);
    ASSERT_NE(a, nullptr) << statusOf(*first);
    ASSERT_NE(b, nullptr) << statusOf(*second);
    ASSERT_NE(a, b) << "each instance has its own sound record";
    for (size_t m = 0; m < a->methods.size(); ++m)
    {
        if (a->methods[m].available)
        {
            EXPECT_EQ(a->methods[m].layers[0].buffers[0].getReadPointer(0),
                      b->methods[m].layers[0].buffers[0].getReadPointer(0))
                << "method " << m;
        }
    }

    juce::MidiBuffer notes;
    for (int note = 48; note < 56; ++note)
        notes.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8) 100), 0);
    EXPECT_GT(render(*second, 8, notes), 0.0f);

    // The stored archive is held once too, and what each saves is the state it was given, byte for byte.
    {
        const juce::ScopedLock holdFirst(first->mutex), holdSecond(second->mutex);
        ASSERT_FALSE(first->storedBlobs.empty());
        for (auto a = first->storedBlobs.begin(), b = second->storedBlobs.begin(); a != first->storedBlobs.end();
             ++a, ++b)
        {
            ASSERT_NE(b, second->storedBlobs.end());
            EXPECT_EQ(a->first, b->first);
            EXPECT_EQ(a->second, b->second) << a->first;
        }
    }
    EXPECT_EQ(saved(*first), state);
    EXPECT_EQ(saved(*second), state);

    first->releaseResources();
    first.reset();
    const float after = render(*second, 40);
    EXPECT_TRUE(std::isfinite(after));
    EXPECT_GT(after, 0.0f) << "the held notes still sound from the shared layers";
    EXPECT_EQ(saved(*second), state) << "the archive outlives the instance that read it first";
}

// A sound MAKE made is saved whole although the sound drops its spectra once handed over: a second
// instance restores it, plays it and saves the very bytes the first saved.
TEST(SharedSound, AMadeSoundSavesTheSameBytesFromBothInstances)
{
    SorrelwickProcessor maker;
    maker.setPlayConfigDetails(0, 2, kRate, kBlock);
    maker.prepareToPlay(kRate, kBlock);
    maker.setRawSources(jobtest::setOf(jobtest::sine(220.0, 1.0, kRate, 2), kRate));
    jobtest::setSpans(maker, {{0.2, 0.7}});
    ASSERT_EQ(maker.startMake(), "");
    ASSERT_TRUE(jobtest::pumpUntil([&] { return !maker.makeRunning.load() && soundOf(maker) != nullptr; }))
        << statusOf(maker);
    const auto state = saved(maker);

    auto second = restored(state);
    ASSERT_NE(soundOf(*second), nullptr) << statusOf(*second);
    EXPECT_EQ(saved(*second), state);
    for (const auto& sound : {soundOf(maker), soundOf(*second)})
        for (const auto* r : {&sound->methods[0].recipe, &sound->methods[1].recipe, &sound->methods[2].recipe,
                              &sound->methods[3].recipe, &sound->onset.recipe})
            EXPECT_EQ(r->mid.capacity() + r->side.capacity() + r->phaseMid.capacity() + r->phaseSide.capacity(), 0u)
                << "a held sound keeps its spectra only in its stored blobs";
    juce::MidiBuffer notes;
    notes.addEvent(juce::MidiMessage::noteOn(1, 57, (juce::uint8) 100), 0);
    EXPECT_GT(render(*second, 8, notes), 0.0f);
    maker.releaseResources();
}

// A rebuild claims only the layers it builds: with another instance holding the same sound, restoring
// it fits a budget smaller than its layers, and holds no claim afterwards.
TEST(SharedSound, ARebuildOfLayersAnotherInstanceHoldsClaimsNothing)
{
    struct Seam
    {
        ~Seam() { sw::makeflow::detail::setMemoryBudget(0); }
    } seam;
    const auto state = stateWithSound();
    auto first = restored(state);
    ASSERT_NE(soundOf(*first), nullptr) << statusOf(*first);

    const auto bytes = sw::soundarchive::layerBytes(*sw::testing::makeRecipeSound());
    sw::makeflow::detail::setMemoryBudget(bytes / 2);
    auto second = restored(state);
    EXPECT_NE(soundOf(*second), nullptr) << statusOf(*second);
    EXPECT_EQ(sw::memorybudget::detail::claimed(), 0u);

    first.reset();
    second.reset();
    auto alone = restored(state);
    EXPECT_EQ(soundOf(*alone), nullptr) << "once no instance holds them, the layers must be built and claimed";
    EXPECT_EQ(statusOf(*alone), juce::String(sw::resynth::kOutOfMemory));
}

// One budget for the process: while a large rebuild of one instance holds its share, another instance's
// rebuild that does not fit beside it is refused with MAKE's sentence, and fits once the first ended.
// A MAKE meets the same budget.
TEST(SharedSound, TheProcessBudgetRefusesTheSecondOfTwoLargeRebuilds)
{
    namespace flow = sw::makeflow;
    struct Seam
    {
        ~Seam() { sw::makeflow::detail::setMemoryBudget(0); }
    } seam;
    const auto state = stateWithSound();
    const auto bytes = sw::soundarchive::layerBytes(*sw::testing::makeRecipeSound());
    ASSERT_GT(bytes, 0u);
    flow::detail::setMemoryBudget(bytes + bytes / 2);

    auto running = std::make_optional<sw::memorybudget::Claim>(bytes); // the first instance's rebuild
    ASSERT_TRUE(running->granted());
    auto refused = restored(state);
    EXPECT_EQ(soundOf(*refused), nullptr);
    EXPECT_EQ(statusOf(*refused), juce::String(sw::resynth::kOutOfMemory));
    EXPECT_TRUE(refused->statusIsError);

    auto make = std::make_unique<SorrelwickProcessor>();
    make->setRawSources(jobtest::setOf(jobtest::sine(220.0, 1.0, kRate, 2), kRate));
    jobtest::setSpans(*make, {{0.2, 0.7}});
    flow::detail::setMemoryBudget(
        bytes +
        sw::resynth::memoryNeed(2, flow::samplesAt(0.7, kRate, int(kRate)) - flow::samplesAt(0.2, kRate, int(kRate)),
                                kRate, flow::makeThreads()) -
        1);
    EXPECT_EQ(make->startMake(), juce::String(sw::resynth::kOutOfMemory));

    running.reset();
    flow::detail::setMemoryBudget(bytes + bytes / 2);
    auto fits = restored(state);
    EXPECT_NE(soundOf(*fits), nullptr) << statusOf(*fits);
    EXPECT_EQ(sw::memorybudget::detail::claimed(), 0u) << "an ended rebuild holds nothing";
}
