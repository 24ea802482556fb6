/*
 * Turns the preset library into a filtered, sorted list and turns clicks and keys on it into
 * previews, loads and closing. Changes to the search text, filters or save tags end in
 * rebuildList, which derives rows from entries, finds the selection again by file, recounts the
 * chips and lays the card out. A preview waits on a delay and holds a token taken from generation;
 * a newer request, a direct load or a close moves generation on and so voids it. The filters are
 * one shared static, while rows, selection and save tags belong to each browser.
 */
#include "ui/presets/WickPresetBrowser.h"

#include "ui/look/Palette.h"
#include "ui/look/TextWidth.h"
#include "ui/look/WickLook.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    // Shift counts as well, so Shift+Return or Shift+Up typed in the search field stays with the
    // text editor.
    bool hasModifier(const juce::KeyPress& key)
    {
        const auto m = key.getModifiers();
        return m.isShiftDown() || m.isCtrlDown() || m.isAltDown() || m.isCommandDown();
    }

    bool isBrowserKey(const juce::KeyPress& key)
    {
        const auto code = key.getKeyCode();
        return code == juce::KeyPress::returnKey || code == juce::KeyPress::escapeKey ||
               code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
    }

    // A default File stands for "no file". Without the first test two of them would compare equal,
    // and an entry without a file could become the selection when there is nothing to keep.
    bool sameFile(const juce::File& a, const juce::File& b)
    {
        return a != juce::File() && a == b;
    }

    // Tag chip measures: tag in medium 11.5 (kerning 0.08), count in regular 11.
    constexpr float kChipTagHeight = 11.5f, kChipTagKerning = 0.08f, kChipCountHeight = 11.0f;
    constexpr int kChipHeight = 28, kChipGap = 8, kChipRowStep = 36, kChipCountFloor = 99;
} // namespace

//==============================================================================
WickPresetBrowser::Filters& WickPresetBrowser::filters()
{
    static Filters shared;
    return shared;
}

juce::String WickPresetBrowser::orderCaption(int order)
{
    static const char* const captions[] = {"A TO Z", "Z TO A", "NEWEST", "OLDEST"};
    // The clamp keeps the index inside the four captions whatever order is passed in.
    return captions[juce::jlimit(0, 3, order)];
}

// Chosen tags narrow the list together, as an entry must carry them all; the search text needs
// only one hit in the name, the notes or a tag. The entries passed in stay as they are, and the
// result holds copies.
std::vector<WickPresetLibrary::Entry> WickPresetBrowser::shown(const std::vector<WickPresetLibrary::Entry>& entries,
                                                               const juce::String& search)
{
    const auto& f = filters();
    const auto text = search.trim();
    // The length is taken after trimming: " pa " counts as 2 characters and filters nothing, while
    // "pad" does.
    const bool searching = text.length() >= kMinSearchLength;

    std::vector<WickPresetLibrary::Entry> result;
    for (const auto& e : entries)
    {
        if (f.favouritesOnly && !e.favourite)
            continue;
        // With no tag chosen the loop does not run and the entry passes. Tags compare without
        // regard to case.
        bool hasAll = true;
        for (const auto& tag : f.tags)
            hasAll = hasAll && e.tags.contains(tag, true);
        if (!hasAll)
            continue;
        if (searching && !e.name.containsIgnoreCase(text) && !e.notes.containsIgnoreCase(text))
        {
            bool inTags = false;
            for (const auto& tag : e.tags)
                inTags = inTags || tag.containsIgnoreCase(text);
            if (!inTags)
                continue;
        }
        result.push_back(e);
    }

    using Entry = WickPresetLibrary::Entry;
    switch (f.order)
    {
        case 1:
            // Z to A turns the comparison round instead of reversing an A to Z result, so entries
            // with equal names keep their library order here too.
            std::stable_sort(result.begin(), result.end(),
                             [](const Entry& a, const Entry& b) { return a.name.compareIgnoreCase(b.name) > 0; });
            break;
        case 2:
            std::stable_sort(result.begin(), result.end(),
                             [](const Entry& a, const Entry& b) { return a.saved > b.saved; });
            break;
        case 3:
            std::stable_sort(result.begin(), result.end(),
                             [](const Entry& a, const Entry& b) { return a.saved < b.saved; });
            break;
        default:
            std::stable_sort(result.begin(), result.end(),
                             [](const Entry& a, const Entry& b) { return a.name.compareIgnoreCase(b.name) < 0; });
            break;
    }
    return result;
}

