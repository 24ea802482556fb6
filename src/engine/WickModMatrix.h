#pragma once

#include "engine/ModRoutes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <vector>

namespace sw
{
// The processor's modulation routes and the live values the engine publishes for the editor.
//
// The message thread is the only writer of `routes`: it takes `lock`, edits, releases it and then adds
// one to `version`. The audio thread only tries `lock` once per block and copies the list when the
// version moved. The live values are written by the audio thread and read by the editor, each float on
// its own, relaxed.
struct WickModMatrix
{
    WickModMatrix();

    // Message thread: the indexes of the routes aimed at `target`, ascending.
    std::vector<int> indicesFor(int target) const;

    std::vector<mod::Route> routes; // user order, at most mod::kMaxRoutes
    juce::SpinLock lock;
    std::atomic<int> version { 1 }; // starts at 1 so that the first audio block copies the empty list

    std::array<std::atomic<float>, mod::kNumSources> sourceValues; // bipolar, -1..1
    std::array<std::atomic<float>, mod::kMaxRoutes> routeValues;
    std::array<std::atomic<float>, mod::kNumSources> sourceLevels; // unipolar form: 0.5 v + 0.5 level
};
} // namespace sw
