/*
 * Draws the editor's plain keys and tooltips and supplies the fonts for its text. The constructor
 * loads the two typefaces once, and the font getters build on them through fontOf, which applies
 * fontScale. For a key, drawButtonBackground takes colours from lightKeyState and hands them to
 * the static drawLightKey. getTooltipBounds measures with the same font drawTooltip paints with,
 * so a change to one must be matched in the other.
 */
#include "ui/look/DesignSystem.h"

#include "ui/look/PaintSupport.h"
#include "ui/look/TextWidth.h"
#include "ui/look/Typefaces.h"

#include <InterFonts.h>

#include <algorithm>

namespace
{
using sw::look::alphaTimes;
} // namespace

DesignSystem::DesignSystem()
    : regularFace(sw::look::typefaceOrDefault(sw::fonts::InterRegularTTF, size_t(sw::fonts::InterRegularTTFSize))),
      mediumFace(sw::look::typefaceOrDefault(sw::fonts::InterMediumTTF, size_t(sw::fonts::InterMediumTTFSize)))
{
    // The base class constructor has already filled its colour table from the dark scheme, so
    // these values must be set afterwards to win.
    setColour(juce::Slider::rotarySliderFillColourId, keyAccent);
    setColour(juce::Slider::rotarySliderOutlineColourId, keyFace);
    setColour(juce::Slider::thumbColourId, keyText);
    setColour(juce::TextButton::buttonColourId, keyFace);
    setColour(juce::TextButton::textColourOnId, keyText);
    setColour(juce::TextButton::textColourOffId, keyEdge);
    setColour(juce::TooltipWindow::backgroundColourId, tooltipFill);
    setColour(juce::TooltipWindow::textColourId, juce::Colour(0xffffffffu));
    setColour(juce::TooltipWindow::outlineColourId, juce::Colour(0x00000000u));
}

DesignSystem::~DesignSystem()
{
    mediumFace = nullptr;
    regularFace = nullptr;
}

juce::Font DesignSystem::fontOf(const juce::Typeface::Ptr& face, float height) const
{
    return juce::Font(face).withHeight(height * fontScale);
}

juce::Font DesignSystem::standardFont() const
{
    return fontOf(regularFace, 12.0f);
}

juce::Font DesignSystem::capsTitleFont() const
{
    return fontOf(mediumFace, 14.0f);
}

juce::Font DesignSystem::tooltipFont() const
{
    return fontOf(regularFace, 11.0f);
}

// The button height is ignored, so tall and flat keys get the same 14 unit text.
juce::Font DesignSystem::getTextButtonFont(juce::TextButton&, int)
{
    return fontOf(mediumFace, 14.0f);
}

juce::Font DesignSystem::getPopupMenuFont()
{
    return fontOf(mediumFace, 15.0f);
}

DesignSystem::LightKeyState DesignSystem::lightKeyState(bool toggled, bool down, bool over) const
{
    if (toggled)
        return {keyAccent.withAlpha(juce::uint8(0xab)), keyAccent, true};
    if (down)
        return {keyFace.overlaidWith(keyAccent.withAlpha(juce::uint8(0x52))), keyAccent.withAlpha(juce::uint8(0xd9)),
                true};
    if (over)
        return {keyFace.brighter(0.18f), keyAccent.withAlpha(juce::uint8(0x8c)), false};
    return {keyFace, keyEdge.withAlpha(juce::uint8(0x73)), false};
}

void DesignSystem::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto state = lightKeyState(button.getToggleState(), shouldDrawButtonAsDown, shouldDrawButtonAsHighlighted);
    drawLightKey(g, {0.0f, 0.0f, float(button.getWidth()), float(button.getHeight())}, state.fill, state.edge,
                 state.lit, button.isEnabled());
}

