/*
 * Runs MAKE on synthetic snippets and checks what comes back: a sound, or null with a message
 * saying why. Most tests go through makeOf, while measuredOn stops after the measuring steps so
 * that cases about measurements need not build layers. A progress observer set through a free
 * function lets tests record the stored values, raise a cancel flag or throw at a chosen point,
 * and it has to be cleared before whatever it captured goes away. The comparison helpers demand
 * exact equality, which is how sounds made on different counts of cores are shown to be the same.
 * The closing tests hold the memory estimate against the bytes a finished sound keeps and check
 * the refusal of a snippet that falls silent.
 */
#include "MakeSignals.h"
#include "RecipeExpectations.h"

#include "making/Harmonics.h"
#include "making/MakeRun.h"
#include "making/MakeWorkers.h"
#include "making/Resynthesiser.h"
#include "making/SnippetMeasurements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

using namespace maketest;

namespace
{
// Collects the progress values for as long as it lives. The observer holds this object's address,
// so the object must stay where it was built, and the destructor clears the observer before the
// vector is gone. Setting another observer meanwhile would end the recording.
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
    // The -1.0 means that no attack end is set by hand. The tests that do set one call make
    // themselves.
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
    // The ladder is 200 * 2^(k/3) up to Nyquist. At 44.1 kHz the step k = 20 gives 20319 Hz and
    // the next would be 25600 Hz, above 22050. With 0 and 100 before those 21 edges and Nyquist +
    // 1 after them there are 24 edges, so 23 bands.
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
    // Nyquist is 200 Hz here, equal to the first ladder edge. That edge is kept, so the last band
    // runs from 200 to 201.
    EXPECT_EQ(sw::resynth::bandEdges(400.0), (std::vector<double>{0.0, 100.0, 200.0, 201.0}));
}

TEST(ResynthesiserFailures, TooShortBelowTwentyMillisecondsAndAcceptedAtIt)
{
    // Progress starts at a value that neither outcome leaves behind, so the zero below shows that
    // the refusal wrote it.
    std::atomic<float> progress{0.5f};
    juce::String message;
    EXPECT_EQ(makeOf(bufferOf({sine(440.0, 959)}), message, &progress), nullptr);
    EXPECT_EQ(message, sw::resynth::kTooShort);
    EXPECT_EQ(progress.load(), 0.0f);

    // A buffer without channels is refused with the same message, although its 4800 samples would
    // be long enough.
    juce::String none;
    EXPECT_EQ(makeOf(juce::AudioBuffer<float>(0, 4800), none), nullptr);
    EXPECT_EQ(none, sw::resynth::kTooShort);

    // The message is written on failure only: a successful run leaves the caller's text as it was.
    juce::String untouched("untouched");
    const auto sound = makeOf(bufferOf({sine(440.0, 960)}), untouched, &progress);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(untouched, "untouched");
    EXPECT_EQ(progress.load(), 1.0f);
}

