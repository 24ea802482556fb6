/*
 * Follows a chosen .onnx file until it is the installed stem model, from the bare file placing up
 * to separating a recording with it. The earlier tests call the static placeModel with a rename
 * function and read back the models folder, the cache and the returned text, where an empty string
 * means success. Later ones build a processor, whose installModel does the same work on its files
 * pool and answers through a callback. Processors and fixture share one process-wide loader, and
 * ModelInstall gives it a fake opener before a processor is built. The last two tests use
 * generated model files instead.
 */
#include "../platform/ScopedEnvironmentVariable.h"
#include "../separation/FakeStemSeparator.h"
#include "../separation/OrtTestSupport.h"
#include "../separation/TestStemModel.h"
#include "ProcessorJobSupport.h"
#include "core/PluginProcessor.h"
#include "core/RecordingFixtures.h"
#include "separation/ModelFolders.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

using namespace sw;
using faketest::Gate;
using faketest::waitUntil;

namespace
{
// Message thread: dispatches queued messages until `done` holds; false after a generous wait.
bool pumpUntil(const std::function<bool()>& done)
{
    // The reply of installModel is queued for the message thread, which here is the thread running
    // the test. It has to dispatch messages while it waits, or the reply would never arrive.
    return jobtest::pumpUntil(done, faketest::kPatienceMs);
}

// Message thread: dispatches whatever is queued now.
void drainMessages()
{
#if JUCE_LINUX || JUCE_BSD
    // The argument true makes the call return false at once when no message is pending, so the
    // loop ends on an empty queue instead of waiting. On other platforms the body is empty and
    // nothing is dispatched.
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
#endif
}

// A per-user data folder of its own, a folder of chosen files, and the process-wide loader held with
// fake models for the whole test.
class ModelInstall : public ::testing::Test
{
protected:
    // The members below depend on each other from top to bottom: data needs holder, xdg needs
    // data, and models::folder() has to run once the variable is set, or it would not point into
    // this test's folder. Destruction runs in reverse, so the reference to the loader goes before
    // the fakes that its opener uses.
    juce::TemporaryFile holder;
    juce::File data = holder.getFile().getChildFile("data");
    juce::File chosen = holder.getFile().getChildFile("chosen");
    test::ScopedEnvironmentVariable xdg{"XDG_DATA_HOME", data.getFullPathName().toRawUTF8()};
    faketest::FakeOpener fakes;
    // The shared object lives as long as somebody holds a pointer to it. Holding one for the whole
    // test means that processors which come and go find this loader with the fake opener still
    // set, not a fresh one.
    juce::SharedResourcePointer<SharedStemModel> loader;
    juce::File modelsDir = models::folder();

    void SetUp() override
    {
        // The models folder is deliberately not made here: it appears when a test writes into it
        // or when placeModel creates it.
        chosen.createDirectory();
        loader->setOpener(fakes.opener());
    }
    // The holder's path serves as a directory with contents, which TemporaryFile does not clear
    // away by itself.
    void TearDown() override { holder.getFile().deleteRecursively(); }

    // Makes the parent folder first, so a test can write straight into a models folder that does
    // not exist yet. The time is set after the text, since writing would reset it; secondsAgo =
    // 3600 gives a file that looks an hour old, which matters because the newest model counts as
    // the installed one.
    static juce::File write(const juce::File& file, const juce::String& text, int secondsAgo = 0)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText(text);
        file.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::seconds(secondsAgo));
        return file;
    }

    // The move that placeModel is handed for its last step: part takes the place of target and is
    // gone under its own name. A test passes another function to make that step fail.
    static bool rename(const juce::File& part, const juce::File& target) { return part.replaceFileIn(target); }

    // One file in a subfolder is enough, because the tests ask whether the cache folder itself
    // still exists.
    void makeCache() const { write(models::cacheFolder().getChildFile("compiled/model.bin"), "compiled"); }

    // Negative for a file dated in the future, which would also pass a check for a small age.
    static juce::int64 ageMs(const juce::File& file)
    {
        return juce::Time::getCurrentTime().toMilliseconds() - file.getLastModificationTime().toMilliseconds();
    }
};
} // namespace

