/*
 * Draws one card of the shape panel and lets the user drag it by its title strip into another
 * slot. The drag state lives in the panel: mouseDown sets dragIndex and grabOffset, mouseDrag
 * rearranges layoutOrder as the card passes over slots, and mouseUp clears dragIndex and commits
 * the result to order and the parameters. Until that release, order keeps the previous
 * arrangement. The drawn body sits 6 px inside the component, which leaves room for the shadow.
 */
#include "ui/look/Palette.h"
#include "ui/panels/ShapePanel.h"

namespace sw
{
namespace
{
    int innerWidth(int w)
    {
        // The floor of 32 keeps the text widths of iw - 32 from going negative on a tiny card.
        return std::max(w - 12, 32);
    }
    int innerHeight(int h)
    {
        // The floor of 28 does the same for the description height, ih - 28.
        return std::max(h - 12, 28);
    }
} // namespace

ShapePanel::Card::Card(ShapePanel& owner, int processIndex, juce::String cardTitle, const char* onId,
                       juce::String cardDescription)
    : panel(owner), index(processIndex), title(std::move(cardTitle)), description(std::move(cardDescription)),
      onParamId(onId)
{
    WickLook::setPill(onKey, WickLook::Pill::Light);
    onKey.setClickingTogglesState(true);
    onKey.setTooltip("Switches " + title + " on or off. The keys follow straight away.");
    // Without such a parameter the key is still shown and toggles, but is attached to nothing.
    if (auto* parameter = panel.parameters.getParameter(onParamId))
    {
        onAttachment = std::make_unique<juce::ButtonParameterAttachment>(*parameter, onKey, nullptr);
        // The attachment reports only later changes by itself; this call gives the key the
        // parameter's present state.
        onAttachment->sendInitialUpdate();
    }
    addAndMakeVisible(onKey);
}

// Members go in reverse order: the knobs, then the ON key's attachment, then the key itself.
ShapePanel::Card::~Card() = default;

// The strip ends where the ON key begins, so a press on the key never starts a drag: at width 250
// both are at x = 170. It stops at y = 53, above the knobs at 60. The floor of 96 leaves a few
// pixels to grab on a very narrow card.
bool ShapePanel::Card::inTitleStrip(juce::Point<int> p) const
{
    const int right = std::max(getWidth() - 12, 96) - 68;
    return p.x >= 16 && p.x < right && p.y >= 16 && p.y <= 53;
}

void ShapePanel::Card::resized()
{
    const int iw = innerWidth(getWidth());
    onKey.setBounds(iw - 68, 20, 58, 26);

    const int n = (int) knobs.size();
    const int kw = n == 3 ? 62 : 66;
    const int gap = n == 3 ? 3 : 22;
    // Centres the row of knobs. At width 332 with three knobs, iw is 320 and the row 192 wide, so
    // x = 144 - 96 + 22 = 70; the row ends at 262, centred on 166.
    int x = (iw - 32) / 2 - (kw * n + gap * (n - 1)) / 2 + 22;
    for (auto& knob : knobs)
    {
        knob->setBounds(x, 60, kw, 82);
        x += kw + gap;
    }
}

void ShapePanel::Card::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int iw = innerWidth(w), ih = innerHeight(h);
    const bool dragged = panel.dragIndex == index;
    const auto& look = panel.look;
    const float bodyW = (float) std::max(w - 12, 0), bodyH = (float) std::max(h - 12, 0);