TEST(ResynthesiserFailures, ASilentSnippetIsRefusedBeforeAnyWorkWhileAQuietOneIsMade)
{
    const int n = 24000;
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> snippet;
        bool made;
    };
    // Silence is judged after each channel's own mean is taken off, so constants count as silent
    // even when the channels differ. The limit lies somewhere between amplitudes 1e-10 and 1e-6,
    // and one sounding channel is enough for the snippet to be made.
    const Case cases[] = {
        {"digital silence", bufferOf({std::vector<float>((size_t) n, 0.0f), std::vector<float>((size_t) n, 0.0f)}),
         false},
        {"a constant 0.5", bufferOf({std::vector<float>((size_t) n, 0.5f)}), false},
        {"noise at 1e-10", bufferOf({noise(n, 1e-10, 9)}), false},
        {"constants 0.5 and -0.25",
         bufferOf({std::vector<float>((size_t) n, 0.5f), std::vector<float>((size_t) n, -0.25f)}), false},
        {"a sine at 1e-6", bufferOf({sine(440.0, n, 1e-6)}), true},
        {"silence beside a sine at 1e-6", bufferOf({std::vector<float>((size_t) n, 0.0f), sine(440.0, n, 1e-6)}), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::atomic<float> progress{0.5f};
        juce::String message;
        const auto sound = makeOf(c.snippet, message, &progress);
        EXPECT_EQ(sound != nullptr, c.made);
        EXPECT_EQ(message, c.made ? juce::String() : juce::String(sw::resynth::kSilent));
        EXPECT_EQ(progress.load(), c.made ? 1.0f : 0.0f);
        // refusal answers without running MAKE and must agree with it: the same sentence for a
        // refused snippet, an empty string for one that is made.
        EXPECT_EQ(sw::resynth::refusal(c.snippet, kRate), message);
    }
    EXPECT_EQ(juce::String(sw::resynth::kSilent), "The snippet is silent. Choose a part of the recording that sounds.");
}

