/*
 * Runs preset saving, replacing, starring, deleting and stepping through a real editor and its
 * browser, then checks the files left on disk and the messages shown. The processor holds the
 * state that the tests steer: the stored sound, without which a save is refused, and the current
 * preset file, which decides whether the form asks before replacing. A save goes either straight
 * through the editor's savePreset or through the browser's form. The form closes the browser in a
 * later message, so a test pumps messages until presetBrowser is null before it goes on.
 */
#include "core/StoredSoundFixture.h"
#include "persistence/ArchiveFixtures.h"
#include "persistence/SoundArchive.h"
#include "presets/PresetFixtures.h"
#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using Library = sw::WickPresetLibrary;
using presettest::PresetFolders;
using presettest::writePreset;

namespace
{
// An editor on a processor that holds a made sound, over private preset folders. The browser's questions
// are answered by `answer` and recorded in `asked`.
class EditorPresetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A save is refused while the processor has no stored sound, so the sound goes in first
        // and the editor starts on a processor that can already save.
        storedsoundtest::holdRecipeSound(processor);
        editor = std::make_unique<SorrelwickEditor>(processor);
    }

    void TearDown() override
    {
        // The editor goes first because it works on the processor. Delayed calls are then settled
        // with the editor gone, and background loads are waited for while the processor still
        // exists.
        editor.reset();
        presettest::settleDelayedCalls();
        waitForLoads();
    }

    // The returned reference belongs to the editor and dangles once the browser closes, so a test
    // that lets it close must call this again.
    sw::WickPresetBrowser& openBrowser(bool saveMode = false)
    {
        editor->openPresetBrowser(saveMode);
        auto& browser = *editor->presetBrowser;
        // The hook sits on the browser object, so a newly opened browser needs it set again. The
        // callback runs before `ask` returns, so a confirmed action has been started without a
        // dialog on screen. `answer` is read when the question comes, which lets a test change it
        // between two saves.
        browser.ask = [this](const juce::MessageBoxOptions& options, std::function<void(int)> callback)
        {
            asked.add(options.getTitle());
            callback(answer);
        };
        return browser;
    }

    // Saves through the browser's form as a user would: name typed, SAVE PRESET.
    void saveThroughForm(const juce::String& name)
    {
        // A browser that is already open is reused with the hook it has; otherwise one is opened
        // in save mode. An open browser that shows the list is switched to the form through the
        // editor.
        auto& browser = editor->presetBrowser != nullptr ? *editor->presetBrowser : openBrowser(true);
        if (!browser.saveMode)
            editor->startPresetSave();
        browser.nameField.setText(name, false);
        browser.saveNow();
    }

    void waitForLoads()
    {
        // A fatal assertion returns from the function it stands in, so a timeout here ends this
        // helper and marks the test as failed, but the calling test runs on.
        ASSERT_TRUE(
            jobtest::pumpUntil([&] { return !processor.makeRunning.load() && !processor.soundLoading.load(); }));
    }

    juce::File current() const { return editor->currentPresetFile(); }

    juce::String status()
    {
        // The text is copied into the return value while the lock is still held, so the caller
        // gets a string that later status changes do not touch.
        const juce::ScopedLock hold(processor.mutex);
        return processor.statusText;
    }

    // Declared before the processor and the editor, so the private folders exist before either is
    // built and outlast both.
    PresetFolders folders;
    SorrelwickProcessor processor;
    std::unique_ptr<SorrelwickEditor> editor;
    juce::StringArray asked;
    // The button result handed to the browser's callback: 1 carries the action out, 0 cancels it.
    int answer = 1;
};

// Returns null if the file cannot be opened. With a map, the preset's blobs are read into it;
// without one, the last argument tells the reader that they are not wanted.
std::unique_ptr<juce::XmlElement> readRoot(const juce::File& file, sw::BlobMap* blobs = nullptr)
{
    juce::FileInputStream in(file);
    return in.openedOk() ? sw::presetfile::read(in, blobs, blobs == nullptr) : nullptr;
}
} // namespace

