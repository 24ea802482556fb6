#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sw::look
{
// A click that returns a control to its default: Option (Alt) held. Many Linux window managers take
// Alt+click for moving windows, so there a middle click does the same.
inline bool isResetClick(const juce::ModifierKeys& mods)
{
#if JUCE_LINUX || JUCE_BSD
    if (mods.isMiddleButtonDown())
        return true;
#endif
    return mods.isAltDown();
}
} // namespace sw::look
