/*
 * Draws the keys that carry a pill style and leaves the others to DesignSystem. The body and text
 * callbacks each gather what their painting depends on into a KeyPicture, look it up in one shared
 * map and paint only when no picture is there yet. When picture caches are off, or the size or
 * scale cannot give a picture, the same two paint methods draw straight to the target. The style
 * comes from the button's property, so setPill has to run on a button before it is drawn as a
 * pill.
 */
#include "ui/look/WickLook.h"

#include "ui/look/PaintSupport.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    using look::alphaTimes;
    using look::atAlpha;

    void fillRounded(juce::Graphics& g, juce::Rectangle<float> r, float corner)
    {
        g.fillRoundedRectangle(r, corner);
    }

    void outlineRounded(juce::Graphics& g, juce::Rectangle<float> r, float corner, float thickness)
    {
        g.drawRoundedRectangle(r, corner, thickness);
    }
} // namespace

void WickLook::setPill(juce::Button& button, Pill pill)
{
    button.getProperties().set(pillProperty, int(pill));
    button.setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

int WickLook::pillOf(const juce::Button& button)
{
    const auto* value = button.getProperties().getVarPointer(pillProperty);
    // Only a number counts as a style; a property holding text or a bool reads as -1. A double is
    // cut to its whole part, so 2.7 gives 2.
    return value != nullptr && (value->isInt() || value->isInt64() || value->isDouble()) ? int(*value) : -1;
}

WickLook::PillMeasures WickLook::pillMeasures(int width, int height, bool pressed)
{
    PillMeasures m;
    // One pixel stays free on each side of the body. A key less than 2 pixels wide gets an inner
    // width of 0, not a negative one.
    m.innerWidth = float(std::max(width - 2, 0));
    m.innerHeight = float(std::max(height - 2, 0));
    // A key 30 high has an inner height of 28 and a corner of 8.96; from a height of 31 on, the
    // cap of 9 holds.
    m.corner = std::min(0.32f * m.innerHeight, 9.0f);
    // The body starts at y = 1, so at rest 1.5 pixels of shadow show below it and when pressed
    // only 0.5, which makes the key seem to sink.
    m.shadowTop = pressed ? 1.5f : 2.5f;
    return m;
}

void WickLook::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                    bool over, bool down)
{
    const int pill = pillOf(button);
    if (pill < 0)
    {
        DesignSystem::drawButtonBackground(g, button, backgroundColour, over, down);
        return;
    }

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = button.getWidth(), h = button.getHeight();
    // The negated test also turns away a NaN scale, which must not get into the map's key because
    // it would break the ordering.
    if (!look::pictureCaches() || w <= 0 || h <= 0 || !(scale > 0.0f))
    {
        drawPillBody(g, button, over, down);
        return;
    }
    // With the accents in the key, a theme change finds no old picture and paints a new one, so
    // nothing has to be cleared. The style is capped at 4 just as the painter caps it, so larger
    // values share the Well picture.
    const KeyPicture key{false,
                         std::min(pill, 4),
                         w,
                         h,
                         scale,
                         over,
                         down,
                         button.getToggleState(),
                         button.isEnabled(),
                         accent1.getARGB(),
                         accent2.getARGB(),
                         {}};
    drawKeyPicture(g, key, [&](juce::Graphics& pg) { drawPillBody(pg, button, over, down); });
}

// Bodies and texts live in the same map and are told apart by isText. A miss paints and stores
// first, then takes the same draw path as a hit.
template <typename Paint> void WickLook::drawKeyPicture(juce::Graphics& g, const KeyPicture& key, Paint&& paint)
{
    auto found = keyPictures.find(key);
    if (found == keyPictures.end())
    {
        constexpr size_t kMostPictures = 512; // keys of a few sizes in a few states; a bound all the same
        // A miss on a full map drops all 512 pictures and starts again with this one. The clear
        // leaves no stale iterator behind, as `found` is assigned anew from emplace.
        if (keyPictures.size() >= kMostPictures)
            keyPictures.clear();
        found = keyPictures.emplace(key, look::TightPicture::make(key.width, key.height, key.scale, paint)).first;
        ++keyPicturesDrawn;
    }
    found->second.draw(g);
}

