/*
 * Lays the text out as glyphs from the origin and takes the width of their joint bounds.
 */
#include "ui/look/TextWidth.h"

namespace sw::look
{
float textWidth(const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, -1, false).getWidth();
}
} // namespace sw::look