TEST(ResynthesiserOffset, IsEachChannelsMeanUnlessRoundingAloneCouldHaveMadeIt)
{
    // 220 Hz over one second of 48 kHz is 220 whole cycles: its mean is float rounding only, and such a
    // snippet is made from its own samples, bit for bit as before offsets were removed.
    const auto whole = sine(220.0, 48000);
    const auto cut = sine(220.0, 35040); // 160.6 cycles: a true mean of its own
    double cutMean = 0.0;
    for (float x : cut)
        cutMean += x;
    cutMean /= (double) cut.size();
    // Guards the fixture: were this mean as small as rounding error, the exact comparison with
    // cutMean below would test nothing.
    ASSERT_GT(std::abs(cutMean), 1e-4);
    auto raised = whole;
    for (auto& x : raised)
        x += 0.5f;

    const auto pair = bufferOf({whole, raised});
    EXPECT_EQ(sw::resynth::channelOffset(pair, 0), 0.0);
    // Adding 0.5 in float rounds each sample, so the mean is compared with a small tolerance here
    // and not exactly.
    EXPECT_NEAR(sw::resynth::channelOffset(pair, 1), 0.5, 1e-7);
    EXPECT_EQ(sw::resynth::channelOffset(pair, 2), 0.0); // no such channel
    EXPECT_DOUBLE_EQ(sw::resynth::channelOffset(bufferOf({cut}), 0), cutMean);
    // With no samples there is nothing to average, and the result must be 0, not the NaN of 0 / 0.
    EXPECT_EQ(sw::resynth::channelOffset(juce::AudioBuffer<float>(1, 0), 0), 0.0);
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
    // These must be values the run really stores, because the observer compares floats with ==. A
    // value that is not met would let the sound be made and fail the test. Even a throw at 1.0,
    // the last store, must leave no sound.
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
    // Nine values from 0 to 0.2 in steps of 0.025, with 0.2 stored a second time. Both cases share
    // this part, since whether there is a working pitch is known only after measuring.
    const std::vector<float> measuring{0.0f, 0.025f, 0.05f, 0.075f, 0.1f, 0.125f, 0.15f, 0.175f, 0.2f, 0.2f};
    struct Case
    {
        std::vector<float> signal;
        std::vector<float> after;
    };
    // Without a working pitch the steps at 0.65 and 0.97 drop out and the others are stretched as
    // 0.2 + 2 * (v - 0.2): 0.36 becomes 0.52, 0.4 becomes 0.6, 0.58 becomes 0.96 and 0.6 becomes
    // 1. The closing 1 is then stored once more.
    const Case cases[] = {{sine(440.0, 24000), {0.36f, 0.4f, 0.58f, 0.6f, 0.65f, 0.97f, 1.0f}},
                          {sine(4000.0, 24000), {0.52f, 0.6f, 0.96f, 1.0f, 1.0f}}}; // above the pitch range
    for (const auto& c : cases)
    {
        // Built inside the loop, so each case starts with an empty list and its observer is gone
        // before the next one is set.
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

TEST(ResynthesiserMeasurements, AToneAbovePitchRangeHasNoWorkingPitchSoTheHarmonicMethodsStayUnavailable)
{
    juce::String message;
    const auto sound = makeOf(bufferOf({sine(4000.0, 48000), sine(4000.0, 48000, 0.3)}), message);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sw::workingPitch(sound->pitchHz), 0.0) << sound->pitchHz;
    EXPECT_FALSE(sound->pitched);
    // Methods 2 and 3 are the harmonic ones. They stay in the set, marked unavailable and with the
    // reason, so an index means the same method for every sound.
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
    // The unshaped buffer is noise and the snippet a clean sine, so the result tells which was
    // measured. One sample short, the noise is ignored and 440 Hz is found; at the full length the
    // noise is measured and the sound is not pitched.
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

TEST(ResynthesiserMeasurements, ASnippetThatSoundsInPartIsMeasuredWhereItSounds)
{
    // A 220 Hz note written to 16 bits with dither, then digital silence. Its dither leaves an offset
    // that MAKE takes off, so the silence becomes a constant whose band levels never drift: the steadiest
    // stretch of all, unless the search keeps to where the snippet sounds.
    struct Case
    {
        const char* name;
        double rate, seconds;
        double soundsFrom, soundsTo, backFrom; // seconds into the snippet; backFrom < 0: never back
    };
    const Case cases[] = {
        // The note ends 1.0 s into a 3 s recording; the snippet runs from 0.2 s to 2.2 s.
        {"ends, then silence", 44100.0, 2.0, 0.0, 0.8, -1.0},
        {"stops, then comes back", 44100.0, 1.2, 0.0, 0.4, 0.8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int n = (int) (c.seconds * c.rate);
        const int skipped = (int) (0.2 * c.rate);
        juce::Random dither(5);
        std::vector<float> x((size_t) n, 0.0f);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / c.rate;
            if (t < c.soundsTo || (c.backFrom >= 0.0 && t >= c.backFrom))
            {
                const double v = 0.5 * std::sin(kTwoPi * 220.0 * (i + skipped) / c.rate);
                // The difference of two draws from 0 to 1 is triangular dither of up to one 16-bit
                // step either way. Rounding after it puts the samples on the 16-bit grid, and what
                // remains of the mean is the offset checked below.
                x[(size_t) i] = (float) (std::round(32767.0 * v + dither.nextFloat() - dither.nextFloat()) / 32768.0);
            }
        }
        const auto snippet = bufferOf({x});
        ASSERT_NE(sw::resynth::channelOffset(snippet, 0), 0.0) << "the fixture must leave an offset to take off";

        juce::String message;
        const auto sound = makeOf(snippet, message, nullptr, 2, nullptr, nullptr, c.rate);
        ASSERT_NE(sound, nullptr) << message;
        EXPECT_TRUE(sound->pitched);
        EXPECT_NEAR(sound->pitchHz, 220.0, 0.1);
        const double slack = 0.01;
        // The steady stretch must lie wholly within one sounding part. The 10 ms of slack allows
        // for a stretch placed slightly across the border; the silences here last 0.4 s and 1.2 s,
        // so the slack cannot hide a stretch chosen there.
        const bool inFirst = sound->steadyStart >= c.soundsFrom && sound->steadyEnd <= c.soundsTo + slack;
        const bool inSecond = c.backFrom >= 0.0 && sound->steadyStart >= c.backFrom - slack;
        EXPECT_TRUE(inFirst || inSecond) << sound->steadyStart << " .. " << sound->steadyEnd;
        if (c.backFrom < 0.0)
        {
            EXPECT_EQ(sound->onsetSeconds, 0.0) << "the note itself has no attack";
        }
        for (size_t m = 0; m < sound->methods.size(); ++m)
            EXPECT_TRUE(sound->methods[m].available) << m << " " << sound->methods[m].whyNot;
    }
}

namespace
{
// MAKE's measurements of a snippet, taken by MAKE's own measuring steps on `cores` workers and nothing
// after them (no layer is built). The driver's steps before these (taking off offsets, cutting a silent
// tail) use no workers; a snippet here has no offset and sounds to its end.
sw::resynth::SnippetMeasure measuredOn(const juce::AudioBuffer<float>& snippet, int cores,
                                       double attackEndByHand = -1.0, double rate = kRate)
{
    // The run keeps the addresses of the snippet and of these local workers, so both have to
    // outlive the call to measureSnippet.
    sw::MakeWorkers workers(cores);
    sw::MakeRun run;
    run.sampleRate = rate;
    run.edges = sw::resynth::bandEdges(rate);
    run.snippet = &snippet;
    run.workers = &workers;
    // Both callbacks do nothing, so the measuring is neither reported nor interrupted.
    return sw::resynth::measureSnippet(
        run, nullptr, attackEndByHand, [](double) {}, [] {});
}

// Compares with == and no tolerance, so a sum added up in another order on more threads would
// show. A NaN on both sides counts as a difference too, because NaN is not equal to itself.
void expectSameMeasurements(const sw::LoopSet& a, const sw::LoopSet& b)
{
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
} // namespace

TEST(ResynthesiserDeterminism, TheSameSnippetGivesTheSameMeasurementsWithOneTwoAndEightCores)
{
    const int n = 36000; // 0.75 s: the attack, the tremolo and the vibrato all show in it
    // The first 50 ms are three times as loud, which makes the attack. The tremolo runs at 4 Hz on
    // the left and 2 Hz on the right, three cycles and one and a half in 0.75 s, so the channels
    // do not simply mirror each other.
    auto left = tone(
        330.0, n, [](double t) { return 0.4 * (1.0 + 0.5 * std::sin(kTwoPi * 4.0 * t)) * (t < 0.05 ? 3.0 : 1.0); },
        15.0, 5.0);
    auto right = tone(
        330.0, n, [](double t) { return 0.3 * (1.0 + 0.5 * std::cos(kTwoPi * 2.0 * t)); }, 15.0, 5.0);
    const auto snippet = bufferOf({left, right});
    // One core is the reference. Three is among the other counts because it does not divide the
    // work into powers of two.
    const auto first = measuredOn(snippet, 1);
    ASSERT_NE(first.sound, nullptr);
    for (int cores : {2, 3, 8})
    {
        SCOPED_TRACE(cores);
        const auto other = measuredOn(snippet, cores);
        ASSERT_NE(other.sound, nullptr);
        expectSameMeasurements(*first.sound, *other.sound);
    }
}

TEST(ResynthesiserMeasurements, AnyHandSetAttackEndIsClampedIntoTheSnippet)
{
    // The measuring step sets the attack end and everything after it takes the end it is given, so each
    // case goes through that step alone: the end lies in the snippet with min(half the snippet, 0.5 s)
    // held after it, the held part sounds (MAKE refuses it otherwise) and measures the tone's pitch. One
    // whole MAKE with the end at its far clamp shows the rest of the run taking it.
    constexpr double rate = 24000.0;
    const int n = 12000;
    const auto snippet = bufferOf({tone(440.0, n, [](double) { return 0.5; }, 0.0, 0.0, rate)});
    // Half the snippet is 6000 samples, less than 0.5 s at this rate, so the latest allowed end is
    // sample 6000, or 0.25 s. The 0.3 s case, sample 7200, is therefore clamped as well and not
    // just the extreme ones.
    const int held = std::min(n / 2, (int) (sw::measure::kHalfCapSeconds * rate));
    for (double seconds : {1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::infinity(), 0.004, 0.3})
    {
        SCOPED_TRACE(seconds);
        const auto m = measuredOn(snippet, 2, seconds, rate);
        EXPECT_GE(m.found.attackEnd, 0);
        // attackEnd counts hops, so it is turned into samples before it is held against the
        // snippet's length.
        EXPECT_LE(m.found.attackEnd * m.powers.hop, n - held);
        EXPECT_FALSE(m.heldMostlyQuiet);
        ASSERT_NE(m.sound, nullptr);
        EXPECT_TRUE(m.sound->onsetSettled);
        EXPECT_NEAR(m.sound->pitchHz, 440.0, 1.0);
    }

    juce::String message;
    const auto sound = sw::Resynthesiser::make(snippet, rate, nullptr, message, nullptr, 2, 1e300, nullptr);
    ASSERT_NE(sound, nullptr) << message;
    EXPECT_TRUE(sound->onsetSettled);
    EXPECT_NEAR(sound->pitchHz, 440.0, 1.0);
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
                // The flag is raised from inside the progress store, which fixes the moment of the
                // cancel without timing threads. The tolerance takes in a value that was computed
                // and differs from the literal in its last bits.
                if (std::abs(v - c.raiseAt) < 1e-6f)
                    cancel.store(true);
            });
        std::atomic<float> progress{0.0f};
        juce::String message;
        const auto sound = makeOf(bufferOf({sine(440.0, 24000)}), message, &progress, 2, nullptr, &cancel);
        // The observer refers to this iteration's cancel flag, so it is cleared before the flag
        // goes out of scope.
        sw::resynth::detail::setProgressObserver({});
        EXPECT_EQ(sound != nullptr, c.made) << c.raiseAt;
        EXPECT_EQ(message, c.made ? juce::String() : juce::String(sw::resynth::kCancelled)) << c.raiseAt;
        EXPECT_NEAR(progress.load(), c.last, 1e-6f) << c.raiseAt;
    }
}