// Reads its state from the button, not from the KeyPicture. Anything further that it comes to
// depend on must also go into that key, or an outdated picture will be shown.
void WickLook::drawPillBody(juce::Graphics& g, juce::Button& button, bool over, bool down)
{
    const int pill = pillOf(button);
    const auto m = pillMeasures(button.getWidth(), button.getHeight(), down);
    const float V = m.innerWidth, E = m.innerHeight, r = m.corner;
    const float u = button.isEnabled() ? 1.0f : 0.45f;
    const juce::Rectangle<float> body{1.0f, 1.0f, V, E};
    // The half-pixel inset puts the centre of a 1-pixel stroke inside the body's outermost pixel:
    // it covers 1 to 2 at the left edge and does not spill outside the body.
    const juce::Rectangle<float> outline{1.5f, 1.5f, std::max(V - 1.0f, 0.0f), std::max(E - 1.0f, 0.0f)};
    // A stored number above 4 draws as Well. Without the cap it would match no case of the switch
    // below and leave the key blank.
    const auto style = Pill(std::min(pill, 4));
    const bool on = button.getToggleState() && style != Pill::Well;

    if (on)
    {
        // The accent gradient runs from the bottom left corner to the top right. A lit key returns
        // after its outline, so it has no shadow and looks the same pressed or not.
        g.setGradientFill(alphaTimes(look::gradient(accent1, {1.0f, E + 1.0f}, accent2, {V + 1.0f, 1.0f}), u));
        fillRounded(g, body, r);

        juce::Colour edge;
        switch (style)
        {
            case Pill::Light:
                edge = over ? mix(0.3f).withAlpha(juce::uint8(0x8c)) : juce::Colour(0xffc6c5d0u);
                break;
            case Pill::Dark:
                edge = over ? mix(0.6f) : juce::Colour(0xff3d2d5eu);
                break;
            case Pill::Ghost:
                edge = juce::Colour(0xff57506au);
                break;
            // Only Slate arrives here, since `on` is false for Well.
            default:
                edge = over ? mix(0.5f) : juce::Colour(0xff57506au);
                break;
        }
        g.setColour(alphaTimes(edge, u));
        outlineRounded(g, outline, r, 1.0f);
        return;
    }

    auto vertical = [&](juce::Colour top, juce::Colour bottom)
    {
        g.setGradientFill(alphaTimes(look::gradient(top, {0.0f, 1.0f}, bottom, {0.0f, E + 1.0f}), u));
        fillRounded(g, body, r);
    };
    // Has to be called before the body is filled: the body then covers all of the shadow but the
    // strip below its lower edge.
    auto shadow = [&](float alpha)
    {
        g.setColour(atAlpha(juce::Colours::black, alpha * u));
        fillRounded(g, {1.0f, m.shadowTop, V, E}, r);
    };

    switch (style)
    {
        case Pill::Light:
            shadow(0.16f);
            if (down)
                vertical(juce::Colour(0xffe6e6ecu), juce::Colour(0xffdcdce3u));
            else
                vertical(juce::Colour(0xfffcfcfeu), juce::Colour(0xffe2e2e9u));
            g.setColour(alphaTimes(over ? mix(0.3f).withAlpha(juce::uint8(0x8c)) : juce::Colour(0xffc6c5d0u), u));
            outlineRounded(g, outline, r, 1.0f);
            // The highlight runs only along the straight part of the top edge. With V = 60 and r =
            // 8.96 it goes from 9.96 to 52.04; with V = 10 the corners leave no straight part and
            // it is skipped.
            if (r + 1.0f < V + 1.0f - r)
            {
                g.setColour(atAlpha(juce::Colours::white, 0.9f * u));
                g.fillRect(juce::Rectangle<float>(r + 1.0f, 2.0f, (V + 1.0f - r) - (r + 1.0f), 1.0f));
            }
            break;
        case Pill::Dark:
            shadow(0.22f);
            vertical(juce::Colour(0xff2a1b48u), juce::Colour(0xff140b26u));
            g.setColour(alphaTimes(over ? mix(0.6f) : juce::Colour(0xff3d2d5eu), u));
            outlineRounded(g, outline, r, 1.0f);
            break;
        case Pill::Ghost:
            if (over)
            {
                g.setColour(juce::Colour(0x0fffffffu));
                fillRounded(g, body, r);
            }
            break;
        case Pill::Slate:
            vertical(juce::Colour(0xff403b4cu), juce::Colour(0xff2e2a37u));
            g.setColour(alphaTimes(over ? mix(0.5f) : juce::Colour(0xff57506au), u));
            outlineRounded(g, outline, r, 1.0f);
            break;
        case Pill::Well:
        {
            g.setColour(alphaTimes(juce::Colour(0xff0e0920u), u));
            fillRounded(g, body, r);
            g.setColour(atAlpha(accent1, 0.12f * u));
            // Strokes 1.5 wide at steps of 1.5 lie side by side, covering 0.75 to 5.25 pixels in
            // from the body's edge, so together they read as one soft band.
            for (const float inset : {1.5f, 3.0f, 4.5f})
                outlineRounded(
                    g, {1.0f + inset, 1.0f + inset, std::max(V - 2.0f * inset, 0.0f), std::max(E - 2.0f * inset, 0.0f)},
                    r, 1.5f);
            g.setColour(atAlpha(mix(0.4f), 0.7f * u));
            outlineRounded(g, outline, r, 1.0f);
            break;
        }
    }
}

