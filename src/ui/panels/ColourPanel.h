#pragma once

#include "ui/look/WickLook.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <functional>

namespace sw
{
class WickGlobalSettings;

// The settings panel over the whole editor: on a centred 1020 x 638 card it sets the per-user settings
// (MAKE's cores, the voices a new recording starts with, the window size, the two bend ranges,
// tooltips), the project's two theme colours and shows the stem-model installation. Every change takes
// effect at once; DONE, Escape and a press outside the card only ask the owner to close it. The panel
// never deletes itself. Message thread only.
class ColourPanel : public juce::Component
{
public:
    static constexpr int kCardWidth = 1020;
    static constexpr int kCardHeight = 638;
    static constexpr int kNumPairs = 5;
    static constexpr int kNumSizes = 5;
    static constexpr juce::uint32 kDefaultColour1 = 0xff7a2cff; // violet
    static constexpr juce::uint32 kDefaultColour2 = 0xffff2bd6; // magenta

    // The ready-made pairs; the first is the default pair.
    static constexpr std::array<std::array<juce::uint32, 2>, kNumPairs> kPresetPairs{{{0xff7a2cff, 0xffff2bd6},
                                                                                      {0xff1fb6ff, 0xff7a2cff},
                                                                                      {0xffff8a00, 0xffff2b6a},
                                                                                      {0xff00d1a0, 0xff2b7bff},
                                                                                      {0xfff0b429, 0xff00b3c7}}};
    // The settings index of each size key, left to right (largest first).
    static constexpr std::array<int, kNumSizes> kSizeKeyIndex{4, 3, 0, 1, 2};

    // The colour picker that opens over a swatch in a call-out box; every change of its selector (live
    // while the user drags) hands the owner's callback the complete new pair.
    class Picker : public juce::ColourSelector, private juce::ChangeListener
    {
    public:
        Picker(ColourPanel& owner, int which);
        ~Picker() override;

        void changeListenerCallback(juce::ChangeBroadcaster*) override;
        // Stops taking the selector's changes: the owner is going while the box may outlive it.
        void detach();

        ColourPanel& owner;
        const int which; // 0: theme colour 1, 1: theme colour 2
    };

    // `settings` is the per-user settings object the panel reads and writes (the process's own unless a
    // test hands it another). Ends with sync().
    ColourPanel(WickLook& look, juce::Colour defaultColour1, juce::Colour defaultColour2);
    ColourPanel(WickLook& look, juce::Colour defaultColour1, juce::Colour defaultColour2, WickGlobalSettings& settings);
    ~ColourPanel() override;

    // Installed by the editor right after construction; each is called only when set.
    std::function<void(juce::Colour, juce::Colour)> onColours; // the new theme colours 1 and 2
    std::function<void()> onDone;                              // asks the owner to close the panel
    std::function<void(float)> onWindowScale;                  // the new window scale factor
    std::function<void()> onChooseModel;                       // INSTALL MODEL pressed
    std::function<void(bool)> onTooltips;                      // tooltips switched on or off
    // Whether the window at a scale factor fits the screen it is on; unset: every size fits. A size key
    // whose window would not fit is disabled and says why. Both are asked on every sync, so the owner
    // sets them before the panel is first shown and syncs again when the window changes screens.
    std::function<bool(float)> sizeFits;
    // The scale factor the window shows now; the lit key is the size nearest to it. Unset: the stored
    // size, or the largest that fits when it does not.
    std::function<float()> shownScale;

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    // Reads the look's theme colours and the settings into every caption, toggle and enabled state, then
    // repaints the whole panel.
    void sync();

    // PROCESSOR CORES, MAX VOICES, PITCH BEND, MPE PITCH BEND one step (-1 or +1), clamped at the ends;
    // each stores the value, saves its key (also when unchanged) and syncs.
    void stepCores(int step);
    void stepVoices(int step);
    void stepBend(int step);
    void stepMpeBend(int step);
    // The size key at `keyIndex` (0..4, left to right), then onWindowScale with the stored size's factor,
    // then sync again, so that the lit key is the size the window took.
    void chooseSize(int keyIndex);
    // The size key lit: the one nearest the window's scale (shownScale), else the stored size or the
    // largest that fits. 0..4, left to right.
    int litSizeKey() const;
    // ON or OFF, then onTooltips.
    void chooseTooltips(bool on);

    // Opens the colour picker for theme colour `which` (0 or 1) over its swatch.
    void pick(int which);
    // The Return and focus-loss action of hex field `i`: six hex digits ("#" optional) become the
    // colour, anything else is refused; the field then shows the current colour either way.
    void commitHex(int i);
    // Applies ready-made pair `i`.
    void applyPair(int i);
    // RESET: the default pair.
    void resetColours();

    // "#" and the red, green and blue as six upper-case hexadecimal digits; alpha is dropped.
    static juce::String hexOf(juce::Colour colour);
    // The first (which 0) or second (which 1) colour of ready-made pair i.
    static juce::Colour preset(int i, int which);

    // Writes the stem-model sentence and its warning flag; repaints the STEM MODEL box only when either
    // changed. True when something changed.
    bool showModelStatus(const juce::String& sentence, bool isError);

    // The card's top-left corner in panel coordinates, and a card-relative box in panel coordinates.
    juce::Point<int> cardCorner() const;
    juce::Rectangle<int> onCard(int x, int y, int w, int h) const;
    // The ready-made pair that equals the theme colours exactly, -1 when none does.
    int currentPair() const;
    // The box the status sentence is fitted into, in panel coordinates.
    juce::Rectangle<int> modelStatusBox() const;

private:
    WickGlobalSettings& settings;

public:
    WickLook& look;
    const juce::Colour defaultColour1, defaultColour2;
    juce::TextEditor hexField1, hexField2;
    juce::TextButton resetKey{"RESET"}, doneKey{"DONE"}, installModelKey{"INSTALL MODEL"};
    juce::String modelStatus;        // the stem-model sentence beside INSTALL MODEL
    bool modelStatusIsError = false; // drawn in the warning colour
    juce::TextButton coresDown{"-"}, coresUp{"+"}, coresValue;
    juce::TextButton voicesDown{"-"}, voicesUp{"+"}, voicesValue;
    juce::TextButton bendDown{"-"}, bendUp{"+"}, bendValue;
    juce::TextButton mpeBendDown{"-"}, mpeBendUp{"+"}, mpeBendValue;
    std::array<juce::TextButton, kNumSizes> sizeKeys;
    juce::TextButton tooltipsOn{"ON"}, tooltipsOff{"OFF"};

private:
    // The open picker's box: the framework owns it while it is shown.
    juce::Component::SafePointer<juce::CallOutBox> pickerBox;

    void setupHexField(juce::TextEditor& field, int i);
    void setupKeys();
    int cpus() const;
    int effectiveCores() const;
    // Stores `value` in `setting`, saves `key` and syncs.
    void store(std::atomic<int>& setting, const char* key, int value);
    void paintSections(juce::Graphics& g, juce::Point<int> corner) const;
    void paintColours(juce::Graphics& g, juce::Point<int> corner) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ColourPanel)
};
} // namespace sw
