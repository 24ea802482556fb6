#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

// The two ways a recording comes in: a file dragged onto the editor (through JUCE's own window logic,
// as a desktop drag reaches it) and the recording dialog opened by a click on the empty stage or on the
// source line naming the loaded file.

namespace recordingentrytest
{
// A temporary folder of short WAV files, and other files.
struct Files
{
    juce::TemporaryFile holder;
    juce::File folder = holder.getFile();
    Files() { folder.createDirectory(); }
    ~Files() { folder.deleteRecursively(); }

    juce::File wav(const juce::String& name)
    {
        const auto file = folder.getChildFile(name);
        const int n = 4410;
        juce::AudioBuffer<float> audio(1, n);
        for (int i = 0; i < n; ++i)
            audio.setSample(0, i, 0.5f * std::sin(6.2831853f * 220.0f * (float) i / 44100.0f));
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(new juce::FileOutputStream(file), 44100.0, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer(audio, 0, n);
        return file;
    }

    juce::File text(const juce::String& name)
    {
        const auto file = folder.getChildFile(name);
        file.replaceWithText("shopping: eggs, flour\n");
        return file;
    }
};

// A window peer without a native window: JUCE's own drag logic (ComponentPeer::handleDragMove and
// handleDragDrop, which every platform's drag code calls) runs on the editor as it would on screen.
class DragPeer : public juce::ComponentPeer
{
public:
    explicit DragPeer(juce::Component& c) : juce::ComponentPeer(c, 0) {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible(bool) override {}
    void setTitle(const juce::String&) override {}
    void setBounds(const juce::Rectangle<int>&, bool) override {}
    juce::Rectangle<int> getBounds() const override { return component.getLocalBounds(); }
    juce::Point<float> localToGlobal(juce::Point<float> p) override { return p; }
    juce::Point<float> globalToLocal(juce::Point<float> p) override { return p; }
    void setMinimised(bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon(const juce::Image&) override {}
    bool contains(juce::Point<int> p, bool) const override { return component.getLocalBounds().contains(p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop(bool) override { return false; }
    void toFront(bool) override {}
    void toBehind(juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void repaint(const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha(float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }
    void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}

    // One drag: a move over `at`, then the drop there; the drop is delivered by a message, as on screen.
    void drag(const juce::File& file, juce::Point<int> at)
    {
        DragInfo info;
        info.files.add(file.getFullPathName());
        info.position = at;
        handleDragMove(info);
        handleDragDrop(info);
    }
};

class EditorRecordingEntryTest : public ::testing::Test
{
protected:
    SorrelwickProcessor processor;
    std::unique_ptr<SorrelwickEditor> editor = std::make_unique<SorrelwickEditor>(processor);
    Files files;

    // What the seam was asked, and the file it hands over.
    juce::File startFolder;
    juce::String patterns;
    int dialogs = 0;
    std::function<void(const juce::File&)> pending;

    void SetUp() override
    {
        editor->recordingDialog = [this](const juce::File& start, const juce::String& wildcards,
                                         std::function<void(const juce::File&)> chosen)
        {
            ++dialogs;
            startFolder = start;
            patterns = wildcards;
            pending = std::move(chosen);
        };
    }

    juce::String loadedName()
    {
        const juce::ScopedLock hold(processor.mutex);
        return processor.sources != nullptr ? juce::File(processor.sources->path).getFileName() : juce::String();
    }

    float sustain()
    {
        return processor.parameters.getParameter("sustain")->convertFrom0to1(
            editortest::normalised(processor, "sustain"));
    }
};
} // namespace recordingentrytest

using recordingentrytest::EditorRecordingEntryTest;

TEST_F(EditorRecordingEntryTest, AGoodDropAfterARefusedTextFileLoads)
{
    editor->setVisible(true); // the window finds the component under the pointer among visible ones
    recordingentrytest::DragPeer peer(*editor);
    const juce::Point<int> overStage{640, 250};
    const auto first = files.wav("first.wav"), notes = files.text("notes.txt"), second = files.wav("second.wav");

    peer.drag(first, overStage);
    ASSERT_TRUE(jobtest::pumpUntil([&] { return loadedName() == "first.wav"; }, 5000));

    peer.drag(notes, overStage);
    EXPECT_TRUE(jobtest::pumpUntil([&] { return editor->loadMessageIsError; }, 2000));
    EXPECT_EQ(loadedName(), "first.wav");
    EXPECT_TRUE(editor->loadMessage.startsWith("Sorrelwick cannot read notes.txt: it reads .wav"))
        << editor->loadMessage;

    peer.drag(second, overStage);
    ASSERT_TRUE(jobtest::pumpUntil([&] { return loadedName() == "second.wav"; }, 5000));
    EXPECT_TRUE(editor->loadMessage.isEmpty());
    EXPECT_FALSE(editor->dragHover);
}

TEST_F(EditorRecordingEntryTest, AnUnreadableKindGetsTheRefusalOverlayAndOneSentenceNamingTheKinds)
{
    const struct
    {
        const char* name;
        bool readable;
    } cases[] = {{"take.wav", true}, {"TAKE.FLAC", true}, {"notes.txt", false}, {"wav", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::StringArray dragged{"/tmp/" + juce::String(c.name)};
        EXPECT_TRUE(editor->isInterestedInFileDrag(dragged)); // every file drag gets an answer
        editor->fileDragEnter(dragged, 10, 10);
        EXPECT_TRUE(editor->dragHover);
        EXPECT_EQ(editor->dragReadable, c.readable);
        EXPECT_EQ(editor->readableKind(juce::File(dragged[0])), c.readable);
        editor->fileDragExit(dragged);
    }

    const auto notes = files.text("notes.txt");
    editor->loadDropped({notes.getFullPathName()}, false);
    EXPECT_TRUE(editor->loadMessageIsError);
    const auto& sentence = editor->loadMessage;
    EXPECT_TRUE(sentence.startsWith("Sorrelwick cannot read notes.txt: it reads ")) << sentence;
    for (const char* kind : {".wav", ".aiff", ".flac", ".ogg", ".mp3"})
        EXPECT_TRUE(sentence.contains(kind)) << kind;
    EXPECT_TRUE(sentence.endsWith(" files."));
}

TEST_F(EditorRecordingEntryTest, TheChosenFileGoesThroughTheDropsPath)
{
    // The empty stage opens the dialog in the home folder, filtered to the kinds the formats read.
    editor->sourceWave.onReload();
    ASSERT_EQ(dialogs, 1);
    EXPECT_EQ(startFolder, juce::File::getSpecialLocation(juce::File::userHomeDirectory));
    for (const char* pattern : {"*.wav", "*.aiff", "*.flac", "*.ogg", "*.mp3"})
        EXPECT_TRUE(juce::StringArray::fromTokens(patterns, ";", "").contains(pattern)) << pattern;

    // A file named after its note loads as a drop does: SOURCE stage in 2D, the root hint from the name.
    processor.setStageView(2, true);
    editortest::setNormalised(processor, "sustain", 0.2f);
    const float changed = sustain();
    pending(files.wav("pad F#2.wav"));
    EXPECT_EQ(loadedName(), "pad F#2.wav");
    EXPECT_TRUE(editor->loadMessage.isEmpty());
    EXPECT_EQ(editor->shownStage, 0);
    EXPECT_FALSE(editor->shownView3d);
    EXPECT_EQ(processor.nameRootNote.load(), 54);
    EXPECT_NE(sustain(), changed); // a plain choice resets the controls

    // The source line naming the file opens the dialog again, now in the recording's folder; Shift held
    // at the click keeps the controls.
    ASSERT_TRUE(editor->sourceNameKey.isVisible());
    EXPECT_EQ(editor->sourceNameKey.getBounds().getY(), editor->playAllKey.getBottom() + 10);
    editortest::setNormalised(processor, "sustain", 0.2f);
    const float kept = sustain();
    const auto centre = editor->sourceNameKey.getLocalBounds().getCentre().toFloat();
    editor->sourceNameKey.mouseUp(
        editortest::mouseEvent(editor->sourceNameKey, centre, juce::ModifierKeys::shiftModifier));
    ASSERT_EQ(dialogs, 2);
    EXPECT_EQ(startFolder, files.folder);
    pending(files.wav("second.wav"));
    EXPECT_EQ(loadedName(), "second.wav");
    EXPECT_EQ(sustain(), kept);

    // A refused file gets the drop's sentence and keeps the recording; a cancelled dialog changes nothing.
    editor->sourceNameKey.mouseUp(editortest::mouseEvent(editor->sourceNameKey, centre));
    pending(files.text("notes.txt"));
    EXPECT_TRUE(editor->loadMessageIsError);
    EXPECT_TRUE(editor->loadMessage.startsWith("Sorrelwick cannot read notes.txt: it reads ")) << editor->loadMessage;
    EXPECT_EQ(loadedName(), "second.wav");
    const auto message = editor->loadMessage;
    editor->sourceNameKey.mouseUp(editortest::mouseEvent(editor->sourceNameKey, centre));
    pending(juce::File());
    EXPECT_EQ(loadedName(), "second.wav");
    EXPECT_EQ(editor->loadMessage, message);
    EXPECT_EQ(dialogs, 4);

    // A result arriving after the editor closed is dropped.
    editor->sourceNameKey.mouseUp(editortest::mouseEvent(editor->sourceNameKey, centre));
    editor.reset();
    pending(files.wav("late.wav"));
    EXPECT_EQ(loadedName(), "second.wav");
}

TEST_F(EditorRecordingEntryTest, TheEmptyStageSaysBothWaysAndReloadsAStoredSoundsRecording)
{
    for (auto* text : {&editor->sourceWave.getEmptyText(), &editor->snippetLandscape.getEmptyText()})
        EXPECT_EQ(*text, "Drag a recording here or click to choose one (up to 60 seconds)");
    EXPECT_TRUE(editor->sourceWave.getTooltip().contains("click to choose one"));
    EXPECT_TRUE(editor->sourceLandscape.getTooltip().startsWith("Drag a recording onto the stage"));
    EXPECT_FALSE(editor->sourceNameKey.isVisible()); // no file to name

    // With a stored sound whose recording is not loaded, the click reloads it instead.
    const auto take = files.wav("take.wav");
    {
        auto sound = std::make_unique<juce::XmlElement>("Sound");
        sound->setAttribute("recording", take.getFullPathName());
        const juce::ScopedLock hold(processor.mutex);
        processor.storedSound = std::move(sound);
    }
    editor->refreshFromProcessor(true);
    EXPECT_EQ(editor->sourceWave.getEmptyText(),
              "Drag a recording here (up to 60 seconds), or click to reload take.wav");
    EXPECT_TRUE(editor->sourceWave.getTooltip().startsWith("Click to reload take.wav"));
    editor->sourceLandscape.onReload();
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(loadedName(), "take.wav");
    EXPECT_TRUE(editor->sourceWave.getTooltip().isEmpty()); // a view with audio has no tooltip
}