//==============================================================================
bool WickPresetBrowser::SearchField::keyPressed(const juce::KeyPress& key)
{
    // These keys are taken before the text editor sees them, as it would use them for itself. That
    // lets the list be walked and loaded while the typing focus stays in the field.
    if (owner != nullptr && isBrowserKey(key) && !hasModifier(key))
        return owner->keyPressed(key);
    return juce::TextEditor::keyPressed(key);
}

void WickPresetBrowser::ListBody::mouseMove(const juce::MouseEvent& e)
{
    // A y of 70 is in row 2, which spans 68 to 101. The row can lie past the last entry, because
    // the body is at least as tall as the view. Repainting only on a change keeps plain mouse
    // movement cheap.
    const int row = e.y / kRowHeight;
    if (row != hoverRow)
    {
        hoverRow = row;
        repaint();
    }
}

void WickPresetBrowser::ListBody::mouseExit(const juce::MouseEvent&)
{
    hoverRow = -1;
    repaint();
}

void WickPresetBrowser::ListBody::mouseDown(const juce::MouseEvent& e)
{
    if (owner != nullptr)
        owner->rowClicked(e, false);
}

// JUCE delivers both presses of a double click to mouseDown first, so rowClicked has already run
// as a single click when this call arrives.
void WickPresetBrowser::ListBody::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (owner != nullptr)
        owner->rowClicked(e, true);
}

WickPresetBrowser::TagChip::TagChip(WickPresetBrowser& owner, const juce::String& tagText, int groupIndex)
    : juce::TextButton(tagText), tag(tagText), group(groupIndex), browser(owner)
{
}

