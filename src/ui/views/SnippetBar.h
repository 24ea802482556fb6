#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace sw
{
class WickLook;

// The bar at the top of the stage: letter chips of the snippets in playing order, and the "+", "−" and
// "SAME PITCH" keys. The editor hands it its state; every user action leaves through a callback.
// Message thread.
class SnippetBar : public juce::Component
{
public:
    std::function<void(bool)> onAddModeChanged;
    std::function<void()> onRemoveCurrent;
    std::function<void(int)> onPickSnippet;
    std::function<void(std::vector<int>)> onOrderChanged;
    std::function<void(bool)> onSamePitchChanged;

    explicit SnippetBar(WickLook& look);
    ~SnippetBar() override;

    // While a chip is dragged only the handed order and the keys change, so the live order survives
    // the editor's refresh and is still reported on release.
    void setState(std::vector<int> order, int selected, bool isAddMode, bool addEnabled, bool removeEnabled,
                  bool samePitch, bool samePitchEnabled);

    // The editor keeps handing the state while this holds.
    bool isDragging() const noexcept { return draggedIndex >= 0; }

    const std::vector<int>& getShownOrder() const noexcept { return shownOrder; }
    const std::vector<int>& getHandedOrder() const noexcept { return handedOrder; }
    int getSelectedIndex() const noexcept { return selectedIndex; }

    // Position in the shown order of the chip under (x, y), or -1.
    int chipAt(juce::Point<int> p) const noexcept;
    static juce::Rectangle<int> chipBounds(int position, int height) noexcept;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    static constexpr int kChipX = 72;
    static constexpr int kChipPitch = 29;
    static constexpr int kChipWidth = 26;
    static constexpr int kChipHeight = 22;
    static constexpr int kDragStartPoints = 4;

private:
    WickLook& look;

public:
    // Built once, in this order, by the constructor; their clicks call the callbacks above.
    juce::TextButton addKey{"+"};
    juce::TextButton removeKey{juce::String(juce::CharPointer_UTF8("\xe2\x88\x92"))};
    juce::TextButton samePitchKey{"SAME PITCH"};

private:
    std::vector<int> handedOrder;
    int selectedIndex = 0;
    bool lastAddMode = false, lastAddEnabled = false, lastRemoveEnabled = false, lastSamePitch = false,
         lastSamePitchEnabled = false;
    std::vector<int> shownOrder;
    bool addMode = false;
    int pressedIndex = -1;
    int draggedIndex = -1;
    int grabOffset = 0;
    int dragX = 0;

    int chipTop() const noexcept { return (getHeight() - kChipHeight) / 2; }
    void applyKeys();
    void drawChip(juce::Graphics& g, juce::Rectangle<float> r, int index, bool lifted);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SnippetBar)
};
} // namespace sw
