#pragma once

#include "making/LoopSet.h"
#include "making/MakeWorkers.h"

namespace sw
{
namespace display
{
    inline constexpr int kSpectrumPoints = 256;
    inline constexpr double kLowestHz = 30.0; // of the spectrum's log axis
    inline constexpr int kMaxHarmonics = 64;
    inline constexpr double kHarmonicMarginHz = 100.0; // harmonics from sr / 2 - this up are left out
    inline constexpr double kHarmonicWidth = 0.006;    // of the harmonic's bin position
    inline constexpr double kMinHarmonicBins = 2.0;
    inline constexpr float kFloorDb = -120.0f;
    inline constexpr double kFloorRatio = 1e-12; // kFloorDb as a power ratio
    inline constexpr double kTinyPower = 1e-30;
} // namespace display

// A worker task (or any thread): the display lists of one method from version 0 of its layers: band
// levels, the 256-point log spectrum from 30 Hz and up to 64 harmonic levels of rootHz, in dB against the
// method's strongest layer or bin, floored at -120. An unavailable method keeps empty lists.
void measureMethodDisplay(MethodLoops& method, RealFFT& fft);

// MAKE's thread (tasks on the workers): the display lists of the four methods of sound.
void makeMethodDisplay(LoopSet& sound, MakeWorkers& workers);
} // namespace sw
