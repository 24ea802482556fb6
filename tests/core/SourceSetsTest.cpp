/*
 * Checks how a recording's sources are turned into the set that is played, how separated stems
 * join them, and how the audition follows when sets are replaced. The raw set stays as delivered;
 * reversal and normalisation build a second set from it, and the audition points at a buffer
 * inside that second set. Raw and processed sets are read under the processor's mutex, while the
 * audition has a spin lock of its own for the reading thread. A separation result carries the
 * generation of the recording it was made from, and only a match lets it in.
 */
#include "RecordingFixtures.h"

#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
using swtest::makeBuffer;
using swtest::makeSet;
using Set = std::shared_ptr<const sw::SourceSet>;

// The returned sample is read straight from the set's buffer, so source, channel and index must
// all be in range.
float sampleOf(const Set& set, int source, int channel, int i)
{
    return set->sources[size_t(source)].audio->getSample(channel, i);
}

// A stereo original with peak 0.5 and a mono stem with peak 0.25, distinct at every sample.
Set twoSources(int n, double rate)
{
    // The i + 1 keeps the sine from starting at zero, so its first sample can show a gain too. The
    // stem is a cosine and has its peak of 0.25 at sample 0.
    return makeSet(
        rate,
        {makeBuffer(2, n, [](int c, int i) { return (c == 0 ? 0.5f : -0.4f) * std::sin(0.01f * float(i + 1)); }),
         makeBuffer(1, n, [](int, int i) { return 0.25f * std::cos(0.02f * float(i)); })},
        {"original", "bass"});
}

std::shared_ptr<const sw::SourceSet> sourcesOf(SorrelwickProcessor& p)
{
    // The shared pointer is copied under the mutex, so the caller's set stays alive even if the
    // processor installs another one straight afterwards.
    const juce::ScopedLock hold(p.mutex);
    return p.sources;
}
} // namespace

TEST(ProcessedSources, WholeNormalisationAndReversalTreatEverySource)
{
    const int n = 2000;
    const auto raw = twoSources(n, 44100.0);
    // The sine is sampled and may miss 0.5 by a little, so the expected gain is taken from the
    // measured peak, the largest over both sources and their channels.
    float actualPeak = 0.0f;
    for (const auto& s : raw->sources)
        for (int c = 0; c < s.audio->getNumChannels(); ++c)
            actualPeak = std::max(actualPeak, s.audio->getMagnitude(c, 0, n));
    ASSERT_NEAR(actualPeak, 0.5f, 1e-4f);

    struct Case
    {
        const char* name;
        bool reversed;
        sw::RecordingNorm request;
        float gain;
    };
    // One gain applies to both sources: with a peak near 0.5 it is about 2, which takes the stem
    // from 0.25 to about 0.5 and keeps the balance between them. An empty range asks for no gain
    // but must not cancel the reversal.
    const Case cases[] = {
        {"whole", false, {true, 0.0, 0.0}, 1.0f / actualPeak},
        {"whole reversed", true, {true, 0.0, 0.0}, 1.0f / actualPeak},
        {"reversal alone", true, {}, 1.0f},
        {"empty range reversed", true, {false, 0.5, 0.5}, 1.0f},
    };
    for (const auto& c : cases)
    {
        const auto out = SorrelwickProcessor::processed(raw, c.reversed, c.request);
        // A different pointer shows that a new set was built and the raw one was not reused.
        ASSERT_NE(out, raw) << c.name;
        ASSERT_EQ(out->sources.size(), 2u);
        EXPECT_EQ(out->sources[1].name, "bass");
        EXPECT_EQ(out->length, n);
        for (int s = 0; s < 2; ++s)
            for (int ch = 0; ch < out->sources[size_t(s)].audio->getNumChannels(); ++ch)
                for (int i = 0; i < n; i += 7)
                {
                    // In a reversed set of 2000 samples, output 0 comes from raw sample 1999 and
                    // output 7 from 1992.
                    const int from = c.reversed ? n - 1 - i : i;
                    ASSERT_NEAR(sampleOf(out, s, ch, i), sampleOf(raw, s, ch, from) * c.gain, 1e-6f) << c.name;
                }
    }

    // The peak is a negative sample, so it has to be found by magnitude. The gain is 1 / 0.5 = 2,
    // and these values double exactly in binary, which allows the exact comparisons.
    const auto doubled = SorrelwickProcessor::processed(
        makeSet(8000.0, {makeBuffer(1, 8, [](int, int i) { return i == 3 ? -0.5f : 0.125f; })}), false, {true, 0, 0});
    EXPECT_EQ(sampleOf(doubled, 0, 0, 3), -1.0f) << "peak 0.5 doubles every sample";
    EXPECT_EQ(sampleOf(doubled, 0, 0, 0), 0.25f);
}

