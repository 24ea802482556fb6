#include "MakeSignals.h"

#include "making/Harmonics.h"
#include "making/Resynthesiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>

using namespace maketest;

namespace
{
struct ProgressRecorder
{
    std::vector<float> values;
    ProgressRecorder()
    {
        sw::resynth::detail::setProgressObserver([this](float v) { values.push_back(v); });
    }
    ~ProgressRecorder() { sw::resynth::detail::setProgressObserver({}); }
};

std::shared_ptr<sw::LoopSet> makeOf(const juce::AudioBuffer<float>& snippet, juce::String& message,
                                    std::atomic<float>* progress = nullptr, int cores = 2,
                                    const juce::AudioBuffer<float>* unshaped = nullptr,
                                    const std::atomic<bool>* cancel = nullptr, double rate = kRate)
{
    return sw::Resynthesiser::make(snippet, rate, cancel, message, progress, cores, -1.0, unshaped);
}
} // namespace

TEST(ResynthesiserBandEdges, FollowThirdOctavesBelowNyquistThenNyquistPlusOne)
{
    struct Case
    {
        double rate;
        int bands;
        double lastLadderEdge; // the edge before Nyquist + 1
    };
    const Case cases[] = {{22050.0, 20, 200.0 * std::pow(2.0, 17.0 / 3.0)},
                          {44100.0, 23, 200.0 * std::pow(2.0, 20.0 / 3.0)},
                          {48000.0, 23, 200.0 * std::pow(2.0, 20.0 / 3.0)},
                          {96000.0, 26, 200.0 * std::pow(2.0, 23.0 / 3.0)}};
    for (const auto& c : cases)
    {
        const auto edges = sw::resynth::bandEdges(c.rate);
        ASSERT_EQ((int) edges.size() - 1, c.bands) << c.rate;
        EXPECT_EQ(edges[0], 0.0);
        EXPECT_EQ(edges[1], 100.0);
        EXPECT_EQ(edges[2], 200.0);
        EXPECT_NEAR(edges[3], 251.98420997897463, 1e-9);
        EXPECT_NEAR(edges[edges.size() - 2], c.lastLadderEdge, 1e-6) << c.rate;
        EXPECT_EQ(edges.back(), c.rate / 2.0 + 1.0);
    }
    EXPECT_EQ(sw::resynth::bandEdges(400.0), (std::vector<double>{0.0, 100.0, 200.0, 201.0}));
}

TEST(ResynthesiserFailures, TooShortBelowTwentyMillisecondsAndAcceptedAtIt)
{
    std::atomic<float> progress{0.5f};
    juce::String message;
    EXPECT_EQ(makeOf(bufferOf({sine(440.0, 959)}), message, &progress), nullptr);
    EXPECT_EQ(message, sw::resynth::kTooShort);
    EXPECT_EQ(progress.load(), 0.0f);

    juce::String none;
    EXPECT_EQ(makeOf(juce::AudioBuffer<float>(0, 4800), none), nullptr);
    EXPECT_EQ(none, sw::resynth::kTooShort);

    juce::String untouched("untouched");
    const auto sound = makeOf(bufferOf({sine(440.0, 960)}), untouched, &progress);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(untouched, "untouched");
    EXPECT_EQ(progress.load(), 1.0f);
}

TEST(ResynthesiserFailures, CancelRaisedBeforeTheCallGivesCancelledAtProgressZero)
{
    std::atomic<bool> cancel{true};
    std::atomic<float> progress{0.7f};
    juce::String message;
    EXPECT_EQ(makeOf(bufferOf({sine(440.0, 24000)}), message, &progress, 2, nullptr, &cancel), nullptr);
    EXPECT_EQ(message, sw::resynth::kCancelled);
    EXPECT_EQ(progress.load(), 0.0f);
}

TEST(ResynthesiserFailures, ExhaustedMemoryGivesTheMemorySentenceAndNoSound)
{
    for (float failAt : {0.0f, 0.2f, 0.36f, 1.0f})
    {
        sw::resynth::detail::setProgressObserver(
            [failAt](float v)
            {
                if (v == failAt)
                    throw std::bad_alloc();
            });
        std::atomic<float> progress{0.0f};
        juce::String message;
        EXPECT_EQ(makeOf(bufferOf({sine(440.0, 24000)}), message, &progress), nullptr) << failAt;
        EXPECT_EQ(message, sw::resynth::kOutOfMemory) << failAt;
    }
    sw::resynth::detail::setProgressObserver({});
}

TEST(ResynthesiserProgress, StoresTheStepValuesAndStretchesThemWithoutAWorkingPitch)
{
    const std::vector<float> measuring{0.0f, 0.025f, 0.05f, 0.075f, 0.1f, 0.125f, 0.15f, 0.175f, 0.2f, 0.2f};
    struct Case
    {
        std::vector<float> signal;
        std::vector<float> after;
    };
    const Case cases[] = {{sine(440.0, 24000), {0.36f, 0.4f, 0.58f, 0.6f, 0.65f, 0.97f, 1.0f}},
                          {std::vector<float>(24000, 0.0f), {0.52f, 0.6f, 0.96f, 1.0f, 1.0f}}};
    for (const auto& c : cases)
    {
        ProgressRecorder recorder;
        std::atomic<float> progress{0.0f};
        juce::String message;
        ASSERT_NE(makeOf(bufferOf({c.signal}), message, &progress), nullptr);
        auto expected = measuring;
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        ASSERT_EQ(recorder.values.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(recorder.values[i], expected[i], 1e-6) << i;
    }
}

TEST(ResynthesiserMeasurements, SilenceHasNoWorkingPitchSoTheHarmonicMethodsStayUnavailable)
{
    juce::String message;
    const auto sound = makeOf(bufferOf({std::vector<float>(48000, 0.0f), std::vector<float>(48000, 0.0f)}), message);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->pitchHz, 0.0);
    EXPECT_FALSE(sound->pitched);
    EXPECT_EQ(sound->movementRateHz, 0.0);
    for (int m : {2, 3})
    {
        EXPECT_FALSE(sound->methods[(size_t) m].available);
        EXPECT_EQ(sound->methods[(size_t) m].whyNot, sw::harmonics::kNoPitchWhyNot);
    }
    for (const auto& method : sound->methods)
    {
        EXPECT_TRUE(method.phaseLayers.empty());
        EXPECT_TRUE(method.recipe.phaseMid.empty());
    }
}

