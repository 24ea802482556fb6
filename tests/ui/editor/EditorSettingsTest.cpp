/*
 * Checks the settings panel from the editor's side: colours, window size, installing a stem model,
 * and what a running separation locks. Files go to a scratch folder and models are opened by
 * fakes, so no real model is needed. Work on other threads is held at a Gate, which lets a test
 * look at the half-finished state before it opens the gate and waits for the end. Replies reach
 * the editor as messages, so a test has to pump the queue before it reads the outcome. The last
 * tests check the status sentence on its own and keep a picture of the panel.
 */
#include "../../platform/ScopedEnvironmentVariable.h"
#include "../../separation/FakeStemSeparator.h"
#include "persistence/PresetFile.h"
#include "separation/ModelFolders.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/editor/ModelStatus.h"

#include <gtest/gtest.h>

#include <thread>

using sw::ColourPanel;
using sw::SharedStemModel;
using sw::faketest::Gate;

namespace
{
constexpr const char* kInstalling = "Installing the stem model. This takes a few moments.";
constexpr const char* kNotOnnx = "A stem model is a .onnx file.";

// The argument makes the call return at once when nothing is pending, so the loop ends with an
// empty queue, after any messages that the handled ones posted themselves.
void drainMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

// An editor on a processor whose per-user data folder (the models) is a scratch folder, with the
// process-wide model loader opening fakes.
class EditorSettingsTest : public ::testing::Test
{
protected:
    // The temporary file's path is used as a folder, with both scratch folders below it. The two
    // initialisers that follow read holder, so it has to stay declared first.
    juce::TemporaryFile holder;
    juce::File data = holder.getFile().getChildFile("data");
    juce::File chosen = holder.getFile().getChildFile("chosen");
    // In force before SetUp builds the processor and until after TearDown, so the models folder is
    // looked up inside the scratch folder the whole time.
    sw::test::ScopedEnvironmentVariable xdg{"XDG_DATA_HOME", data.getFullPathName().toRawUTF8()};
    // Declared before the loader pointer, so the fakes are still there when the loader that uses
    // their opener is released.
    sw::faketest::FakeOpener fakes;
    juce::SharedResourcePointer<SharedStemModel> loader;
    std::unique_ptr<SorrelwickProcessor> processor;
    std::unique_ptr<SorrelwickEditor> editor;

    void SetUp() override
    {
        chosen.createDirectory();
        // The loader is shared by the whole process, so the opener is replaced before a processor
        // exists that could start a load with another one.
        loader->setOpener(fakes.opener());
        processor = std::make_unique<SorrelwickProcessor>();
        editor = std::make_unique<SorrelwickEditor>(*processor);
    }
    void prepareHeldSeparation(Gate& run);

    void TearDown() override
    {
        // The editor refers to the processor and goes first. The folder is deleted only once both
        // are gone and can no longer use its files.
        editor.reset();
        processor.reset();
        holder.getFile().deleteRecursively();
    }

    // Files are written outside the models folder, so one found in there later can only have come
    // from an installation.
    juce::File write(const juce::String& name, const juce::String& text = "x") const
    {
        const auto file = chosen.getChildFile(name);
        file.replaceWithText(text);
        return file;
    }

    // The reference is good only while this panel is open. After a close, a test has to call this
    // again or go through editor->colourPanel.
    ColourPanel& openPanel()
    {
        editor->openColourPanel();
        return *editor->colourPanel;
    }

    // Holds the files pool with an earlier job until `gate` opens.
    void holdFilesPool(Gate& gate)
    {
        // The job keeps a reference to the gate, so the caller must open it and wait for the pool
        // to empty before the gate goes out of scope.
        processor->filesPool.addJob(
            [&gate]
            {
                gate.pass(
                    []
                    {
                        const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
                        return job != nullptr && job->shouldExit();
                    });
            });
        // Waiting for the arrival makes sure that the pool is already occupied when the caller
        // adds its own job. A failed ASSERT here leaves only this helper, not the test that called
        // it.
        ASSERT_TRUE(sw::faketest::waitUntil([&] { return gate.arrived.load() == 1; }));
    }

    void waitForInstallation()
    {
        // The order matters: messages are pumped until the installing flag falls, then the pool
        // has to be empty, and the last drain delivers a reply still in the queue. Without it a
        // test could read the panel before the reply arrived.
        ASSERT_TRUE(jobtest::pumpUntil([&] { return !processor->modelInstalling.load(); }, sw::faketest::kPatienceMs));
        ASSERT_TRUE(sw::faketest::waitUntil([&] { return processor->filesPool.getNumJobs() == 0; }));
        drainMessages();
    }
};
} // namespace