TEST(ProcessedSources, RangeNormalisationRampsInUnreversedTimeAndLeavesTheRest)
{
    // 1 kHz, so the 5 ms ramps are 5 samples; the range 0.040..0.060 s is samples 40..59.
    const int n = 100;
    const auto raw =
        makeSet(1000.0, {makeBuffer(2, n, [](int c, int i) { return i == 50 ? 0.5f : (c == 0 ? 0.2f : -0.1f); })});
    // The largest sample in the range is the 0.5 at index 50, so the gain is 1 / 0.5.
    const float g = 2.0f;
    auto expectedAt = [&](int ch, int i)
    {
        const float x = sampleOf(raw, 0, ch, i);
        // The rise starts at no change: sample 35 has gain 1.0, 36 has 1.2 and 39 has 1.8, and
        // sample 40 is the first at the full 2.0.
        if (i >= 35 && i < 40)
            return x * (1.0f + (g - 1.0f) * float(i - 35) / 5.0f);
        if (i >= 40 && i < 60)
            return x * g;
        // The fall mirrors the rise: the + 1 gives sample 60 a gain of 1.8 and brings sample 64
        // back to exactly 1.0, so the untouched audio follows without a step.
        if (i >= 60 && i < 65)
            return x * (1.0f + (g - 1.0f) * (1.0f - float(i - 60 + 1) / 5.0f));
        return x;
    };

    for (const bool reversed : {false, true})
    {
        const auto out = SorrelwickProcessor::processed(raw, reversed, {false, 0.040, 0.060});
        // The loop runs over raw samples; n - 1 - i finds where raw sample i ended up once the set
        // is reversed, so one expected curve serves both directions.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(sampleOf(out, 0, ch, reversed ? n - 1 - i : i), expectedAt(ch, i), 1e-6f)
                    << (reversed ? "reversed " : "") << "ch " << ch << " sample " << i;
    }
}

TEST(ProcessedSources, NothingAskedOrNothingToLiftKeepsTheAudio)
{
    const auto raw = twoSources(500, 44100.0);
    // The comparison is of pointers: with nothing to do, no copy may be made.
    EXPECT_EQ(SorrelwickProcessor::processed(raw, false, {}), raw) << "everything off returns the same set";
    EXPECT_EQ(SorrelwickProcessor::processed(nullptr, true, {true, 0, 0}), nullptr);

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    juce::AudioBuffer<float> zeros(2, 300);
    zeros.clear();
    const auto silent = makeSet(44100.0, {std::move(zeros)});
    // Silence has a peak of 0, which must not be divided by. Both the whole recording and a range
    // within its 300 samples are tried.
    for (const auto& request : {sw::RecordingNorm{true, 0, 0}, sw::RecordingNorm{false, 0.001, 0.004}})
    {
        const auto out = SorrelwickProcessor::processed(silent, false, request);
        EXPECT_EQ(out->sources[0].audio->getMagnitude(0, 300), 0.0f) << "silence stays silence";
    }

    // Requests from a damaged project: NaN is no range; infinite ends clamp to the recording.
    EXPECT_EQ(SorrelwickProcessor::processed(raw, false, {false, nan, 1.0}), raw);
    // Clamped to 0 and the end of the recording, this range covers every sample, so it must match
    // whole normalisation.
    const auto wide = SorrelwickProcessor::processed(raw, false, {false, -inf, inf});
    const auto whole = SorrelwickProcessor::processed(raw, false, {true, 0, 0});
    for (int i = 0; i < 500; i += 11)
        EXPECT_FLOAT_EQ(sampleOf(wide, 0, 0, i), sampleOf(whole, 0, 0, i));
}

