#pragma once

#include "making/MakeRun.h"

namespace sw
{
namespace harmonics
{
    inline constexpr const char* kNoPitchWhyNot =
        "No pitch could be measured in this snippet, and the harmonic methods need one.";
} // namespace harmonics

// MAKE's thread: methods 2 "Harmonics + remainder" and 3 "Moving harmonics" of sound.methods, with the
// run's checkpoints 0.65 after method 2 and 0.97 before method 3's band split. Without a working pitch
// both stay unavailable with kNoPitchWhyNot. Returns false when a checkpoint saw the cancel flag.
// Stand-in until the harmonic methods are built: with a working pitch both records keep their defaults.
bool makeHarmonics(LoopSet& sound, MakeRun& run);
} // namespace sw