TEST_F(EditorSettingsTest, OpeningClosesTheOverlayASecondOpenDoesNothingAndDoneClosesOnALaterMessage)
{
    editor->openModOverlay(3);
    ASSERT_NE(editor->modOverlay, nullptr);

    auto& panel = openPanel();
    EXPECT_EQ(editor->modOverlay, nullptr);
    EXPECT_EQ(panel.getBounds(), editor->getLocalBounds());
    const auto& children = editor->getChildren();
    // Children are listed from back to front, so the ones after the panel's index are those drawn
    // over it.
    for (int i = children.indexOf(&panel) + 1; i < children.size(); ++i)
        EXPECT_TRUE(children[i]->isAlwaysOnTop()) << "only the tooltip window lies above the panel";
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.onColours && panel.onDone && panel.onWindowScale && panel.onChooseModel && panel.onTooltips);
    EXPECT_EQ(panel.modelStatus, "No stem model is installed yet.") << "the opening refresh fills the sentence";

    editor->openColourPanel();
    EXPECT_EQ(editor->colourPanel.get(), &panel);

    // The key belongs to the panel, so closing at once would delete the key while its own handler
    // is still running. The reference stays usable until the pump below.
    panel.doneKey.onClick();
    EXPECT_EQ(editor->colourPanel.get(), &panel) << "deleted from a later message, not inside its own click";
    ASSERT_TRUE(jobtest::pumpUntil([&] { return editor->colourPanel == nullptr; }, 5000));

    // A size key reaches the outer window's rescale callback.
    std::vector<float> scales;
    editor->onWindowScale = [&](float s) { scales.push_back(s); };
    openPanel().chooseSize(1);
    EXPECT_EQ(scales, std::vector<float>{1.25f});
}

TEST_F(EditorSettingsTest, ANewColourGoesIntoTheProcessorTheLookAndThePluginState)
{
    auto& panel = openPanel();
    // Setting the text without a notification leaves commitHex as the only thing that can apply
    // the colour.
    panel.hexField1.setText("#123456", juce::dontSendNotification);
    panel.commitHex(0);

    EXPECT_EQ(processor->themeColours()[0], 0xff123456u);
    EXPECT_EQ(processor->themeColours()[1], ColourPanel::kDefaultColour2);
    EXPECT_EQ(editor->look.accent1.getARGB(), 0xff123456u);
    EXPECT_EQ(panel.hexField1.getText(), "#123456");

    juce::MemoryBlock state;
    // The state is read back through the preset reader instead of being compared as bytes, so the
    // check is on the stored colour1 attribute itself.
    processor->getStateInformation(state);
    juce::MemoryInputStream in(state, false);
    const auto root = sw::presetfile::read(in, nullptr, true);
    ASSERT_NE(root, nullptr);
    const auto* project = root->getChildByName("Project");
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(juce::Colour::fromString(project->getStringAttribute("colour1")).getARGB(), 0xff123456u);

    // A host restoring a project with other colours: the next refresh takes them into the look and the panel.
    processor->setThemeColours(0xff1fb6ffu, 0xff7a2cffu);
    editor->refreshFromProcessor(false);
    EXPECT_EQ(editor->look.accent2.getARGB(), 0xff7a2cffu);
    EXPECT_EQ(panel.hexField1.getText(), "#1FB6FF");
    // Only two colours were handed over, no index; the panel has to find the matching preset pair
    // from them.
    EXPECT_EQ(panel.currentPair(), 1);
}

TEST_F(EditorSettingsTest, AHostThreadReadsTheStateWhileTheColoursChange)
{
    auto& panel = openPanel();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // Stands for a host that saves the project from a thread of its own while the message thread
    // changes the colours.
    std::thread host(
        [&]
        {
            while (!stop.load())
            {
                juce::MemoryBlock state;
                processor->getStateInformation(state);
                ++reads;
            }
        });
    // Runs for at least 200 changes and then on until three reads are done, so the two threads
    // overlap even when the new one starts late.
    for (int i = 0; i < 200 || reads.load() < 3; ++i)
        panel.applyPair(i % ColourPanel::kNumPairs);
    // The loop's length depends on timing, so one more change sets a known pair for the final
    // check.
    panel.applyPair(2);
    stop = true;
    host.join();
    EXPECT_EQ(processor->themeColours()[0], ColourPanel::preset(2, 0).getARGB());
}