//==============================================================================
WickPresetBrowser::WickPresetBrowser(WickLook& wickLook) : look(wickLook)
{
    setLookAndFeel(&look);
    setInterceptsMouseClicks(true, true);
    setWantsKeyboardFocus(true);

    ask = [](const juce::MessageBoxOptions& options, std::function<void(int)> answer)
    { juce::AlertWindow::showAsync(options, [answer](int result) { answer(result); }); };

    searchField.owner = this;
    styleField(searchField);
    searchField.setTextToShowWhenEmpty("Search names, descriptions, tags", look::deckDim.withAlpha((juce::uint8) 0xb2));
    // Each change starts the countdown again, so the list is rebuilt once after typing pauses, not
    // once per character.
    searchField.onTextChange = [this] { startTimer(kSearchPauseMs); };
    addAndMakeVisible(searchField);

    favouritesKey.setButtonText(juce::String::fromUTF8("\xe2\x98\x85  FAVOURITES"));
    for (auto* key : {&orderKey, &saveKey, &closeKey, &favouritesKey, &clearKey, &savePresetKey, &cancelKey})
    {
        WickLook::setPill(*key, WickLook::Pill::Light);
        // The keys never take the focus, so Return, Up and Down go on working in the list after
        // one is clicked.
        key->setWantsKeyboardFocus(false);
        key->setMouseClickGrabsKeyboardFocus(false);
        addAndMakeVisible(*key);
    }
    orderKey.setTooltip("The order of the list: A to Z, Z to A, newest or oldest. Click for the next.");
    saveKey.setTooltip("Save the sound playing as a preset");
    favouritesKey.setTooltip("Show only your favourite presets (click a preset's star to make it one)");
    clearKey.setTooltip("Let go of every tag and FAVOURITES");

    orderKey.onClick = [this]
    {
        // Steps 0, 1, 2, 3 and back to 0. The value is shared, so other browsers sort by it from
        // their next rebuild.
        filters().order = (filters().order + 1) % 4;
        rebuildList(true);
    };
    favouritesKey.onClick = [this]
    {
        filters().favouritesOnly = !filters().favouritesOnly;
        rebuildList(true);
    };
    clearKey.onClick = [this]
    {
        // In save mode CLEAR empties only the tags of the preset being written; the list's filters
        // are kept for later.
        if (saveMode)
        {
            saveTags.clear();
        }
        else
        {
            filters().tags.clear();
            filters().favouritesOnly = false;
        }
        rebuildList(true);
    };
    closeKey.onClick = [this] { close(); };
    cancelKey.onClick = [this] { close(); };
    saveKey.onClick = [this]
    {
        // Asked again at the click, because the key's enabled state dates from the last rebuild.
        // Without a canSave hook saving is allowed.
        if (!canSave || canSave())
        {
            if (startSave)
                startSave();
            return;
        }
        message = "Press MAKE first: there is no sound to save yet.";
        messageIsError = true;
        repaint();
    };
    savePresetKey.onClick = [this] { saveNow(); };

    const auto& groups = WickPresetLibrary::tagGroups();
    // Chips are created group by group, and resized relies on that order when it hands them out to
    // the groups.
    for (int g = 0; g < (int) groups.size(); ++g)
        for (const auto& tag : groups[(size_t) g].tags)
        {
            auto chip = std::make_unique<TagChip>(*this, tag, g);
            WickLook::setPill(*chip, WickLook::Pill::Light);
            chip->setWantsKeyboardFocus(false);
            chip->setMouseClickGrabsKeyboardFocus(false);
            // The raw pointer stays valid: the chip lives on the heap, so growth of the vector
            // does not move it, and the callback that holds the pointer belongs to the chip
            // itself.
            auto* raw = chip.get();
            chip->onClick = [this, raw] { chipClicked(*raw); };
            addAndMakeVisible(*chip);
            chips.push_back(std::move(chip));
        }

    listBody.owner = this;
    // False leaves ownership here: listBody is a member, and the viewport must not delete it.
    listView.setViewedComponent(&listBody, false);
    listView.setScrollBarsShown(true, false);
    listView.setScrollBarThickness(8);
    listView.setWantsKeyboardFocus(false);
    listView.getVerticalScrollBar().setWantsKeyboardFocus(false);
    addAndMakeVisible(listView);

    const std::pair<juce::TextEditor*, const char*> fields[] = {
        {&nameField, "Preset name"},
        {&authorField, "Author"},
        {&notesField, "Description: what it is and how to play it"}};
    for (const auto& [field, placeholder] : fields)
    {
        styleField(*field);
        field->setTextToShowWhenEmpty(placeholder, look::deckDim.withAlpha((juce::uint8) 0xb2));
        addChildComponent(*field);
    }
    notesField.setMultiLine(true, true);
    // Return adds a line in the description, so only Return in the name field saves.
    notesField.setReturnKeyStartsNewLine(true);
    nameField.onReturnKey = [this] { saveNow(); };

    // rebuildList filters this copy and does not read the library itself, so entries must be
    // refreshed before a rebuild can show a changed library. The hooks are still empty during
    // construction: no current file is selected and SAVE stays enabled until a rebuild after they
    // are installed.
    entries = WickPresetLibrary::list();
    rebuildList(false);
    applyModeVisibility();
    rebuildList(false);
}

WickPresetBrowser::~WickPresetBrowser()
{
    stopTimer();
    // The look is only referenced, not owned, and JUCE expects a component to let go of it before
    // either one is destroyed.
    setLookAndFeel(nullptr);
}

void WickPresetBrowser::styleField(juce::TextEditor& field)
{
    // The focus colour is halfway between the two accents and is copied into the field, so a
    // change of accents needs this call again.
    const auto focus = look.accent1.interpolatedWith(look.accent2, 0.5f);
    field.setFont(look.standardFont().withHeight(14.0f));
    field.setColour(juce::TextEditor::backgroundColourId, juce::Colours::white);
    field.setColour(juce::TextEditor::textColourId, look::deckText);
    field.setColour(juce::TextEditor::outlineColourId, juce::Colour(kOutlineGrey));
    field.setColour(juce::TextEditor::focusedOutlineColourId, focus);
    field.setColour(juce::TextEditor::highlightColourId, focus.withAlpha((juce::uint8) 0x4c));
    field.setColour(juce::CaretComponent::caretColourId, look::deckText);
    field.setIndents(10, 8);
}

// In a browser of 1400 x 1000 the card starts at (120, 50). When the browser is narrower than the
// card the origin is negative, and resized and the mouse test both work from that same origin.
juce::Point<int> WickPresetBrowser::cardOrigin() const
{
    return {(getWidth() - kCardWidth) / 2, (getHeight() - kCardHeight) / 2};
}