// Four placings follow one another in one folder, each building on the files and times the
// previous one left, so their order matters.
TEST_F(ModelInstall, placesTheChosenFileAsTheNewestModelOrSaysWhyNot)
{
    const auto installed = write(modelsDir.getChildFile("a.onnx"), "old a", 3600);

    // A file already in the folder is touched and the compiled models go.
    makeCache();
    EXPECT_EQ(SorrelwickProcessor::placeModel(installed, rename), "");
    // The file was written as 3600 s old, which is 3600000 ms. An age below 60000 ms is therefore
    // possible only if placeModel renewed the time.
    EXPECT_LT(ageMs(installed), 60000);
    EXPECT_FALSE(models::cacheFolder().exists());

    // b beside a: both kept, b installed, the chosen file left where it was.
    installed.setLastModificationTime(juce::Time::getCurrentTime() + juce::RelativeTime::hours(-1));
    const auto b = write(chosen.getChildFile("b.onnx"), "model b");
    makeCache();
    EXPECT_EQ(SorrelwickProcessor::placeModel(b, rename), "");
    // findInstalled answers with the newest model. a.onnx was touched a moment ago, so had it not
    // been set back an hour, the two could carry the same second and the answer would be open.
    EXPECT_EQ(models::findInstalled(), modelsDir.getChildFile("b.onnx"));
    EXPECT_EQ(modelsDir.getChildFile("b.onnx").loadFileAsString(), "model b");
    EXPECT_TRUE(installed.existsAsFile());
    EXPECT_TRUE(b.existsAsFile());
    EXPECT_FALSE(models::cacheFolder().exists());

    // The same name replaces the installed file by way of the partial copy; a left-over partial copy
    // is replaced too. (Times are kept in whole seconds: the older files are moved back an hour.)
    const auto age = [](const juce::File& file)
    { file.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(1)); };
    age(modelsDir.getChildFile("b.onnx"));
    const auto stale = write(modelsDir.getChildFile("a.onnx.part"), "left over");
    EXPECT_EQ(SorrelwickProcessor::placeModel(write(chosen.getChildFile("a.onnx"), "new a"), rename), "");
    // b.onnx is an hour old by now, so a.onnx wins on its new time, and its text shows that the
    // contents were replaced and not merely touched.
    EXPECT_EQ(models::findInstalled(), installed);
    EXPECT_EQ(installed.loadFileAsString(), "new a");
    EXPECT_FALSE(stale.exists());

    // The extension in any letter case.
    age(installed);
    EXPECT_EQ(SorrelwickProcessor::placeModel(write(chosen.getChildFile("C.ONNX"), "model c"), rename), "");
    // The installed file keeps the spelling of the chosen name, and the search for models has to
    // accept the upper-case extension as well.
    EXPECT_EQ(models::findInstalled(), modelsDir.getChildFile("C.ONNX"));
    EXPECT_FALSE(modelsDir.getChildFile("C.ONNX.part").exists());
}

