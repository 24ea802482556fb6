#pragma once

// The Linux message loop's own dispatch step, which the framework defines (juce_linux_Messaging.cpp) but
// declares in no header: one message or event; without `returnIfNoPendingMessages` it sleeps in poll()
// until one comes. Declared once here for the message thread and for the programs that pump messages.

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce
#endif
