/*
 * Checks how readSettings turns raw parameter values, host time and per-user settings into one
 * record in engine units. Tests write the raw atomics or the processor's host-time atomics, take a
 * snapshot and compare its fields; the large table does this row by row, with FIELD supplying both
 * the name and the reader of a field. The per-user settings are one object shared by the whole
 * test process, so the fixture saves them when it is built and restores them after each test.
 */
#include "core/PluginProcessor.h"
#include "core/WickGlobalSettings.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

using sw::WickGlobalSettings;

namespace
{
using Field = double (*)(const sw::EngineSettings&);

// Reads one field of the record as a double, named for the failure message.
#define FIELD(name) #name, [](const sw::EngineSettings& s) -> double { return static_cast<double>(s.name); }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Bypasses the parameter's range, so out-of-range and non-finite values reach readSettings as they
// are. ASSERT_NE needs a void function and leaves just this helper: after an unknown id the test
// goes on, marked as failed.
void storeRaw(SorrelwickProcessor& processor, const char* id, float value)
{
    auto* raw = processor.parameters.getRawParameterValue(id);
    ASSERT_NE(raw, nullptr) << id;
    raw->store(value);
}

// Keeps the per-user values a test changes and puts them back, so later tests see the scratch file's.
class EngineSettingsTest : public ::testing::Test
{
protected:
    // Runs after a failed ASSERT as well, so a test that stops early still leaves the shared
    // settings as it found them.
    void TearDown() override
    {
        settings.maxVoices.store(savedMaxVoices);
        settings.bendRange.store(savedBendRange);
        settings.mpeBendRange.store(savedMpeBendRange);
    }

    // Declared before the saved values because members are initialised in declaration order and
    // those read through it. They are taken before the test body can change anything.
    WickGlobalSettings& settings = WickGlobalSettings::instance();
    const int savedMaxVoices = settings.maxVoices.load();
    const int savedBendRange = settings.bendRange.load();
    const int savedMpeBendRange = settings.mpeBendRange.load();
};

// Records what the host is told about one parameter.
struct HostSpy : juce::AudioProcessorListener
{
    explicit HostSpy(int index) : watched(index) {}
    // The value arrives normalised to 0..1, so the test compares it with convertTo0to1 and not
    // with the voice count. Changes to other parameters are dropped.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        if (index == watched)
            reported.push_back(value);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    const int watched;
    std::vector<float> reported;
};
} // namespace

