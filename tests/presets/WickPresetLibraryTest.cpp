/*
 * Checks the preset library against private user and factory folders. The tests cover how a preset
 * name becomes a file name, how the attributes of a preset's root element fill an Entry, how the
 * two folders merge into one sorted list, and how favourites of factory presets are kept in a text
 * file in the user folder. Tests that touch files or folder paths construct PresetFolders first,
 * because it redirects the environment variables from which the library finds its folders. The
 * tests of readDetails work on an XML element in memory and need no folders.
 */
#include "presets/PresetFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using presettest::PresetFolders;
using presettest::writePreset;
using Library = sw::WickPresetLibrary;

namespace
{
// Marks factory entries in the text, so that one comparison covers the names, their order and the
// folder each entry came from.
juce::StringArray namesOf(const std::vector<Library::Entry>& entries)
{
    juce::StringArray names;
    for (const auto& e : entries)
        names.add(e.name + (e.factory ? " [factory]" : ""));
    return names;
}
} // namespace

TEST(WickPresetLibrary, NamesOfAnyCharactersBecomeFilesDirectlyInTheUserFolder)
{
    PresetFolders folders;
    struct Case
    {
        juce::String name;
        juce::String fileName;
    };
    // Path separators, control characters and reserved punctuation each become one underscore,
    // while tildes, dots and accented letters stay. The repeated "abcd " is trimmed at both ends
    // and cut to 31 characters: six groups of five make 30, and the "a" is the last.
    const Case cases[] = {
        {"~x", "~x.swpreset"},
        {"~root", "~root.swpreset"},
        {"~", "~.swpreset"},
        {"../x", ".._x.swpreset"},
        {"/x", "_x.swpreset"},
        {"a/b?", "a_b_.swpreset"},
        {"..", "...swpreset"},
        {"  " + juce::String::repeatedString("abcd ", 8) + "  ", "abcd abcd abcd abcd abcd abcd a.swpreset"},
        {"tab\there\x01", "tab_here_.swpreset"},
        {juce::String::fromUTF8("Señal über"), juce::String::fromUTF8("Señal über.swpreset")},
        {":\\\"'*|<>", "________.swpreset"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = Library::fileFor(c.name);
        EXPECT_EQ(file.getFileName(), c.fileName);
        EXPECT_EQ(file.getParentDirectory(), folders.user);
        // Names such as "../x" or "~root" would lead out of the folder if they were resolved as
        // paths.
        EXPECT_TRUE(Library::liesInFolder(file));
    }
    EXPECT_EQ(Library::cleanName(juce::String::repeatedString("x", 40)).length(), 31);
    // Blanks are trimmed again after the cut: 30 letters, three spaces and "z" are cut to 31
    // characters, which leaves one space at the end to remove.
    EXPECT_EQ(Library::cleanName("  " + juce::String::repeatedString("y", 30) + "   z"),
              juce::String::repeatedString("y", 30));
    EXPECT_TRUE(Library::cleanName(" \t ").isEmpty());
}

TEST(WickPresetLibrary, DetailsKeepOnlyKnownTagsInVocabularyOrder)
{
    juce::XmlElement root("SorrelwickPreset");
    // Case is ignored, the second "pad" and the unknown "other" are dropped, and the result
    // follows the vocabulary's order instead of the order in the file.
    root.setAttribute("tags", "pad,ANALOG,bass,pad,other");
    Library::Entry e;
    e.name = "from file";
    Library::readDetails(root, e);
    EXPECT_EQ(e.tags, juce::StringArray({"BASS", "PAD", "ANALOG"}));
    EXPECT_EQ(e.name, "from file"); // no "name" attribute: the name stays

    // The comma alone separates tags. The blank stays part of " PAD", which then matches no known
    // tag.
    root.setAttribute("tags", "BASS, PAD");
    root.setAttribute("name", "");
    Library::readDetails(root, e);
    EXPECT_EQ(e.tags, juce::StringArray({"BASS"}));
    EXPECT_EQ(e.name, "");
}

TEST(WickPresetLibrary, SaveStampsReadInOneToThreeFractionDigitsAndZoneOffsets)
{
    const juce::int64 base = 1772373909000; // 2026-03-01T14:05:09Z
    struct Case
    {
        const char* saved; // nullptr: no attribute
        juce::int64 expected;
    };
    // A value that no stamp in the table yields, so an untouched field can be told from a parsed
    // one and from the 0 that marks an unreadable stamp.
    const juce::int64 kept = 42;
    // Fractions are read as decimals, so ".5" is 500 ms and ",25" is 250 ms, and digits after the
    // third are dropped. Offsets are taken off to reach UTC: 15:05:09 at +01:00 and 12:35:09 at
    // -0130 both give 14:05:09. A stamp without a zone counts as UTC, and a date alone means
    // midnight. A time without seconds, a month 13 or trailing text makes the whole stamp
    // unreadable.
    const Case cases[] = {
        {nullptr, kept},
        {"", kept},
        {"2026-03-01T14:05:09.250Z", base + 250},
        {"2026-03-01T14:05:09.5Z", base + 500},
        {"2026-03-01T14:05:09,25Z", base + 250},
        {"2026-03-01T14:05:09.1234Z", base + 123},
        {"2026-03-01T15:05:09.000+01:00", base},
        {"2026-03-01T12:35:09.000-0130", base},
        {"20260301T140509Z", base},
        {"2026-03-01T14:05:09", base},
        {"2026-03-01", base - (14 * 3600 + 5 * 60 + 9) * 1000},
        {"garbage", 0},
        {"2026-03-01T14:05", 0},
        {"2026-03-01T14:05:09.Z", 0},
        {"2026-03-01T14:05:09Z trailing", 0},
        {"2026-13-01", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.saved == nullptr ? "absent" : c.saved);
        juce::XmlElement root("SorrelwickPreset");
        if (c.saved != nullptr)
            root.setAttribute("saved", c.saved);
        Library::Entry e;
        e.saved = kept;
        Library::readDetails(root, e);
        EXPECT_EQ(e.saved, c.expected);
    }
}

TEST(WickPresetLibrary, ListingHidesFactoryFilesByCaseBlindNameAndSortsByNameThenFileName)
{
    PresetFolders folders;
    // This user file hides the factory's "Pad.swpreset" because the file names match when case is
    // ignored; the differing preset names play no part.
    ASSERT_TRUE(writePreset(PresetFolders::in(folders.user, "pad.swpreset"), {{"name", "Mine"}}));
    ASSERT_TRUE(writePreset(PresetFolders::in(folders.factory, "Pad.swpreset"), {{"name", "Theirs"}}));
    ASSERT_TRUE(writePreset(PresetFolders::in(folders.factory, "Bell.swpreset"), {{"name", "bell"}}));
    // Has the same preset name as the factory's "bell" but another file name, so both stay in the
    // list.
    ASSERT_TRUE(writePreset(PresetFolders::in(folders.user, "b.swpreset"), {{"name", "Bell"}}));
    // The extension is matched without regard to case, and without a name attribute the entry is
    // called "X" after its file.
    ASSERT_TRUE(writePreset(PresetFolders::in(folders.user, "X.SWPRESET"), {}));
    ASSERT_TRUE(writePreset(PresetFolders::in(folders.user, "notes.txt"), {}));
    ASSERT_TRUE(PresetFolders::in(folders.user, "Folder.swpreset").createDirectory());

    // Not a container: listed under its file name with its modification time.
    const auto broken = PresetFolders::in(folders.user, "Broken.swpreset");
    ASSERT_TRUE(broken.replaceWithText("not a preset"));
    // Months count from 0 in juce::Time, so this is noon on 1 January 2020, local time.
    const auto mtime = juce::Time(2020, 0, 1, 12, 0);
    ASSERT_TRUE(broken.setLastModificationTime(mtime));

    // A FIFO would block whoever opens it: it is skipped.
    const auto fifo = PresetFolders::in(folders.user, "Pipe.swpreset");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const auto entries = Library::list();
    EXPECT_EQ(namesOf(entries).joinIntoString("|"), "bell [factory]|Bell|Broken|Mine|X");
    // "bell" and "Bell" compare equal ignoring case: the file names decide, "Bell.swpreset" < "b.swpreset".
    EXPECT_EQ(entries[0].file.getFileName(), "Bell.swpreset");
    EXPECT_EQ(entries[2].saved, mtime.toMilliseconds());
    EXPECT_TRUE(entries[2].author.isEmpty());
}

TEST(WickPresetLibrary, FactoryFavouritesComeFromTheUserFileIgnoringCaseAndBlanks)
{
    PresetFolders folders;
    ASSERT_TRUE(writePreset(PresetFolders::in(folders.factory, "Pad.swpreset"), {{"favourite", "0"}}));
    ASSERT_TRUE(writePreset(PresetFolders::in(folders.factory, "Lead.swpreset"), {{"favourite", "1"}}));
    ASSERT_TRUE(writePreset(PresetFolders::in(folders.user, "Mine.swpreset"), {{"favourite", "1"}}));
    // Lines are trimmed and blank ones skipped, and the last line counts without a line break. The
    // spelling is kept as written; case is ignored when a line is matched to a factory file.
    ASSERT_TRUE(folders.user.getChildFile("Factory favourites.txt")
                    .replaceWithText("\r\n  PAD.SWPRESET  \r\n\r\n \r\nOther.swpreset"));

    // "Other.swpreset" stays in the favourites although no such factory file exists, and it adds
    // no entry to the list below.
    EXPECT_EQ(Library::factoryFavourites(), juce::StringArray({"PAD.SWPRESET", "Other.swpreset"}));
    const auto entries = Library::list();
    ASSERT_EQ(namesOf(entries), juce::StringArray({"Lead [factory]", "Mine", "Pad [factory]"}));
    EXPECT_FALSE(entries[0].favourite); // the factory file's own mark does not count
    // For a preset in the user folder the mark in its own file does count.
    EXPECT_TRUE(entries[1].favourite);
    EXPECT_TRUE(entries[2].favourite);
}

TEST(WickPresetLibrary, FavouritesFileEndsEveryLineWithCrLfAndAnEmptyListIsAnEmptyFile)
{
    PresetFolders folders;
    const auto file = folders.user.getChildFile("Factory favourites.txt");
    ASSERT_TRUE(Library::writeFactoryFavourites({"Pad.swpreset"}));
    EXPECT_EQ(file.loadFileAsString(), "Pad.swpreset\r\n");
    // Each write replaces the whole list, so "Pad.swpreset" from the previous call is gone.
    ASSERT_TRUE(Library::writeFactoryFavourites({"A.swpreset", "B.swpreset"}));
    EXPECT_EQ(file.loadFileAsString(), "A.swpreset\r\nB.swpreset\r\n");
    ASSERT_TRUE(Library::writeFactoryFavourites({}));
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_EQ(file.getSize(), 0);
}
