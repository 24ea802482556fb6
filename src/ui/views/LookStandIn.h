/*
 * Gives the views a small set of fonts, stage colours and accents, plus helpers that measure a
 * line of text and tag a button with a style.
 */
#pragma once
// TEMPORARY: stands in for the look until the look-and-widgets branch lands; removed on merge.
#include <juce_gui_basics/juce_gui_basics.h>

class DesignSystem : public juce::LookAndFeel_V4
{
public:
    juce::Font standardFont() const { return juce::Font(12.0f); }
    juce::Font capsTitleFont() const { return juce::Font(14.0f); }
};

namespace sw
{
namespace look
{
    inline const juce::Colour stage{0xff07060c}, stageLine{0xff1d1830}, stageText{0xffe9e2ff}, stageDim{0xff8f86a8};
    inline float textWidth(const juce::Font& font, const juce::String& text)
    {
        juce::GlyphArrangement ga;
        ga.addLineOfText(font, text, 0.0f, 0.0f);
        // The -1 takes in every glyph, and false leaves whitespace out of the measured box.
        return ga.getBoundingBox(0, -1, false).getWidth();
    }
} // namespace look

class WickLook : public DesignSystem
{
public:
    enum class Pill
    {
        Light = 0,
        Dark = 1,
        Ghost = 2,
        Slate = 3,
        Well = 4
    };
    juce::Colour accent1{0xff7a2cff}, accent2{0xffff2bd6};
    static void setPill(juce::Button& b, Pill p)
    {
        // The style is kept as a plain int in the button's properties, so Ghost is stored as 2.
        b.getProperties().set("wickPill", int(p));
        b.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    }
};
} // namespace sw