// Only visibility changes here, so this must run after saveMode changes. The chips, CLEAR and
// CLOSE are in neither list because both modes use them.
void WickPresetBrowser::applyModeVisibility()
{
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&searchField, &orderKey, &saveKey, &favouritesKey, &listView})
        c->setVisible(!saveMode);
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&nameField, &authorField, &notesField, &savePresetKey, &cancelKey})
        c->setVisible(saveMode);
}

// One chip serves two lists: the tags of the preset being saved in save mode, the shared filter
// otherwise. Matching ignores case, so a stored "pad" is taken out by a chip "PAD", while adding
// uses the chip's own spelling.
void WickPresetBrowser::chipClicked(TagChip& chip)
{
    auto& list = saveMode ? saveTags : filters().tags;
    if (list.contains(chip.tag, true))
        while (list.contains(chip.tag, true))
            list.removeString(chip.tag, true);
    else
        list.add(chip.tag);
    if (saveMode)
        saveTags = WickPresetLibrary::cleanTags(saveTags);
    rebuildList(false);
}

//==============================================================================
void WickPresetBrowser::rebuildList(bool clearMessage)
{
    if (clearMessage)
        message.clear();

    // selected is an index into rows, which are about to be replaced, so the selection is carried
    // over as a file. With nothing selected the hook's current file takes its place. If the
    // filters hide that file, selected stays -1.
    juce::File keep;
    if (juce::isPositiveAndBelow(selected, (int) rows.size()))
        keep = rows[(size_t) selected].file;
    else if (currentFile)
        keep = currentFile();

    rows = shown(entries, searchField.getText());
    selected = -1;
    for (int i = 0; i < (int) rows.size(); ++i)
        if (sameFile(rows[(size_t) i].file, keep))
            selected = i;

    const auto& lit = saveMode ? saveTags : filters().tags;
    for (auto& chip : chips)
    {
        // Counted over all entries, not the filtered rows, so a chip's number does not shrink as
        // the filters narrow the list.
        int count = 0;
        for (const auto& e : entries)
            count += e.tags.contains(chip->tag, true) ? 1 : 0;
        chip->count = count;
        // A notification here would run the chip's onClick, which flips the tag and calls
        // rebuildList again.
        chip->setToggleState(lit.contains(chip->tag, true), juce::dontSendNotification);
    }
    favouritesKey.setToggleState(filters().favouritesOnly, juce::dontSendNotification);
    const auto caption = orderCaption(filters().order);
    if (orderKey.getButtonText() != caption)
    {
        orderKey.setButtonText(caption);
        orderKey.repaint();
    }
    if (saveKey.isVisible())
        saveKey.setEnabled(!canSave || canSave());

    // Layout has to come before scrolling: it gives listBody the height for the new number of
    // rows, and the viewport limits its position to that height.
    resized();
    if (selected >= 0)
    {
        const int top = kRowHeight * selected;
        const int viewTop = listView.getViewPositionY(), viewHeight = listView.getViewHeight();
        if (top < viewTop)
            listView.setViewPosition(0, top);
        else if (top + kRowHeight > viewTop + viewHeight)
            listView.setViewPosition(0, top + kRowHeight - viewHeight);
    }
    repaint();
}

// Scrolls by the least that brings the whole row into view, and not at all when it is there
// already. With a view of 638 points at position 0, row 18 ends at 646, so the view moves to 8.
void WickPresetBrowser::scrollRowIntoView(int index)
{
    const int top = kRowHeight * index;
    const int viewTop = listView.getViewPositionY(), viewHeight = listView.getViewHeight();
    if (top < viewTop)
        listView.setViewPosition(listView.getViewPositionX(), top);
    else if (top + kRowHeight > viewTop + viewHeight)
        listView.setViewPosition(listView.getViewPositionX(), top + kRowHeight - viewHeight);
}

