// What hosts read and hear: parameter values whatever a host sends, the step facts hosts read, and
// offline renders that start while a restored sound is still being rebuilt.

#include "core/ProcessorJobSupport.h"
#include "core/StoredSoundFixture.h"
#include "persistence/ArchiveFixtures.h"
#include "persistence/SoundArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool isSwitch(const juce::AudioProcessorParameter* p)
{
    return dynamic_cast<const juce::AudioParameterBool*>(p) != nullptr;
}

bool isWhole(const juce::AudioProcessorParameter* p)
{
    return dynamic_cast<const juce::AudioParameterInt*>(p) != nullptr;
}

juce::RangedAudioParameter& ranged(juce::AudioProcessorParameter* p)
{
    return *dynamic_cast<juce::RangedAudioParameter*>(p);
}

juce::String idOf(juce::AudioProcessorParameter* p)
{
    return ranged(p).paramID;
}

// What the block path plays for `p`: its raw value, read as the block path reads it (non-finite as
// the default).
float played(SorrelwickProcessor& processor, juce::AudioProcessorParameter* p)
{
    // The raw value is in the parameter's own units (say -24 to 24), while getDefaultValue() is
    // normalised to 0..1, so the fallback has to be converted before one can stand in for the
    // other.
    const float raw = processor.parameters.getRawParameterValue(idOf(p))->load();
    return std::isfinite(raw) ? raw : ranged(p).convertFrom0to1(p->getDefaultValue());
}

// getValue() of every parameter, in host order.
std::vector<float> hostValues(SorrelwickProcessor& processor)
{
    std::vector<float> values;
    for (auto* p : processor.getParameters())
        values.push_back(p->getValue());
    return values;
}

// Every parameter's host value agrees with what plays: a switch holds 0 or 1, a whole number a step.
void expectReadsWhatPlays(SorrelwickProcessor& processor, const juce::String& when)
{
    for (auto* p : processor.getParameters())
    {
        const auto id = idOf(p);
        const float value = p->getValue();
        // ASSERT leaves only this helper, not the test that called it; the parameters after the
        // failing one then go unchecked for this call.
        ASSERT_TRUE(std::isfinite(value)) << id << " " << when;
        const float plays = played(processor, p);
        // The tolerance grows with the value, because float rounding does: 1e-6 up to a magnitude
        // of 1, but 6e-5 for a note number of 60.
        EXPECT_NEAR(ranged(p).convertFrom0to1(value), plays, 1e-6f * std::max(1.0f, std::abs(plays)))
            << id << " " << when;
        if (isSwitch(p))
        {
            EXPECT_TRUE(value == 0.0f || value == 1.0f) << id << " holds " << value << " " << when;
        }
        if (isWhole(p))
        {
            EXPECT_EQ(plays, std::round(plays)) << id << " " << when;
        }
    }
}

juce::MemoryBlock stateOf(SorrelwickProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

void setState(SorrelwickProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), (int) block.getSize());
}

juce::MidiBuffer noteAtStart()
{
    juce::MidiBuffer midi;
    // The cast picks the overload that takes the velocity as a MIDI byte, 0..127; the other one
    // takes a float from 0 to 1.
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 110), 0);
    return midi;
}

float renderPeak(SorrelwickProcessor& p, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer(2, kBlock);
    p.processBlock(buffer, midi);
    return std::max(buffer.getMagnitude(0, 0, kBlock), buffer.getMagnitude(1, 0, kBlock));
}

using storedsoundtest::stateWithSound;

// Occupies the processor's files pool, so a rebuild queued behind it waits until `open` (or the
// processor's end).
std::shared_ptr<jobtest::Gate> holdFilesPool(SorrelwickProcessor& p)
{
    auto gate = std::make_shared<jobtest::Gate>();
    // The job captures copies of the gate and of `alive`, and no reference to the processor, so it
    // can still be polling while the processor goes away. The short wait makes it look at `alive`
    // again and again; a wait without a limit would not notice the processor's end.
    p.filesPool.addJob(
        [gate, alive = p.alive]
        {
            while (!gate->event.wait(5) && alive->load())
            {
            }
        });
    return gate;
}

bool rebuildEnded(SorrelwickProcessor& p)
{
    return jobtest::pumpUntil([&] { return !p.makeRunning.load() && !p.soundLoading.load(); });
}
} // namespace

TEST(HostValues, EveryParameterReadsBackWhatPlaysBeforeAndAfterAStateRoundTrip)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Beside ordinary positions the list has a value between steps (0.569), both sides of the 0..1
    // range, infinity, and NaN, for which every ordering comparison is false, so that a range
    // check by comparison alone does not catch it.
    for (const float sent : {0.0f, 0.2f, 0.5f, 0.569f, 1.0f, kNaN, -0.5f, 1.5f, inf})
    {
        const auto when = "after the host sent " + juce::String(sent);
        SorrelwickProcessor a;
        for (auto* p : a.getParameters())
            p->setValueNotifyingHost(sent);
        expectReadsWhatPlays(a, when);

        // Taken before `a` itself is restored below, since that call may write to the very
        // parameters compared here.
        const auto before = hostValues(a);
        const auto saved = stateOf(a);

        SorrelwickProcessor fresh;
        setState(fresh, saved);
        setState(a, saved); // a processor already holding the same values
        for (auto* restored : {&fresh, &a})
        {
            expectReadsWhatPlays(*restored, when + ", restored");
            const auto after = hostValues(*restored);
            for (size_t i = 0; i < before.size(); ++i)
                EXPECT_NEAR(after[i], before[i], 1e-6f) << idOf(a.getParameters()[(int) i]) << " " << when;
        }
    }
}