namespace
{
// An ASSERT in a helper leaves only the helper, so the calling test goes on and can report other
// differences. Channel and sample counts are compared first because the memcmp reads the same
// number of bytes from both buffers. Comparing bytes also tells 0.0 from -0.0, which == would not.
void expectSameLayers(const std::vector<sw::LoopLayer>& a, const std::vector<sw::LoopLayer>& b, const char* what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t l = 0; l < a.size(); ++l)
    {
        ASSERT_EQ(a[l].buffers.size(), b[l].buffers.size()) << what << l;
        for (size_t v = 0; v < a[l].buffers.size(); ++v)
        {
            const auto& x = a[l].buffers[v];
            const auto& y = b[l].buffers[v];
            ASSERT_EQ(x.getNumChannels(), y.getNumChannels());
            ASSERT_EQ(x.getNumSamples(), y.getNumSamples());
            for (int c = 0; c < x.getNumChannels(); ++c)
                ASSERT_EQ(
                    std::memcmp(x.getReadPointer(c), y.getReadPointer(c), sizeof(float) * (size_t) x.getNumSamples()),
                    0)
                    << what << " layer " << l << " version " << v << " channel " << c;
        }
    }
}

void expectSameSound(const sw::LoopSet& a, const sw::LoopSet& b)
{
    for (size_t m = 0; m < a.methods.size(); ++m)
    {
        SCOPED_TRACE(m);
        const auto& x = a.methods[m];
        const auto& y = b.methods[m];
        EXPECT_EQ(x.available, y.available);
        EXPECT_EQ(x.length, y.length);
        EXPECT_EQ(x.rootHz, y.rootHz);
        EXPECT_EQ(x.gain, y.gain);
        EXPECT_EQ(x.bandLowHz, y.bandLowHz);
        EXPECT_EQ(x.numFrames, y.numFrames);
        EXPECT_EQ(x.frameSeconds, y.frameSeconds);
        EXPECT_EQ(x.envelope, y.envelope);
        EXPECT_EQ(x.pitchCents, y.pitchCents);
        EXPECT_EQ(x.wobbleCents, y.wobbleCents);
        EXPECT_EQ(x.envelopeLeft, y.envelopeLeft);
        EXPECT_EQ(x.envelopeRight, y.envelopeRight);
        EXPECT_EQ(x.bandLevelDb, y.bandLevelDb);
        EXPECT_EQ(x.spectrumDb, y.spectrumDb);
        EXPECT_EQ(x.harmonicDb, y.harmonicDb);
        sw::testing::expectSameRecipe(x.recipe, y.recipe);
        expectSameLayers(x.layers, y.layers, "layers");
        expectSameLayers(x.phaseLayers, y.phaseLayers, "PHASE layers");
    }
    const auto& x = a.onset;
    const auto& y = b.onset;
    EXPECT_EQ(x.available, y.available);
    EXPECT_EQ(x.numFrames, y.numFrames);
    EXPECT_EQ(x.shape, y.shape);
    EXPECT_EQ(x.gains, y.gains);
    EXPECT_EQ(x.cents, y.cents);
    EXPECT_EQ(x.maxCents, y.maxCents);
    sw::testing::expectSameRecipe(x.recipe, y.recipe);
    expectSameLayers(x.layers, y.layers, "onset layers");
}