TEST_F(EngineSettingsTest, SnapshotConvertsEveryParameterIntoEngineUnits)
{
    struct Case
    {
        // Several pairs are for parameters that act together, such as the sync lengths; they are
        // stored in this order before the snapshot.
        std::vector<std::pair<const char*, float>> raw;
        const char* field;
        // FIELD fills this and the name before it. Its lambda captures nothing, so it converts to
        // a plain function pointer.
        Field read;
        double expected;
    };
    // Percentages are divided by 100, and speed is an exponent of two: 1.5 gives 2^1.5 = 2.83 and
    // -4 gives 1/16. The keyTrack choice counts in halves, so 2.9 drops to 2 and reads 1.0. Limits
    // differ by field: lfo1Div at 3.0e9 ends at its top choice 22, while rootNote at -5.0e9 is
    // held only by the 32-bit integer's own limit.
    const Case cases[] = {
        // Every field from an ordinary value, so each reads its own parameter.
        {{{"method", 2.0f}}, FIELD(method), 2.0},
        {{{"speed", -4.0f}}, FIELD(speed), 1.0 / 16.0},
        {{{"speed", 1.5f}}, FIELD(speed), 2.8284271247461903},
        {{{"phase", 25.0f}}, FIELD(phase), 0.25},
        {{{"onset", 40.0f}}, FIELD(onset), 0.4},
        {{{"steady", 60.0f}}, FIELD(steady), 0.6},
        {{{"coarse", -7.0f}}, FIELD(coarse), -7.0},
        {{{"fine", 33.0f}}, FIELD(fine), 33.0},
        {{{"snap", 1.0f}}, FIELD(snap), 1.0},
        {{{"rootAuto", 0.0f}}, FIELD(rootAuto), 0.0},
        {{{"rootNote", 48.0f}}, FIELD(rootNote), 48.0},
        {{{"attack", 1.5f}}, FIELD(attack), 1.5},
        {{{"release", 3.25f}}, FIELD(release), 3.25},
        {{{"decay", 0.75f}}, FIELD(decay), 0.75},
        {{{"sustain", 70.0f}}, FIELD(sustain), 0.7},
        {{{"velocity", 30.0f}}, FIELD(velocity), 0.3},
        {{{"volume", -6.5f}}, FIELD(volume), -6.5},
        {{{"pan", 50.0f}}, FIELD(pan), 0.5},
        {{{"spread", 20.0f}}, FIELD(spread), 0.2},
        {{{"analog", 15.0f}}, FIELD(analog), 0.15},
        {{{"fluctuations", 5.0f}}, FIELD(fluctuations), 0.05},
        {{{"voices", 12.0f}}, FIELD(voices), 12.0},
        {{{"unison", 4.0f}}, FIELD(unison), 4.0},
        {{{"filterOn", 1.0f}}, FIELD(filterOn), 1.0},
        {{{"filterType", 2.0f}}, FIELD(filterType), 2.0},
        {{{"filterSlope", 0.0f}}, FIELD(filterSlope24), 0.0},
        {{{"cutoff", 1234.5f}}, FIELD(cutoff), 1234.5},
        {{{"resonance", 35.0f}}, FIELD(resonance), 0.35},
        {{{"envAmount", -40.0f}}, FIELD(envAmount), -0.4},
        {{{"filterVelocity", 10.0f}}, FIELD(filterVelocity), 0.1},
        {{{"keyTrack", 0.0f}}, FIELD(keyTrack), 0.0},
        {{{"fAttack", 0.125f}}, FIELD(fAttack), 0.125},
        {{{"fDecay", 2.5f}}, FIELD(fDecay), 2.5},
        {{{"fRelease", 4.0f}}, FIELD(fRelease), 4.0},
        {{{"fSustain", 90.0f}}, FIELD(fSustain), 0.9},
        {{{"sync", 1.0f}}, FIELD(sync), 1.0},
        {{{"syncLength", 13.0f}}, FIELD(syncLength), 13.0},
        {{{"syncEven", 1.0f}}, FIELD(syncEven), 1.0},
        {{{"syncEvenLength", 7.0f}}, FIELD(syncEvenLength), 7.0},
        {{{"lfo1Wave", 4.0f}}, FIELD(lfos[0].wave), 4.0},
        {{{"lfo1Rate", 7.5f}}, FIELD(lfos[0].rate), 7.5},
        {{{"lfo1Smooth", 0.25f}}, FIELD(lfos[0].smooth), 0.25},
        {{{"lfo1Fade", 12.5f}}, FIELD(lfos[0].fade), 12.5},
        {{{"lfo1Retrig", 1.0f}}, FIELD(lfos[0].retrig), 1.0},
        {{{"lfo1Sync", 1.0f}}, FIELD(lfos[0].sync), 1.0},
        {{{"lfo1Div", 3.0f}}, FIELD(lfos[0].div), 3.0},
        {{{"lfo2Wave", 5.0f}}, FIELD(lfos[1].wave), 5.0},
        {{{"lfo2Rate", 0.5f}}, FIELD(lfos[1].rate), 0.5},
        {{{"lfo2Smooth", 0.75f}}, FIELD(lfos[1].smooth), 0.75},
        {{{"lfo2Fade", 50.0f}}, FIELD(lfos[1].fade), 50.0},
        {{{"lfo2Retrig", 1.0f}}, FIELD(lfos[1].retrig), 1.0},
        {{{"lfo2Sync", 1.0f}}, FIELD(lfos[1].sync), 1.0},
        {{{"lfo2Div", 17.0f}}, FIELD(lfos[1].div), 17.0},
        {{{"lfo3Wave", 6.0f}}, FIELD(lfos[2].wave), 6.0},
        {{{"lfo3Rate", 110.0f}}, FIELD(lfos[2].rate), 110.0},
        {{{"lfo3Smooth", 1.0f}}, FIELD(lfos[2].smooth), 1.0},
        {{{"lfo3Fade", 100.0f}}, FIELD(lfos[2].fade), 100.0},
        {{{"lfo3Retrig", 1.0f}}, FIELD(lfos[2].retrig), 1.0},
        {{{"lfo3Sync", 1.0f}}, FIELD(lfos[2].sync), 1.0},
        {{{"lfo3Div", 22.0f}}, FIELD(lfos[2].div), 22.0},

        // With even lengths chosen the even list picks the row, whatever "syncLength" says.
        {{{"syncEven", 1.0f}, {"syncEvenLength", 5.0f}, {"syncLength", 13.0f}}, FIELD(syncLength), 6.0},
        {{{"syncEven", 1.0f}, {"syncEvenLength", 8.0f}}, FIELD(syncLength), 15.0},
        {{{"syncEven", 0.0f}, {"syncEvenLength", 5.0f}, {"syncLength", 13.0f}}, FIELD(syncLength), 13.0},

        // Voice counts round, halves away from zero, then clamp.
        {{{"voices", 0.4f}}, FIELD(voices), 1.0},
        {{{"voices", 31.5f}}, FIELD(voices), 32.0},
        {{{"voices", 40.0f}}, FIELD(voices), 32.0},
        {{{"unison", 2.5f}}, FIELD(unison), 3.0},
        {{{"unison", 9.0f}}, FIELD(unison), 8.0},

        // Choices drop the fraction, then clamp.
        {{{"keyTrack", 1.0f}}, FIELD(keyTrack), 0.5},
        {{{"keyTrack", 2.9f}}, FIELD(keyTrack), 1.0},
        {{{"method", 3.9f}}, FIELD(method), 3.0},
        {{{"method", -0.9f}}, FIELD(method), 0.0},
        {{{"filterType", 7.0f}}, FIELD(filterType), 3.0},
        {{{"syncLength", 16.9f}}, FIELD(syncLength), 16.0},
        {{{"lfo2Wave", 9.0f}}, FIELD(lfos[1].wave), 6.0},
        {{{"lfo3Div", -3.0f}}, FIELD(lfos[2].div), 0.0},

        // Huge finite values convert without overflowing the integer.
        {{{"method", 1.0e30f}}, FIELD(method), 3.0},
        {{{"voices", -1.0e30f}}, FIELD(voices), 1.0},
        {{{"lfo1Div", 3.0e9f}}, FIELD(lfos[0].div), 22.0},
        {{{"rootNote", -5.0e9f}}, FIELD(rootNote), std::numeric_limits<int32_t>::min()},

        // Shares clamp where the engine needs them in range.
        {{{"pan", -100.0f}}, FIELD(pan), -1.0},
        {{{"pan", -150.0f}}, FIELD(pan), -1.0},
        {{{"spread", 130.0f}}, FIELD(spread), 1.0},
        {{{"analog", -20.0f}}, FIELD(analog), 0.0},

        // Switches read on above one half.
        {{{"snap", 0.5f}}, FIELD(snap), 0.0},
        {{{"filterSlope", 0.51f}}, FIELD(filterSlope24), 1.0},
    };

    for (const auto& c : cases)
    {
        // A new processor for each row, so parameters the row does not name stay at their starting
        // values and no row depends on the one before.
        SorrelwickProcessor processor;
        for (const auto& [id, value] : c.raw)
            storeRaw(processor, id, value);
        // The tolerance covers float rounding: 0.7 held as a float is about 1e-8 away from the
        // double 0.7. The message names the first raw pair alone.
        EXPECT_NEAR(c.read(processor.readSettings()), c.expected, 1.0e-6)
            << c.field << " from " << c.raw.front().first << " = " << c.raw.front().second;
    }
}