void WickLook::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool over, bool down)
{
    const int pill = pillOf(button);
    if (pill < 0)
    {
        DesignSystem::drawButtonText(g, button, over, down);
        return;
    }
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = button.getWidth(), h = button.getHeight();
    if (!look::pictureCaches() || w <= 0 || h <= 0 || !(scale > 0.0f))
    {
        drawPillText(g, button, over);
        return;
    }
    // The text does not depend on the press or the accents, so these are fixed at false and 0: a
    // pressed key reuses the picture of the resting one, and a theme change repaints no text.
    const KeyPicture key{
        true, std::min(pill, 4),     w, h, scale, over, false, button.getToggleState(), button.isEnabled(), 0,
        0,    button.getButtonText()};
    drawKeyPicture(g, key, [&](juce::Graphics& pg) { drawPillText(pg, button, over); });
}

// The colour follows style, toggle state and, for an unlit Ghost, the pointer. As with the body,
// whatever it reads from the button must be part of the key built in drawButtonText.
void WickLook::drawPillText(juce::Graphics& g, juce::TextButton& button, bool over)
{
    const int pill = pillOf(button);
    const auto style = Pill(std::min(pill, 4));
    const bool on = button.getToggleState() && style != Pill::Well;
    const float u = button.isEnabled() ? 1.0f : 0.45f;

    juce::Colour colour;
    switch (style)
    {
        case Pill::Light:
            colour = on ? juce::Colours::white : look::deckText;
            break;
        case Pill::Dark:
            colour = juce::Colours::white;
            break;
        case Pill::Ghost:
            colour = on ? juce::Colours::white : (over ? look::stageText : look::stageDim);
            break;
        case Pill::Slate:
            colour = on ? juce::Colours::white : look::stripText;
            break;
        case Pill::Well:
            colour = juce::Colour(0xfff2e2ffu);
            break;
    }

    auto font = capsTitleFont();
    if (style == Pill::Well)
        font.setHeight(15.0f);
    else
        font = font.withHeight(style == Pill::Ghost ? 11.5f : 12.0f).withExtraKerningFactor(0.08f);

    g.setColour(alphaTimes(colour, u));
    g.setFont(font);
    const int w = button.getWidth(), h = button.getHeight();
    // The text keeps 6 pixels clear on both sides and stays on one line; it may be squeezed to 80
    // % of its width before it is shortened.
    g.drawFittedText(button.getButtonText(), {6, 0, std::max(w - 12, 0), std::max(h, 0)}, juce::Justification::centred,
                     1, 0.8f);
}
} // namespace sw
