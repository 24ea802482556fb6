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
// Writers of `routes` (the editor on the message thread, a host setting a state or preset on its own
// thread) take `lock`, edit, release it and then add one to `version`; readers off the audio thread copy
// under `lock`. The audio thread only tries `lock` once per block and copies the list when the version
// moved. The live values are written by the audio thread and read by the editor, each float on its own,
// relaxed.
struct WickModMatrix
{
    WickModMatrix();

    // Any thread but the audio thread: the indexes of the routes aimed at `target`, ascending, read under
    // `lock` (so never call it while holding `lock`).
    std::vector<int> indicesFor(int target) const;

    // Any thread but the audio thread: the routes as they stand, copied into `into` under `lock` (which
    // holds the lock only for the copy unless there are more than mod::kMaxRoutes).
    void copyRoutes(std::vector<mod::Route>& into) const;

    std::vector<mod::Route> routes; // user order, at most mod::kMaxRoutes
    juce::SpinLock lock;
    std::atomic<int> version { 1 }; // starts at 1 so that the first audio block copies the empty list

    std::array<std::atomic<float>, mod::kNumSources> sourceValues; // bipolar, -1..1
    std::array<std::atomic<float>, mod::kMaxRoutes> routeValues;
    std::array<std::atomic<float>, mod::kNumSources> sourceLevels; // unipolar form: 0.5 v + 0.5 level
};
} // namespace sw