TEST_F(EngineSettingsTest, NonFiniteRawValuesReadAsTheParameterDefaults)
{
    SorrelwickProcessor poisoned;
    const float poisons[] = {kNaN, kInf, -kInf};
    // The three values take turns over the ids: the first gets NaN, the second infinity, the third
    // minus infinity, the fourth NaN again. So each parameter is poisoned, though with one kind.
    for (size_t i = 0; i < sw::RawParameters::kIds.size(); ++i)
        storeRaw(poisoned, sw::RawParameters::kIds[i], poisons[i % std::size(poisons)]);

    SorrelwickProcessor atDefaults;
    // Set by hand because a new processor starts "voices" from the per-user maximum, as a later
    // test shows, while the poisoned one has to fall back to the parameter's own default.
    for (auto* parameter : atDefaults.getParameters())
        parameter->setValueNotifyingHost(parameter->getDefaultValue());

    const auto s = poisoned.readSettings();
    EXPECT_TRUE(s == atDefaults.readSettings());
    // Literal values as well, since the comparison above would also pass if both processors were
    // wrong in the same way.
    EXPECT_EQ(s.method, 1);
    EXPECT_EQ(s.speed, 1.0);
    EXPECT_NEAR(s.volume, -3.0, 1.0e-5);
    EXPECT_EQ(s.voices, 16);
    EXPECT_EQ(s.unison, 1);
    EXPECT_EQ(s.cutoff, 20000.0);
    EXPECT_EQ(s.keyTrack, 0.5f);
    EXPECT_EQ(s.syncLength, 4);
    EXPECT_TRUE(s.filterSlope24);
    EXPECT_EQ(s.lfos[2].div, 11);
    EXPECT_NEAR(s.lfos[1].rate, 2.0, 1.0e-5);

    // The output EQ reads its knobs through the same cache.
    EXPECT_EQ(poisoned.rawParameters[sw::RawParameters::eqBass], 0.0f);
    EXPECT_EQ(poisoned.rawParameters[sw::RawParameters::eqTreble], 0.0f);
}

