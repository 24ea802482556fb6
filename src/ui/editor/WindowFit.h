#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Which window sizes fit the screen. The window shows the fixed 1280 x 1080 point editor scaled by one of
// the per-user sizes; a size whose window would not fit the usable area of its display (the screen less
// its panels and docks) is not offered, and a stored size that no longer fits opens at the largest that
// does. Message thread.
namespace sw::windowfit
{
// Whether the window at `scale` fits `usable`: the editor's size scaled, plus `extra` (what the windows
// around it add: a frame, a title bar, the Standalone app's option bar). An empty `usable` (no display
// known) fits every size.
bool fits(float scale, juce::Rectangle<int> usable, juce::Point<int> extra = {});

// The index into WickGlobalSettings::kWindowScales to show: `stored` (clamped) when its scale fits, else
// the largest scale that fits, else the smallest scale.
int largestFitting(int stored, const std::function<bool(float)>& fitsScale);

// The usable area of the display `window` is on (by its position on the screen; one not on the screen:
// the display under the mouse), empty when no display is known.
juce::Rectangle<int> usableArea(const juce::Component& window);

// What the windows around `window` add to its size: its top-level window's size less its own, plus the
// native frame when the system reports one.
juce::Point<int> extraAround(const juce::Component& window);
} // namespace sw::windowfit