TEST(ResynthesiserMeasurements, AnUnshapedSnippetIsMeasuredOnlyWhenItHasTheSnippetsSize)
{
    const int n = 48000;
    const auto shaped = bufferOf({sine(440.0, n)});
    struct Case
    {
        int unshapedSamples;
        bool expectPitched;
    };
    for (const Case c : {Case{n - 1, true}, Case{n, false}})
    {
        const auto unshaped = bufferOf({noise(c.unshapedSamples, 0.5, 3)});
        juce::String message;
        const auto sound = makeOf(shaped, message, nullptr, 2, &unshaped);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->pitched, c.expectPitched) << c.unshapedSamples;
        if (c.expectPitched)
        {
            EXPECT_NEAR(sound->pitchHz, 440.0, 1.0);
        }
    }
}

TEST(ResynthesiserDeterminism, TheSameSnippetGivesTheSameMeasurementsWithOneTwoAndEightCores)
{
    const int n = 72000;
    auto left = tone(
        330.0, n, [](double t) { return 0.4 * (1.0 + 0.5 * std::sin(kTwoPi * 4.0 * t)) * (t < 0.05 ? 3.0 : 1.0); },
        15.0, 5.0);
    auto right = tone(
        330.0, n, [](double t) { return 0.3 * (1.0 + 0.5 * std::cos(kTwoPi * 2.0 * t)); }, 15.0, 5.0);
    const auto snippet = bufferOf({left, right});
    std::vector<std::shared_ptr<sw::LoopSet>> sounds;
    for (int cores : {1, 2, 8})
    {
        juce::String message;
        sounds.push_back(makeOf(snippet, message, nullptr, cores));
        ASSERT_NE(sounds.back(), nullptr);
    }
    for (size_t i = 1; i < sounds.size(); ++i)
    {
        const auto& a = *sounds[0];
        const auto& b = *sounds[i];
        EXPECT_EQ(a.pitchHz, b.pitchHz);
        EXPECT_EQ(a.aperiodicity, b.aperiodicity);
        EXPECT_EQ(a.pitchSpreadCents, b.pitchSpreadCents);
        EXPECT_EQ(a.harmonicPercent, b.harmonicPercent);
        EXPECT_EQ(a.movementRateHz, b.movementRateHz);
        EXPECT_EQ(a.steadyStart, b.steadyStart);
        EXPECT_EQ(a.steadyEnd, b.steadyEnd);
        EXPECT_EQ(a.trebleLossDb, b.trebleLossDb);
        EXPECT_EQ(a.toneChangeDb, b.toneChangeDb);
        EXPECT_EQ(a.suggestionReason, b.suggestionReason);
    }
}

TEST(ResynthesiserMeasurements, AnyHandSetAttackEndIsClampedIntoTheSnippet)
{
    const auto snippet = bufferOf({sine(440.0, 48000)});
    for (double seconds : {1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::infinity(), 0.004, 0.3})
    {
        juce::String message;
        const auto sound = sw::Resynthesiser::make(snippet, kRate, nullptr, message, nullptr, 2, seconds, nullptr);
        ASSERT_NE(sound, nullptr) << seconds;
        EXPECT_TRUE(sound->onsetSettled);
        EXPECT_NEAR(sound->pitchHz, 440.0, 1.0) << seconds;
    }
}

TEST(ResynthesiserFailures, ACancelRaisedDuringTheRunStopsAtTheNextCheckAndKeepsTheLastProgress)
{
    struct Case
    {
        float raiseAt;
        bool made;
        float last; // progress when the run stopped
    };
    // Raised during the measurements, the flag is seen after them, at 0.2; raised at 0.97 it comes after
    // the last check and the sound is made.
    for (const Case c : {Case{0.1f, false, 0.2f}, Case{0.2f, false, 0.2f}, Case{0.36f, false, 0.36f},
                         Case{0.65f, false, 0.65f}, Case{0.97f, true, 1.0f}})
    {
        std::atomic<bool> cancel{false};
        sw::resynth::detail::setProgressObserver(
            [&cancel, c](float v)
            {
                if (std::abs(v - c.raiseAt) < 1e-6f)
                    cancel.store(true);
            });
        std::atomic<float> progress{0.0f};
        juce::String message;
        const auto sound = makeOf(bufferOf({sine(440.0, 24000)}), message, &progress, 2, nullptr, &cancel);
        sw::resynth::detail::setProgressObserver({});
        EXPECT_EQ(sound != nullptr, c.made) << c.raiseAt;
        EXPECT_EQ(message, c.made ? juce::String() : juce::String(sw::resynth::kCancelled)) << c.raiseAt;
        EXPECT_NEAR(progress.load(), c.last, 1e-6f) << c.raiseAt;
    }
}