// The largest step between neighbouring samples of channel c, and the step from the last sample back to
// the first, of the mix of version 0 of every layer.
std::pair<float, float> largestStepAndWrap(const sw::MethodLoops& method, int c)
{
    // The mix must have at least one sample and each layer at least one version, since front() is
    // called on both. For a mix of 0, 0.2, 0.3, 0.1 the largest step is 0.2 and the wrap back to
    // the start is 0.1, so such a loop closes no more roughly than it runs.
    std::vector<float> mix((size_t) method.length, 0.0f);
    for (const auto& layer : method.layers)
        juce::FloatVectorOperations::add(mix.data(), layer.buffers.front().getReadPointer(c), method.length);
    float largest = 0.0f;
    for (size_t i = 1; i < mix.size(); ++i)
        largest = std::max(largest, std::abs(mix[i] - mix[i - 1]));
    return {largest, std::abs(mix.front() - mix.back())};
}
} // namespace

// A stereo tone with an attack, tremolo and vibrato, made on one core once per process and on each
// case's count of cores: every count above one hands the workers' tasks out in whatever order the threads
// ask for them, so a sound that depends on that order differs from the one-core sound.
class ResynthesiserBitIdentity : public ::testing::TestWithParam<int>
{
protected:
    // Each call builds the same samples, as the noise has a fixed seed. That is needed because the
    // one-core sound and each case's sound come from separate calls.
    static juce::AudioBuffer<float> snippet()
    {
        const int n = 72000;
        const auto burst = noise(n, 0.6, 41);
        auto left = tone(
            330.0, n, [](double t) { return 0.4 * (1.0 + 0.5 * std::sin(kTwoPi * 4.0 * t)) * (t < 0.08 ? 2.5 : 1.0); },
            15.0, 5.0);
        auto right = tone(
            330.0, n, [](double t) { return 0.3 * (1.0 + 0.5 * std::cos(kTwoPi * 4.0 * t)) * (t < 0.08 ? 2.5 : 1.0); },
            15.0, 5.0);
        // The noise is added on the left and subtracted on the right, so it cancels in the sum of
        // the channels and sits in their difference. That gives the side signal content of its own
        // during the attack.
        for (int i = 0; i < 3840; ++i) // 80 ms of noise on top of the attack
        {
            left[(size_t) i] += burst[(size_t) i];
            right[(size_t) i] -= burst[(size_t) i];
        }
        for (auto& x : left) // an offset, removed before anything is measured
            x += 0.2f;
        return bufferOf({left, right});
    }