TEST_F(EditorPresetsTest, NamesThatLookLikePathsAreSavedReplacedAndDeletedInsideTheUserFolder)
{
    // These ten names must give ten separate files, because the list is later expected to hold ten
    // entries: "~x", "../x" and "/x" may not collapse into one.
    const juce::String names[] = {"~x",       "~root",
                                  "~",        "../x",
                                  "/x",       "a/b?",
                                  "..",       juce::String::repeatedString("n", 40),
                                  "bell\x07", juce::String::fromUTF8("Glöckchen")};
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (const auto& name : names)
    {
        SCOPED_TRACE(name);
        const auto before = folders.tree();
        EXPECT_EQ(editor->savePreset(name, "", "", {}), juce::String());
        const auto file = current();
        ASSERT_TRUE(file.existsAsFile());
        // Comparing the direct parent catches a name such as "../x" that climbs out as well as one
        // such as "a/b?" that makes a subfolder.
        EXPECT_EQ(file.getParentDirectory(), folders.user);

        // Replacing it from another preset asks, then writes the same file.
        const juce::ScopedLock hold(processor.mutex);
        // With no current preset, saving the same name in the next loop counts as replacing
        // another preset, so the form has to ask.
        processor.presetFile = juce::File();
    }
    const auto saved = folders.tree();
    ASSERT_EQ(Library::list().size(), std::size(names));

    for (const auto& name : names)
    {
        SCOPED_TRACE(name);
        auto& browser = openBrowser(true);
        // Cleared for each name, so the check below sees the questions of this save alone.
        asked.clear();
        saveThroughForm(name);
        EXPECT_EQ(asked, juce::StringArray({"REPLACE PRESET"}));
        ASSERT_TRUE(jobtest::pumpUntil([&] { return editor->presetBrowser == nullptr; }, 5000));
        juce::ignoreUnused(browser);
        {
            const juce::ScopedLock hold(processor.mutex);
            processor.presetFile = juce::File();
        }
    }
    // Ten replacements must leave the same tree as the first saves: no second copy under a changed
    // name and no leftover working file.
    EXPECT_EQ(folders.tree(), saved);

    auto& browser = openBrowser();
    // deleteConfirmed is the step after the question, so nothing is asked here. list() is called
    // once, before the first deletion.
    for (const auto& e : Library::list())
        browser.deleteConfirmed(e.file);
    EXPECT_TRUE(Library::list().empty());
    EXPECT_TRUE(browser.message.isEmpty()) << browser.message;

    // Everything happened under the temporary root: user folder and Trash.
    for (const auto& path : folders.tree())
        EXPECT_TRUE(path.startsWith("data")) << path;
    // A deleted preset leaves two entries, the file itself and its info record. Ten of both shows
    // that no preset overwrote another on its way into the Trash.
    EXPECT_EQ(folders.data.getChildFile("Trash/files").getNumberOfChildFiles(juce::File::findFiles),
              (int) std::size(names));
    EXPECT_EQ(folders.data.getChildFile("Trash/info").getNumberOfChildFiles(juce::File::findFiles),
              (int) std::size(names));
    // These are "~x", "~root" and "~" with the tilde gone, looked for in the home and working
    // folders, where a name read as a path could have landed.
    for (const auto* stray : {"x.swpreset", "root.swpreset", ".swpreset"})
    {
        EXPECT_FALSE(home.getChildFile(stray).exists()) << stray;
        EXPECT_FALSE(cwd.getChildFile(stray).exists()) << stray;
    }
}

TEST_F(EditorPresetsTest, ReplacingAsksOnlyOverAnotherUserPresetWhateverItsLetterCase)
{
    EXPECT_EQ(editor->savePreset("Pad", "", "", {}), juce::String());
    const auto pad = current();

    // Over the preset that is loaded: no question.
    saveThroughForm("Pad");
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_TRUE(jobtest::pumpUntil([&] { return editor->presetBrowser == nullptr; }, 5000));
    EXPECT_EQ(status(), "Saved as the preset \"Pad\".");

    // "pad" while another preset is loaded: the question, and CANCEL writes nothing.
    {
        const juce::ScopedLock hold(processor.mutex);
        processor.presetFile = juce::File();
    }
    answer = 0;
    saveThroughForm("pad");
    EXPECT_EQ(asked, juce::StringArray({"REPLACE PRESET"}));
    ASSERT_NE(editor->presetBrowser, nullptr);
    // Cancelling leaves the form open with its text, so the second attempt below can call saveNow
    // without typing the name again.
    EXPECT_TRUE(editor->presetBrowser->saveMode);
    EXPECT_EQ(current(), juce::File());

    answer = 1;
    editor->presetBrowser->saveNow();
    ASSERT_TRUE(jobtest::pumpUntil([&] { return editor->presetBrowser == nullptr; }, 5000));
    // The existing file is reused under its old spelling, "Pad.swpreset", while the name stored
    // inside becomes "pad". On a case-sensitive disk a second file could otherwise appear beside
    // it, which the count of 1 rules out.
    EXPECT_EQ(current(), pad);
    EXPECT_EQ(folders.user.getNumberOfChildFiles(juce::File::findFiles, "*.swpreset"), 1);
    EXPECT_EQ(readRoot(pad)->getStringAttribute("name"), "pad");
}