TEST_F(EngineSettingsTest, EveryCachedPointerIsItsParametersRawValue)
{
    SorrelwickProcessor processor;
    for (int i = 0; i < sw::RawParameters::numIds; ++i)
    {
        const auto id = static_cast<sw::RawParameters::Id>(i);
        const auto* name = sw::RawParameters::kIds[static_cast<size_t>(i)];
        // Checked apart from the equality, because two null pointers would compare equal. The
        // equality then ties the enum's order to that of kIds.
        EXPECT_NE(processor.rawParameters.pointer(id), nullptr) << name;
        EXPECT_EQ(processor.rawParameters.pointer(id), processor.parameters.getRawParameterValue(name)) << name;
    }
}

TEST_F(EngineSettingsTest, OutsideTheBlockPathBendRangesAreTheDefaultsAndThereAreNoPointers)
{
    // Both differ from the expected 2 and 48, so a snapshot that read the per-user settings would
    // fail.
    settings.bendRange.store(12);
    settings.mpeBendRange.store(24);
    SorrelwickProcessor processor;

    const auto s = processor.readSettings();
    EXPECT_EQ(s.bendRange, 2.0);
    EXPECT_EQ(s.mpeBendRange, 48.0);
    EXPECT_EQ(s.modBlock, nullptr);
    EXPECT_EQ(s.modMatrix, nullptr);
    EXPECT_FALSE(s.playing);
    EXPECT_FALSE(s.hasPosition);
    EXPECT_EQ(s.ppqPosition, 0.0);
    EXPECT_FALSE(s.resetRequested);
    EXPECT_EQ(s.hostBpm, 120.0);
    EXPECT_EQ(s.barQuarters, 4.0);
    EXPECT_EQ(s.beatQuarters, 1.0);
    EXPECT_EQ(s.nameRootNote, -1);
}

TEST_F(EngineSettingsTest, HostTimeLastSeenReachesEveryLaterSnapshot)
{
    struct Case
    {
        // barQuarters is stored and read back as it is, whereas beatQuarters is worked out from
        // the denominator as 4 / den: 8 gives 0.5 and 2 gives 2.
        double bpm, barQuarters;
        int numerator, denominator;
        double beatQuarters;
    };
    const Case cases[] = {
        {96.0, 3.0, 6, 8, 0.5}, {140.0, 3.5, 7, 8, 0.5}, {60.0, 4.0, 4, 4, 1.0},
        {80.0, 3.0, 3, 2, 2.0}, {120.0, 4.0, 4, 0, 4.0}, // a denominator below 1 counts as 1
    };
    SorrelwickProcessor processor;
    for (const auto& c : cases)
    {
        // The block path stores what the play head reports into these atomics.
        processor.hostBpm.store(c.bpm);
        processor.hostBarQuarters.store(c.barQuarters);
        processor.hostTimeSigNumerator.store(c.numerator);
        processor.hostTimeSigDenominator.store(c.denominator);
        // Taken twice to show that reading does not use the values up.
        for (int snapshot = 0; snapshot < 2; ++snapshot)
        {
            const auto s = processor.readSettings();
            EXPECT_EQ(s.hostBpm, c.bpm) << c.numerator << "/" << c.denominator;
            EXPECT_EQ(s.barQuarters, c.barQuarters) << c.numerator << "/" << c.denominator;
            EXPECT_EQ(s.beatQuarters, c.beatQuarters) << c.numerator << "/" << c.denominator;
        }
    }

    processor.nameRootNote.store(57);
    EXPECT_EQ(processor.readSettings().nameRootNote, 57);
}

TEST_F(EngineSettingsTest, VoicesFollowThePerUserSettingAndTheHostIsTold)
{
    {
        SorrelwickProcessor fresh;
        EXPECT_EQ(fresh.parameters.getRawParameterValue("voices")->load(), (float) settings.maxVoices.load());
        EXPECT_EQ(fresh.readSettings().voices, settings.maxVoices.load());
    }

    // The setting has to change before the processor is built, as construction is what carries it
    // into "voices" here.
    settings.maxVoices.store(24);
    SorrelwickProcessor processor;
    EXPECT_EQ(processor.parameters.getRawParameterValue("voices")->load(), 24.0f);
    EXPECT_EQ(processor.readSettings().voices, 24);

    // A later change of the setting reaches the parameter through applyMaxVoices, as a user change.
    auto* voices = processor.parameters.getParameter("voices");
    HostSpy host(voices->getParameterIndex());
    processor.addListener(&host);
    settings.maxVoices.store(7);
    processor.applyMaxVoices();
    // The processor holds a plain pointer to the spy, which as the later local is destroyed first,
    // so it has to be removed here.
    processor.removeListener(&host);

    EXPECT_EQ(processor.readSettings().voices, 7);
    // One change has to be told once. The ASSERT also keeps the next line from reading an empty
    // list.
    ASSERT_EQ(host.reported.size(), 1u);
    EXPECT_FLOAT_EQ(host.reported[0], voices->convertTo0to1(7.0f));
}
