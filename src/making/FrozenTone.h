#pragma once

#include "making/MakeRun.h"

namespace sw
{
// MAKE's thread: method 0, "Frozen tone".
// Stand-in until the frozen tone methods are built: leaves the record at its defaults.
void makeFrozenTone(MethodLoops& method, MakeRun& run);

// MAKE's thread: method 1, "Moving frozen tone", with the run's checkpoint 0.58 before its band split.
// Returns false when that checkpoint saw the cancel flag.
// Stand-in until the frozen tone methods are built: leaves the record at its defaults.
bool makeMovingFrozenTone(MethodLoops& method, MakeRun& run);
} // namespace sw