TEST_F(EditorPresetsTest, SavingDetailsFollowTheRulesAndAFactoryNameHidesTheFactoryPresetAsAFavourite)
{
    ASSERT_TRUE(writePreset(PresetFolders::in(folders.factory, "Lead.swpreset"), {{"name", "Lead"}}));
    // Spelled unlike the file "Lead.swpreset" on purpose: the favourites list has to match without
    // regard to letter case.
    ASSERT_TRUE(Library::writeFactoryFavourites({"LEAD.swpreset"}));

    const auto longNotes = juce::String::repeatedString("n", 1200);
    // One save covers the clean-up rules: the name is trimmed to "Lead", a blank author becomes
    // the default, 1200 characters of notes are cut to 1000, and the tags are put in capitals and
    // a fixed order with the unknown one dropped. The mark is 1 because the hidden factory preset
    // was starred.
    EXPECT_EQ(editor->savePreset("  Lead ", "   ", longNotes, {"warm", "BASS", "nonsense"}), juce::String());
    EXPECT_TRUE(asked.isEmpty());
    const auto root = readRoot(current());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getStringAttribute("name"), "Lead");
    EXPECT_EQ(root->getStringAttribute("author"), "Osmarind");
    EXPECT_EQ(root->getStringAttribute("notes").length(), 1000);
    EXPECT_EQ(root->getStringAttribute("tags"), "BASS,WARM");
    EXPECT_EQ(root->getIntAttribute("favourite"), 1);

    const auto entries = Library::list();
    // Two files named Lead exist, one in each folder, but the user's one hides the factory one in
    // the list.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].factory);
    EXPECT_TRUE(entries[0].favourite);

    // Re-saving keeps the file's own mark, not the factory list's.
    ASSERT_TRUE(Library::writeFactoryFavourites({}));
    EXPECT_EQ(editor->savePreset("Lead", "", "", {}), juce::String());
    EXPECT_EQ(readRoot(current())->getIntAttribute("favourite"), 1);
}

TEST_F(EditorPresetsTest, FailedSavesReportTheirSentenceAndRestoreTheDetails)
{
    processor.presetName = "Before";
    processor.presetAuthor = "Author";
    // A folder that already has the target's file name makes the write fail, and it must still be
    // there afterwards.
    ASSERT_TRUE(PresetFolders::in(folders.user, "Dir.swpreset").createDirectory());
    EXPECT_EQ(editor->savePreset("Dir", "Someone", "notes", {"PAD"}),
              "Sorrelwick could not save the preset to " +
                  PresetFolders::in(folders.user, "Dir.swpreset").getFullPathName());
    // savePreset was given a new author and a tag, so finding the old values here shows that they
    // were put back after the failed write.
    EXPECT_EQ(processor.presetName, "Before");
    EXPECT_EQ(processor.presetAuthor, "Author");
    EXPECT_TRUE(processor.presetTags.isEmpty());
    EXPECT_EQ(current(), juce::File());
    EXPECT_TRUE(PresetFolders::in(folders.user, "Dir.swpreset").isDirectory());

    EXPECT_EQ(editor->savePreset("   ", "", "", {}), "Type a name for the preset.");

    // The user folder cannot be made: a file stands where its parent folder should be.
    folders.user.getParentDirectory().deleteRecursively();
    ASSERT_TRUE(folders.user.getParentDirectory().replaceWithText("in the way"));
    EXPECT_EQ(editor->savePreset("Any", "", "", {}),
              "Sorrelwick could not make its preset folder: " + folders.user.getFullPathName());

    {
        const juce::ScopedLock hold(processor.mutex);
        // The file blocking the preset folder is still in place, so getting the MAKE sentence
        // below shows that the missing sound is checked before the folder.
        processor.storedSound.reset();
    }
    EXPECT_EQ(editor->savePreset("Any", "", "", {}), "Press MAKE first: there is no sound to save yet.");
}

