#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// How much of the editor's window a host shows. A host that embeds the editor's native window in one of
// its own (an LV2 host's window on X11) may make its own window smaller than the editor and not tell the
// editor: what the musician sees is then only the part inside the host's window. Message thread.
namespace sw::hostroom
{
// The size of the native window that holds `component`'s native window, in the component's points; empty
// when the window is a top-level one (its parent is the screen), not on the screen, or not on X11.
juce::Rectangle<int> parentWindowSize(const juce::Component& component);
} // namespace sw::hostroom