    // googletest calls this once before the first case of the suite. The message is kept so that a
    // failed reference run is explained in each case that then finds oneCore null.
    static void SetUpTestSuite()
    {
        juce::String message;
        oneCore = makeOf(snippet(), message, nullptr, 1);
        oneCoreMessage = message;
    }

    static void TearDownTestSuite() { oneCore.reset(); }

    static std::shared_ptr<sw::LoopSet> oneCore;
    static juce::String oneCoreMessage;
};

std::shared_ptr<sw::LoopSet> ResynthesiserBitIdentity::oneCore;
juce::String ResynthesiserBitIdentity::oneCoreMessage;

TEST_P(ResynthesiserBitIdentity, AStereoToneWithAttackTremoloAndVibratoIsMadeBitIdenticallyOnOneCoreAndOnMore)
{
    ASSERT_NE(oneCore, nullptr) << oneCoreMessage;
    juce::String message;
    const auto sound = makeOf(snippet(), message, nullptr, GetParam());
    ASSERT_NE(sound, nullptr) << message;

    const auto& first = *oneCore;
    // These checks come before the comparison because two sounds that both lack an onset or
    // movement would match without testing those parts.
    EXPECT_TRUE(first.onset.available);
    EXPECT_GT(first.movementRateHz, 0.0);
    for (size_t m = 0; m < first.methods.size(); ++m)
    {
        const auto& method = first.methods[m];
        ASSERT_TRUE(method.available) << m;
        EXPECT_GT(method.rootHz, 320.0) << m;
        EXPECT_EQ(method.spectrumDb.size(), 256u) << m;
        EXPECT_FALSE(method.harmonicDb.empty()) << m;
        // Only methods 0 and 1 have PHASE layers.
        EXPECT_EQ(method.phaseLayers.empty(), m >= 2) << m;
        if (m == 0 || m == 2) // static: one frame, every band at unit gain
        {
            EXPECT_EQ(method.numFrames, 1) << m;
            EXPECT_EQ(method.envelope, std::vector<float>(method.layers.size(), 1.0f)) << m;
        }
        else
        {
            // The two moving methods must agree on their number of frames, taken here from method
            // 1.
            EXPECT_EQ(method.numFrames, first.methods[1].numFrames) << m;
            EXPECT_GT(method.numFrames, 1) << m;
        }
        for (int c = 0; c < 2; ++c)
        {
            const auto [largest, wrap] = largestStepAndWrap(method, c);
            // A loop's wrap may be as large as the largest step inside it but no larger, or it
            // would be heard as a click on each pass.
            EXPECT_LE(wrap, largest) << "method " << m << " channel " << c << ": the loop jumps where it wraps";
        }
    }
    expectSameMeasurements(first, *sound);
    expectSameSound(first, *sound);
}

