#pragma once

#include "making/MakeRun.h"

namespace sw
{
// MAKE's thread: the onset part of a run whose attack end is at least one frame.
// Stand-in until the onset part is built: returns the default, unavailable onset.
OnsetLoops makeOnset(MakeRun& run);
} // namespace sw