TEST_F(ModelInstall, refusesWhatIsNoModelAndKeepsTheOldModelWhenThePlacingFails)
{
    const auto installed = write(modelsDir.getChildFile("a.onnx"), "old a", 60);
    makeCache();
    const juce::String folder = modelsDir.getFullPathName();
    struct Case
    {
        juce::File file;
        juce::String expected;
    };
    // The order of the checks shows in the replies: existence comes first, then the kind of file,
    // then the extension. The folder has no .onnx extension either, yet it is reported as not
    // being a regular file. An empty File has an empty path, hence the two spaces in its message.
    // For model.onnx.part only the last extension counts.
    const Case cases[] = {
        {chosen.getChildFile("missing.onnx"),
         "The file " + chosen.getChildFile("missing.onnx").getFullPathName() + " was not found."},
        {juce::File(), "The file  was not found."},
        {chosen, "The file " + chosen.getFullPathName() + " is not a regular file."},
        {write(chosen.getChildFile("model.bin"), "x"), "A stem model is a .onnx file."},
        {write(chosen.getChildFile("model.onnx.part"), "x"), "A stem model is a .onnx file."},
    };
    for (const auto& test : cases)
        EXPECT_EQ(SorrelwickProcessor::placeModel(test.file, rename), test.expected);

    // The move of the finished copy fails: the installed model is untouched and the copy is gone.
    const auto newA = write(chosen.getChildFile("a.onnx"), "new a");
    EXPECT_EQ(SorrelwickProcessor::placeModel(newA, [](const juce::File&, const juce::File&) { return false; }),
              "The model could not be put in place in " + folder + ".");
    EXPECT_EQ(installed.loadFileAsString(), "old a");
    EXPECT_FALSE(modelsDir.getChildFile("a.onnx.part").exists());
    EXPECT_TRUE(models::cacheFolder().exists()) << "the cache goes only on success";

    // A copy that is no stem model is refused in the words of the check, naming the chosen file, and
    // the installed model stays.
    const auto refuse = [](const juce::File& part) { return "Not a model: " + part.getFullPathName(); };
    // The check here echoes the path it is given. The expected text holds the path of the chosen
    // file, so a reply that named the partial copy in the models folder would fail the comparison.
    EXPECT_EQ(SorrelwickProcessor::placeModel(newA, rename, refuse), "Not a model: " + newA.getFullPathName());
    EXPECT_EQ(installed.loadFileAsString(), "old a");
    EXPECT_FALSE(modelsDir.getChildFile("a.onnx.part").exists());

    // The models folder cannot be made: a file stands in its way.
    modelsDir.deleteRecursively();
    // Puts a plain file at the very path where the folder should be, so creating the folder must
    // fail.
    write(modelsDir, "not a folder");
    EXPECT_EQ(SorrelwickProcessor::placeModel(newA, rename), "The folder " + folder + " could not be made.");
}