void DesignSystem::drawLightKey(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, juce::Colour edge,
                                bool lit, bool enabled)
{
    // The inset of 1 on each side leaves room for the outline and part of the shadow; the clamp
    // keeps a tiny area from giving a negative size.
    const juce::Rectangle<float> r{area.getX() + 1.0f, area.getY() + 1.0f, std::max(area.getWidth() - 2.0f, 0.0f),
                                   std::max(area.getHeight() - 2.0f, 0.0f)};
    // The corner grows with the key up to 4: an inner height of 10 gives 2.2, and from about 18.2
    // upwards it stays at 4.
    const float corner = std::min(0.22f * r.getHeight(), 4.0f);
    juce::Path key;
    key.addRoundedRectangle(r, corner);

    // The shadow goes down before the body, which then covers the part of it under the key.
    if (lit)
        juce::DropShadow(juce::Colour(0x40000000u), 1, {0, 1}).drawForPath(g, key);
    else
        juce::DropShadow(juce::Colour(0x73000000u), 3, {1, 2}).drawForPath(g, key);

    // Faded before the gradient is built, because both of its stops derive from fill and keep its
    // alpha.
    if (!enabled)
        fill = alphaTimes(fill, 0.3f);

    const auto top = fill;
    const juce::Point<float> from{r.getX(), r.getY()};
    const juce::Point<float> to{r.getX(), r.getY() + r.getHeight()};
    if (lit)
        g.setGradientFill(sw::look::gradient(top.darker(0.1f), from, top, to));
    else
        g.setGradientFill(sw::look::gradient(top.brighter(0.06f), from, top.darker(0.12f), to));
    g.fillPath(key);

    {
        // The clip holds the inner shading to the rounded shape. It must end with this block,
        // since the outline is centred on the path and its outer half would otherwise be cut off.
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(key);
        if (lit)
        {
            // The shade fades out 4 units below the top edge; the rest of the path is filled with
            // the transparent end colour.
            g.setGradientFill(juce::ColourGradient(juce::Colour(0x59000000u), r.getX(), r.getY(),
                                                   juce::Colour(0x00000000u), r.getX(), r.getY() + 4.0f, false));
            g.fillPath(key);
        }
        else
        {
            // A light line along the top and a dark one along the bottom make the key look raised.
            // Both stop short of the corners, where a straight line would leave the curve.
            g.setColour(juce::Colour(0xbfffffffu));
            g.drawLine(r.getX() + corner, r.getY() + 0.8f, r.getRight() - corner, r.getY() + 0.8f, 1.0f);
            g.setColour(juce::Colour(0x2e000000u));
            g.drawLine(r.getX() + corner, r.getBottom() - 0.8f, r.getRight() - corner, r.getBottom() - 0.8f, 1.2f);
        }
    }

    g.setColour(enabled ? edge : alphaTimes(edge, 0.4f));
    g.strokePath(key, juce::PathStrokeType(0.8f));
}

void DesignSystem::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The base drawing takes its font from getTextButtonFont and its colour from the toggle state,
    // so hovering or pressing leaves the text unchanged.
    juce::LookAndFeel_V2::drawButtonText(g, button, false, false);
}

void DesignSystem::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    juce::LookAndFeel_V4::fillTextEditorBackground(g, width, height, editor);
}

juce::Rectangle<int> DesignSystem::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                    juce::Rectangle<int> parentArea)
{
    const auto font = tooltipFont();
    // Rounded up so that a fraction of a unit cannot cut the text; the margins are 8 at each side
    // and 5 above and below.
    const int tw = int(std::ceil(sw::look::textWidth(font, tipText)));
    const int fh = int(font.getHeight());
    const int w = tw + 16;
    const int h = fh + 10;

    // Right of the parent's centre the tooltip ends at the pointer, otherwise it starts 12 past
    // it. In a parent 1000 wide at 0, a pointer at 900 and a width of 116 give x = 784.
    int x = parentArea.getX() + parentArea.getWidth() / 2 < screenPos.x ? screenPos.x - w : screenPos.x + 12;
    int y = screenPos.y + 20;
    // The outer max wins, so a tooltip larger than the parent starts at its left or top edge and
    // is cut to its size below.
    x = std::max(std::min(x, parentArea.getX() + std::max(parentArea.getWidth() - w, 0)), parentArea.getX());
    y = std::max(std::min(y, parentArea.getY() + std::max(parentArea.getHeight() - h, 0)), parentArea.getY());
    return {x, y, std::min(w, parentArea.getWidth()), std::min(h, parentArea.getHeight())};
}

void DesignSystem::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour(tooltipFill);
    g.fillRoundedRectangle(0.0f, 0.0f, float(width), float(height), 4.0f);
    g.setColour(juce::Colours::white);
    g.setFont(tooltipFont());
    // Text too long for a tooltip cut to its parent's width ends in an ellipsis.
    g.drawText(text, 0, 0, width, height, juce::Justification::centred, true);
}
