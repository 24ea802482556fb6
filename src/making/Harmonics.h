#pragma once

#include "making/FrozenTone.h"
#include "making/MakeRun.h"

namespace sw
{
namespace harmonics
{
    inline constexpr const char* kNoPitchWhyNot =
        "No pitch could be measured in this snippet, and the harmonic methods need one.";
} // namespace harmonics

// The fundamental bin of a loop of n samples at sr Hz for pitch f0: the nearest integer to f0 n / sr
// (halves to even), at least 1.
int fundamentalBin(double f0, int n, double sr);

// MAKE's thread: methods 2 "Harmonics + remainder" and 3 "Moving harmonics" of sound.methods, method 3
// from method 1's analysis spectra, with the run's checkpoints 0.65 after method 2 and 0.97 before
// method 3's band split. Without a working pitch both stay unavailable with kNoPitchWhyNot and the phase
// generator is not advanced. Returns false when a checkpoint saw the cancel flag.
bool makeHarmonics(LoopSet& sound, MakeRun& run, const HeldSpectra& analysed);
} // namespace sw
