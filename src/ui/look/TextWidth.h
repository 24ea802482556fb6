#pragma once

#include <juce_graphics/juce_graphics.h>

namespace sw::look
{
// Message thread. The width of `text` laid out on one line in `font`: the union of the bounds of its
// visible glyphs (whitespace ignored), 0 for an empty or blank text. The one text measure of the
// interface (tooltips, views, presets); the framework of this version has no static string width.
float textWidth(const juce::Font& font, const juce::String& text);
} // namespace sw::look
