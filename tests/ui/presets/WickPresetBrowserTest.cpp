/*
 * Drives the preset browser through its own methods and checks what it selects, loads, filters and
 * counts. The fixture puts three presets on disk and records load and close requests through the
 * browser's hooks, so a test acts, lets the message loop run if a delayed preview is due, and then
 * compares the records. The filters are shared by all browsers through a static function, and a
 * new PresetFolders starts them afresh. Other tests call the static filter and colour functions
 * without building a browser.
 */
#include "core/ProcessorJobSupport.h"
#include "presets/PresetFixtures.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/look/Palette.h"
#include "ui/look/WickLook.h"

#include <gtest/gtest.h>

using Browser = sw::WickPresetBrowser;
using Entry = sw::WickPresetLibrary::Entry;
using presettest::PresetFolders;
using presettest::writePreset;

namespace
{
// Builds an entry in memory; the file path is derived from the name and nothing is written to
// disk.
Entry entry(const juce::String& name, juce::StringArray tags = {}, juce::int64 saved = 0, bool favourite = false,
            const juce::String& notes = {}, const juce::String& author = {})
{
    Entry e;
    e.name = name;
    e.file = juce::File("/presets/" + name + ".swpreset");
    e.tags = tags;
    e.saved = saved;
    e.favourite = favourite;
    e.notes = notes;
    e.author = author;
    return e;
}

juce::StringArray namesOf(const std::vector<Entry>& entries)
{
    juce::StringArray names;
    for (const auto& e : entries)
        names.add(e.name);
    return names;
}

// Waits out the preview delay with the message loop running.
void pumpFor(int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    // Waits for strictly more than the given time, since the counter has whole milliseconds and an
    // equal reading could come slightly early.
    jobtest::pumpUntil([&] { return juce::Time::getMillisecondCounter() > end; });
}

// The text character is 0, so a key is told by its code and modifiers alone.
juce::KeyPress key(int code, juce::ModifierKeys modifiers = {})
{
    return juce::KeyPress(code, modifiers, 0);
}

// A browser over three presets on disk, with its hooks recording what it asks for.
class BrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto* name : {"Alpha", "Bravo", "Charlie"})
            ASSERT_TRUE(
                writePreset(PresetFolders::in(folders.user, juce::String(name) + ".swpreset"), {{"name", name}}));
        open();
    }

    void TearDown() override
    {
        // The hooks capture the fixture, so the browser is destroyed before pending calls are run;
        // a preview still waiting then finds no browser to act through.
        browser.reset();
        presettest::settleDelayedCalls();
    }

    void open()
    {
        browser = std::make_unique<Browser>(look);
        browser->setBounds(0, 0, 1280, 1080);
        // Records the bare file name, which equals the preset name here. With no currentFile hook
        // set, the browser opens with nothing selected.
        browser->onLoad = [this](const juce::File& f) { loads.add(f.getFileNameWithoutExtension()); };
        browser->onClose = [this] { ++closes; };
        browser->entries = sw::WickPresetLibrary::list();
        browser->rebuildList(false);
    }

    void clickRow(int row, bool isDouble = false)
    {
        auto& body = browser->listBody;
        // Aims 15 pixels past the row's multiple of the row height, inside the row, and calls the
        // click handler directly with the double-click flag given by the caller.
        const auto e = editortest::mouseEvent(body, {200.0f, (float) (row * Browser::kRowHeight + 15)});
        browser->rowClicked(e, isDouble);
    }

    PresetFolders folders;
    sw::WickLook look;
    std::unique_ptr<Browser> browser;
    juce::StringArray loads;
    int closes = 0;
};
} // namespace

