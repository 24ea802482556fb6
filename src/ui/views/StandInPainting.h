#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sw::standin
{
// How the stand-in views and panels show themselves until their own drawing exists: a dark field with
// their text in the middle, so a picture of the editor shows where each one sits.
inline void paintPlaceholder(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text)
{
    g.setColour(juce::Colour(0xff0d0a16));
    g.fillRect(area);
    g.setColour(juce::Colour(0xff8f86a8));
    g.setFont(14.0f);
    g.drawFittedText(text, area.reduced(24), juce::Justification::centred, 3);
}
} // namespace sw::standin