TEST_F(EditorSettingsTest, AWavFileIsRefusedInTheWarningColourAndASecondChoiceWhileInstallingGetsNoReply)
{
    auto& panel = openPanel();
    Gate busy;
    holdFilesPool(busy);

    // With the pool held, the refusal cannot arrive yet, so the installing sentence and the
    // disabled key can be checked first.
    editor->installChosenFile(write("take.wav"));
    EXPECT_EQ(panel.modelStatus, kInstalling);
    EXPECT_FALSE(panel.modelStatusIsError);
    EXPECT_FALSE(panel.installModelKey.isEnabled());

    // A dialog opened before the installation began delivers another file: dropped, no reply.
    editor->installChosenFile(write("other.onnx"));
    busy.open = true;
    waitForInstallation();
    EXPECT_EQ(editor->installMessage, kNotOnnx);
    EXPECT_EQ(panel.modelStatus, kNotOnnx);
    EXPECT_TRUE(panel.modelStatusIsError);
    EXPECT_TRUE(panel.installModelKey.isEnabled());
    // Shows that the second choice was dropped and not put in the queue behind the first.
    EXPECT_FALSE(sw::models::folder().getChildFile("other.onnx").exists());

    // A cancelled dialog keeps the failure; closing and opening the panel shows it again.
    editor->installChosenFile(juce::File());
    EXPECT_EQ(panel.modelStatus, kNotOnnx);
    // Deletes the panel directly, so `panel` must not be used from here on. The failure survives
    // because the editor keeps it in installMessage and hands it to the next panel.
    editor->colourPanel.reset();
    EXPECT_EQ(openPanel().modelStatus, kNotOnnx);
    EXPECT_TRUE(editor->colourPanel->modelStatusIsError);

    // A new choice clears it at once; a good model ends in the "Installed" sentences.
    Gate again;
    holdFilesPool(again);
    editor->installChosenFile(write("Stems.onnx"));
    EXPECT_TRUE(editor->installMessage.isEmpty());
    EXPECT_EQ(editor->colourPanel->modelStatus, kInstalling);
    again.open = true;
    waitForInstallation();
    // The end of the installation is not yet the end of the load, so the loader is awaited
    // separately; the refresh after it picks up the ready state.
    ASSERT_TRUE(sw::faketest::waitUntil([&] { return loader->getState() == SharedStemModel::ready; }));
    editor->refreshFromProcessor(true);
    // The name and the device both come from the fake separator, so the sentence is the same
    // whatever machine runs the test.
    EXPECT_EQ(editor->colourPanel->modelStatus, "Installed and ready: Fake model, running on the Apple graphics "
                                                "processor (Core ML).");
    EXPECT_FALSE(editor->colourPanel->modelStatusIsError);
}

TEST_F(EditorSettingsTest, AReplyAfterTheEditorClosedTouchesNothing)
{
    openPanel();
    Gate busy;
    holdFilesPool(busy);
    editor->installChosenFile(write("take.wav"));
    // The installation is still held, so its reply can arrive only after the editor is gone. The
    // processor has to clear its installing flag all the same.
    editor.reset();
    busy.open = true;
    waitForInstallation();
    EXPECT_FALSE(processor->modelInstalling.load());
}

// A fake model ready and a short recording loaded; the separation started on it stops inside the
// model's run until `run` opens.
void EditorSettingsTest::prepareHeldSeparation(Gate& run)
{
    // The model file has to be in place before findInstalled looks for it.
    sw::models::folder().createDirectory();
    sw::models::folder().getChildFile("a.onnx").replaceWithText("a");
    // Set before the load, so the gate is known by the time the fake model is opened. It is kept
    // as a pointer, so the test must let the run finish before its gate goes out of scope.
    fakes.runGate = &run;
    loader->load(sw::models::findInstalled(), false, true);
    ASSERT_TRUE(sw::faketest::waitUntil([&] { return loader->getState() == SharedStemModel::ready; }));

    auto set = std::make_shared<sw::SourceSet>();
    set->sampleRate = 44100;
    // 441 samples at 44100 Hz are 10 ms, enough for a recording whose sound is never checked.
    set->length = 441;
    set->sources.push_back({"original", std::make_shared<juce::AudioBuffer<float>>(2, 441)});
    processor->setRawSources(set);
}

TEST_F(EditorSettingsTest, InstallModelIsDisabledWhileASeparationRuns)
{
    Gate run;
    prepareHeldSeparation(run);

    auto& panel = openPanel();
    EXPECT_TRUE(panel.installModelKey.isEnabled());
    ASSERT_TRUE(processor->separationJob.start(processor->rawSources, processor->recordingGeneration));
    // Once the run has arrived at the gate the separation cannot end by itself, so the refresh is
    // certain to see it running.
    ASSERT_TRUE(sw::faketest::waitUntil([&] { return run.arrived.load() == 1; }));
    editor->refreshFromProcessor(false); // every refresh counts while a separation runs
    EXPECT_FALSE(panel.installModelKey.isEnabled());
    // The key was disabled by the separation alone; no installation is under way.
    EXPECT_FALSE(processor->modelInstalling.load());

    run.open = true;
    ASSERT_TRUE(sw::faketest::waitUntil([&] { return !processor->separationJob.status().running; }));
    editor->refreshFromProcessor(true);
    EXPECT_TRUE(panel.installModelKey.isEnabled());
}

