#pragma once

namespace sw
{
// JUCE 7's plug-in wrappers on Linux run their messages on a thread of their own ("JUCE Plugin Message
// Thread") that looks for a message, and when there is none sleeps for one millisecond and looks again: a
// thousand wake-ups a second in every host process that loads the plug-in, whether anything happens or
// not. `settle` lets that thread sleep until a message comes instead: posted to the message queue, it
// runs JUCE's blocking dispatch inside the message on that thread, until the thread is asked to stop (the
// wrapper stops it while a host drives the messages for an open editor, and at unload) or the dispatch
// loop is told to quit. A stop wakes the sleeping thread at once, so stopping waits no longer than before.
// Anywhere else (the main thread of the Standalone app or of the tests, a host-driven loop) the message
// does nothing.
namespace quietmessages
{
// Any thread: posts the message that settles the plug-in message thread, where there is one.
void settle();

// Message thread: settles the current thread now when it is the plug-in message thread and not settled
// already; returns when it stops or the dispatch loop quits (false at once elsewhere).
bool settleCurrentThread();
} // namespace quietmessages
} // namespace sw
