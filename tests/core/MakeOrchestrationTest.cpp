/*
 * Runs MAKE through the processor's own entry points and checks the status line, the counters and
 * the sound pointers along the way. A press is either refused with a sentence or starts a job on
 * the files pool; the job passes its checks, makes the sound, and a reply delivered by the message
 * loop installs it. A typical test builds a processor, sets its spans, calls startMake and pumps
 * messages until job and reply are done. Tests that hook into the job or change the memory budget
 * declare a Seams first, so it is destroyed last, after the processor and its job. Cancel tests
 * use gates to hold the job at a known point. The later tests call the naming, description, tempo
 * and note helpers directly.
 */
#include "core/MakeOrchestration.h"
#include "core/ProcessorJobSupport.h"
#include "making/Resynthesiser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <new>

namespace
{
using namespace jobtest;
using Stage = sw::makeflow::detail::JobStage;
using From = sw::tempo::From;

constexpr double kRate = 48000.0;
constexpr double kLongRate = 8000.0; // long recordings that are only checked, or cancelled at once

// Clears the test seam whatever the test's outcome.
struct Seams
{
    // Job observers capture a test's locals by reference. One left installed after an early return
    // from a failed ASSERT would be called by a later test's job when those locals are gone.
    ~Seams()
    {
        sw::makeflow::detail::setJobObserver({});
        sw::makeflow::detail::setMemoryBudget(0);
    }
};

// An older host state whose "MadeFrom" holds `seconds` of a ramp per channel at `rate`, packed fast.
std::string olderStateMadeFrom(int channels, double seconds, double rate)
{
    // 20 s at 768 kHz gives 15,360,000 samples per channel.
    const int samples = int(seconds * rate);
    juce::MemoryOutputStream zipped;
    {
        // The compressor writes its last block when it is destroyed, so this scope must close
        // before the zipped bytes are read below.
        juce::GZIPCompressorOutputStream zip(zipped, 1, 0); // a zlib stream, as the state keeps it
        std::vector<float> ramp((size_t) samples);
        // The ramp runs from -0.1 to 0.099 and repeats after 200 samples, so the snippet is not
        // silent and millions of samples still pack into a small state.
        for (int i = 0; i < samples; ++i)
            ramp[(size_t) i] = 0.001f * (float) (i % 200) - 0.1f;
        // Channels follow one another whole, not interleaved, and carry the same ramp.
        for (int c = 0; c < channels; ++c)
            zip.write(ramp.data(), ramp.size() * sizeof(float));
    }
    juce::XmlElement root("Sorrelwick");
    // A field that has nothing to do with the recording; it shows later that a refused MAKE does
    // not stop the rest of the state from loading.
    root.setAttribute("stageView", 1);
    auto* e = root.createNewChildElement("MadeFrom");
    e->setAttribute("channels", channels);
    e->setAttribute("samples", samples);
    e->setAttribute("rate", rate);
    // This is JUCE's own base64 form, which begins with the byte count, so it has to be decoded by
    // JUCE's matching reader.
    e->addTextElement(zipped.getMemoryBlock().toBase64Encoding());
    const auto text = root.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine());
    juce::MemoryOutputStream state;
    // writeInt stores the low byte first, which puts the four letters in reading order at the
    // start of the state.
    state.writeInt(0x21324356); // "VC2!"
    // getNumBytesAsUTF8 leaves out the terminating zero; the added 1 counts it here and copies it
    // in the write that follows.
    state.writeInt((int) text.getNumBytesAsUTF8() + 1);
    state.write(text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
    // Built with an explicit size because the state holds zero bytes, at which a plain C string
    // would end.
    return std::string(static_cast<const char*>(state.getData()), state.getDataSize());
}

// MAKE's progress observer is per thread: this installs `observer` on the MAKE job's thread when the job
// starts (the thread, and the observer with it, ends with the processor).
void observeMakeProgress(std::function<void(float)> observer)
{
    // The observer is copied into the installed function and so outlives this call, but whatever
    // it captured by reference must still outlive the job. It takes the job observer's place, so a
    // test that needs both has to combine them in one function, as the check-by-check cancel test
    // does.
    sw::makeflow::detail::setJobObserver(
        [observer](Stage s)
        {
            if (s == Stage::afterGenerationCheck)
                sw::resynth::detail::setProgressObserver(observer);
        });
}

// A null set gives a processor with no recording loaded. The result is held by pointer so that a
// test can destroy the processor at a chosen moment.
std::unique_ptr<SorrelwickProcessor> processorWith(std::shared_ptr<const sw::SourceSet> set)
{
    auto p = std::make_unique<SorrelwickProcessor>();
    p->setRawSources(std::move(set));
    return p;
}

// Both conditions are needed: after a release the job may still be on its way out, and after the
// job has ended its reply may still be queued. Once both hold, the outcome can be read.
bool makeDone(const SorrelwickProcessor& p)
{
    return !p.makeRunning.load() && p.filesPool.getNumJobs() == 0;
}

// Copies the text under the lock, as the status is shared with other threads. The copy stays valid
// after the lock is gone.
juce::String statusOf(SorrelwickProcessor& p)
{
    const juce::ScopedLock hold(p.mutex);
    return p.statusText;
}

// Each case fails one condition of startMake, and the sentence it returns must also be the one
// left in the status, marked as an error and with no job running.
TEST(MakeRequest, RefusesWithTheExactSentenceAndRaisesTheErrorStatus)
{
    // 45 s at 8 kHz: 100 Hz for the first second, 1000 Hz after it.
    auto audio =
        swtest::makeBuffer(1, int(45 * kLongRate),
                           [](int, int i)
                           {
                               // The pitch jumps by a factor of ten at 1 s, which gives the
                               // same-pitch case two spans that differ widely in pitch.
                               const double t = i / kLongRate;
                               return float(0.5 * std::sin(6.283185307179586 * (t < 1.0 ? 100.0 : 1000.0) * t));
                           });
    const auto set = setOf(std::move(audio), kLongRate);

    struct Case
    {
        const char* name;
        bool withRecording;
        // The id of the source on show. The set built above has no stems, so "drums" names a
        // source that cannot be found.
        const char* shown;
        // Start and end in seconds, in the recording's own time.
        std::vector<std::pair<double, double>> spans;
        bool samePitch;
        juce::String sentence; // empty: the joined length is checked instead
    };
    // The short spans last 0.01 s and 0.019 s: together they pass 0.02 s, so the refusal shows
    // that a span is judged by itself and not by the sum. The two long spans add up to 20.60 s but
    // the sentence says 20.35 s, because joining them takes 0.25 s off. The last case selects just
    // 4 s and is too long only after stretching.
    const Case cases[] = {
        {"no recording", false, "original", {{0.0, 1.0}}, false, "Drag a recording onto Sorrelwick first."},
        {"stem gone",
         true,
         "drums",
         {{0.0, 1.0}},
         false,
         "That source is not available. Press SEPARATE to make the stems."},
        {"spans under 0.02 s",
         true,
         "original",
         {{1.0, 1.01}, {2.0, 2.019}},
         false,
         "Drag across the waveform to choose a snippet first."},
        {"one long span",
         true,
         "original",
         {{1.0, 21.5}},
         false,
         "The snippet is 20.50 s long. MAKE takes up to 20.00 s."},
        {"two spans joined",
         true,
         "original",
         {{1.0, 11.3}, {20.0, 30.3}},
         false,
         "The snippets joined are 20.35 s long. MAKE takes up to 20.00 s."},
        {"same pitch stretches past 20 s", true, "original", {{0.0, 1.0}, {2.0, 5.0}}, true, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new processor for each case, so no status or setting carries over from the one before.
        auto p = processorWith(c.withRecording ? set : nullptr);
        p->source = c.shown;
        setSpans(*p, c.spans);
        p->samePitch = c.samePitch;

        // startMake returns the refusal sentence, or an empty string when the job was started.
        const auto answer = p->startMake();
        EXPECT_EQ(answer, statusOf(*p));
        EXPECT_TRUE(p->statusIsError);
        EXPECT_FALSE(p->makeRunning.load());
        if (c.sentence.isNotEmpty())
            EXPECT_EQ(answer, c.sentence);
        else
        {
            // 3 s at 1000 Hz brought down to 100 Hz lasts about 30 s.
            ASSERT_TRUE(answer.startsWith("The snippets joined are ")) << answer;
            EXPECT_TRUE(answer.endsWith(" s long. MAKE takes up to 20.00 s.")) << answer;
            // Takes the text after "are " and reads the number at its front, stopping at " s". The
            // limit of 25 leaves room below the expected 30 s for the pitch measurement and the
            // join.
            EXPECT_GT(answer.fromFirstOccurrenceOf("are ", false, false).getDoubleValue(), 25.0) << answer;
        }
    }
}

// Silence is judged by what can be heard, not by sample size: a constant 0.5 is refused although
// it is large, while a sine of 1e-6 is accepted. A refusal must also come before the playing sound
// is retired.
TEST(MakeRequest, ASilentSnippetIsRefusedAndThePlayingSoundKeepsPlaying)
{
    // One second each: digital silence, a constant 0.5, noise at 1e-10, then a sine at 1e-6.
    const int second = int(kRate);
    auto audio = swtest::makeBuffer(2, 4 * second,
                                    [second](int channel, int i)
                                    {
                                        const int part = i / second;
                                        // A constant offset, with opposite signs in the two
                                        // channels, has a high level but no tone.
                                        if (part == 1)
                                            return channel == 0 ? 0.5f : -0.5f;
                                        if (part == 2)
                                            return (i % 2 == 0 ? 1.0e-10f : -1.0e-10f);
                                        if (part == 3)
                                            return float(1.0e-6 * std::sin(6.283185307179586 * 440.0 * i / kRate));
                                        return 0.0f;
                                    });
    const auto set = setOf(std::move(audio), kRate);
    // The snippet runs from 0.2 to 0.8 s inside its part, so the steps at the part boundaries stay
    // outside it.
    for (const double from : {0.0, 1.0, 2.0})
    {
        SCOPED_TRACE(from);
        auto p = processorWith(set);
        setSpans(*p, {{from + 0.2, from + 0.8}});
        // An empty LoopSet will do, since the test compares just its address. currentSound owns it
        // and the engine is given the raw pointer.
        auto playing = std::make_shared<sw::LoopSet>();
        p->currentSound = playing;
        p->engine.publishedSound.store(playing.get());

        EXPECT_EQ(p->startMake(), "The snippet is silent. Choose a part of the recording that sounds.");
        EXPECT_EQ(statusOf(*p), "The snippet is silent. Choose a part of the recording that sounds.");
        EXPECT_TRUE(p->statusIsError);
        EXPECT_FALSE(p->makeRunning.load());
        EXPECT_EQ(p->filesPool.getNumJobs(), 0);
        // Declared after the processor, so the lock is released before the mutex it holds is
        // destroyed with the processor at the end of the round.
        const juce::ScopedLock hold(p->mutex);
        EXPECT_EQ(p->currentSound, playing);
        EXPECT_EQ(p->engine.publishedSound.load(), playing.get());
        EXPECT_TRUE(p->retiredSounds.empty());
    }

    Seams seams;
    auto p = processorWith(set);
    setSpans(*p, {{3.2, 3.8}}); // quiet, but a sound
    ASSERT_EQ(p->startMake(), "");
    ASSERT_TRUE(pumpUntil([&] { return makeDone(*p); }));
    const juce::ScopedLock hold(p->mutex);
    EXPECT_NE(p->currentSound, nullptr) << p->statusText;
}

// The budget is tested at its exact edge from the editor, then through a restored host state,
// where the refusal has to hold as well.
TEST(MakeRequest, AMakeThatMayNeedMoreMemoryThanTheBudgetIsRefusedWhoeverStartsIt)
{
    Seams seams;
    namespace flow = sw::makeflow;
    const juce::String outOfMemory = sw::resynth::kOutOfMemory;

    // From the editor: refused one byte under its need with the playing sound kept, taken at its need.
    const auto set = setOf(sine(220.0, 1.0, kRate, 2), kRate);
    // The length is the difference of two rounded sample positions, about 24,000 here, rather than
    // 0.5 s times the rate: one sample of difference could shift the need, and this test is exact
    // to one byte. The thread count is part of the need, so the figure is worked out at run time.
    const auto need =
        sw::resynth::memoryNeed(2, flow::samplesAt(0.7, kRate, int(kRate)) - flow::samplesAt(0.2, kRate, int(kRate)),
                                kRate, flow::makeThreads());
    for (const bool fits : {false, true})
    {
        SCOPED_TRACE(fits);
        // A need equal to the budget is accepted; one byte less in the budget refuses it.
        flow::detail::setMemoryBudget(fits ? need : need - 1);
        auto p = processorWith(set);
        setSpans(*p, {{0.2, 0.7}});
        auto playing = std::make_shared<sw::LoopSet>();
        p->currentSound = playing;
        p->engine.publishedSound.store(playing.get());
        // Read before the press so that a refusal can be shown to leave the generation alone, and
        // with it whatever else is compared against that number.
        const int generation = p->makeGeneration.load();

        const auto answer = p->startMake();
        if (fits)
        {
            EXPECT_EQ(answer, "");
            // Acceptance is the point here, so the job is cancelled and then waited for instead of
            // being run to its end.
            p->releaseSound();
            EXPECT_TRUE(pumpUntil([&] { return makeDone(*p); }));
            continue;
        }
        EXPECT_EQ(answer, outOfMemory);
        EXPECT_EQ(statusOf(*p), outOfMemory);
        EXPECT_TRUE(p->statusIsError);
        EXPECT_FALSE(p->makeRunning.load());
        EXPECT_EQ(p->filesPool.getNumJobs(), 0);
        EXPECT_EQ(p->makeGeneration.load(), generation);
        const juce::ScopedLock hold(p->mutex);
        EXPECT_EQ(p->currentSound, playing);
    }

    // From an older host state: 2 channels x 20 s at 768 kHz, whose MAKE grew past 23 GB and ended the
    // host on a machine of 24 GB. Against that machine's budget it is refused before the job starts,
    // while the state's other fields still apply.
    flow::detail::setMemoryBudget(std::uint64_t(12) << 30);
    // The recording itself unpacks to 2 x 15,360,000 floats, about 123 MB. What exceeds the budget
    // of 12 GiB is the memory MAKE would need to work on it.
    const auto state = olderStateMadeFrom(2, 20.0, 768000.0);
    SorrelwickProcessor p;
    const int generation = p.makeGeneration.load();
    p.setStateInformation(state.data(), (int) state.size());
    EXPECT_EQ(statusOf(p), outOfMemory);
    EXPECT_TRUE(p.statusIsError);
    EXPECT_FALSE(p.makeRunning.load());
    EXPECT_EQ(p.filesPool.getNumJobs(), 0);
    EXPECT_EQ(p.makeGeneration.load(), generation);
    EXPECT_EQ(p.stageView, 1);
}

TEST(MakeRequest, OneSpanOfExactlyTwentySecondsIsAccepted)
{
    Seams seams;
    auto p = processorWith(setOf(sine(220.0, 22.0, kLongRate), kLongRate));
    setSpans(*p, {{1.1, 21.1}});
    EXPECT_EQ(p->startMake(), "");
    EXPECT_EQ(statusOf(*p), "Making the loops from the original snippet, 20.00 s long");
    EXPECT_FALSE(p->statusIsError);
    p->releaseSound(); // no need to make it
    EXPECT_TRUE(pumpUntil([&] { return makeDone(*p); }));
}

// Follows one MAKE from press to reply, then compares the three places that must agree on the
// result: the sound with the pointer given to the engine, the status text and the archive kept for
// the host state.
TEST(MakeRun, ASecondPressIsRefusedAndTheReplyPublishesArchivesAndDescribesTheSound)
{
    Seams seams;
    auto p = processorWith(setOf(sine(220.0, 1.0, kRate, 2), kRate));
    setSpans(*p, {{0.2, 0.7}});
    p->nameNote.store(sw::filenote::FromName{9, -1}.pack()); // "A" without an octave
    // Tempo and origin are set before the press, since the finished sound takes over those of the
    // recording it was made from.
    p->sourceBpm = 96.0;
    p->sourceBpmFrom = int(From::FileName);

    ASSERT_EQ(p->startMake(), "");
    const juce::String first = "Making the loops from the original snippet, 0.50 s long";
    EXPECT_EQ(statusOf(*p), first);
    // No messages are pumped between the two presses, so the first reply cannot have been handled
    // yet, however quick the job was. The refusal is returned but does not replace the status of
    // the running MAKE.
    EXPECT_EQ(p->startMake(), "MAKE is already running.");
    EXPECT_EQ(statusOf(*p), first);

    ASSERT_TRUE(pumpUntil([&] { return makeDone(*p); }));
    const juce::ScopedLock hold(p->mutex);
    ASSERT_NE(p->currentSound, nullptr) << p->statusText;
    const auto& sound = *p->currentSound;
    EXPECT_EQ(p->engine.publishedSound.load(), &sound);
    EXPECT_FALSE(p->statusIsError);
    EXPECT_EQ(p->statusText, p->describeMade(sound));
    // 220 Hz is MIDI note 57, which is called A2 here because middle C, note 60, is written C3.
    EXPECT_TRUE(p->statusText.startsWith("Measured pitch A2 (")) << p->statusText;

    EXPECT_EQ(sound.sourceId, "original");
    EXPECT_EQ(sound.recording, "/recordings/take.wav");
    EXPECT_DOUBLE_EQ(sound.snippetStart, 0.2);
    EXPECT_DOUBLE_EQ(sound.snippetEnd, 0.7);
    // parts is filled for joined snippets; a single span is described by its start and end alone.
    EXPECT_TRUE(sound.parts.empty());

    // 69 + 12 * log2(220 / 440) = 57, and that is already an A, so the name's pitch class and the
    // measurement agree.
    EXPECT_EQ(p->nameRootNote.load(), 57); // the A nearest to 220 Hz
    EXPECT_EQ(p->soundBpm.load(), 96.0);
    EXPECT_EQ(p->soundBpmFrom.load(), From::FileName);
    ASSERT_NE(p->storedSound, nullptr);
    EXPECT_EQ(p->storedSound->getTagName(), "Sound");
    // The archive keeps the note as read from the name, with -1 for the octave it lacks, and not
    // the root note of 57 derived from it.
    EXPECT_EQ(p->storedSound->getIntAttribute("namePitchClass"), 9);
    EXPECT_EQ(p->storedSound->getIntAttribute("nameOctave"), -1);
    EXPECT_EQ(p->storedSound->getStringAttribute("sourceBpm"), "96");
    EXPECT_EQ(p->storedSound->getIntAttribute("sourceBpmFrom"), int(From::FileName));
}

TEST(MakeRun, JoinedSnippetsCarryTheirPartsAndTheJoinedStatus)
{
    Seams seams;
    auto p = processorWith(setOf(sine(220.0, 1.5, kRate), kRate));
    setSpans(*p, {{0.1, 0.5}, {0.8, 1.2}});
    ASSERT_EQ(p->startMake(), "");
    // Just the opening is compared, because the joined length that follows need not be the plain
    // sum of 0.8 s.
    EXPECT_TRUE(statusOf(*p).startsWith("Making the loops from 2 original snippets joined, ")) << statusOf(*p);
    ASSERT_TRUE(pumpUntil([&] { return makeDone(*p); }));
    const juce::ScopedLock hold(p->mutex);
    ASSERT_NE(p->currentSound, nullptr) << p->statusText;
    ASSERT_EQ(p->currentSound->parts.size(), 2u);
    EXPECT_DOUBLE_EQ(p->currentSound->parts[1].start, 0.8);
    EXPECT_EQ(p->currentSound->parts[1].letter, 1);
}

// The exception is thrown on the job's own thread. The job has to catch it and turn it into a
// reply, as an exception leaving a thread ends the whole program.
TEST(MakeRun, OutOfMemoryInTheJobShowsTheMemorySentenceAsAnError)
{
    Seams seams;
    sw::makeflow::detail::setJobObserver(
        [](Stage stage)
        {
            if (stage == Stage::afterShaping)
                throw std::bad_alloc();
        });
    auto p = processorWith(setOf(sine(220.0, 1.0, kRate), kRate));
    setSpans(*p, {{0.2, 0.7}});
    // Gives the job some shaping to do before the stage at which the observer throws.
    setParameter(*p, "shapeDriveOn", 1.0f);
    ASSERT_EQ(p->startMake(), "");
    ASSERT_TRUE(pumpUntil([&] { return makeDone(*p); }));
    EXPECT_EQ(statusOf(*p), sw::resynth::kOutOfMemory);
    EXPECT_TRUE(p->statusIsError);
    EXPECT_EQ(p->currentSound, nullptr);
}

// A release that lands at any of the job's checks ends the job there: MAKE never starts, nothing is
// installed and no reply touches the status.
TEST(MakeCancel, AReleaseAtEachCheckOfTheJobEndsItBeforeMakeRuns)
{
    // The wait for the engine is in the list although no sound was playing, so the job must report
    // that stage at least once even then.
    for (const auto stage : {Stage::afterGenerationCheck, Stage::engineWait, Stage::afterShaping})
    {
        SCOPED_TRACE(int(stage));
        Seams seams;
        // The first gate tells the test that the job stands at the chosen stage; the second keeps
        // it there until the release is done. Both are declared before the processor and so
        // outlive the job that uses them.
        Gate reached, resume;
        std::atomic<int> progressCalls{0};
        sw::makeflow::detail::setJobObserver(
            [&, stage](Stage s)
            {
                // Progress observers belong to a thread, so this one has to be installed from
                // inside the job. A count still at zero at the end proves that MAKE did not begin.
                if (s == Stage::afterGenerationCheck)
                    sw::resynth::detail::setProgressObserver([&](float) { ++progressCalls; });
                // Polls without blocking, so the job stops at its first arrival only. The engine
                // wait can report its stage many times over.
                if (s == stage && !reached.event.wait(0))
                {
                    reached.open();
                    resume.wait();
                }
            });

        auto p = processorWith(setOf(sine(220.0, 1.0, kRate), kRate));
        setSpans(*p, {{0.2, 0.7}});
        setParameter(*p, "shapeFoldOn", 1.0f);
        ASSERT_EQ(p->startMake(), "");
        ASSERT_TRUE(reached.wait());
        // The release must come before the gate opens; the other way round the job could run past
        // the check under test.
        p->releaseSound();
        resume.open();

        // Waits for the job alone, so that makeRunning can be checked below as a result instead of
        // being part of the wait.
        ASSERT_TRUE(pumpUntil([&] { return p->filesPool.getNumJobs() == 0; }));
        pumpUntil([] { return false; }, 50); // a stale reply, if any, is delivered and ignored
        EXPECT_EQ(progressCalls.load(), 0);
        EXPECT_FALSE(p->makeRunning.load());
        EXPECT_EQ(p->currentSound, nullptr);
        EXPECT_EQ(p->engine.publishedSound.load(), nullptr);
        EXPECT_EQ(statusOf(*p), "");
    }
}

// Here MAKE is already at work when the release comes. The job is held at its first progress above
// zero, and a last reported value under 1 shows that it stopped early and did not just have its
// result dropped.
TEST(MakeCancel, AReleaseDuringMakeStopsItAndItsResultIsNeverInstalled)
{
    Seams seams;
    Gate reached, resume;
    // Atomic because the job's thread writes it and the test's thread reads it.
    std::atomic<float> lastProgress{0.0f};
    observeMakeProgress(
        [&](float v)
        {
            lastProgress = v;
            // A report of zero would not yet prove that any work was done, so it does not count as
            // reached.
            if (v > 0.0f && !reached.event.wait(0))
            {
                reached.open();
                resume.wait();
            }
        });
    auto p = processorWith(setOf(sine(220.0, 2.0, kRate), kRate));
    setSpans(*p, {{0.2, 1.7}});
    ASSERT_EQ(p->startMake(), "");
    ASSERT_TRUE(reached.wait());
    p->releaseSound();
    resume.open();

    ASSERT_TRUE(pumpUntil([&] { return p->filesPool.getNumJobs() == 0; }));
    pumpUntil([] { return false; }, 50);
    EXPECT_LT(lastProgress.load(), 1.0f);
    EXPECT_EQ(p->currentSound, nullptr);
    EXPECT_EQ(p->engine.publishedSound.load(), nullptr);
    EXPECT_EQ(statusOf(*p), "");
    EXPECT_FALSE(p->makeRunning.load());
}

// The reply may be queued when its processor goes away, so it must be able to find out that the
// processor is gone.
TEST(MakeCancel, DestroyingTheProcessorMidMakeCancelsItAndLeavesTheQueuedReplyInert)
{
    Seams seams;
    // There is no second gate here: the destructor waits for the job on this thread, so a job held
    // at a gate could not be let go by the test.
    Gate reached;
    std::atomic<float> lastProgress{0.0f};
    observeMakeProgress(
        [&](float v)
        {
            lastProgress = v;
            if (v > 0.0f)
                reached.open();
        });
    auto p = processorWith(setOf(sine(220.0, 2.0, kRate), kRate));
    setSpans(*p, {{0.2, 1.7}});
    ASSERT_EQ(p->startMake(), "");
    ASSERT_TRUE(reached.wait());
    p.reset(); // waits for the job, which sees the cancel flag at its next check
    EXPECT_LT(lastProgress.load(), 1.0f);
    pumpUntil([] { return false; }, 50); // the reply, if queued, must do nothing
}

// The engine holds the old sound by raw pointer, so the sound may be freed only when playingSound
// equals publishedSound. The two rounds cover an engine that follows during the job's wait and one
// that does not, where the job goes on and a later call does the freeing.
TEST(MakeHandOver, TheRetiredSoundIsFreedOnlyOnceTheEngineAcknowledges)
{
    for (const bool acknowledgeDuringWait : {true, false})
    {
        SCOPED_TRACE(acknowledgeDuringWait);
        Seams seams;
        auto p = processorWith(setOf(sine(220.0, 1.0, kRate), kRate));
        setSpans(*p, {{0.2, 0.7}});

        auto old = std::make_shared<sw::LoopSet>();
        const std::weak_ptr<sw::LoopSet> watch = old;
        // After the move the processor is the sole owner, so the weak pointer expires exactly when
        // the processor lets go.
        p->currentSound = std::move(old);
        // The shared pointer from lock() lives for this statement only and adds no lasting owner
        // that would keep the sound alive.
        p->engine.publishedSound.store(watch.lock().get());
        p->engine.playingSound.store(watch.lock().get()); // the audio thread plays it

        std::atomic<int> waitSteps{0};
        sw::makeflow::detail::setJobObserver(
            [&](Stage s)
            {
                if (s != Stage::engineWait)
                    return;
                // Runs on the job's thread at each step of the wait, including the third, before
                // the acknowledgement is stored.
                EXPECT_FALSE(watch.expired()); // still retired while the engine has not let go
                // Null matches what startMake published, so the wait ends on this step and the
                // count stays at 3.
                if (++waitSteps == 3 && acknowledgeDuringWait)
                    p->engine.playingSound.store(nullptr); // the engine takes the published null
            });

        ASSERT_EQ(p->startMake(), "");
        {
            const juce::ScopedLock hold(p->mutex);
            EXPECT_EQ(p->currentSound, nullptr);
            // The press itself moves the sound to the retired list and publishes null, so the
            // pointer the engine still holds stays valid while the job runs.
            EXPECT_EQ(p->retiredSounds.size(), 1u);
        }
        EXPECT_EQ(p->engine.publishedSound.load(), nullptr);

        ASSERT_TRUE(pumpUntil([&] { return makeDone(*p); }));
        // Held across the direct calls to releaseRetiredSounds below; a JUCE CriticalSection can
        // be entered again by the thread that already holds it.
        const juce::ScopedLock hold(p->mutex);
        ASSERT_NE(p->currentSound, nullptr) << p->statusText;
        EXPECT_EQ(p->engine.publishedSound.load(), p->currentSound.get()); // published at once
        if (acknowledgeDuringWait)
        {
            EXPECT_EQ(waitSteps.load(), 3);
            EXPECT_TRUE(watch.expired()); // freed by the job before MAKE
        }
        else
        {
            // The wait is bounded: with no acknowledgement the job uses up its steps and makes the
            // new sound anyway, leaving the old one on the retired list.
            EXPECT_EQ(waitSteps.load(), sw::makeflow::kEngineWaitSteps);
            EXPECT_FALSE(watch.expired());
            p->releaseRetiredSounds(); // the timer: the engine still plays the old sound
            EXPECT_FALSE(watch.expired());
            // Does what the audio thread would do on taking the new sound. The two pointers are
            // equal again, so the next call frees the old one.
            p->engine.playingSound.store(p->engine.publishedSound.load());
            p->releaseRetiredSounds();
            EXPECT_TRUE(watch.expired());
            EXPECT_TRUE(p->retiredSounds.empty());
        }
    }
}

// Releasing clears everything that describes the sound, but the sound itself is only moved to the
// retired list. Freeing it is left to the job or to releaseRetiredSounds.
TEST(MakeRelease, DropsTheSoundItsArchiveStatusAndTempo)
{
    auto p = processorWith(nullptr);
    auto sound = std::make_shared<sw::LoopSet>();
    p->adoptMadeSound(sound, SorrelwickProcessor::storedFormOf(*sound), 120.0, From::Typed, {});
    ASSERT_NE(p->storedSound, nullptr);
    // An empty LoopSet has no measured pitch, hence this text.
    EXPECT_EQ(p->statusText, sw::makeflow::kNoPitch);

    p->releaseSound();
    EXPECT_EQ(p->currentSound, nullptr);
    EXPECT_EQ(p->engine.publishedSound.load(), nullptr);
    ASSERT_EQ(p->retiredSounds.size(), 1u);
    EXPECT_EQ(p->retiredSounds.front(), sound);
    EXPECT_EQ(p->storedSound, nullptr);
    EXPECT_TRUE(p->storedBlobs.empty());
    EXPECT_EQ(p->statusText, "");
    EXPECT_EQ(p->soundBpm.load(), 0.0);
    EXPECT_EQ(p->soundBpmFrom.load(), From::None);
}

// A name with an octave can mean two notes, 60 + 12 * (octave - 3) + pitchClass with C3 = 60, or
// one octave lower with C4 = 60, and the measured pitch decides. C#2 is 49 or 37; 220 Hz is 57, so
// 49 wins. With no pitch to go by, C3 = 60 is taken, which puts B8 at 131, clamped to 127. Without
// an octave the nearest note of that pitch class is chosen.
TEST(MakeRootNote, ComesFromTheFileNameNoteAndTheMeasuredPitch)
{
    struct Case
    {
        int pitchClass, octave;
        bool pitched;
        double hz;
        int expected;
    };
    const Case cases[] = {
        {1, 2, true, 220.0, 49},                                     // C#2 read with C3 = 60, nearer 220 Hz
        {9, 2, true, 109.98, 45},                                    // A2 read with C4 = 60, nearer the sound
        {0, 4, true, 261.6, 60},                                     // C4 at middle C
        {0, 4, false, 261.6, 72},                                    // unpitched: C3 = 60
        {9, -1, true, 220.0, 57},                                    // A, measured A2
        {9, -1, true, 233.0, 57},                                    // A nearest to 57.99: 57
        {9, -1, false, 220.0, 69},                                   // not pitched: A above middle C
        {9, -1, true, 0.0, 69},                                      // no pitch: A above middle C
        {-1, -1, true, 220.0, -1},                                   // no note in the name
        {11, 8, true, 0.0, 127},                                     // B8 is clamped
        {0, -1, true, 8000.0, 120},                                  // the C nearest to 119.2
        {9, -1, true, std::numeric_limits<double>::quiet_NaN(), 69}, // a damaged archive: no pitch
    };
    for (const auto& c : cases)
    {
        sw::LoopSet sound;
        sound.pitched = c.pitched;
        sound.pitchHz = c.hz;
        // The same in every case, so the results differ by the note and the pitch fields alone.
        sound.aperiodicity = 0.05;
        EXPECT_EQ(SorrelwickProcessor::nameRootNoteFor({c.pitchClass, c.octave}, sound), c.expected)
            << c.pitchClass << " " << c.octave << " " << c.hz;
    }
}

// The text is built from sentences that bring their own trailing space, so any of them can be left
// out without spoiling the rest.
TEST(MakeDescription, ReadsExactlyWithItsTrailingSpace)
{
    struct Case
    {
        double hz;
        bool pitched;
        double onset;
        bool settled;
        int toneWarning;
        const char* expected;
    };
    // A pitch of zero, NaN or 2500 Hz reads as not measured, even when marked as pitched. The
    // attack sentence needs an onset above zero, and so does the remark about no steady part: the
    // second case is unsettled but has no onset, and says nothing of it. The tone warning selects
    // which of the two endings that remark gets.
    const Case cases[] = {
        {220.0, true, 0.12, true, 0, "Measured pitch A2 (220.00 Hz). Attack found, 0.12 s. "},
        {220.0, false, 0.0, false, 0, "Measured pitch A2 (220.00 Hz), not steady. "},
        {0.0, false, 0.0, true, 0, "No pitch measured, so set the root note yourself. "},
        {2500.0, true, 0.0, true, 0, "No pitch measured, so set the root note yourself. "},
        {std::numeric_limits<double>::quiet_NaN(), true, 0.0, true, 0,
         "No pitch measured, so set the root note yourself. "},
        {261.63, true, 0.5, false, 1,
         "Measured pitch C3 (261.63 Hz). Attack found, 0.50 s. No steady part: the loop is made from the fading "
         "end. "},
        {0.0, false, 0.25, false, 0,
         "No pitch measured, so set the root note yourself. Attack found, 0.25 s. No steady part: a longer "
         "snippet gives a truer loop. "},
    };
    const auto p = processorWith(nullptr);
    for (const auto& c : cases)
    {
        sw::LoopSet sound;
        sound.pitchHz = c.hz;
        sound.pitched = c.pitched;
        sound.onsetSeconds = c.onset;
        sound.onsetSettled = c.settled;
        sound.toneWarning = c.toneWarning;
        EXPECT_EQ(p->describeMade(sound), c.expected);
    }
}

// A tempo above 999 is capped and keeps its origin, so 5000 becomes 999. Negative and non-finite
// values are dropped to 0 with no origin; infinity is not treated as a very large tempo.
TEST(MakeSoundTempo, KeepsAFiniteTempoUpTo999AndWritesItIntoTheStoredSound)
{
    struct Case
    {
        double tempo;
        From origin;
        double bpm;
        From stored;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {120.5, From::Typed, 120.5, From::Typed, "120.5"},
        {0.1, From::FileName, 0.1, From::FileName, "0.1"},
        {-4.0, From::Typed, 0.0, From::None, "0"},
        {5000.0, From::FileLength, 999.0, From::FileLength, "999"},
        {inf, From::Typed, 0.0, From::None, "0"},
        {std::numeric_limits<double>::quiet_NaN(), From::Typed, 0.0, From::None, "0"},
    };
    const auto p = processorWith(nullptr);
    const auto sound = std::make_shared<sw::LoopSet>();
    // Adopting a sound first creates the stored form that setSoundBpm writes into.
    p->adoptMadeSound(sound, SorrelwickProcessor::storedFormOf(*sound), 0.0, From::None, {});
    ASSERT_NE(p->storedSound, nullptr);
    // One processor serves all the cases in turn, so a rejected tempo has to overwrite the valid
    // one before it, as -4 does after 0.1.
    for (const auto& c : cases)
    {
        p->setSoundBpm(c.tempo, c.origin);
        EXPECT_EQ(p->soundBpm.load(), c.bpm) << c.tempo;
        EXPECT_EQ(p->soundBpmFrom.load(), c.stored) << c.tempo;
        EXPECT_EQ(p->storedSound->getStringAttribute("sourceBpm"), c.text) << c.tempo;
        EXPECT_EQ(p->storedSound->getIntAttribute("sourceBpmFrom"), int(c.stored)) << c.tempo;
    }
}

// The memory of a shown note belongs to the loaded recording and is kept per kind of note, so
// marking one kind leaves the other unshown.
TEST(MakeNotes, AreShownOncePerLoadedRecording)
{
    using Note = SorrelwickProcessor::MakeNote;
    auto p = processorWith(nullptr);
    p->markMakeNoteShown(Note::Thinner);
    EXPECT_FALSE(p->makeNoteShown(Note::Thinner)); // no recording: nothing to remember

    // Both loads use the same sine and differ in the last argument, 7 and then 8, so equal audio
    // does not carry the mark over to the next file.
    p->setRawSources(setOf(sine(220.0, 0.1, kRate), kRate, 7));
    EXPECT_FALSE(p->makeNoteShown(Note::Thinner));
    p->markMakeNoteShown(Note::Thinner);
    EXPECT_TRUE(p->makeNoteShown(Note::Thinner));
    EXPECT_FALSE(p->makeNoteShown(Note::Duller));

    p->setRawSources(setOf(sine(220.0, 0.1, kRate), kRate, 8)); // the next file
    EXPECT_FALSE(p->makeNoteShown(Note::Thinner));
}
} // namespace
