#pragma once

#include <juce_core/juce_core.h>

namespace sw::platform
{
// Any thread: `file` is a regular file (symbolic links followed). A folder, a FIFO, a socket or a device
// is not: opening one can block or read without end.
bool isRegularFile(const juce::File& file);
} // namespace sw::platform