// The suffix names the cases 2Cores, 3Cores and 8Cores. googletest wants such names unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cores, ResynthesiserBitIdentity, ::testing::Values(2, 3, 8),
                         [](const ::testing::TestParamInfo<int>& info)
                         { return std::to_string(info.param) + "Cores"; });

namespace resynthmemorytest
{
// The counts are widened before they are multiplied, so a long buffer cannot overflow an int. Two
// channels of 48000 samples come to 384000 bytes.
std::uint64_t bytesOf(const std::vector<sw::LoopLayer>& layers)
{
    std::uint64_t bytes = 0;
    for (const auto& layer : layers)
        for (const auto& buffer : layer.buffers)
            bytes += (std::uint64_t) buffer.getNumChannels() * (std::uint64_t) buffer.getNumSamples() * sizeof(float);
    return bytes;
}

std::uint64_t bytesOf(const sw::LayerRecipe& r)
{
    return (r.mid.size() + r.side.size() + r.phaseMid.size() + r.phaseSide.size()) * sizeof(std::complex<float>);
}
} // namespace resynthmemorytest

TEST(ResynthesiserMemoryNeed, CoversWhatAMadeSoundHoldsAndGrowsWithTheSnippetAndTheThreads)
{
    using namespace resynthmemorytest;
    using sw::resynth::memoryNeed;

    // A pitched stereo tone with an attack: all four methods, the PHASE twins and an onset are made.
    const int n = 24000;
    const auto left = tone(
        330.0, n, [](double t) { return 0.4 * (1.0 + 0.5 * std::sin(kTwoPi * 4.0 * t)) * (t < 0.08 ? 2.5 : 1.0); });
    const auto right = tone(
        330.0, n, [](double t) { return 0.3 * (1.0 + 0.5 * std::cos(kTwoPi * 4.0 * t)) * (t < 0.08 ? 2.5 : 1.0); });
    juce::String message;
    const auto sound = makeOf(bufferOf({left, right}), message, nullptr, 2);
    ASSERT_NE(sound, nullptr) << message;
    // Counts the sample buffers and the recipes' spectra, not the envelopes and other small
    // vectors, so it is a lower bound on what the sound holds. The estimate must be at least this
    // large.
    std::uint64_t held = bytesOf(sound->onset.layers) + bytesOf(sound->onset.recipe);
    for (const auto& m : sound->methods)
        held += bytesOf(m.layers) + bytesOf(m.phaseLayers) + bytesOf(m.recipe);
    EXPECT_LE(held, memoryNeed(2, n, kRate, 2));

    // An ordinary MAKE fits a machine of 4 GB; the older state that took 23.7 GB fits no 24 GB machine.
    constexpr std::uint64_t GiB = std::uint64_t(1) << 30;
    EXPECT_LT(memoryNeed(2, 20 * 48000, 48000.0, 8), 2 * GiB);
    EXPECT_GT(memoryNeed(2, 20 * 768000, 768000.0, 1), 16 * GiB);

    // No samples need no memory, so a fixed overhead must not be added for an empty snippet.
    EXPECT_EQ(memoryNeed(2, 0, kRate, 1), 0u);
    EXPECT_GT(memoryNeed(2, n, kRate, 8), memoryNeed(2, n, kRate, 1));
    std::uint64_t last = 0;
    // Lengths grow by a quarter plus one, 1000, 1251, 1564 and so on up to 20 s. The estimate may
    // stay level between two lengths but must not fall, or a longer snippet could pass a memory
    // check that a shorter one fails.
    for (int samples = 1000; samples <= 20 * 96000; samples = samples * 5 / 4 + 1)
    {
        const auto need = memoryNeed(2, samples, 96000.0, 4);
        EXPECT_GE(need, last) << samples;
        last = need;
    }
}

TEST(ResynthesiserFailures, ASnippetWhoseHeldPartDoesNotSoundIsRefusedAsSilent)
{
    // One second that sounds only for its first 50 ms, fading out, then digital silence: whatever its
    // attack, nothing after it sounds.
    const int n = (int) kRate;
    // The level falls in a straight line from 0.3 to 0 over 50 ms, so it is 0.15 at 25 ms. The
    // snippet as a whole is not silent, and the refusal has to come from the part after the
    // attack.
    const auto x = tone(220.0, n, [](double t) { return t < 0.05 ? 0.3 * (0.05 - t) / 0.05 : 0.0; });
    // -1.0 lets MAKE find the attack end itself. With the end set by hand at 20 ms, 30 ms of
    // fading tone still follow it, and that little sound must not be enough to count the held part
    // as sounding.
    for (const double byHand : {-1.0, 0.02})
    {
        SCOPED_TRACE(byHand);
        juce::String message;
        const auto sound =
            sw::Resynthesiser::make(bufferOf({x, x}), kRate, nullptr, message, nullptr, 2, byHand, nullptr);
        EXPECT_EQ(sound, nullptr);
        EXPECT_EQ(message, juce::String(sw::resynth::kSilent));
    }
}
