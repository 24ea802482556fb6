#pragma once

#include "making/LoopSet.h"
#include "making/MakeWorkers.h"

#include <cstdint>

namespace sw::soundarchive
{
// Bytes the playable layers of `set` will take once rebuilt from its recipes (every method's layers and
// PHASE layers, the onset's layers; a band of equal channels once), summed in 64 bits; recipes that are
// not sound count nothing. Any thread.
std::uint64_t layerBytes(const sw::LoopSet& set);

// Gives each method and the onset of a restored sound whose recipe's layers some sound of the process
// still holds those layers, shared; the rest stay empty. Rebuild job thread, before the sound is shared.
void takeSharedLayers(sw::LoopSet& set);

// What layerBytes counts, for the methods and onset whose layers are still empty: what a rebuild after
// takeSharedLayers has left to build. Any thread.
std::uint64_t layerBytesToBuild(const sw::LoopSet& set);

// The rebuild job's work: fills the layers of a restored sound from its stored recipes on `workers`.
// False (the sound is damaged) when a recipe does not fit its method or onset, the layers it has to build
// (those takeSharedLayers left empty) would take more than `maxBytes`, memory runs out, or a built sample
// is not a finite number. Rebuild job thread.
bool rebuildLayers(sw::LoopSet& set, sw::MakeWorkers& workers, std::uint64_t maxBytes);

// The process's memory budget (half the physical memory): the most a rebuilt sound may take. Any thread.
std::uint64_t rebuildMemoryLimit();
} // namespace sw::soundarchive