TEST_F(EditorPresetsTest, StarsRewriteOnlyTheMarkAndFactoryStarsTheFavouritesFile)
{
    const auto user = PresetFolders::in(folders.user, "Mine.swpreset");
    sw::BlobMap blobs;
    // The ten bytes leave out the terminating zero. Starring rewrites the preset file, so both
    // blobs must come back unchanged.
    blobs["a"].append("first blob", 10);
    blobs["b"].setSize(70000, true);
    ASSERT_TRUE(writePreset(user, {{"name", "Mine"}}, blobs));
    ASSERT_TRUE(writePreset(PresetFolders::in(folders.factory, "Theirs.swpreset"), {{"name", "Theirs"}}));

    auto& browser = openBrowser();
    ASSERT_EQ(browser.rows.size(), 2u);
    browser.toggleFavourite(browser.rows[0]);
    sw::BlobMap read;
    const auto root = readRoot(user, &read);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getIntAttribute("favourite"), 1);
    EXPECT_EQ(root->getStringAttribute("name"), "Mine");
    EXPECT_EQ(read, blobs);
    EXPECT_TRUE(browser.rows[0].favourite);

    const auto favourites = folders.user.getChildFile("Factory favourites.txt");
    browser.toggleFavourite(browser.rows[1]);
    EXPECT_EQ(favourites.loadFileAsString(), "Theirs.swpreset\r\n");
    EXPECT_TRUE(browser.rows[1].favourite);
    browser.toggleFavourite(browser.rows[1]);
    EXPECT_TRUE(favourites.existsAsFile());
    // Removing the last star empties the favourites file but does not delete it.
    EXPECT_EQ(favourites.getSize(), 0);
    EXPECT_FALSE(browser.rows[1].favourite);

    // A click in the star column toggles; one in a factory row's delete zone selects it.
    const auto& body = browser.listBody;
    // x 20 lies in the star column; y 15 falls in row 0 and y 49 in row 1. Row 0 was starred
    // above, so this click clears its mark.
    browser.rowClicked(editortest::mouseEvent(browser.listBody, {20.0f, 15.0f}), false);
    EXPECT_FALSE(browser.rows[0].favourite);
    browser.rowClicked(editortest::mouseEvent(browser.listBody, {(float) body.getWidth() - 20.0f, 49.0f}), false);
    EXPECT_EQ(browser.selected, 1);
    EXPECT_TRUE(asked.isEmpty());
    // The same place on a user row asks first. `answer` is 1 and the callback runs at once, so the
    // file is already gone at the last check.
    browser.rowClicked(editortest::mouseEvent(browser.listBody, {(float) body.getWidth() - 20.0f, 15.0f}), false);
    EXPECT_EQ(asked, juce::StringArray({"DELETE PRESET"}));
    EXPECT_FALSE(user.exists());
}

TEST_F(EditorPresetsTest, DeletingGoesToTheTrashOrKeepsTheFileWithANotice)
{
    EXPECT_EQ(editor->savePreset("Keep", "", "", {}), juce::String());
    EXPECT_EQ(editor->savePreset("Gone", "", "", {}), juce::String());
    const auto gone = current();
    const auto keep = PresetFolders::in(folders.user, "Keep.swpreset");

    auto& browser = openBrowser();
    browser.deleteConfirmed(gone);
    EXPECT_FALSE(gone.exists());
    EXPECT_TRUE(folders.data.getChildFile("Trash/files/Gone.swpreset").existsAsFile());
    EXPECT_TRUE(folders.data.getChildFile("Trash/info/Gone.swpreset.trashinfo").existsAsFile());
    EXPECT_EQ(current(), gone); // the deleted preset stays the sound's preset
    ASSERT_EQ(browser.rows.size(), 1u);

    // A Trash that cannot be used: the file stays and the browser says so.
    folders.data.getChildFile("Trash").deleteRecursively();
    // With a plain file in its place, the Trash folder cannot take the preset.
    ASSERT_TRUE(folders.data.getChildFile("Trash").replaceWithText("not a folder"));
    browser.deleteConfirmed(keep);
    EXPECT_TRUE(keep.existsAsFile());
    EXPECT_EQ(browser.message, "Sorrelwick could not move the preset to the Bin: " + keep.getFullPathName());
    EXPECT_TRUE(browser.messageIsError);
    EXPECT_EQ(browser.rows.size(), 1u);
}