// Places the controls of both modes whether visible or not, so a change of mode needs no other
// positions. Chip widths depend on their counts, so rebuildList calls this as well.
void WickPresetBrowser::resized()
{
    const auto [cx, cy] = cardOrigin();
    searchField.setBounds(cx + 510, cy + 26, 280, 32);
    orderKey.setBounds(cx + 800, cy + 26, 110, 32);
    saveKey.setBounds(cx + 920, cy + 26, 100, 32);
    closeKey.setBounds(cx + 1030, cy + 26, 100, 32);
    favouritesKey.setBounds(cx + 30, cy + 82, 150, 30);
    clearKey.setBounds(cx + 380, cy + 82, 100, 30);
    listView.setBounds(cx + 514, cy + 88, 612, 638);
    nameField.setBounds(cx + 510, cy + 104, 620, 34);
    authorField.setBounds(cx + 510, cy + 178, 620, 34);
    notesField.setBounds(cx + 510, cy + 252, 620, 432);
    savePresetKey.setBounds(cx + 510, cy + 696, 180, 36);
    cancelKey.setBounds(cx + 702, cy + 696, 140, 36);
    // From the left edge of FAVOURITES to 10 points before CLEAR, 340 points wide.
    hintArea = {favouritesKey.getX(), favouritesKey.getY(), std::max(0, clearKey.getX() - 10 - favouritesKey.getX()),
                favouritesKey.getHeight()};

    // The body fills at least the view, so clicks below a short list still reach rowClicked, which
    // ignores them. 18 rows take 612 of the 638 points and need no scroll bar; 19 take 646, and
    // the body narrows from 612 to 604 to make room for it.
    const int bodyHeight = std::max(listView.getHeight(), kRowHeight * (int) rows.size());
    const int scrollBar = bodyHeight > listView.getHeight() ? listView.getScrollBarThickness() : 0;
    listBody.setSize(std::max(10, listView.getWidth() - scrollBar), bodyHeight);

    // Tag area: per group a 22-point gap, an 18-point caption, 8 more points, then its chips in rows.
    const juce::Rectangle<int> area(cx + 30, cy + 112, 450, 620);
    const auto tagFont = look.capsTitleFont().withHeight(kChipTagHeight).withExtraKerningFactor(kChipTagKerning);
    const auto countFont = look.standardFont().withHeight(kChipCountHeight);
    groupCaptions.clear();
    int y = area.getY();
    // Moves y down by h but never past the bottom of the area, and returns what was really taken:
    // with 10 points left, take(18) gives 10 and the next call 0.
    const auto take = [&](int h)
    {
        const int taken = std::min(h, std::max(0, area.getBottom() - y));
        y += taken;
        return taken;
    };
    const auto& groups = WickPresetLibrary::tagGroups();
    // Runs on across the groups instead of starting again for each, which works only while the
    // chips are stored in group order.
    size_t chipIndex = 0;
    for (int g = 0; g < (int) groups.size(); ++g)
    {
        take(22);
        const int captionTop = y;
        const int captionHeight = take(18);
        groupCaptions.emplace_back(juce::Rectangle<int>(area.getX(), captionTop, area.getWidth(), captionHeight),
                                   juce::String(groups[(size_t) g].name));
        take(8);
        int x = area.getX();
        int rowTop = y;
        bool any = false;
        for (; chipIndex < chips.size() && chips[chipIndex]->group == g; ++chipIndex)
        {
            auto& chip = *chips[chipIndex];
            // Counts up to 99 are all measured as "99", so chips keep their width and place as
            // small counts change. A count of 120 is measured as it is.
            const auto countText = juce::String(std::max(chip.count, kChipCountFloor));
            const int w =
                (int) std::ceil(look::textWidth(tagFont, chip.tag) + look::textWidth(countFont, countText) + 30.0f);
            // The test of any keeps a first chip that is wider than the area on the first row
            // instead of leaving an empty row above it. With chips 100 wide, four fit in 450
            // points; the fifth would end at 532 and wraps.
            if (any && x + w > area.getRight())
            {
                x = area.getX();
                rowTop += kChipRowStep;
            }
            chip.setBounds(x, rowTop, w, kChipHeight);
            x += w + kChipGap;
            any = true;
        }
        // Moves y to the bottom of the last chip row, where the next group's gap begins. A group
        // without chips takes only its caption and gaps.
        if (any)
            y = std::max(y, rowTop + kChipHeight);
    }
}

