#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sw::look
{
// The options of a two-button confirmation box (button 1 confirms, button 2 cancels), for
// juce::AlertWindow::showAsync. Empty button texts read "OK" and "Cancel". The box is a top-level window,
// so the framework's default look draws it.
juce::MessageBoxOptions makeOptionsOkCancel(juce::MessageBoxIconType iconType, const juce::String& title,
                                            const juce::String& message, const juce::String& button1Text = {},
                                            const juce::String& button2Text = {},
                                            juce::Component* associatedComponent = nullptr);
} // namespace sw::look
