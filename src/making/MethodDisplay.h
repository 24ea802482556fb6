#pragma once

#include "making/LoopSet.h"
#include "making/MakeWorkers.h"

namespace sw
{
// MAKE's thread (tasks on the workers): the display lists of the four methods of sound.
// Stand-in until the method display data is built: leaves the lists empty.
void makeMethodDisplay(LoopSet& sound, MakeWorkers& workers);
} // namespace sw
