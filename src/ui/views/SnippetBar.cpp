/*
 * Paints a row of lettered chips in playing order and lets the user reorder them by dragging, with
 * three keys alongside. State enters through setState and requests leave through callbacks; the
 * key handlers change nothing themselves, so a new look waits for the next setState. Two orders
 * are kept: handedOrder is the last one given, shownOrder is the one painted and rearranged live
 * by mouseDrag, and mouseUp compares them to decide whether to report. pressedIndex and
 * draggedIndex hold snippet indices, not positions in the row, with -1 for none.
 */
#include "ui/views/SnippetBar.h"

#include "ui/look/Palette.h"
#include "ui/look/WickLook.h"

#include <algorithm>

namespace sw
{
// The look is held by reference and read again in drawChip, so it must outlive the bar.
SnippetBar::SnippetBar(WickLook& lookToUse) : look(lookToUse)
{
    const struct
    {
        juce::TextButton& key;
        const char* tip;
    } keys[] = {
        {addKey, "Add a snippet: then drag across the waveform to draw it. It takes the next letter and is played "
                 "last. Click again to cancel."},
        {removeKey, "Delete the selected snippet. The others are lettered again from A."},
        {samePitchKey, "Retune every snippet to the pitch of the one played first before they are joined, so "
                       "different notes play as one."},
    };
    for (const auto& k : keys)
    {
        WickLook::setPill(k.key, WickLook::Pill::Ghost);
        k.key.setTooltip(k.tip);
        addAndMakeVisible(k.key);
    }
    addKey.onClick = [this]
    {
        if (onAddModeChanged)
            onAddModeChanged(!addMode);
    };
    removeKey.onClick = [this]
    {
        if (onRemoveCurrent)
            onRemoveCurrent();
    };
    samePitchKey.onClick = [this]
    {
        if (onSamePitchChanged)
            onSamePitchChanged(!samePitchKey.getToggleState());
    };
    applyKeys();
}

SnippetBar::~SnippetBar() = default;

void SnippetBar::setState(std::vector<int> order, int selected, bool isAddMode, bool addEnabled, bool removeEnabled,
                          bool samePitch, bool samePitchEnabled)
{
    lastAddMode = isAddMode;
    lastAddEnabled = addEnabled;
    lastRemoveEnabled = removeEnabled;
    lastSamePitch = samePitch;
    lastSamePitchEnabled = samePitchEnabled;
    addMode = isAddMode;

    if (draggedIndex >= 0)
    {
        // A refresh mid-drag keeps the live order; only a different set of chips (one was removed
        // meanwhile) ends the drag, since the dragged order would name snippets that no longer exist.
        auto a = order, b = shownOrder;
        // Sorting the copies compares the orders as sets: {2,0,1} against {0,1,2} lets the drag go
        // on, {0,1} against {0,1,2} ends it.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        // Taken even during a drag, so that the release is compared with the newest order and not
        // with the one from the press.
        handedOrder = std::move(order);
        if (a != b)
        {
            shownOrder = handedOrder;
            selectedIndex = selected;
            // With both at -1 the remaining drag events return early and the release reports
            // nothing.
            pressedIndex = draggedIndex = -1;
            setMouseCursor(juce::MouseCursor::NormalCursor);
        }
    }
    else
    {
        handedOrder = order;
        shownOrder = std::move(order);
        selectedIndex = selected;
    }
    applyKeys();
    resized();
    repaint();
}

void SnippetBar::applyKeys()
{
    addKey.setToggleState(lastAddMode, juce::dontSendNotification);
    // Stays enabled in add mode even when no further snippet may be added, because a second click
    // is how that mode is cancelled.
    addKey.setEnabled(lastAddEnabled || lastAddMode);
    removeKey.setEnabled(lastRemoveEnabled);
    samePitchKey.setToggleState(lastSamePitch, juce::dontSendNotification);
    samePitchKey.setEnabled(lastSamePitchEnabled);
}

// Takes a position in the row, not a snippet index. Position 2 in a bar 34 high gives x = 72 + 58
// = 130 and y = 6.
juce::Rectangle<int> SnippetBar::chipBounds(int position, int height) noexcept
{
    return {kChipX + kChipPitch * position, (height - kChipHeight) / 2, kChipWidth, kChipHeight};
}

int SnippetBar::chipAt(juce::Point<int> p) const noexcept
{
    const int cy = chipTop();
    // The left bound needs its own test: integer division rounds towards zero, so x = 60 would
    // otherwise count as the first chip.
    if (p.y < cy || p.y >= cy + kChipHeight || p.x < kChipX)
        return -1;
    const int i = (p.x - kChipX) / kChipPitch;
    // Chips are 26 wide on a pitch of 29, so three points between neighbours belong to none: x =
    // 99 gives -1, x = 101 gives position 1.
    if (i >= int(shownOrder.size()) || p.x >= kChipX + kChipPitch * i + kChipWidth)
        return -1;
    return i;
}

void SnippetBar::resized()
{
    const int cy = chipTop();
    addKey.setBounds(4, cy, 26, 22);
    removeKey.setBounds(33, cy, 26, 22);
    samePitchKey.setBounds(getWidth() - 96, cy, 92, 22);
}

void SnippetBar::mouseMove(const juce::MouseEvent& e)
{
    const int i = chipAt(e.getPosition());
    const bool overChip = i >= 0 && shownOrder[size_t(i)] >= 0;
    setMouseCursor(overChip ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void SnippetBar::mouseDown(const juce::MouseEvent& e)
{
    const int i = chipAt(e.getPosition());
    // Stored as a snippet index because positions shift while the chips are being rearranged.
    pressedIndex = i >= 0 ? shownOrder[size_t(i)] : -1;
    if (pressedIndex < 0)
    {
        pressedIndex = -1;
        return;
    }
    const auto at = std::find(shownOrder.begin(), shownOrder.end(), pressedIndex);
    // The distance from the chip's left edge to the pointer keeps the chip from jumping when it is
    // lifted: a press at x = 140 on the chip starting at 130 gives 10.
    grabOffset = at != shownOrder.end() ? e.x - (kChipX + kChipPitch * int(at - shownOrder.begin())) : e.x - kChipX;
    if (onPickSnippet)
        onPickSnippet(pressedIndex);
}

void SnippetBar::mouseDrag(const juce::MouseEvent& e)
{
    const int n = int(shownOrder.size());
    if (pressedIndex < 0 || n < 2)
        return;
    if (draggedIndex < 0)
    {
        // Below this distance the press remains a plain pick. Once draggedIndex is set the test is
        // skipped, so moving back does not end the drag.
        if (e.getDistanceFromDragStart() < kDragStartPoints)
            return;
        draggedIndex = pressedIndex;
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    }
    dragX = juce::jlimit(kChipX, kChipX + kChipPitch * (n - 1), e.x - grabOffset);
    // The nearest slot; a tie keeps the lower one.
    const int below = (dragX - kChipX) / kChipPitch;
    // Doubling the remainder rounds to the nearest slot in integers: 14 points past a slot gives
    // 28, which stays; 15 gives 30, more than 29, which moves on.
    const int rest = (dragX - kChipX) - below * kChipPitch;
    const int slot = std::min(2 * rest > kChipPitch ? below + 1 : below, n - 1);

    // Taken out before it is put back, so slot is its final position: moving 0 to slot 2 in
    // {0,1,2} gives {1,2}, then {1,2,0}.
    shownOrder.erase(std::remove(shownOrder.begin(), shownOrder.end(), draggedIndex), shownOrder.end());
    shownOrder.insert(shownOrder.begin() + std::min(slot, int(shownOrder.size())), draggedIndex);
    repaint();
}

void SnippetBar::mouseUp(const juce::MouseEvent&)
{
    const bool changed = draggedIndex >= 0 && shownOrder != handedOrder;
    // Cleared before the callback, so a setState made from inside it takes the ordinary path and
    // not the one for a running drag.
    pressedIndex = draggedIndex = -1;
    setMouseCursor(juce::MouseCursor::NormalCursor);
    if (changed && onOrderChanged)
        onOrderChanged(shownOrder);
    else
        shownOrder = handedOrder;
    repaint();
}

void SnippetBar::paint(juce::Graphics& g)
{
    const float W = float(getWidth()), H = float(getHeight());
    g.setColour(juce::Colour(0xcc0a0814));
    g.fillRoundedRectangle(0.0f, 0.0f, W, H, 10.0f);
    g.setColour(juce::Colour(0xff2a2340));
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(W - 1.0f, 0.0f), std::max(H - 1.0f, 0.0f), 10.0f, 1.0f);
    g.setColour(juce::Colour(0xff3a3150));
    g.fillRect(65.0f, 7.0f, 1.0f, H - 14.0f);
    g.fillRect(float(samePitchKey.getX() - 7), 7.0f, 1.0f, H - 14.0f);

    const float cy = float(chipTop());
    // The dragged chip is left out of its slot, which shows as a gap where it would land, and is
    // drawn last so that it lies over the others.
    for (size_t i = 0; i < shownOrder.size(); ++i)
        if (shownOrder[i] != draggedIndex || draggedIndex < 0)
            drawChip(g, chipBounds(int(i), getHeight()).toFloat(), shownOrder[i], false);
    if (draggedIndex >= 0)
        drawChip(g, {float(dragX), cy, float(kChipWidth), float(kChipHeight)}, draggedIndex, true);
}

void SnippetBar::drawChip(juce::Graphics& g, juce::Rectangle<float> area, int index, bool lifted)
{
    // Half a point of inset keeps the one-point outline inside the chip's area.
    const juce::Rectangle<float> r(area.getX() + 0.5f, area.getY() + 0.5f, std::max(area.getWidth() - 1.0f, 0.0f),
                                   std::max(area.getHeight() - 1.0f, 0.0f));
    const bool selected = index == selectedIndex;
    if (selected)
    {
        g.setGradientFill(juce::ColourGradient(look.accent1, r.getBottomLeft(), look.accent2, r.getTopRight(), false));
        g.fillRoundedRectangle(r, 7.0f);
    }
    else
    {
        g.setColour(juce::Colour(0xff140e24));
        g.fillRoundedRectangle(r, 7.0f);
        g.setColour(juce::Colour(0xff3a3150));
        g.drawRoundedRectangle(r, 7.0f, 1.0f);
    }
    if (lifted)
    {
        g.setColour(juce::Colours::white.withAlpha(juce::uint8(178)));
        g.drawRoundedRectangle(r, 7.0f, 1.2f);
    }
    auto font = look.capsTitleFont();
    font.setHeight(12.5f);
    g.setFont(font.boldened());
    g.setColour(selected ? juce::Colours::white : look::stageText);
    // The letter comes from the snippet index, 0 as A and 2 as C, so it travels with its chip when
    // the order changes.
    g.drawText(juce::String::charToString(juce::juce_wchar('A' + index)), r, juce::Justification::centred, false);
}
} // namespace sw
