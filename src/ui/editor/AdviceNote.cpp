/*
 * Shows a titled text card centred over a dimmed area, and calls onClose on a mouse press or any
 * key. Painting lays the body out first, sizes the card from the measured height, then stacks
 * title, body and closing hint inside it. The layout is made anew on each paint, so nothing has to
 * be kept in step with the text or the area.
 */
#include "ui/editor/AdviceNote.h"

#include "ui/look/Palette.h"
#include "ui/look/WickLook.h"

#include <cmath>

namespace sw
{
AdviceNote::AdviceNote(juce::String titleText, juce::String bodyText, WickLook& wickLook,
                       juce::Rectangle<int> dimmedArea)
    : look(wickLook), title(std::move(titleText)), body(std::move(bodyText)), area(dimmedArea)
{
    // Without this the note could not take the keyboard focus, and keyPressed() would not get its
    // keys.
    setWantsKeyboardFocus(true);
}

void AdviceNote::mouseDown(const juce::MouseEvent&)
{
    if (onClose)
        onClose();
}

bool AdviceNote::keyPressed(const juce::KeyPress&)
{
    if (onClose)
        onClose();
    // Reports the key as used even when onClose is empty, so it does not travel on to the parent
    // components.
    return true;
}

juce::TextLayout AdviceNote::layout(int width) const
{
    juce::AttributedString text;
    text.append(body, look.standardFont().withHeight(15.0f), juce::Colour(0xffefe8ff));
    text.setLineSpacing(2.0f);
    text.setJustification(juce::Justification::topLeft);
    text.setWordWrap(juce::AttributedString::byWord);
    juce::TextLayout result;
    result.createLayout(text, (float) width);
    return result;
}

// The 96 added to the body is what paint() spends around it: 22 above, 20 title, 8 gap, 24 hint
// and 22 below. In an area 600 high, a body of 100 gives a card of 196 and one of 800 stops at
// 580. The height is never under 160, even when the area is smaller.
juce::Rectangle<int> AdviceNote::cardFor(juce::Rectangle<int> a, int bodyHeight)
{
    const int limit = a.getHeight() >= 181 ? a.getHeight() - 20 : 160;
    const int h = bodyHeight < 64 ? 160 : std::min(bodyHeight + 96, limit);
    return {a.getX() + (a.getWidth() - kCardWidth) / 2, a.getY() + (a.getHeight() - h) / 2, kCardWidth, h};
}

void AdviceNote::paint(juce::Graphics& g)
{
    g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x59));
    g.fillRect(area);

    const auto text = layout(kTextWidth);
    // Rounded up so that a fractional text height does not cost the last line part of its room.
    const auto card = cardFor(area, (int) std::ceil(text.getHeight()));
    const float x = (float) card.getX(), y = (float) card.getY(), h = (float) card.getHeight();

    g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x66));
    g.fillRoundedRectangle(x - 2.0f, y + 2.0f, 604.0f, h + 4.0f, 16.0f);

    g.setGradientFill(juce::ColourGradient::vertical(sw::look::glassTop, y, sw::look::glassBottom, y + h));
    g.fillRoundedRectangle(x, y, 600.0f, h, 14.0f);

    g.setGradientFill(juce::ColourGradient(look.accent1, x, y + h, look.accent2, x + 600.0f, y, false));
    g.drawRoundedRectangle(x + 0.5f, y + 0.5f, 599.0f, h - 1.0f, 14.0f, 1.2f);

    const auto mid = look.accent1.interpolatedWith(look.accent2, 0.5f);
    // Moves a channel a third of the way to white: 255 stays 255, and 120 becomes about 165.
    auto lift = [](juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - (float) c) * 0.6666667f); };
    const auto titleColour =
        juce::Colour(lift(mid.getRed()), lift(mid.getGreen()), lift(mid.getBlue()), mid.getAlpha());
    // Cards from cardFor() are at least 160 high, so the title gets its full 20 and the gap its
    // full 8. A card of 160 then leaves 64 for the body.
    const int t = std::min(std::max(card.getHeight() - 44, 0), 20);
    g.setColour(titleColour);
    g.setFont(look.capsTitleFont().withHeight(13.0f).withExtraKerningFactor(0.16f));
    g.drawText(title, card.getX() + 28, card.getY() + 22, kTextWidth, t, juce::Justification::centredLeft, true);

    const int gap = std::min(card.getHeight() - 44 - t, 8);
    const int b = card.getY() + 22 + t + gap;
    const int bodyH = card.getHeight() - 44 - t - gap - 24;
    text.draw(g, juce::Rectangle<float>(x + 28.0f, (float) b, (float) kTextWidth, (float) bodyH));

    g.setColour(sw::look::stageDim);
    g.setFont(look.standardFont().withHeight(12.0f));
    g.drawText("Click anywhere to close.", card.getX() + 28, b + bodyH, kTextWidth, 24,
               juce::Justification::bottomRight, true);
}
} // namespace sw