TEST(WickPresetBrowserShown, FiltersBySearchTagsAndFavouritesThenSortsStably)
{
    PresetFolders folders; // fresh filters
    // A reference to the shared filters. Each case below sets all three fields, so nothing carries
    // over from the case before.
    auto& f = Browser::filters();
    // The order here is the library order that ties must keep. "Bass One" and "BASS ONE" tie by
    // name and by time, "bass two" and "Untagged" by time only. "pad" is found in a name, a tag
    // and a note, while "Bass One" has it just in the author.
    const std::vector<Entry> all = {
        entry("Glass Pad", {"PAD", "GLASSY"}, 30, true, "soft and wide"),
        entry("Bass One", {"BASS"}, 10, false, "", "padmaker"),
        entry("bass two", {"BASS", "PAD"}, 20),
        entry("Untagged", {}, 20, true, "a pad of sorts"),
        entry("BASS ONE", {"BASS"}, 10),
    };

    struct Case
    {
        const char* what;
        juce::StringArray tags;
        bool favouritesOnly;
        int order;
        juce::String search;
        juce::StringArray expected;
    };
    // Orders are 0 for A TO Z, 1 for Z TO A, 2 for NEWEST and 3 for OLDEST. The search " pa " is
    // trimmed to two letters and ignored: searched for, it would have dropped "BASS ONE". In Z TO
    // A, simply reversing the A TO Z list would put "BASS ONE" before "Bass One".
    const Case cases[] = {
        {"A TO Z keeps equal names in the given order",
         {},
         false,
         0,
         "",
         {"Bass One", "BASS ONE", "bass two", "Glass Pad", "Untagged"}},
        {"two letters do not search",
         {},
         false,
         0,
         " pa ",
         {"Bass One", "BASS ONE", "bass two", "Glass Pad", "Untagged"}},
        {"names, notes and tags are searched, not the author",
         {},
         false,
         0,
         "pad",
         {"bass two", "Glass Pad", "Untagged"}},
        {"tags must all be there", {"BASS", "PAD"}, false, 0, "", {"bass two"}},
        {"one tag hides the untagged", {"PAD"}, false, 0, "", {"bass two", "Glass Pad"}},
        {"favourites only", {}, true, 0, "", {"Glass Pad", "Untagged"}},
        {"Z TO A keeps equal names in library order", {"BASS"}, false, 1, "", {"bass two", "Bass One", "BASS ONE"}},
        {"NEWEST keeps equal times in library order",
         {},
         false,
         2,
         "",
         {"Glass Pad", "bass two", "Untagged", "Bass One", "BASS ONE"}},
        {"OLDEST keeps equal times in library order",
         {},
         false,
         3,
         "",
         {"Bass One", "BASS ONE", "bass two", "Untagged", "Glass Pad"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        f.tags = c.tags;
        f.favouritesOnly = c.favouritesOnly;
        f.order = c.order;
        EXPECT_EQ(namesOf(Browser::shown(all, c.search)).joinIntoString("|"), c.expected.joinIntoString("|"));
    }
}

TEST_F(BrowserTest, TwoQuickClicksPreviewOnlyTheSecondAndEscapeCancelsAPreview)
{
    ASSERT_EQ(browser->rows.size(), 3u);
    clickRow(0);
    // Comes within the preview delay of the first click, so it replaces the waiting preview of
    // Alpha.
    clickRow(1);
    EXPECT_EQ(browser->selected, 1);
    pumpFor(400);
    EXPECT_EQ(loads, juce::StringArray({"Bravo"}));

    loads.clear();
    clickRow(2);
    EXPECT_TRUE(browser->keyPressed(key(juce::KeyPress::escapeKey)));
    EXPECT_EQ(closes, 1);
    // Waits past the delay again, because a preview of Charlie that survived Escape would only
    // show up now.
    pumpFor(400);
    EXPECT_TRUE(loads.isEmpty());

    // A double click loads at once and closes.
    clickRow(0, true);
    // Checked without running the message loop, which proves the load did not go through the
    // preview delay.
    EXPECT_EQ(loads, juce::StringArray({"Alpha"}));
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(browser->keyPressed(key(juce::KeyPress::escapeKey, juce::ModifierKeys::commandModifier)));
}

TEST_F(BrowserTest, UpAndDownStopAtTheEndsAndReturnInTheSearchFieldLoadsTheSelectedRow)
{
    // With nothing selected, Up goes to the first row instead of staying at -1.
    EXPECT_EQ(browser->selected, -1);
    EXPECT_TRUE(browser->keyPressed(key(juce::KeyPress::upKey)));
    EXPECT_EQ(browser->selected, 0);
    EXPECT_TRUE(browser->keyPressed(key(juce::KeyPress::upKey)));
    EXPECT_EQ(browser->selected, 0);
    // Five presses from row 0 reach row 2 after two and must be held there for the other three.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(browser->keyPressed(key(juce::KeyPress::downKey)));
    EXPECT_EQ(browser->selected, 2);
    EXPECT_FALSE(browser->keyPressed(key(juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier)));

    // Sent to the search field rather than the browser, since the field has the focus while
    // someone types and must pass Return on.
    EXPECT_TRUE(browser->searchField.keyPressed(key(juce::KeyPress::returnKey)));
    EXPECT_EQ(loads, juce::StringArray({"Charlie"}));
    EXPECT_EQ(closes, 1);

    // A search that matches nothing: Up, Down and Return are taken and do nothing.
    browser->searchField.setText("zzzz", false);
    // The text was set without a change notification, so the list has to be rebuilt by hand.
    browser->rebuildList(true);
    ASSERT_TRUE(browser->rows.empty());
    EXPECT_EQ(browser->selected, -1);
    for (const int code : {juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::returnKey})
        EXPECT_TRUE(browser->keyPressed(key(code)));
    // Still the one load of Charlie from before: Return on an empty list adds none.
    EXPECT_EQ(loads.size(), 1);

    // Clearing the search selects the current preset again.
    browser->currentFile = [this] { return PresetFolders::in(folders.user, "Bravo.swpreset"); };
    browser->searchField.setText("", false);
    browser->rebuildList(true);
    EXPECT_EQ(browser->selected, 1);
}

TEST_F(BrowserTest, ReturnInTheDescriptionStartsANewLineInSaveMode)
{
    int saves = 0;
    // Takes any arguments, because the test only counts the calls.
    browser->onSave = [&](auto&&...)
    {
        ++saves;
        return juce::String();
    };
    browser->beginSave("Name", "Me", "first", {});
    ASSERT_TRUE(browser->saveMode);
    EXPECT_TRUE(browser->notesField.isVisible());
    EXPECT_FALSE(browser->listView.isVisible());
    browser->notesField.moveCaretToEnd();
    // Return must be used up by the field itself; if it reached the browser it could be taken as a
    // request to save.
    EXPECT_TRUE(browser->notesField.keyPressed(key(juce::KeyPress::returnKey)));
    EXPECT_TRUE(browser->notesField.getText().contains("\n"));
    EXPECT_EQ(saves, 0);
    // Save mode takes no key but Escape.
    EXPECT_FALSE(browser->keyPressed(key(juce::KeyPress::downKey)));
    EXPECT_TRUE(browser->keyPressed(key(juce::KeyPress::escapeKey)));
}

TEST_F(BrowserTest, ChipsCountEveryPresetAndKeepOneWidthBelowAHundred)
{
    // This reference is used after several rebuilds, so rebuildList must update the chips in place
    // and not create new ones.
    auto& bass = *browser->chips[1];
    ASSERT_EQ(bass.tag, "BASS");
    // None of the three presets on disk has a tag, so this is the width for a count of 0.
    const int widthAtZero = bass.getWidth();

    std::vector<Entry> many;
    // 99 is the largest count with two digits. None of these entries is a favourite, so a count
    // that followed the filter set below would be 0.
    for (int i = 0; i < 99; ++i)
        many.push_back(entry("P" + juce::String(i), {"BASS"}));
    browser->entries = many;
    Browser::filters().favouritesOnly = true; // counts ignore the filters
    browser->rebuildList(false);
    EXPECT_EQ(bass.count, 99);
    EXPECT_EQ(bass.getWidth(), widthAtZero);

    // The hundredth entry brings a third digit, and the chip has to grow for it.
    many.push_back(entry("P99", {"BASS"}));
    browser->entries = many;
    browser->rebuildList(false);
    EXPECT_EQ(bass.count, 100);
    EXPECT_GT(bass.getWidth(), widthAtZero);

    // A chip's click toggles its filter tag; CLEAR lets go of it and of FAVOURITES.
    editortest::click(bass);
    EXPECT_EQ(Browser::filters().tags, juce::StringArray({"BASS"}));
    EXPECT_TRUE(bass.getToggleState());
    // FAVOURITES is still on from above, so the check that it is off afterwards has something to
    // prove.
    editortest::click(browser->clearKey);
    EXPECT_TRUE(Browser::filters().tags.isEmpty());
    EXPECT_FALSE(Browser::filters().favouritesOnly);
    EXPECT_FALSE(bass.getToggleState());
}

TEST(WickPresetBrowserColours, BrightThemeColoursAreDarkenedForGroupsAndDarkOnesKept)
{
    sw::WickLook look;
    look.accent1 = juce::Colours::white;
    look.accent2 = juce::Colour(0xff7a2cffu);
    // Group 0 takes accent1 and group 1 accent2. Each step divides by about 1.15 and drops the
    // fraction, as in 255 / 1.15 = 221.7, and stops once the colour is dark enough; 144 is 0x90.
    EXPECT_EQ(Browser::groupColour(look, 0), juce::Colour(0xff909090u)); // 255 → 221 → 192 → 166 → 144
    // Kept although its blue channel is at 255, so the brightness test cannot rest on the
    // strongest channel alone.
    EXPECT_EQ(Browser::groupColour(look, 1), juce::Colour(0xff7a2cffu));
}