TEST_F(EditorPresetsTest, PreviousAndNextWrapThroughTheFilteredListOrEverythingWhenNothingMatches)
{
    editor->stepPreset(1);
    EXPECT_EQ(status(), "No presets saved yet. Press SAVE to keep this sound as one.");

    for (const auto* name : {"Alpha", "Bravo", "Charlie"})
        ASSERT_EQ(editor->savePreset(name, "", "", {juce::String(name) == "Bravo" ? "PAD" : "BASS"}), juce::String());
    const auto file = [&](const char* name)
    { return PresetFolders::in(folders.user, juce::String(name) + ".swpreset"); };
    // A step loads its preset in the background, so the current file is read after the load has
    // finished.
    const auto step = [&](int direction)
    {
        editor->stepPreset(direction);
        waitForLoads();
        return current().getFileNameWithoutExtension();
    };

    {
        const juce::ScopedLock hold(processor.mutex);
        processor.presetFile = juce::File();
    }
    // With no current preset, a step forward starts at the first entry and a step back at the
    // last. From Alpha, going back wraps to Charlie.
    EXPECT_EQ(step(1), "Alpha");
    EXPECT_EQ(step(-1), "Charlie");
    EXPECT_EQ(step(1), "Alpha");
    {
        const juce::ScopedLock hold(processor.mutex);
        processor.presetFile = juce::File();
    }
    EXPECT_EQ(step(-1), "Charlie");

    // The shared filters apply: only BASS presets, Z TO A.
    auto& filters = sw::WickPresetBrowser::filters();
    filters.tags = {"BASS"};
    filters.order = 1;
    EXPECT_EQ(step(1), "Alpha");
    EXPECT_EQ(step(1), "Charlie");
    // A search in an open browser does not count.
    openBrowser().searchField.setText("Bravo", false);
    EXPECT_EQ(step(1), "Alpha");

    // Nothing matches: every preset, in library order.
    filters.tags = {"VOX"};
    EXPECT_EQ(step(1), "Bravo");
    EXPECT_EQ(step(1), "Charlie");
    EXPECT_EQ(current(), file("Charlie"));
}

TEST_F(EditorPresetsTest, TheBrowserOpensOnceSelectsTheCurrentPresetAndClosesAfterItsHandlerReturns)
{
    EXPECT_EQ(editor->savePreset("Only", "", "", {}), juce::String());
    // "Untitled" counts as no name: the form's name field must start empty although the current
    // preset is "Only".
    processor.presetName = "Untitled";
    auto& browser = openBrowser(true);
    EXPECT_TRUE(browser.saveMode);
    EXPECT_TRUE(browser.nameField.getText().isEmpty());
    EXPECT_EQ(browser.authorField.getText(), "Osmarind");
    EXPECT_EQ(browser.getBounds(), editor->getLocalBounds());
    EXPECT_EQ(browser.cardOrigin(), juce::Point<int>(60, 90));
    EXPECT_EQ(browser.selected, 0);

    // Asking again while the browser is open keeps the same object and does not build a second
    // one.
    editor->openPresetBrowser(false);
    EXPECT_EQ(editor->presetBrowser.get(), &browser);

    // The point lies outside the card, which starts at (60, 90). The browser must outlive its own
    // mouseDown, so it is still there right after the call and goes in a later message.
    browser.mouseDown(editortest::mouseEvent(browser, {10.0f, 10.0f}));
    EXPECT_NE(editor->presetBrowser, nullptr);
    ASSERT_TRUE(jobtest::pumpUntil([&] { return editor->presetBrowser == nullptr; }, 5000));

    // Without a made sound the browser's SAVE key refuses and says why.
    {
        const juce::ScopedLock hold(processor.mutex);
        processor.storedSound.reset();
    }
    auto& again = openBrowser();
    EXPECT_FALSE(again.saveKey.isEnabled());
    // Calling onClick directly goes past the disabled key, so the handler's own refusal is tested
    // too.
    again.saveKey.onClick();
    EXPECT_FALSE(again.saveMode);
    EXPECT_EQ(again.message, "Press MAKE first: there is no sound to save yet.");
}
