/*
 * Exercises moveToTrash against a temporary trash laid out by the freedesktop.org rules, where the
 * item goes into files/ and a matching .trashinfo record into info/. The fixture builds a private
 * root with a work folder for the items and points XDG_DATA_HOME at a data folder beside it. Tests
 * create items with makeFile, move them, and look at the results through trashed and infoFor. The
 * cases cover path escaping, name clashes, whole folders, missing items and items on another file
 * system.
 */
#include "platform/Trash.h"
#include "ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

// The freedesktop.org trash is Linux's; a Mac's Finder keeps its own.
#if JUCE_LINUX
    #include <sys/stat.h>

namespace
{
// Every test gets its own data folder, so the user's real trash is never touched.
class Trash : public ::testing::Test
{
protected:
    // The ASSERT checks stop the set-up at the first failure. GoogleTest still calls TearDown
    // then, which copes with a dataHome that was not yet created.
    void SetUp() override
    {
        // Random, so that test processes running side by side never share a folder.
        const auto unique = "swtrash" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
        root = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile(unique, {});
        ASSERT_TRUE(root.createDirectory());
        work = root.getChildFile("work");
        data = root.getChildFile("data");
        trash = data.getChildFile("Trash");
        ASSERT_TRUE(work.createDirectory());
        // The expected Path= lines below assume a root that needs no escaping.
        ASSERT_TRUE(root.getFullPathName().containsOnly("/_-.0123456789abcdefghijklmnopqrstuvwxyz"
                                                        "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
        // From here on the trash resolves below root. The path may be a temporary string because
        // setenv copies its value.
        dataHome = std::make_unique<sw::test::ScopedEnvironmentVariable>("XDG_DATA_HOME",
                                                                          data.getFullPathName().toRawUTF8());
    }

    void TearDown() override
    {
        // Puts the user's own XDG_DATA_HOME back before the folder it points to is deleted.
        dataHome.reset();
        root.deleteRecursively();
    }

    // Parent folders are created as needed, so "a/take.wav" and "b/take.wav" can exist side by
    // side with one file name.
    juce::File makeFile(const juce::String& relativePath, const juce::String& content) const
    {
        // Joined by hand: getChildFile would read "~draft.wav" as a home folder.
        const juce::File file(work.getFullPathName() + "/" + relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText(content);
        return file;
    }

    // Joined as text for the same reason as in makeFile: an item such as "~draft.wav" must stay
    // below files/.
    juce::File trashed(const juce::String& name) const
    {
        return juce::File(trash.getFullPathName() + "/files/" + name);
    }

    // The suffix follows the whole item name, extension included: "take.wav" has its record in
    // "take.wav.trashinfo".
    juce::File infoFor(const juce::String& name) const
    {
        return juce::File(trash.getFullPathName() + "/info/" + name + ".trashinfo");
    }

    juce::File root, work, trash;
    juce::File data; // not created: moving the first item makes it
    std::unique_ptr<sw::test::ScopedEnvironmentVariable> dataHome;
};

TEST_F(Trash, movingAFileMakesThePrivateTrashFoldersAndRecordsWhereAndWhenItCameFrom)
{
    struct Case
    {
        const char* name;
        // The name as it must appear in the Path= line, percent-encoded from its UTF-8 bytes: "ñ"
        // is the two bytes C3 B1 and becomes %C3%B1, a space becomes %20 and a literal percent
        // sign %25. The tilde stays as it is.
        const char* encoded;
    };
    const Case cases[] = {
        { "My Take 1.wav", "My%20Take%201.wav" },
        { "Señal 100%.wav", "Se%C3%B1al%20100%25.wav" },
        { "a#b?c&d.aif", "a%23b%3Fc%26d.aif" },
        { "~draft.wav", "~draft.wav" },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String::fromUTF8(c.name);
        const auto file = makeFile(name, name);
        // The clock is read on both sides of the move, since the second may change in between; the
        // recorded date has to lie within the two readings.
        const auto before = juce::Time::getCurrentTime().formatted("%Y-%m-%dT%H:%M:%S");
        const auto result = sw::platform::moveToTrash(file);
        const auto after = juce::Time::getCurrentTime().formatted("%Y-%m-%dT%H:%M:%S");

        ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
        EXPECT_FALSE(file.exists()) << c.name;
        // The file holds its own name as content, which shows that the right item arrived.
        EXPECT_EQ(trashed(name).loadFileAsString(), name);

        const auto info = infoFor(name).loadFileAsString();
        EXPECT_TRUE(info.endsWithChar('\n')) << c.name;
        juce::StringArray lines;
        // The final newline is checked above and trimmed here, so exactly three lines must remain.
        lines.addLines(info.trimEnd());
        ASSERT_EQ(lines.size(), 3) << c.name;
        EXPECT_EQ(lines[0], "[Trash Info]");
        EXPECT_EQ(lines[1], "Path=" + work.getFullPathName() + "/" + c.encoded);
        ASSERT_TRUE(lines[2].startsWith("DeletionDate="));
        const auto date = lines[2].fromFirstOccurrenceOf("=", false, false);
        // The form 2026-03-01T14:05:09 has 19 characters: ten for the date, the T and eight for
        // the time.
        EXPECT_EQ(date.length(), 19);
        // Fields of fixed width running from year to second sort as text in the order of time, so
        // comparing the strings is enough.
        EXPECT_TRUE(before <= date && date <= after) << date;
    }

    for (const auto* folder : { "", "/files", "/info" })
    {
        struct stat info {};
        ASSERT_EQ(::stat((trash.getFullPathName() + folder).toRawUTF8(), &info), 0) << folder;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
        // The mask drops the file type bits of st_mode and leaves the permissions, which must
        // grant access to the owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(Trash, itemsOfOneNameNeverReplaceAnythingAlreadyInTheTrash)
{
    // Left behind by another program without its info file: the name is still taken.
    ASSERT_TRUE(trashed("take.wav").getParentDirectory().createDirectory());
    ASSERT_TRUE(trashed("take.wav").replaceWithText("stray"));

    const auto first = makeFile("a/take.wav", "first");
    const auto second = makeFile("b/take.wav", "second");
    // The order of the moves decides the numbers: "take.wav" is taken by the stray file, so the
    // first item becomes "take.2.wav" and the second "take.3.wav". The number goes before the
    // extension.
    ASSERT_TRUE(sw::platform::moveToTrash(first).wasOk());
    ASSERT_TRUE(sw::platform::moveToTrash(second).wasOk());

    EXPECT_EQ(trashed("take.wav").loadFileAsString(), "stray");
    EXPECT_EQ(trashed("take.2.wav").loadFileAsString(), "first");
    EXPECT_EQ(trashed("take.3.wav").loadFileAsString(), "second");
    // The record carries the numbered name but keeps the original path, which is what allows the
    // item to be put back under its old name.
    EXPECT_TRUE(infoFor("take.2.wav").loadFileAsString().contains("Path=" + first.getFullPathName() + "\n"));
    EXPECT_TRUE(infoFor("take.3.wav").loadFileAsString().contains("Path=" + second.getFullPathName() + "\n"));
}

TEST_F(Trash, aFolderMovesWholeAndASecondOfItsNameIsNumberedAtTheEnd)
{
    makeFile("one/Takes v1.0/a.wav", "a");
    makeFile("two/Takes v1.0/b.wav", "b");
    ASSERT_TRUE(sw::platform::moveToTrash(work.getChildFile("one/Takes v1.0")).wasOk());
    ASSERT_TRUE(sw::platform::moveToTrash(work.getChildFile("two/Takes v1.0")).wasOk());

    EXPECT_FALSE(work.getChildFile("one/Takes v1.0").exists());
    EXPECT_EQ(trashed("Takes v1.0").getChildFile("a.wav").loadFileAsString(), "a");
    // In a folder name the part after the last dot is not an extension, so the number goes at the
    // very end: "Takes v1.0.2" and not "Takes v1.2.0".
    EXPECT_EQ(trashed("Takes v1.0.2").getChildFile("b.wav").loadFileAsString(), "b");
    EXPECT_TRUE(infoFor("Takes v1.0.2").loadFileAsString().contains("/two/Takes%20v1.0\n"));
}

TEST_F(Trash, aMissingFileFailsWithASentenceAndCreatesNothing)
{
    const auto result = sw::platform::moveToTrash(work.getChildFile("gone.wav"));

    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.getErrorMessage().contains("gone.wav"));
    EXPECT_TRUE(result.getErrorMessage().endsWithChar('.'));
    // Not even the data folder may appear, so the failure has to be found before the trash folders
    // are made.
    EXPECT_FALSE(data.exists());
}

TEST_F(Trash, anItemOnAnotherDiskStaysWhereItIsAndLeavesNoRecord)
{
    const juce::File otherDisk("/dev/shm");
    struct stat otherInfo {}, workInfo {};
    // The case needs an item whose device number differs from that of the work folder, which
    // shares a root with the trash. Where /dev/shm is absent or on the same device, the test is
    // skipped.
    if (::stat(otherDisk.getFullPathName().toRawUTF8(), &otherInfo) != 0
        || ::stat(work.getFullPathName().toRawUTF8(), &workInfo) != 0 || otherInfo.st_dev == workInfo.st_dev)
        GTEST_SKIP() << "no second file system to hold the item";

    const auto file = otherDisk.getNonexistentChildFile("swtrash", ".wav");
    ASSERT_TRUE(file.replaceWithText("keep me"));
    const auto result = sw::platform::moveToTrash(file);
    // Read before the clean-up and compared after it. The file lies outside root, so TearDown
    // would not remove it.
    const auto content = file.loadFileAsString();
    file.deleteFile();

    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.getErrorMessage().endsWithChar('.'));
    EXPECT_EQ(content, "keep me");
    // The count is zero both for an empty folder and for one that was not made, so either outcome
    // is accepted.
    EXPECT_EQ(trash.getChildFile("files").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ(trash.getChildFile("info").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}
} // namespace
#endif