TEST(HostValues, SwitchesReadHalfAndAboveAsOnAndNaNAsTheirDefault)
{
    SorrelwickProcessor p;
    const struct
    {
        float sent;
        float offDefault, onDefault; // what a switch whose default is off, or on, then holds
    } cases[] = {{0.0f, 0, 0}, {0.2f, 0, 0},  {0.4999f, 0, 0}, {0.5f, 1, 1}, {0.569f, 1, 1},
                 {1.0f, 1, 1}, {-3.0f, 0, 0}, {7.0f, 1, 1},    {kNaN, 0, 1}};
    for (const auto& c : cases)
        for (const char* id : {"snap", "rootAuto", "lfo2Retrig", "shapeCombOn"})
        {
            auto* parameter = p.parameters.getParameter(id);
            // The two columns differ just in the NaN row, where the default decides. In the other
            // rows either column gives the same answer, such as 0.4999 to off and 0.5 to on.
            const float expected = parameter->getDefaultValue() >= 0.5f ? c.onDefault : c.offDefault;
            // Sending 0.2 expects 0, so the switch first goes to 1; otherwise a switch that
            // ignored the second call could already hold the right value.
            parameter->setValueNotifyingHost(1.0f - expected); // from the other side
            parameter->setValueNotifyingHost(c.sent);
            EXPECT_EQ(parameter->getValue(), expected) << id << " sent " << c.sent;
            EXPECT_EQ(p.parameters.getRawParameterValue(id)->load(), expected) << id << " sent " << c.sent;
        }
}

TEST(HostValues, WholeNumbersClampToTheirRangeAndReadNaNAsTheirDefault)
{
    SorrelwickProcessor p;
    // `sent` is normalised and `plays` is in the parameter's units. For "coarse", 0.569 lands at
    // -24 + 0.569 * 48 = 3.312, which snaps to 3; "unison" sent 5.0 is held to the top of its
    // range, 8.
    const struct
    {
        const char* id;
        float sent;
        float plays;
    } cases[] = {
        {"coarse", 0.569f, 3.0f},  {"coarse", -1.0f, -24.0f},  {"coarse", 2.0f, 24.0f}, {"coarse", kNaN, 0.0f},
        {"rootNote", kNaN, 60.0f}, {"rootNote", 1.0f, 127.0f}, {"unison", 0.0f, 1.0f},  {"unison", 5.0f, 8.0f},
        {"voices", 1.0f, 32.0f},   {"unison", kNaN, 1.0f},
    };
    for (const auto& c : cases)
    {
        auto* parameter = p.parameters.getParameter(c.id);
        // Moves away from what the row expects, so that a second call without effect fails:
        // "coarse" goes to -24 + 0.25 * 48 = -12, a value no row lists.
        parameter->setValueNotifyingHost(0.25f);
        parameter->setValueNotifyingHost(c.sent);
        EXPECT_EQ(p.parameters.getRawParameterValue(c.id)->load(), c.plays) << c.id << " sent " << c.sent;
        // The host must read the snapped step and not what it sent: for "coarse" at 3 that is 27 /
        // 48 = 0.5625, not 0.569.
        EXPECT_EQ(parameter->getValue(), parameter->convertTo0to1(c.plays)) << c.id << " sent " << c.sent;
    }
}

TEST(HostValues, WholeNumbersAndSwitchesReportThemselvesDiscreteWithEveryStep)
{
    SorrelwickProcessor p;
    int wholes = 0, switches = 0;
    for (auto* parameter : p.getParameters())
    {
        // Through the framework's base interface, which the plug-in wrappers read.
        const juce::AudioProcessorParameter& host = *parameter;
        const auto id = idOf(parameter);
        if (auto* whole = dynamic_cast<juce::AudioParameterInt*>(parameter))
        {
            ++wholes;
            EXPECT_TRUE(host.isDiscrete()) << id;
            EXPECT_FALSE(host.isBoolean()) << id;
            // The range's length is end minus start, so both ends count only with the extra one:
            // -24 to 24 has length 48 and 49 steps.
            EXPECT_EQ(host.getNumSteps(), whole->getRange().getLength() + 1) << id;
        }
        else if (isSwitch(parameter))
        {
            ++switches;
            EXPECT_TRUE(host.isDiscrete()) << id;
            EXPECT_TRUE(host.isBoolean()) << id;
            EXPECT_EQ(host.getNumSteps(), 2) << id;
        }
        else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
        {
            EXPECT_TRUE(host.isDiscrete()) << id;
            EXPECT_EQ(host.getNumSteps(), choice->choices.size()) << id;
        }
        else
            EXPECT_FALSE(host.isDiscrete()) << id << ": floats stay continuous for hosts";
    }
    // The counts catch a parameter that changed kind: a switch turned into a float would pass the
    // loop through its last branch. Adding a whole number or a switch to the processor means
    // raising them.
    EXPECT_EQ(wholes, 4) << "coarse, rootNote, unison, voices";
    EXPECT_EQ(switches, 19) << "11 core switches and the 8 shape process switches";
    EXPECT_EQ(p.parameters.getParameter("rootNote")->getNumSteps(), 128);
    EXPECT_EQ(p.parameters.getParameter("coarse")->getNumSteps(), 49);
}

