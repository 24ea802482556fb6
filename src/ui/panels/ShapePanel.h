#pragma once

// The SHAPE panel: an overlay over the whole editor with a sheet of eight cards, one per shape process,
// each with its ON key and knobs bound to the processor's parameters. Cards are dragged by their title
// strip into the order the processes run in ("shapeOrder" on the parameter tree's state); RANDOM tries a
// random treatment, AS IT WAS puts the lit cards aside ("shapeRecall") and back. The panel keeps nothing
// of its own beyond a snapshot taken at opening, which cancel puts back and DONE compares with.
// Message thread only.

#include "making/ShapeSettings.h"
#include "ui/look/WickKnob.h"
#include "ui/look/WickLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace sw
{
class ShapePanel : public juce::Component, private juce::Timer
{
public:
    static constexpr int kNumCards = ShapeSettings::kNumProcesses;
    using Order = ShapeSettings::Order;

    // Geometry of the sheet and its slots, in panel points.
    static constexpr int kSheetWidth = 1018, kSheetHeight = 680;
    static constexpr int kSheetFloor = 694; // the sheet's top is max(height, kSheetFloor) - kSheetFloor
    static constexpr int kSlotWidth = 241, kSlotHeight = 234;
    static constexpr int kSlotStepX = 243, kSlotStepY = 236;
    static constexpr int kRefreshHz = 15;
    static constexpr int kGlideMs = 140, kDropMs = 120;
    static constexpr float kChangeTolerance = 1.0e-6f;

    struct KnobSpec
    {
        const char* paramId;
        const char* label;
        const char* tooltip;
    };

    // One shape process: title strip (drag handle), ON key, knobs, description.
    class Card : public juce::Component
    {
    public:
        Card(ShapePanel& owner, int processIndex, juce::String title, const char* onParamId, juce::String description);
        ~Card() override;

        void mouseMove(const juce::MouseEvent&) override;
        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;
        void resized() override;

        // The drag handle: everything left of the ON key across the title row.
        bool inTitleStrip(juce::Point<int> local) const;

        ShapePanel& panel;
        const int index;
        const juce::String title;
        const juce::String description;
        const char* const onParamId;
        juce::TextButton onKey{"ON"};
        std::unique_ptr<juce::ButtonParameterAttachment> onAttachment;
        std::vector<std::unique_ptr<WickKnob>> knobs;
        std::vector<const char*> knobIds;
        bool lit = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Card)
    };

    ShapePanel(WickLook& look, juce::AudioProcessorValueTreeState& parameters);
    ~ShapePanel() override;

    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;

    // Called by DONE with differsFromOpen(); set by the editor, which closes the panel later.
    std::function<void(bool)> onDone;
    // Called at the end of cancel(); set by the editor.
    std::function<void()> onCancel;
    // The line under the cards; set by the editor.
    std::function<juce::String()> infoText;

    void addCard(const juce::String& title, const char* onParamId, const juce::String& description,
                 std::initializer_list<KnobSpec> knobSpecs);

    // Brings keys, cards, the stored order, DONE and the info line in line with the parameters and the
    // state, repainting only what changed.
    void refresh();
    // A shape parameter moved by more than kChangeTolerance, or the stored order changed, since opening.
    bool differsFromOpen() const;
    // Puts back every shape parameter, the order and the recall list as they were at opening (nothing
    // while a card is dragged), then calls onCancel.
    void cancel();
    // Lays the cards out by layoutOrder, except the dragged one; gliding when `animate`.
    void placeCards(bool animate);

    void randomClicked();
    void asItWasClicked();
    void doneClicked();

    // The sheet's left edge and top for the panel's present size.
    int sheetLeft() const { return (getWidth() - kSheetWidth) / 2; }
    int sheetTop() const { return std::max(getHeight(), kSheetFloor) - kSheetFloor; }
    juce::Rectangle<int> slotBounds(int slot) const;
    // The slot whose centre is nearest to `centre`; ties go to the lower slot.
    int nearestSlot(juce::Point<int> centre) const;
    // The slot a process's card is laid out in.
    int slotOf(int processIndex) const;

    // The info line for a snippet of `seconds`, the pitch the preview measured before shaping (Hz; not a
    // positive finite number means none was found) and whether NORM brings the snippet to full level.
    static juce::String infoFor(double seconds, double pitchHz, bool normalisesSnippet);

    // Tests only: reseeds this thread's generator of RANDOM, so its draws can be replayed.
    static void seedRandomForTests(juce::int64 seed);

    WickLook& look;
    juce::AudioProcessorValueTreeState& parameters;
    std::vector<std::unique_ptr<Card>> cards;
    Order order = ShapeSettings::kDefaultOrder;
    Order layoutOrder = ShapeSettings::kDefaultOrder;
    int dragIndex = -1;
    std::vector<std::pair<juce::RangedAudioParameter*, float>> snapshot;
    Order openOrder = ShapeSettings::kDefaultOrder;
    juce::var recallAtOpen;
    juce::Point<int> grabOffset;
    juce::TextButton randomKey{"RANDOM"}, asItWasKey{"AS IT WAS"}, doneKey{"DONE"};
    juce::String infoLine;

    static inline const juce::Identifier recallProperty{"shapeRecall"};

private:
    void timerCallback() override;
    Order storedOrder() const;
    // One host gesture that sets a parameter (by id; nothing when the tree lacks it) to `normalised`.
    void setAsGesture(const char* paramId, float normalised);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ShapePanel)
};
} // namespace sw
