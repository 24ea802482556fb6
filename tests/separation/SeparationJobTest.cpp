/*
 * Drives separation jobs from start to final status with fake models, a settable clock and gates
 * that hold an open or a run, and compares the exact sentences, progress values and delivered
 * sources. Jobs get their model from one process-wide loader, so the fixture gives that loader its
 * fakes and points XDG_DATA_HOME at a scratch folder before a job starts. A job runs in the
 * background: a test starts it, waits on its status or on a gate, then moves the clock or opens
 * the gate. Further tests call the text, estimate and times-file helpers directly, and the last
 * one runs a generated model on the real runtime.
 */
#include "separation/SeparationJob.h"
#include "../platform/ScopedEnvironmentVariable.h"
#include "FakeStemSeparator.h"
#include "OrtTestSupport.h"
#include "TestStemModel.h"
#include "separation/ModelFolders.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sw;
using faketest::Gate;
using faketest::waitUntil;

namespace
{
const juce::String kCoreML = "the Apple graphics processor (Core ML)";

// Builds a set with one source whose samples come from sample(channel, index). The path and load
// number are fixed so that a test can check that they reach the result. With no channels the
// callback is never called.
std::shared_ptr<const SourceSet> makeRecording(int channels, int n, double rate,
                                               const std::function<float(int, int)>& sample)
{
    auto set = std::make_shared<SourceSet>();
    set->path = "/music/take.wav";
    set->sampleRate = rate;
    set->length = n;
    set->loadNumber = 7;
    auto audio = std::make_shared<juce::AudioBuffer<float>>(channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            audio->setSample(c, i, sample(c, i));
    set->sources.push_back({recording::kOriginalName, audio});
    return set;
}

// Repeats every 500 samples and lies 0.1 lower on the second channel, so swapped or wrongly mixed
// channels show up: at sample 499 the two are 0.499 and 0.399, with a mean of 0.449.
float ramp(int c, int i)
{
    return 0.001f * float(i % 500) - 0.1f * float(c);
}

// A per-user data folder of its own, and the process-wide loader held for the whole test with fake
// models and the test clock.
class SeparationJobTest : public ::testing::Test
{
protected:
    // The order of these members matters. data takes its name from holder, xdg redirects the data
    // folder before loader is obtained, and loader is let go before fakes, from which its opener
    // comes.
    juce::TemporaryFile holder;
    juce::File data = holder.getFile();
    test::ScopedEnvironmentVariable xdg{"XDG_DATA_HOME", data.getFullPathName().toRawUTF8()};
    faketest::FakeOpener fakes;
    juce::SharedResourcePointer<SharedStemModel> loader;

    // Results handed to onDone.
    std::shared_ptr<const SourceSet> delivered;
    // Stays -1 until a result has been accepted.
    int deliveredGeneration = -1;
    // When false, onDone refuses the result, as an owner would whose recording has changed in the
    // meantime.
    bool takeResults = true;

    void SetUp() override
    {
        // Milliseconds, so each test begins at 1 s. The clock stands still unless a test or a fake
        // moves it, which makes the times in the sentences exact.
        faketest::testNow() = 1000.0;
        loader->setOpener(fakes.opener());
        loader->setClock(faketest::testClock);
    }
    void TearDown() override
    {
        loader->setClock(nullptr);
        data.deleteRecursively();
    }

    // A job only has to find a file here; its content does not matter, since the fixture's opener
    // takes the place of real loading.
    juce::File install(const juce::String& name = "model.onnx")
    {
        auto file = models::folder().getChildFile(name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText("fake");
        return file;
    }

    // The return value tells the job whether its result was taken. A refusal leaves both delivered
    // fields as they were. The callback captures the fixture, so a job must not outlive it.
    void connect(SeparationJob& job)
    {
        job.onDone = [this](std::shared_ptr<const SourceSet> set, int generation)
        {
            if (!takeResults)
                return false;
            delivered = std::move(set);
            deliveredGeneration = generation;
            return true;
        };
    }

    // If the wait runs out, the failure is recorded but the status is still returned, so the
    // checks that follow show where the job got stuck.
    static SeparationJob::Status finish(SeparationJob& job)
    {
        EXPECT_TRUE(waitUntil([&] { return !job.status().running; }));
        return job.status();
    }

    // Suited only to a text that a closed gate keeps in place; a passing one could come and go
    // between two polls.
    static bool reaches(const SeparationJob& job, const juce::String& text)
    {
        return waitUntil([&] { return job.status().text == text; });
    }

    // Holds the measured seconds per chunk, one line for each device and model: jobs read it for
    // their estimate and write it after a run.
    juce::File timesFile() const { return models::baseFolder().getChildFile("SeparationTimes.txt"); }
};
} // namespace

TEST_F(SeparationJobTest, withoutAnInstalledModelItEndsWithTheInstallSentenceAndLeavesTheLoaderAlone)
{
    SeparationJob job;
    connect(job);
    ASSERT_TRUE(job.start(makeRecording(2, 100, 44100, ramp), 1));
    const auto status = finish(job);
    EXPECT_EQ(status.text, "No stem model is installed; none comes with Sorrelwick. Click the cog at the top right, "
                           "then INSTALL MODEL. See \"Stem separation\" in Sorrelwick's README for what a stem "
                           "model is and how to prepare one.");
    EXPECT_TRUE(status.isError);
    EXPECT_EQ(status.progress, 0.0);
    // With no file to load, the job ends before it asks the loader for anything, so the loader is
    // still idle and no open is counted.
    EXPECT_EQ(loader->getState(), SharedStemModel::idle);
    EXPECT_EQ(fakes.opens.load(), 0);
    EXPECT_FALSE(job.start(nullptr, 1)) << "no recording, no run";
}

TEST_F(SeparationJobTest, showsEachPhaseAndCountsThePreloadInTheLoadingClock)
{
    Gate open, run;
    fakes.openGate = &open;
    fakes.runGate = &run;
    fakes.gpuWorks = false;
    const auto model = install();

    // The preload starts at 1 s on the test clock; SEPARATE is pressed 65 s later.
    loader->load(model, false, false);
    ASSERT_TRUE(waitUntil([&] { return open.arrived.load() == 1; }));
    // 66000 - 1000 ms is 65 s, shown as 1:05 both before and after the start: the job takes over
    // the time the preload has already used instead of counting from the press.
    faketest::testNow() = 66000.0;

    SeparationJob job;
    connect(job);
    EXPECT_EQ(job.status().text, "Getting the stem model ready in the background, so SEPARATE can start straight "
                                 "away.  1:05");
    ASSERT_TRUE(job.start(makeRecording(2, 44100, 44100, ramp), 3));
    ASSERT_TRUE(reaches(job, "Model still loading, please wait.  1:05"));
    // Loading has no known fraction, which the status reports as -1 and not as 0.
    EXPECT_EQ(job.status().progress, -1.0);
    EXPECT_FALSE(job.start(makeRecording(2, 10, 44100, ramp), 4)) << "one run at a time";

    // The run gate is still closed, so the job now stops in its first chunk. No time is stored for
    // this model yet, hence a text without an estimate.
    open.open = true;
    ASSERT_TRUE(reaches(job, "Separating 1.00 s of audio on the main processor: working out how long it will take"));
    run.open = true;

    const auto status = finish(job);
    // The run takes 0.00 s because the clock does not move during it; the 65.00 s count from the
    // start of the preload.
    EXPECT_EQ(status.text, "Separated 1.00 s of audio in 0.00 s on the main processor. Getting the model ready took "
                           "65.00 s. The graphics processor was not used: Core ML could not be set up.");
    EXPECT_EQ(status.progress, 1.0);
    EXPECT_FALSE(status.isError);
    // The number given to start comes back with the result, and the refused start with 4 has not
    // replaced it.
    EXPECT_EQ(deliveredGeneration, 3);
}

TEST_F(SeparationJobTest, deliversTheRecordingFollowedByOneLowerCasedSourcePerStem)
{
    fakes.gpuWorks = false;
    install();
    struct Case
    {
        const char* what;
        int modelChannels;
        int recordingChannels;
        // expected model input channel c at sample i
        std::function<float(int, int)> expected;
    };
    // Each case pairs the channel count of the model with that of the recording and gives what the
    // model should then receive. The stems have the model's channel count, not the recording's.
    const Case cases[] = {
        {"stereo model, mono recording: both channels get it", 2, 1, [](int, int i) { return ramp(0, i); }},
        {"mono model, stereo recording: the mean", 1, 2,
         [](int, int i) { return float((double(ramp(0, i)) + ramp(1, i)) / 2.0); }},
        {"stereo model, stereo recording: channel by channel", 2, 2, ramp},
        {"a recording without channels: silence", 2, 0, [](int, int) { return 0.0f; }},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        fakes.configure = [&](faketest::FakeSeparator& fake) { fake.layout.channels = test.modelChannels; };
        // Forced, because the loader would otherwise keep the ready model of the previous case
        // with its old channel count.
        loader->load(models::findInstalled(), false, true); // the new layout
        ASSERT_TRUE(waitUntil([&] { return loader->getState() == SharedStemModel::ready; }));
        // Cleared so that a case which delivers nothing cannot pass on the set of the case before.
        delivered = nullptr;

        SeparationJob job;
        connect(job);
        const auto input = makeRecording(test.recordingChannels, 1000, 44100, ramp);
        ASSERT_TRUE(job.start(input, 9));
        const auto status = finish(job);
        ASSERT_NE(delivered, nullptr) << status.text;

        ASSERT_EQ(delivered->sources.size(), 3u);
        EXPECT_EQ(delivered->sources[0].name, "original");
        EXPECT_EQ(delivered->sources[0].audio, input->sources[0].audio) << "the recording itself, shared";
        EXPECT_EQ(delivered->sources[1].name, "bass");
        EXPECT_EQ(delivered->sources[2].name, "drums");
        EXPECT_EQ(delivered->path, input->path);
        EXPECT_EQ(delivered->loadNumber, 7);
        EXPECT_EQ(delivered->modelName, "Fake model");
        EXPECT_EQ(delivered->deviceDescription, "the main processor");
        // Stem s is expected to be s times the model's input. For the stereo recording, channel 0
        // at sample 499 is 0.499 in bass and 0.998 in drums.
        for (int s = 1; s <= 2; ++s)
        {
            const auto& stem = *delivered->sources[size_t(s)].audio;
            ASSERT_EQ(stem.getNumChannels(), test.modelChannels);
            ASSERT_EQ(stem.getNumSamples(), 1000);
            for (int c = 0; c < test.modelChannels; ++c)
                for (int i : {0, 1, 499, 999})
                    EXPECT_NEAR(stem.getSample(c, i), float(s) * test.expected(c, i), 1e-6f) << c << " " << i;
        }
    }
}

TEST_F(SeparationJobTest, theEstimateFromEarlierRunsGivesProgressAndTimeLeftWithinAChunk)
{
    Gate run;
    fakes.runGate = &run;
    fakes.gpuWorks = false;
    install();
    timesFile().getParentDirectory().createDirectory();
    // The first and last lines have no usable key and must be passed over; the middle one gives 10
    // s per chunk for this device and file name.
    timesFile().replaceWithText("garbage without a key\r\nthe main processor | model.onnx=10.000\r\n=\r\n");

    SeparationJob job;
    connect(job);
    ASSERT_TRUE(job.start(makeRecording(2, 4 * 44100, 44100, ramp), 1)); // four chunks of 1 s
    ASSERT_TRUE(waitUntil([&] { return run.arrived.load() == 1; }));
    faketest::testNow() = faketest::testNow().load() + 3000.0; // 3 s into the first chunk

    const auto status = job.status();
    // 3 s of a 10 s chunk is 0.3 of one chunk in four, so 0.3 / 4 = 0.075, and 4 * 10 - 3 leaves
    // 37 s.
    EXPECT_DOUBLE_EQ(status.progress, 0.075);
    EXPECT_EQ(status.text, "Separating 4.00 s of audio on the main processor: about 37 s left");
    // The held run has to be let go, or the wait in finish would run out.
    run.open = true;
    finish(job);
}

TEST_F(SeparationJobTest, aMeasuredRunIsStoredAsTheNewestLineForItsDeviceAndModel)
{
    fakes.gpuWorks = false;
    // Four chunks at 2500 ms make the 10.00 s in the sentence, while the file gets the time for
    // one chunk, 2.500.
    fakes.msPerChunk = 2500.0;
    install();
    timesFile().getParentDirectory().createDirectory();
    timesFile().replaceWithText("the main processor | model.onnx=9.000\nother | x.onnx=1.5\n\n   \n");

    SeparationJob job;
    connect(job);
    ASSERT_TRUE(job.start(makeRecording(1, 4 * 44100, 44100, ramp), 1));
    const auto status = finish(job);
    EXPECT_EQ(status.text, "Separated 4.00 s of audio in 10.00 s on the main processor. The graphics processor was "
                           "not used: Core ML could not be set up.");
    // The new time replaces the old 9.000 line and moves to the end. The line for the other key is
    // kept, blank lines are dropped and each line now ends in CR LF.
    EXPECT_EQ(timesFile().loadFileAsString(), "other | x.onnx=1.5\r\nthe main processor | model.onnx=2.500\r\n");
}

TEST_F(SeparationJobTest, aGraphicsProcessorFailureSwitchesToTheMainProcessorAndStaysThere)
{
    Gate cpuOpen;
    fakes.cpuOpenGate = &cpuOpen;
    // Only the part before the line break appears in the closing sentence.
    fakes.gpuRunFailure = "Core ML ran out of resources\nat layer 12";
    install();

    SeparationJob job;
    connect(job);
    ASSERT_TRUE(job.start(makeRecording(2, 44100, 44100, ramp), 1));
    // cpuOpen holds the second open, so the job stays in this phase until the text has been seen.
    ASSERT_TRUE(reaches(job, "The graphics processor could not run the model, so Sorrelwick is switching to the "
                             "main processor  0:00"));
    cpuOpen.open = true;
    const auto status = finish(job);
    EXPECT_EQ(status.text, "Separated 1.00 s of audio in 0.00 s on the main processor. The graphics processor could "
                           "not run this model: Core ML ran out of resources.");
    EXPECT_EQ(status.progress, 1.0);
    EXPECT_FALSE(status.isError);
    // Falling back is a second open of the same file, this time for the main processor only, and
    // not a change to the model already open.
    EXPECT_EQ(fakes.opens.load(), 2);
    EXPECT_EQ(fakes.cpuOpens.load(), 1);

    // The next run goes to the main processor at once and repeats the note.
    ASSERT_TRUE(job.start(makeRecording(2, 44100, 44100, ramp), 2));
    EXPECT_EQ(finish(job).text, status.text);
    EXPECT_EQ(fakes.opens.load(), 2);
    // The main processor model ran twice, with one chunk each time: the retry of the first
    // recording and then the second recording.
    EXPECT_EQ(fakes.last.load()->runs.load(), 2);

    // A new installation forgets it: the model is asked for again with Core ML.
    job.modelChanged = true;
    // Dated an hour ahead so that it is clearly newer than model.onnx, even if both files were
    // written within the resolution of file times.
    install("newer.onnx").setLastModificationTime(juce::Time::getCurrentTime() + juce::RelativeTime::hours(1));
    fakes.gpuRunFailure.clear();
    ASSERT_TRUE(job.start(makeRecording(2, 44100, 44100, ramp), 3));
    // With the failure cleared the run succeeds with Core ML, and the note about the main
    // processor is gone.
    EXPECT_EQ(finish(job).text, "Separated 1.00 s of audio in 0.00 s on " + kCoreML + ".");
}

TEST_F(SeparationJobTest, cancellingARunOnTheGraphicsProcessorMakesNoRetry)
{
    Gate run;
    fakes.runGate = &run;
    // In a run that is not cancelled, this failure leads to a second open on the main processor.
    // That cpuOpens stays 0 below shows that the cancel takes precedence.
    fakes.gpuRunFailure = "Core ML failed";
    install();

    SeparationJob job;
    connect(job);
    ASSERT_TRUE(job.start(makeRecording(2, 44100, 44100, ramp), 1));
    // Once the run has arrived at the gate, the cancel is sure to land inside the model call and
    // not while loading.
    ASSERT_TRUE(waitUntil([&] { return run.arrived.load() == 1; }));
    job.cancel();
    const auto status = finish(job);
    EXPECT_EQ(status.text, "Separation cancelled.");
    EXPECT_FALSE(status.isError);
    EXPECT_EQ(status.progress, 0.0);
    EXPECT_EQ(fakes.cpuOpens.load(), 0);
    EXPECT_TRUE(fakes.last.load()->terminated.load()) << "the running model call was told to end";
    EXPECT_EQ(delivered, nullptr);
}

TEST_F(SeparationJobTest, aSecondJobWaitsItsTurnAndCanBeCancelledMeanwhile)
{
    Gate run;
    fakes.runGate = &run;
    fakes.gpuWorks = false;
    install();

    SeparationJob first, second;
    connect(first);
    connect(second);
    ASSERT_TRUE(first.start(makeRecording(2, 44100, 44100, ramp), 1));
    // Settles who goes first: with one job inside its run, the other can only be the one that
    // waits.
    ASSERT_TRUE(waitUntil([&] { return run.arrived.load() == 1; }));
    ASSERT_TRUE(second.start(makeRecording(2, 44100, 44100, ramp), 1));
    ASSERT_TRUE(reaches(second, "Waiting for another Sorrelwick to finish separating"));
    second.cancel();
    EXPECT_EQ(finish(second).text, "Separation cancelled.");
    EXPECT_FALSE(fakes.last.load()->terminated.load()) << "the other job's run goes on";

    run.open = true;
    EXPECT_TRUE(finish(first).text.startsWith("Separated 1.00 s of audio"));
}

TEST_F(SeparationJobTest, failuresEndAsSentencesAndAStaleResultIsRefused)
{
    fakes.gpuWorks = false;
    install();
    SeparationJob job;
    connect(job);

    // The run itself succeeds. Only the false from onDone leads to this sentence, which is not an
    // error but does put progress back to 0.
    takeResults = false;
    ASSERT_TRUE(job.start(makeRecording(2, 100, 44100, ramp), 1));
    auto status = finish(job);
    EXPECT_EQ(status.text, "A new recording was dropped while separating, so that result was not used.");
    EXPECT_FALSE(status.isError);
    EXPECT_EQ(status.progress, 0.0);
    takeResults = true;

    // Buffers that would not fit in memory are refused before anything is allocated.
    fakes.configure = [](faketest::FakeSeparator& fake)
    {
        // With a hop of 1, a chunk of 1 << 24 samples has about 16.8 million frames. At 65536 / 2
        // + 1 = 32769 bins each, that is roughly 5.5e11 values per channel.
        fake.layout.nFft = 65536;
        fake.layout.hop = 1;
        fake.layout.chunkSamples = 1 << 24;
    };
    // The model file is the same, so only a forced load brings the new layout into use. The job
    // starts without waiting and picks up the model when this load ends.
    loader->load(models::findInstalled(), false, true);
    ASSERT_TRUE(job.start(makeRecording(2, 100, 44100, ramp), 1));
    status = finish(job);
    EXPECT_EQ(status.text, "There was not enough memory to separate this recording.");
    EXPECT_TRUE(status.isError);

    // Replaces the oversized layout too, so this run gets as far as the model call and fails
    // there.
    fakes.configure = [](faketest::FakeSeparator& fake) { fake.failure = "The stem model failed while running: x"; };
    loader->load(models::findInstalled(), false, true);
    ASSERT_TRUE(job.start(makeRecording(2, 100, 44100, ramp), 1));
    status = finish(job);
    EXPECT_EQ(status.text, "The stem model failed while running: x");
    EXPECT_TRUE(status.isError);

    // Here the open fails and not the run; the loader's sentence reaches the status word for word.
    fakes.failure = "The stem model could not be loaded: bad file";
    loader->load(models::findInstalled(), false, true);
    ASSERT_TRUE(job.start(makeRecording(2, 100, 44100, ramp), 1));
    status = finish(job);
    EXPECT_EQ(status.text, "The stem model could not be loaded: bad file");
    EXPECT_TRUE(status.isError);
}

TEST_F(SeparationJobTest, destroyingTheJobMidRunCancelsAndWaitsForItsThread)
{
    Gate run;
    fakes.runGate = &run;
    fakes.gpuWorks = false;
    install();
    auto job = std::make_unique<SeparationJob>();
    connect(*job);
    ASSERT_TRUE(job->start(makeRecording(2, 44100, 44100, ramp), 1));
    ASSERT_TRUE(waitUntil([&] { return run.arrived.load() == 1; }));
    // The run gate stays closed, so the destructor has to end the held model call itself before
    // its thread can finish.
    job.reset();
    EXPECT_EQ(delivered, nullptr);
    // The running fake is not always the last one opened (a preload may finish after the job's own
    // open), so the count covers every fake of this test.
    EXPECT_GE(fakes.terminations->load(), 1);
}

TEST(SeparationJobText, secondsAndClockTexts)
{
    EXPECT_EQ(SeparationJob::secondsText(60.0), "60.00 s");
    EXPECT_EQ(SeparationJob::secondsText(0.004), "0.00 s");
    EXPECT_EQ(SeparationJob::secondsText(1.235), "1.24 s");
    // Seconds are cut, not rounded (7.9 gives 0:07), minutes run on past 59 (3600 gives 60:00),
    // and negative or NaN input reads as 0:00.
    const std::pair<double, const char*> clocks[] = {{0.0, "0:00"},  {7.9, "0:07"},          {750.0, "12:30"},
                                                     {-3.0, "0:00"}, {std::nan(""), "0:00"}, {3600.0, "60:00"}};
    for (const auto& [seconds, text] : clocks)
        EXPECT_EQ(SeparationJob::clockText(seconds), text) << seconds;
}

TEST(SeparationJobText, theChunkEstimateNeverFallsAndStopsShortOfTheChunkEnd)
{
    struct Case
    {
        int total, done;
        double perChunk, into, last;
        double progress;
        const char* suffix;
    };
    // With a usable time per chunk, progress is (done + into / perChunk) / total. In the third
    // case that is 1 / 4, raised to the 0.5 already shown, with 3 * 10 = 30 s left. Without one, a
    // curve approaches 0.9 of the chunk: 8 s in, (1 - 1/e) * 0.9 is about 0.569 of it, or 0.284 of
    // two chunks. A time of 4000 s counts as unusable.
    const Case cases[] = {
        {4, 0, 10.0, 3.0, 0.0, 0.075, ": about 37 s left"},
        {4, 0, 10.0, 50.0, 0.0, 0.97 / 4, ": about 1 s left"}, // the chunk overran: 97 %, at least 1 s
        {4, 1, 10.0, 0.0, 0.5, 0.5, ": about 30 s left"},      // never below what was shown
        {2, 0, 0.0, 8.0, 0.0, (1.0 - std::exp(-1.0)) * 0.9 / 2, ": working out how long it will take"},
        {1, 1, 5.0, 2.0, 0.0, 1.0, ": about 1 s left"},
        {4, 0, 4000.0, 1.0, 0.0, (1.0 - std::exp(-1.0 / 8)) * 0.9 / 4, ": working out how long it will take"},
    };
    for (const auto& test : cases)
    {
        // chunkEstimate writes the progress it returns into last, so that the next call cannot go
        // below it. It gets a copy because the case is const.
        double last = test.last;
        const auto [progress, suffix] =
            SeparationJob::chunkEstimate(test.total, test.done, test.perChunk, test.into, last);
        EXPECT_NEAR(progress, test.progress, 1e-12) << test.total << " " << test.done << " " << test.into;
        EXPECT_EQ(last, progress);
        EXPECT_EQ(suffix, test.suffix);
    }
}

TEST(SeparationJobText, theTimesFileKeepsOneLinePerKeyNewestLastAndToleratesGarbage)
{
    juce::TemporaryFile holder;
    // Neither this folder nor its parent exists yet: the first read finds no file and gives 0, and
    // the first write has to create both.
    const auto file = holder.getFile().getChildFile("sub/SeparationTimes.txt");
    EXPECT_EQ(SeparationJob::readTime(file, "a | m.onnx"), 0.0);

    ASSERT_TRUE(SeparationJob::writeTime(file, "a | m.onnx", 1.23456));
    ASSERT_TRUE(SeparationJob::writeTime(file, "b | m=2.onnx", 2.0));
    // Writing a key again removes its old line and appends the new one, so a now follows b. Values
    // are stored with three decimals.
    ASSERT_TRUE(SeparationJob::writeTime(file, "a | m.onnx", 0.5));
    EXPECT_EQ(file.loadFileAsString(), "b | m=2.onnx=2.000\r\na | m.onnx=0.500\r\n");
    EXPECT_EQ(SeparationJob::readTime(file, "b | m=2.onnx"), 2.0) << "the key ends at the last =";
    EXPECT_EQ(SeparationJob::readTime(file, "A | m.onnx"), 0.0) << "keys are compared exactly";

    // Anything but a positive, finite number of at most 3600 reads as 0, the same answer as for a
    // missing key. A lone CR ends a line too, so the last text holds two entries.
    const std::pair<const char*, double> values[] = {
        {"k=abc", 0.0},  {"k=-2", 0.0},      {"k=0", 0.0},          {"k=inf", 0.0}, {"k=nan", 0.0},
        {"k=3601", 0.0}, {"k=3600", 3600.0}, {"k=0.25\rk=9", 0.25}, // the first line with the key counts
    };
    for (const auto& [text, expected] : values)
    {
        file.replaceWithText(text);
        EXPECT_EQ(SeparationJob::readTime(file, "k"), expected) << text;
    }
    EXPECT_FALSE(SeparationJob::writeTime(file, "k", std::nan(""))) << "no estimate is stored";
    holder.getFile().deleteRecursively();
}

namespace
{
// The real runtime and a generated model through the process-wide loader.
class SeparationJobWithRuntime : public orttest::ModelFolderWithDataHome
{
};
} // namespace

TEST_F(SeparationJobWithRuntime, stemsOfARecordingAtAnotherRateComeBackAtItsRateAndLength)
{
    const auto model = models::folder().getChildFile("generated.onnx");
    model.getParentDirectory().createDirectory();
    // The stems are the input times 1 and times 0.5, the gains checked at the end.
    ASSERT_TRUE(testmodel::write(
        model, testmodel::describe(44100, 8192, 512, 128, 2, 2, false, {"Keep", "Half"}, {{1, 0}, {0.5f, 0}})));
    std::shared_ptr<const SourceSet> delivered;
    SeparationJob job;
    job.onDone = [&](std::shared_ptr<const SourceSet> set, int)
    {
        delivered = std::move(set);
        return true;
    };
    // 48017 samples at 48000 come to about 44115.6 at the model's 44100, not a whole number, so
    // the length on the way back cannot be left to rounding.
    const int n = 48000 + 17;
    const auto input = makeRecording(
        2, n, 48000.0, [](int c, int i) { return 0.5f * std::sin(float(i) * (0.02f + 0.01f * float(c))); });
    ASSERT_TRUE(job.start(input, 1));
    ASSERT_TRUE(waitUntil([&] { return !job.status().running; }));
    const auto status = job.status();
    ASSERT_NE(delivered, nullptr) << status.text;
    EXPECT_TRUE(status.text.startsWith("Separated 1.00 s of audio in ")) << status.text;
    ASSERT_EQ(delivered->sources.size(), 3u);
    EXPECT_EQ(delivered->sources[1].name, "keep");
    EXPECT_EQ(delivered->sources[2].name, "half");
    EXPECT_EQ(delivered->modelName, "Test model");
    EXPECT_EQ(delivered->deviceDescription, "the main processor");
    for (size_t s = 1; s < 3; ++s)
    {
        const auto& stem = *delivered->sources[s].audio;
        ASSERT_EQ(stem.getNumChannels(), 2);
        ASSERT_EQ(stem.getNumSamples(), n) << "exactly the recording's length";
        const float gain = s == 1 ? 1.0f : 0.5f;
        // The tolerance is far wider than with the fakes, because this audio passes through two
        // rate conversions and a real model. The outer 1000 samples at each end are not compared.
        for (int c = 0; c < 2; ++c)
            for (int i = 1000; i < n - 1000; i += 997)
                EXPECT_NEAR(stem.getSample(c, i), gain * input->sources[0].audio->getSample(c, i), 0.01f)
                    << c << " " << i;
    }
}