TEST(OfflineRender, AnOfflineBlockRightAfterARestoreWaitsForTheSoundAndPlaysTheNote)
{
    SorrelwickProcessor p;
    p.setNonRealtime(true);
    p.prepareToPlay(kRate, kBlock);
    setState(p, stateWithSound());
    ASSERT_TRUE(p.soundLoading.load()) << "the restore starts a rebuild";

    // The note sits at sample 0 of the first block after the restore, so a peak here shows that
    // processBlock held back until the sound was there.
    EXPECT_GT(renderPeak(p, noteAtStart()), 0.001f) << "the very next block has the sound";
    EXPECT_EQ(p.offlineWaits.load(), 1);
    renderPeak(p);
    EXPECT_EQ(p.offlineWaits.load(), 1) << "blocks after the arrival never wait";
    ASSERT_TRUE(rebuildEnded(p));
}

TEST(OfflineRender, RealTimeBlocksNeverWaitAndPlayTheSoundOnceItHasArrived)
{
    SorrelwickProcessor p;
    p.prepareToPlay(kRate, kBlock);
    const auto gate = holdFilesPool(p); // the rebuild stays pending while the blocks run
    setState(p, stateWithSound());
    // Every block brings a note, so the exact zeros come from the absent sound and not from absent
    // notes.
    for (int block = 0; block < 8; ++block)
        EXPECT_EQ(renderPeak(p, noteAtStart()), 0.0f) << "block " << block;
    EXPECT_EQ(p.offlineWaits.load(), 0);
    EXPECT_NE(p.soundArriving.load(), 0) << "the rebuild was still pending";

    gate->open();
    ASSERT_TRUE(rebuildEnded(p));
    renderPeak(p);
    EXPECT_GT(renderPeak(p, noteAtStart()), 0.001f);
    EXPECT_EQ(p.offlineWaits.load(), 0);
}

TEST(OfflineRender, ReleaseDestructionOrABackToRealTimeHostEndsAWaitAtOnce)
{
    enum class End
    {
        Release,
        Destruction,
        RealTime
    };
    const auto saved = stateWithSound();
    for (const auto end : {End::Release, End::Destruction, End::RealTime})
    {
        auto p = std::make_unique<SorrelwickProcessor>();
        p->setNonRealtime(true);
        p->prepareToPlay(kRate, kBlock);
        const auto gate = holdFilesPool(*p); // the rebuild cannot finish on its own
        setState(*p, saved);

        // `peak` needs no atomic: the thread writes it before it ends, and it is read after
        // join(). Its start of -1 cannot be mistaken for a silent block.
        std::atomic<bool> returned{false};
        float peak = -1.0f;
        juce::AudioBuffer<float> buffer(2, kBlock);
        // The raw pointer is copied into the thread, as `p` itself is reset by the test's thread
        // in one case. The other captures are references to this iteration's locals, so join() has
        // to come before the iteration ends on every path.
        std::thread audio(
            [&, processor = p.get()]
            {
                auto midi = noteAtStart();
                processor->processBlock(buffer, midi);
                peak = buffer.getMagnitude(0, kBlock);
                returned.store(true);
            });
        const bool waiting = jobtest::waitUntil([&] { return p->blockWaitingForSound.load(); }, 20000);
        EXPECT_TRUE(waiting) << "an offline block waits while the sound is loading";
        EXPECT_FALSE(returned.load());
        // Leaves by `continue` after join(), because destroying a std::thread that is still
        // joinable ends the whole program; an ASSERT above would return with the thread still
        // running.
        if (!waiting)
        {
            audio.join();
            gate->open();
            continue;
        }

        if (end == End::Release)
            p->releaseResources();
        else if (end == End::RealTime)
            p->setNonRealtime(false);
        else
            p.reset();
        // Far below the 60 s bound: the wait ended because of the call, not because time ran out.
        EXPECT_TRUE(jobtest::waitUntil([&] { return returned.load(); }, 20000)) << int(end);
        audio.join();
        EXPECT_EQ(peak, 0.0f) << "the block plays what there is: no sound yet";
        // Opened only after the block returned, so the sound cannot have arrived by itself and the
        // zero peak belongs to a wait cut short.
        gate->open();
        // `p` is null after the Destruction case; in the other two the pending rebuild can finish
        // now that the gate is open.
        if (p != nullptr)
        {
            EXPECT_EQ(p->offlineWaits.load(), 1);
            ASSERT_TRUE(rebuildEnded(*p));
        }
    }
}