TEST(SeparationResult, OnlyTheCurrentRecordingTakesStemsWithItsOwnFirstSource)
{
    SorrelwickProcessor processor;
    const auto raw = twoSources(400, 22050.0);
    // The processor starts with the original alone, in a buffer of its own, so that its pointer
    // can be told apart from the one in raw.
    processor.setRawSources(makeSet(22050.0, {juce::AudioBuffer<float>(*raw->sources[0].audio)}));
    {
        const juce::ScopedLock hold(processor.mutex);
        // Any number will do as long as the results below carry it or differ from it; 4 makes 3
        // the stale one.
        processor.recordingGeneration = 4;
    }
    processor.applyRecordingChanges(true, {});

    // The job's set: its own copy of the recording first, then a stem; shared and const.
    auto stems = std::make_shared<sw::SourceSet>(*raw);
    // Only the pointer and the channel count of this buffer are looked at; its samples are never
    // set or read.
    stems->sources[0].audio = std::make_shared<const juce::AudioBuffer<float>>(2, 400);
    stems->modelName = "model";
    const Set delivered = stems;

    Set before;
    {
        const juce::ScopedLock hold(processor.mutex);
        before = processor.rawSources;
    }
    EXPECT_FALSE(processor.separationJob.onDone(delivered, 3)) << "a stale generation is dropped";
    {
        const juce::ScopedLock hold(processor.mutex);
        EXPECT_EQ(processor.rawSources, before);
    }

    ASSERT_TRUE(processor.separationJob.onDone(delivered, 4));
    // Held to the end of the test, because rawSources and sources are both read below.
    const juce::ScopedLock hold(processor.mutex);
    const auto& installed = *processor.rawSources;
    ASSERT_EQ(installed.sources.size(), 2u);
    // Keeping the buffer already in place means the original is not replaced by the job's copy.
    // The stem's buffer is taken over by pointer, without copying samples.
    EXPECT_EQ(installed.sources[0].audio, before->sources[0].audio) << "the raw set's own first source";
    EXPECT_EQ(installed.sources[1].audio, raw->sources[1].audio);
    EXPECT_EQ(installed.modelName, "model");
    EXPECT_EQ(delivered->sources[0].audio->getNumChannels(), 2) << "the delivered set is not changed";
    // The stems are processed with the reversal in force.
    EXPECT_EQ(sampleOf(processor.sources, 1, 0, 0), sampleOf(raw, 1, 0, 399));
}