    g.setColour(juce::Colours::black.withAlpha((juce::uint8)(dragged ? 0x38 : 0x1a)));
    // A dragged card gets a darker shadow that falls lower, so it looks lifted off the sheet.
    g.fillRoundedRectangle(6.0f, dragged ? 10.0f : 7.5f, bodyW, bodyH, 12.0f);

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xfffcfcfeu), 0.0f, 6.0f, juce::Colour(0xffeeeef3u), 0.0f,
                                           bodyH + 6.0f, false));
    g.fillRoundedRectangle(6.0f, 6.0f, bodyW, bodyH, 12.0f);

    // Dragging takes precedence over lit, so even an unlit card shows the accent border while it
    // is held.
    const auto border = dragged ? look.mix(0.3f).withAlpha((juce::uint8) 0xe6)
                        : lit   ? look.mix(0.3f).withAlpha((juce::uint8) 0x8c)
                                : juce::Colour(0xffd6d5deu);
    g.setColour(border);
    g.drawRoundedRectangle(6.5f, 6.5f, (float) std::max(w - 13, 0), (float) std::max(h - 13, 0), 12.0f,
                           dragged ? 1.5f : 1.0f);

    const auto caps = look.capsTitleFont().withHeight(15.0f).withExtraKerningFactor(0.2f);
    g.setFont(caps);
    g.setColour(look.mix(0.3f).withAlpha((juce::uint8)(lit ? 255 : 153)));
    g.drawText(juce::String(panel.slotOf(index) + 1), 22, 20, iw - 32, 26, juce::Justification::centredLeft, true);
    g.setColour(lit ? look::deckText : look::deckDim);
    g.drawText(title, 44, 20, std::max(iw - 54, 0), 26, juce::Justification::centredLeft, true);

    // Room for three lines at most, less on a low card. The box ends 8 px above ih: with ih = 240
    // it spans 178..232, and the text sits at its bottom.
    const int z = std::min(ih - 28, 54);
    g.setColour(look::deckDim);
    g.setFont(look.standardFont().withHeight(12.5f));
    g.drawFittedText(description, 22, ih - z - 8, iw - 32, z, juce::Justification::bottomLeft, 3, 1.0f);
}

void ShapePanel::Card::mouseMove(const juce::MouseEvent& e)
{
    setMouseCursor(inTitleStrip(e.getPosition()) ? juce::MouseCursor::DraggingHandCursor
                                                 : juce::MouseCursor::NormalCursor);
}

void ShapePanel::Card::mouseDown(const juce::MouseEvent& e)
{
    if (!inTitleStrip(e.getPosition()))
        return;
    panel.dragIndex = index;
    // Where the card was gripped, measured in panel coordinates because the card's own move with
    // it. mouseDrag subtracts it, so the card does not jump to the pointer.
    panel.grabOffset = e.getEventRelativeTo(&panel).getPosition() - getPosition();
    // A card still gliding to its slot would pull against the drag. Passing false stops it where
    // it is, which keeps grabOffset valid.
    juce::Desktop::getInstance().getAnimator().cancelAnimation(this, false);
    toFront(false);
    repaint();
    panel.repaint();
}

void ShapePanel::Card::mouseDrag(const juce::MouseEvent& e)
{
    // Presses outside the title strip never set dragIndex, so their drags end here.
    if (panel.dragIndex != index)
        return;
    const int d = panel.sheetLeft(), top = panel.sheetTop();
    const int w = getWidth(), h = getHeight();
    const auto p = e.getEventRelativeTo(&panel).getPosition() - panel.grabOffset;
    // Kept inside the sheet even when the pointer leaves it; the lower bound wins on a tiny sheet.
    const int x = std::max(d + 10, std::min(p.x, d + 1008 - w));
    const int y = std::max(top + 80, std::min(p.y, top + 636 - h));
    setTopLeftPosition(x, y);

    // The card's centre, not the pointer, decides the slot. While that slot stays the same, the
    // order is left alone.
    const int target = panel.nearestSlot({x + w / 2, y + h / 2});
    if (target == panel.slotOf(index))
        return;

    // Puts this card in the target slot and the others around it in their existing sequence:
    // moving A to slot 2 turns A B C D into B C A D. `from` walks the old order and steps over
    // this card once, so it relies on each card appearing there exactly once.
    Order next{};
    int from = 0;
    for (int s = 0; s < kNumCards; ++s)
    {
        if (s == target)
            next[(size_t) s] = index;
        else
        {
            if (panel.layoutOrder[(size_t) from] == index)
                ++from;
            next[(size_t) s] = panel.layoutOrder[(size_t) from++];
        }
    }
    panel.layoutOrder = next;
    panel.placeCards(true);
    repaint();
    panel.repaint();
}

void ShapePanel::Card::mouseUp(const juce::MouseEvent&)
{
    if (panel.dragIndex != index)
        return;
    // Cleared before the repaints, so the card is drawn without its lifted look.
    panel.dragIndex = -1;
    // Moves the card itself rather than a snapshot, slowing to a stop at its slot.
    juce::Desktop::getInstance().getAnimator().animateComponent(this, panel.slotBounds(panel.slotOf(index)), 1.0f,
                                                                kDropMs, false, 1.0, 0.0);
    repaint();
    panel.repaint();
    // A plain click, or a drag that ends in the original arrangement, writes nothing to the
    // parameters.
    if (panel.layoutOrder != panel.order)
    {
        panel.order = panel.layoutOrder;
        shape::writeOrder(panel.parameters, panel.order);
    }
}
} // namespace sw