TEST_F(ModelInstall, neverOpensAFifoOrADeviceAndAProcessorWithOneInTheFolderClosesAtOnce)
{
    // A FIFO blocked the copy (and the loader's open) for ever; a link to /dev/zero copied until the disk
    // was full. Were either opened, the test would hang here rather than fail: the guard is that they are
    // refused before anything opens them.
    const auto fifo = chosen.getChildFile("pipe.onnx");
    // Asserted and not merely expected: without the FIFO the next calls would report a missing
    // file and the test would prove nothing about pipes.
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = chosen.getChildFile("zero.onnx");
    ASSERT_EQ(::symlink("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);
    for (const auto& file : {fifo, zero})
    {
        // The link has a .onnx name and leads to a device, so the kind of the file has to be
        // judged by what the link points to.
        EXPECT_EQ(SorrelwickProcessor::placeModel(file, rename),
                  "The file " + file.getFullPathName() + " is not a regular file.");
        EXPECT_FALSE(modelsDir.getChildFile(file.getFileName()).exists());
        EXPECT_FALSE(modelsDir.getChildFile(file.getFileName() + ".part").exists());
    }

    // In the models folder, a FIFO is never handed to the loader, so nothing waits on it.
    modelsDir.createDirectory();
    ASSERT_EQ(::mkfifo(modelsDir.getChildFile("pipe.onnx").getFullPathName().toRawUTF8(), 0600), 0);
    {
        SorrelwickProcessor processor;
        // The constructor looks for an installed model and starts loading it. With just a FIFO in
        // the folder it must find none, so the loader stays idle, and the count of opens after the
        // scope stays at 0.
        EXPECT_EQ(loader->getState(), SharedStemModel::idle);
    }
    EXPECT_EQ(fakes.opens.load(), 0);
}

TEST_F(ModelInstall, repliesOnTheMessageThreadAndReloadsTheInstalledModelEvenAfterAFailure)
{
    write(modelsDir.getChildFile("a.onnx"), "a", 60);
    SorrelwickProcessor processor;
    // Construction alone starts this load. Waiting for it first makes the count of opens below
    // start from a known 1.
    ASSERT_TRUE(waitUntil([&] { return loader->getState() == SharedStemModel::ready; }));
    EXPECT_EQ(fakes.opens.load(), 1) << "the preload";

    std::vector<juce::String> replies;
    processor.installModel(write(chosen.getChildFile("model.bin"), "x"),
                           [&](juce::String message) { replies.push_back(message); });
    ASSERT_TRUE(pumpUntil([&] { return replies.size() == 1; }));
    EXPECT_EQ(replies[0], "A stem model is a .onnx file.");
    EXPECT_FALSE(processor.modelInstalling.load());
    // Set although the file was refused: whatever the outcome, the separation job is told that the
    // model may have changed.
    EXPECT_TRUE(processor.separationJob.modelChanged.load());
    ASSERT_TRUE(waitUntil([&] { return fakes.opens.load() == 2; })) << "the old model is opened again";
    EXPECT_EQ(loader->snapshot().file, modelsDir.getChildFile("a.onnx"));

    processor.installModel(write(chosen.getChildFile("b.onnx"), "b"),
                           [&](juce::String message) { replies.push_back(message); });
    ASSERT_TRUE(pumpUntil([&] { return replies.size() == 2; }));
    EXPECT_EQ(replies[1], "");
    // a.onnx was written as 60 s old, so the b.onnx placed now is the newest and is what the
    // loader has to end up with.
    ASSERT_TRUE(waitUntil([&] { return loader->snapshot().file == modelsDir.getChildFile("b.onnx"); }));
}

TEST_F(ModelInstall, aSecondRequestWhileOneRunsIsDroppedWithoutAReply)
{
    SorrelwickProcessor processor;
    Gate busy;
    // The files pool is busy with an earlier job, so the first installation waits in the queue.
    processor.filesPool.addJob(
        [&]
        {
            // The lambda asks the pool job running on this thread whether it was told to stop.
            // getCurrentThreadPoolJob returns null on a thread that runs no pool job, and then the
            // answer is no.
            busy.pass(
                []
                {
                    const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
                    return job != nullptr && job->shouldExit();
                });
        });
    // The requests may follow only when the earlier job is known to occupy the pool; otherwise the
    // first installation could finish before the second is asked for, and nothing would be
    // dropped.
    ASSERT_TRUE(waitUntil([&] { return busy.arrived.load() == 1; }));

    int firstReplies = 0, secondReplies = 0;
    processor.installModel(write(chosen.getChildFile("a.onnx"), "a"), [&](juce::String) { ++firstReplies; });
    processor.installModel(write(chosen.getChildFile("b.onnx"), "b"), [&](juce::String) { ++secondReplies; });
    EXPECT_TRUE(processor.modelInstalling.load());
    busy.open = true;

    ASSERT_TRUE(pumpUntil([&] { return firstReplies == 1; }));
    // An empty pool means that no installation can still queue a reply. Draining the messages
    // after that gives a wrongly sent second reply its chance to be counted.
    ASSERT_TRUE(waitUntil([&] { return processor.filesPool.getNumJobs() == 0; }));
    drainMessages();
    EXPECT_EQ(secondReplies, 0);
    EXPECT_EQ(models::findInstalled(), modelsDir.getChildFile("a.onnx"));
    EXPECT_FALSE(modelsDir.getChildFile("b.onnx").exists());
}

TEST_F(ModelInstall, constructionWithAModelInstalledReturnsWhileTheLoaderOpensIt)
{
    Gate open;
    // Has to be set before the first processor exists, since its constructor starts the load that
    // is to be held.
    fakes.openGate = &open;
    write(modelsDir.getChildFile("a.onnx"), "a");
    {
        SorrelwickProcessor processor; // would never return were it waiting for the held open
        EXPECT_EQ(&processor.separationJob.sharedModel(), &*loader);
        EXPECT_EQ(loader->getState(), SharedStemModel::loading);
        SorrelwickProcessor second;
        EXPECT_EQ(&second.separationJob.sharedModel(), &*loader);
        // Opened while both processors are alive, so one finished load serves the two of them.
        open.open = true;
        ASSERT_TRUE(waitUntil([&] { return loader->getState() == SharedStemModel::ready; }));
    }
    EXPECT_EQ(fakes.opens.load(), 1) << "the second processor found the model loading";
}

TEST_F(ModelInstall, aSeparationResultForAnOlderRecordingIsRefusedAndAProcessorGoesMidRun)
{
    write(modelsDir.getChildFile("a.onnx"), "a");
    fakes.gpuWorks = false;
    {
        SorrelwickProcessor processor;
        processor.setRawSources(
            []
            {
                // A stereo source of 441 samples at 44100 Hz, 10 ms of audio, set directly so that
                // no file has to be decoded.
                auto set = std::make_shared<SourceSet>();
                set->sampleRate = 44100;
                set->length = 441;
                set->sources.push_back({"original", std::make_shared<juce::AudioBuffer<float>>(2, 441)});
                return set;
            }());
        // The start is accepted although the generation is one behind. The mismatch is found when
        // the result is to be stored, as if a new recording had arrived during the run.
        ASSERT_TRUE(processor.separationJob.start(processor.rawSources, processor.recordingGeneration - 1));
        ASSERT_TRUE(waitUntil([&] { return !processor.separationJob.status().running; }));
        EXPECT_EQ(processor.separationJob.status().text,
                  "A new recording was dropped while separating, so that result was not used.");

        ASSERT_TRUE(processor.separationJob.start(processor.rawSources, processor.recordingGeneration));
        ASSERT_TRUE(waitUntil([&] { return !processor.separationJob.status().running; }));
        ASSERT_NE(processor.rawSources, nullptr);
        // The original stays at index 0 and two stems follow it. Asserting the count first keeps
        // the index 1 below within the vector.
        ASSERT_EQ(processor.rawSources->sources.size(), 3u) << processor.separationJob.status().text;
        EXPECT_EQ(processor.rawSources->sources[1].name, "bass");

        // Destroyed while a run is held inside the model: the destructor ends it and waits.
        Gate run;
        fakes.runGate = &run;
        loader->load(models::findInstalled(), false, true);
        ASSERT_TRUE(waitUntil([&] { return loader->getState() == SharedStemModel::ready; }));
        ASSERT_TRUE(processor.separationJob.start(processor.rawSources, processor.recordingGeneration));
        ASSERT_TRUE(waitUntil([&] { return run.arrived.load() == 1; }));
    }
    EXPECT_TRUE(fakes.last.load()->terminated.load());
}

namespace
{
// Adds nothing to its base except a suite name of its own for the tests below. Unlike
// ModelInstall, it sets no fake opener.
class ModelInstallWithRuntime : public orttest::ModelFolderWithDataHome
{
};
} // namespace

TEST_F(ModelInstallWithRuntime, aFileThatIsNoStemModelIsRefusedAtInstallAndTheOldModelKept)
{
    const auto good = folder.getChildFile("download/Stems.onnx");
    good.getParentDirectory().createDirectory();
    ASSERT_TRUE(testmodel::write(good, testmodel::describe(44100, 64, 16, 4, 2, 2, true, {"a"}, {{1, 0}})));
    const auto fake = folder.getChildFile("download/fake.onnx");
    ASSERT_TRUE(fake.replaceWithText("not a model"));

    SorrelwickProcessor processor;
    std::vector<juce::String> replies;
    processor.installModel(good, [&](juce::String message) { replies.push_back(message); });
    ASSERT_TRUE(pumpUntil([&] { return replies.size() == 1; }));
    ASSERT_EQ(replies[0], "");

    processor.installModel(fake, [&](juce::String message) { replies.push_back(message); });
    ASSERT_TRUE(pumpUntil([&] { return replies.size() == 2; }));
    // The runtime's own error text can carry a source path from its build, and the file checked is
    // the partial copy. Neither may show in the reply.
    EXPECT_TRUE(replies[1].startsWith("The stem model could not be loaded: ")) << replies[1];
    EXPECT_FALSE(replies[1].contains("onnxruntime_src")) << replies[1];
    EXPECT_FALSE(replies[1].contains(".part")) << replies[1];
    EXPECT_EQ(models::findInstalled(), models::folder().getChildFile("Stems.onnx"));
    EXPECT_FALSE(models::folder().getChildFile("fake.onnx").exists());
    EXPECT_FALSE(models::folder().getChildFile("fake.onnx.part").exists());
}

TEST_F(ModelInstallWithRuntime, anInstalledGeneratedModelSeparatesALoadedRecordingIntoStems)
{
    const auto generated = folder.getChildFile("download/Stems.onnx");
    generated.getParentDirectory().createDirectory();
    // The weights {1, 0} pass the input through as the first stem and {0, 0} silence the second,
    // which is what the loop at the end measures. The names are capitalised here and come back in
    // lower case.
    ASSERT_TRUE(testmodel::write(
        generated, testmodel::describe(44100, 8192, 512, 128, 1, 2, false, {"Vocals", "Other"}, {{1, 0}, {0, 0}})));
    const auto wav = folder.getChildFile("take.wav");
    // 24000 samples at 48000 Hz are 0.5 s, the length the status line reports. The right channel
    // is half the left, so a mean of the two can be told from either one.
    ASSERT_TRUE(swtest::writeAudio(
        wav,
        swtest::makeBuffer(2, 24000,
                           [](int c, int i) { return 0.4f * std::sin(0.03f * float(i)) * (c == 0 ? 1.0f : 0.5f); }),
        48000.0, 24));

    SorrelwickProcessor processor;
    std::vector<juce::String> replies;
    processor.installModel(generated, [&](juce::String message) { replies.push_back(message); });
    ASSERT_TRUE(pumpUntil([&] { return replies.size() == 1; }));
    EXPECT_EQ(replies[0], "");
    auto& loader = processor.separationJob.sharedModel();
    // Waits for the end of loading, not for success, so that a failed load shows its error text in
    // the next line instead of a timeout.
    ASSERT_TRUE(waitUntil([&] { return loader.getState() != SharedStemModel::loading; }));
    ASSERT_EQ(loader.getState(), SharedStemModel::ready) << loader.snapshot().error;

    ASSERT_EQ(processor.loadFile(wav), "");
    ASSERT_TRUE(processor.separationJob.start(processor.rawSources, processor.recordingGeneration));
    ASSERT_TRUE(waitUntil([&] { return !processor.separationJob.status().running; }));
    const auto status = processor.separationJob.status();
    EXPECT_TRUE(status.text.startsWith("Separated 0.50 s of audio in ")) << status.text;
    EXPECT_FALSE(status.isError);

    const auto stems = processor.rawSources;
    ASSERT_EQ(stems->sources.size(), 3u);
    EXPECT_EQ(stems->sources[1].name, "vocals");
    EXPECT_EQ(stems->sources[2].name, "other");
    EXPECT_EQ(stems->modelName, "Test model");
    const auto& vocals = *stems->sources[1].audio;
    ASSERT_EQ(vocals.getNumChannels(), 1) << "a mono model gives mono stems";
    ASSERT_EQ(vocals.getNumSamples(), 24000);
    // The mono model heard the mean of the two channels: 0.75 of the left one.
    const auto& original = *stems->sources[0].audio;
    // Probes 11 positions, 2000 to 21990, and leaves out about 2000 samples at either end. The
    // factor is (1 + 0.5) / 2 = 0.75; with a peak of 0.4 on the left the stem peaks near 0.3,
    // against which 0.01 is a small error.
    for (int i = 2000; i < 22000; i += 1999)
    {
        EXPECT_NEAR(vocals.getSample(0, i), 0.75f * original.getSample(0, i), 0.01f) << i;
        EXPECT_NEAR(stems->sources[2].audio->getSample(0, i), 0.0f, 1e-6f) << i;
    }
}