TEST(Audition, PlayStartsAStretchAtTheVolumeLevel)
{
    SorrelwickProcessor processor;
    // At 1000 Hz, 1000 samples last one second, so a time in seconds times 1000 is the sample
    // position.
    processor.setRawSources(twoSources(1000, 1000.0));
    auto& a = processor.audition;

    processor.play("original", 0.5, 0.2);
    EXPECT_FALSE(a.active.load()) << "start above end does nothing";
    processor.play("drums", 0.0, 1.0);
    // This stretch is 0.0015 s, or 1.5 samples, just short of the two that are needed.
    processor.play("original", 0.1, 0.1015);
    EXPECT_FALSE(a.active.load()) << "a missing source or a stretch under 2 samples does nothing";

    processor.play("bass", 0.0, 1.0);
    ASSERT_TRUE(a.active.load());
    EXPECT_TRUE(a.playing);
    // The buffer belongs to the processed set, so what is heard has the reversal and normalisation
    // in force.
    EXPECT_EQ(a.buffer, sourcesOf(processor)->sources[1].audio.get());
    EXPECT_EQ(a.sourceName, "bass");
    EXPECT_EQ(a.position, 0.0);
    EXPECT_EQ(a.end, 1000.0) << "the whole source plays to its end";
    EXPECT_NEAR(a.level, std::pow(10.0f, -3.0f / 20.0f), 1e-6f) << "the default volume is -3 dB";

    // A refused request leaves the audition that is already running as it was, so the bass is
    // still the source.
    processor.play("original", -1.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(a.sourceName, "bass") << "a NaN end is no stretch";

    processor.stopAudition();
    EXPECT_FALSE(a.active.load());
    EXPECT_FALSE(a.playing);
}

TEST(Audition, NormalisationKeepsItsPositionAndANewFileStopsIt)
{
    swtest::TempFolder temp;
    SorrelwickProcessor processor;
    const auto file = temp["take.wav"];
    ASSERT_TRUE(swtest::writeAudio(
        file, makeBuffer(2, 8000, [](int, int i) { return 0.25f * std::sin(0.03f * float(i)); }), 8000.0));
    // An empty text from loadFile means success; otherwise the text shows up in the failure.
    ASSERT_EQ(processor.loadFile(file), "");

    auto& a = processor.audition;
    processor.play("original", 0.1, 0.9);
    // No audio callback runs here, so the position is moved by hand. The stretch is samples 800 to
    // 7200, which keeps 1234.5 inside it.
    a.position = 1234.5; // where the audio thread has got to
    const auto* before = a.buffer;

    // The peak of about 0.25 calls for a gain, so a new set is built and the audition has to be
    // pointed at the new buffer while its position stays.
    processor.applyRecordingChanges(false, {true, 0.0, 0.0});
    EXPECT_TRUE(a.playing);
    EXPECT_TRUE(a.active.load());
    EXPECT_EQ(a.position, 1234.5);
    EXPECT_NE(a.buffer, before);
    EXPECT_EQ(a.buffer, sourcesOf(processor)->sources[0].audio.get());

    // Even the same file counts as a new recording. The pointer must be cleared with it, as it
    // would otherwise lead into a set that may be gone.
    ASSERT_EQ(processor.loadFile(file), "");
    EXPECT_FALSE(a.playing);
    EXPECT_FALSE(a.active.load());
    EXPECT_EQ(a.buffer, nullptr);
    EXPECT_TRUE(a.sourceName.isEmpty());
}

// Sets are swapped while a reader reads the audition the way the audio thread does: only while it holds
// the spin lock it tried. Under the sanitizers a set freed too early shows up here.
TEST(Audition, SetsAreSwappedSafelyWhileAReaderPlays)
{
    SorrelwickProcessor processor;
    const int n = 4000;
    processor.setRawSources(twoSources(n, 8000.0));
    processor.play("original", 0.0, 0.5);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader(
        [&]
        {
            auto& a = processor.audition;
            float sink = 0.0f;
            while (!done.load())
            {
                // The reader never waits for the lock; when a swap holds it, this pass is skipped
                // and tried again, as an audio callback would give up its block.
                if (!a.lock.tryEnter())
                    continue;
                if (a.playing && a.buffer != nullptr)
                {
                    // Buffer, position and end are used together under one hold of the lock, so
                    // they belong to the same audition.
                    for (int ch = 0; ch < a.buffer->getNumChannels(); ++ch)
                        for (int i = int(a.position); i < int(a.end); i += 16)
                            sink += a.buffer->getSample(ch, i);
                    reads.fetch_add(1);
                }
                a.lock.exit();
            }
            // Using the sum keeps the sample reads from being optimised away.
            EXPECT_TRUE(std::isfinite(sink));
        });
    // Stops and joins the reader on every way out, a failed assertion included: a std::thread destroyed
    // while joinable ends the whole run instead of failing this test.
    struct StopAndJoin
    {
        std::atomic<bool>& done;
        std::thread& thread;
        void operator()()
        {
            // The flag must be set before the join, or the reader would never leave its loop. The
            // joinable test lets the destructor run harmlessly after an explicit call.
            done.store(true);
            if (thread.joinable())
                thread.join();
        }
        ~StopAndJoin() { (*this)(); }
    } stopAndJoin{done, reader};

    const auto stems = std::make_shared<sw::SourceSet>(*twoSources(n, 8000.0));
    for (int round = 0; round < 40; ++round)
    {
        // Reversal alternates and whole normalisation comes every third round, with the range
        // 0.1..0.3 s in the others, so the processed set keeps changing under the reader.
        processor.applyRecordingChanges(round % 2 == 0, {round % 3 == 0, 0.1, 0.3});
        // Passing the current generation is what gets the same stems accepted in every round.
        ASSERT_TRUE(processor.separationJob.onDone(stems, processor.recordingGeneration));
        processor.play("bass", 0.0, 0.5);
    }
    stopAndJoin();
    EXPECT_TRUE(processor.audition.playing);
}
