#pragma once

#include <juce_core/juce_core.h>

namespace sw::platform
{
// Any thread but the audio thread: moves a file or a folder to the user's trash, where the desktop's
// file manager can restore it. On failure the item is left where it was and the result holds a sentence
// fit to show the user.
//
// On Linux this is the freedesktop.org home trash, "$XDG_DATA_HOME/Trash" (or "~/.local/share/Trash"),
// made when missing. An item on a different file system from that folder is refused rather than copied,
// so nothing is ever deleted on the way.
juce::Result moveToTrash(const juce::File& file);
} // namespace sw::platform