//==============================================================================
bool WickPresetBrowser::keyPressed(const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const bool plain = !hasModifier(key);
    // Escape closes in both modes. The other keys handled below act in list mode only and are
    // otherwise passed on as unused.
    if (code == juce::KeyPress::escapeKey)
    {
        if (!plain)
            return false;
        close();
        return true;
    }
    if (saveMode || !plain)
        return false;

    if (code == juce::KeyPress::returnKey)
    {
        // Return without a selection is used up but neither loads nor closes.
        if (juce::isPositiveAndBelow(selected, (int) rows.size()))
        {
            loadNow(rows[(size_t) selected].file);
            close();
        }
        return true;
    }
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        if (rows.empty())
            return true;
        // With nothing selected either arrow picks the first row. At the ends the clamp holds the
        // selection in place, with no wrap to the other end. Each step asks for a preview anew, so
        // a held arrow key loads the row it comes to rest on.
        int index = 0;
        if (selected >= 0)
            index = selected + (code == juce::KeyPress::upKey ? -1 : 1);
        selected = juce::jlimit(0, (int) rows.size() - 1, index);
        scrollRowIntoView(selected);
        loadSoon();
        repaint();
        return true;
    }
    return false;
}

// Gets the clicks that no child control takes. One outside the card closes in either mode; one on
// its bare surface takes the focus back from a text field. The right and bottom edges count as
// outside.
void WickPresetBrowser::mouseDown(const juce::MouseEvent& e)
{
    const auto [cx, cy] = cardOrigin();
    if (e.x < cx || e.y < cy || e.x >= cx + kCardWidth || e.y >= cy + kCardHeight)
        close();
    else
        grabKeyboardFocus();
}

void WickPresetBrowser::rowClicked(const juce::MouseEvent& e, bool isDouble)
{
    const int row = e.y / kRowHeight;
    // The test of e.y is needed because integer division rounds towards zero: a y of -5 would
    // otherwise count as row 0.
    if (e.y < 0 || !juce::isPositiveAndBelow(row, (int) rows.size()))
        return;
    // A copy, because a rebuild replaces rows and would leave a reference dangling.
    const auto entry = rows[(size_t) row];
    if (e.x <= 37)
    {
        // Both presses of a double click have already come through as single clicks, so acting on
        // isDouble too would toggle the star a third time.
        if (!isDouble)
            toggleFavourite(entry);
        return;
    }
    // With a body 604 wide this zone starts at x 567. Factory presets have no delete zone, so a
    // click there selects them like the rest of the row.
    if (e.x > listBody.getWidth() - 38 && !entry.factory)
    {
        if (!isDouble)
            askDelete(entry);
        return;
    }
    selected = row;
    grabKeyboardFocus();
    if (isDouble)
    {
        // The presses before the double click have asked for a preview; loadNow voids it, so the
        // preset is not loaded again later.
        loadNow(entry.file);
        close();
        return;
    }
    loadSoon();
    repaint();
}

void WickPresetBrowser::loadSoon()
{
    if (!juce::isPositiveAndBelow(selected, (int) rows.size()))
        return;
    message.clear();
    // If generation was 4, this request holds 5. A loadNow or close in the meantime makes it 6,
    // and the callback finds the mismatch and does nothing.
    const int token = ++generation;
    // Held by value, as the rows or the selection may change before the delay ends.
    const auto file = rows[(size_t) selected].file;
    preview.callAfter(kPreviewDelayMs,
                      [this, token, file]
                      {
                          if (generation != token)
                              return;
                          // Marks the request as spent before the hook runs.
                          generation = token + 1;
                          juce::Component::SafePointer<WickPresetBrowser> self(this);
                          if (onLoad)
                              onLoad(file);
                          // The load may have closed and deleted the browser.
                          if (self != nullptr)
                              listBody.repaint();
                      });
}

void WickPresetBrowser::loadNow(const juce::File& file)
{
    // Voids a waiting preview first, so it cannot replace this file with an earlier choice.
    ++generation;
    if (onLoad)
        onLoad(file);
    listBody.repaint();
}

// Stops the search timer and voids a waiting preview before telling the owner. onClose comes last,
// so this method uses no member after the hook has run.
void WickPresetBrowser::close()
{
    stopTimer();
    ++generation;
    if (onClose)
        onClose();
}

void WickPresetBrowser::timerCallback()
{
    // A JUCE timer repeats until stopped; without this the list would be rebuilt every 200 ms.
    stopTimer();
    rebuildList(true);
}
} // namespace sw
