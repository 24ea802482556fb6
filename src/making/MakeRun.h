#pragma once

#include "making/BandPowers.h"
#include "making/LoopSet.h"
#include "making/MakeWorkers.h"
#include "making/Movement.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace sw
{
// The values one MAKE run shares between its stages. Built and owned by Resynthesiser::make on MAKE's
// thread; lives for one run only. Stages read it and write only their own records.
struct MakeRun
{
    double sampleRate = 48000.0;               // Hz
    std::vector<double> edges;                 // band edges in Hz, bands + 1 entries
    const juce::AudioBuffer<float>* snippet{}; // the (shaped) snippet MAKE plays from
    std::vector<float> mid;                    // of the snippet
    std::vector<float> side;
    const BandPowers* powers{};    // of the snippet
    int attackEnd = 0;             // frames of powers->hop samples
    juce::AudioBuffer<float> held; // the snippet from attackEnd x hop to its end
    std::vector<float> heldMid;
    std::vector<float> heldSide;
    double workingPitchHz = 0.0; // 0 without a working pitch
    Movement movement;
    MakeWorkers* workers{};
    juce::Random* phases{}; // the run's one phase generator, seeded 20261028

    // Cancel check and progress store in one: stores the progress value v (mapped when the snippet has
    // no working pitch) and returns false when the run was cancelled. Set by the driver.
    std::function<bool(double v)> checkpoint;
};
} // namespace sw