TEST_F(EditorSettingsTest, AStartingSeparationClearsTheLoadMessage)
{
    Gate run;
    prepareHeldSeparation(run);
    editor->refreshFromProcessor(true);
    // A failed drop leaves its sentence in the source column.
    editor->loadDropped({holder.getFile().getChildFile("missing.wav").getFullPathName()}, false);
    // Without a sentence to begin with, the later check that it is gone would prove nothing, so
    // the test stops here if the drop left none.
    ASSERT_TRUE(editor->loadMessage.isNotEmpty());
    ASSERT_TRUE(editor->loadMessageIsError);
    editor->refreshFromProcessor(false);
    EXPECT_TRUE(editor->loadMessage.isNotEmpty()); // nothing started yet: the sentence stays

    ASSERT_TRUE(processor->separationJob.start(processor->rawSources, processor->recordingGeneration));
    ASSERT_TRUE(sw::faketest::waitUntil([&] { return run.arrived.load() == 1; }));
    // The first refresh that sees the separation running takes the old sentence away and shows the
    // progress bar in the same pass.
    editor->refreshFromProcessor(false);
    EXPECT_TRUE(editor->loadMessage.isEmpty());
    EXPECT_FALSE(editor->loadMessageIsError);
    EXPECT_TRUE(editor->separationRunning);
    EXPECT_TRUE(editor->separationBar.isVisible());

    // The gate is a local variable that the running job still uses, so the test opens it and waits
    // for the end before it returns.
    run.open = true;
    ASSERT_TRUE(sw::faketest::waitUntil([&] { return !processor->separationJob.status().running; }));
}

TEST(ModelStatusSentence, TheFirstThatAppliesWins)
{
    SharedStemModel::Snapshot idle, loading, ready;
    loading.state = SharedStemModel::loading;
    ready.state = SharedStemModel::ready;
    auto fake = std::make_shared<sw::faketest::FakeSeparator>();
    fake->device = "the main processor";
    ready.separator = fake;
    // The file need not exist: only its name appears in the sentences.
    const juce::File model("/models/Stems.onnx");

    struct Case
    {
        bool installing;
        const char* message;
        const SharedStemModel::Snapshot* state;
        juce::File installed;
        const char* sentence;
        bool isError;
    };
    // The rows go down the order of precedence. The first has everything at once (installing, a
    // message, a ready model, a file) and installing wins; each later row takes away or weakens
    // what decided the one before, down to an empty File, which means no model.
    const Case cases[] = {
        {true, "A stem model is a .onnx file.", &ready, model, kInstalling, false},
        {false, "A stem model is a .onnx file.", &ready, model, kNotOnnx, true},
        {false, "", &ready, model, "Installed and ready: Fake model, running on the main processor.", false},
        {false, "", &loading, model, "Installed: Stems.onnx. Getting it ready in the background.", false},
        {false, "", &idle, model, "Installed: Stems.onnx. It loads when you press SEPARATE.", false},
        {false, "", &idle, {}, "No stem model is installed yet.", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sentence);
        const auto s = sw::modelstatus::compose(c.installing, c.message, *c.state, c.installed);
        EXPECT_EQ(s.text, c.sentence);
        EXPECT_EQ(s.isError, c.isError);
    }
}

TEST_F(EditorSettingsTest, TheOpenPanelIsKeptAsAPictureOverTheDimmedEditor)
{
    auto& panel = openPanel();
    // The status is set directly, so the picture shows the error colour without running an
    // installation.
    panel.showModelStatus(kNotOnnx, true);
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    const auto file = juce::File(SW_TEST_ARTIFACT_DIR).getChildFile("settings-panel.png");
    // A juce::FileOutputStream continues at the end of an existing file, so a picture from an
    // earlier run has to go first.
    file.deleteFile();
    {
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    }

    // The deck below the card is dimmed; the card is light; the first swatch shows theme colour 1.
    EXPECT_LT(image.getPixelAt(60, 700).getBrightness(), 0.5f);
    EXPECT_GT(image.getPixelAt(130 + 500, 221 + 10).getBrightness(), 0.85f);
    // Both sums start from (130, 221), so this pixel is (192, 344). An exact comparison works
    // because no test step has changed the colours from their defaults.
    const auto swatch = image.getPixelAt(130 + 62, 221 + 123);
    EXPECT_EQ(swatch.getARGB(), ColourPanel::kDefaultColour1);
}
