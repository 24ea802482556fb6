#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Setters the 30 Hz refresh calls on every tick: each touches its component only when the value really
// changes, so a settled refresh repaints nothing.
namespace sw::changed
{
inline void setButtonText(juce::Button& key, const juce::String& text)
{
    if (key.getButtonText() != text)
        key.setButtonText(text);
}

inline void setEnabledIfChanged(juce::Component& c, bool on)
{
    if (c.isEnabled() != on)
        c.setEnabled(on);
}

inline void setVisibleIfChanged(juce::Component& c, bool on)
{
    if (c.isVisible() != on)
        c.setVisible(on);
}
} // namespace sw::changed
