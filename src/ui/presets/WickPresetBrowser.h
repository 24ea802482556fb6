#pragma once

#include "presets/WickPresetLibrary.h"
#include "ui/look/OwnedDelay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace sw
{
class WickLook;

// The preset browser laid over the whole editor: a dimmed veil and a centred card of 1160 x 900. In list
// mode it shows the library filtered by tags, favourites and a search text and sorted four ways; a click
// previews a preset after 250 ms, a double click or Return loads it and closes. In save mode the card
// asks for the name, author, description and tags of the sound to save. It never touches the processor:
// the editor connects it through the six hooks. Message thread only.
class WickPresetBrowser : public juce::Component, private juce::Timer
{
public:
    // The one filter state of the process, shared by every browser and every editor's "<" and ">".
    struct Filters
    {
        juce::StringArray tags; // vocabulary tags every shown preset must carry, in the order chosen
        bool favouritesOnly = false;
        int order = 0; // 0 A TO Z, 1 Z TO A, 2 NEWEST, 3 OLDEST
    };

    static constexpr int kCardWidth = 1160, kCardHeight = 900;
    static constexpr int kRowHeight = 34;
    static constexpr int kMinSearchLength = 3;   // characters before the search text filters
    static constexpr int kPreviewDelayMs = 250;  // a single click loads after this long
    static constexpr int kSearchPauseMs = 200;   // the list follows the search text after this pause
    static constexpr int kSaveFocusDelayMs = 60; // the name field takes the focus this long after save mode
    static constexpr int kMaxNotesLength = WickPresetLibrary::kMaxNotesLength;
    static constexpr juce::uint32 kOutlineGrey = 0xffc6c5d0;

    static Filters& filters();
    // The rows for `entries` under the shared filters and `search`, stably sorted by the filter order.
    static std::vector<WickPresetLibrary::Entry> shown(const std::vector<WickPresetLibrary::Entry>& entries,
                                                       const juce::String& search);
    // The caption of an order (0..3).
    static juce::String orderCaption(int order);
    // The colour of tag group `group` on this look: its accent, darkened until it reads on the card.
    static juce::Colour groupColour(const WickLook& look, int group);

    // The search field: Return, Escape, Up and Down without a modifier go to the browser.
    class SearchField : public juce::TextEditor
    {
    public:
        bool keyPressed(const juce::KeyPress& key) override;
        WickPresetBrowser* owner = nullptr;
    };

    // The rows, inside the list viewport.
    class ListBody : public juce::Component
    {
    public:
        ~ListBody() override = default;
        void mouseMove(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDoubleClick(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;

        WickPresetBrowser* owner = nullptr;
        int hoverRow = -1;
    };

    // One tag of the vocabulary, with the number of presets that carry it.
    class TagChip : public juce::TextButton
    {
    public:
        TagChip(WickPresetBrowser& owner, const juce::String& tag, int group);
        ~TagChip() override = default;
        void paintButton(juce::Graphics& g, bool hovered, bool pressed) override;

        const juce::String tag;
        const int group; // index in WickPresetLibrary::tagGroups
        int count = 0;

    private:
        WickPresetBrowser& browser;
    };

    explicit WickPresetBrowser(WickLook& look);
    ~WickPresetBrowser() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    // Recomputes rows, selection, chips, keys and layout from `entries`, the search text and the filters.
    void rebuildList(bool clearMessage);

    void loadSoon();
    void loadNow(const juce::File& file);
    void close();
    void rowClicked(const juce::MouseEvent& e, bool isDouble);
    void styleField(juce::TextEditor& field);

    // Saving, deleting and favourites.
    void beginSave(const juce::String& name, const juce::String& author, const juce::String& notes,
                   const juce::StringArray& tags);
    void saveNow();
    void saveAs(const juce::String& name);
    void askDelete(const WickPresetLibrary::Entry& entry);
    // What a confirmed DELETE does: the file to the Bin (kept, with a notice, when that fails), then the
    // list again.
    void deleteConfirmed(const juce::File& file);
    // The star of a row: a user file's own mark, or a line of the factory favourites file.
    void toggleFavourite(const WickPresetLibrary::Entry& entry);

    // The hooks the editor installs.
    std::function<void(const juce::File&)> onLoad;
    std::function<void()> onClose;
    std::function<juce::String(const juce::String& name, const juce::String& author, const juce::String& notes,
                               const juce::StringArray& tags)>
        onSave;
    std::function<juce::File()> currentFile;
    std::function<bool()> canSave;
    std::function<void()> startSave;

    // Shows a two-button question and hands its answer (1 for the first button, 0 otherwise) to the
    // callback. AlertWindow::showAsync unless replaced (tests answer for the user).
    std::function<void(const juce::MessageBoxOptions&, std::function<void(int)>)> ask;

    WickLook& look;
    std::vector<WickPresetLibrary::Entry> entries, rows;
    int selected = -1;
    int generation = 0;
    // The preview a click asks for and the name field's focus in save mode come on timers of the
    // browser's own, so a browser closed before they fire leaves nothing pending.
    look::OwnedDelay preview, saveFocus;
    bool saveMode = false;
    juce::StringArray saveTags;
    juce::String message;
    bool messageIsError = false;

    SearchField searchField;
    juce::TextButton orderKey{"A TO Z"}, saveKey{"SAVE"}, closeKey{"CLOSE"}, favouritesKey, clearKey{"CLEAR"},
        savePresetKey{"SAVE PRESET"}, cancelKey{"CANCEL"};
    std::vector<std::unique_ptr<TagChip>> chips;
    std::vector<std::pair<juce::Rectangle<int>, juce::String>> groupCaptions;
    juce::Rectangle<int> hintArea;
    juce::Viewport listView;
    ListBody listBody;
    juce::TextEditor nameField, authorField, notesField;

    // The card's top-left corner for the browser's present size.
    juce::Point<int> cardOrigin() const;

private:
    void timerCallback() override;
    void applyModeVisibility();
    void chipClicked(TagChip& chip);
    void scrollRowIntoView(int index);
    void paintDetails(juce::Graphics& g, int cardX, int cardY);

    JUCE_DECLARE_WEAK_REFERENCEABLE(WickPresetBrowser)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WickPresetBrowser)
};
} // namespace sw
