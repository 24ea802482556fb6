#pragma once

#include "engine/ModRoutes.h"
#include "engine/WickModMatrix.h"

// The 64-route block of the engine tests and benchmarks: every target routed, at base 0.5 through one
// 0..100 range, and all 64 routes filled by the caller's rule, so each user still shows which routes it
// drives. Not copyable: the block points at its own range.
namespace sw::testing
{
struct FullRouteBlock
{
    // setRoute(j, route) fills route j of 64.
    template <typename SetRoute> FullRouteBlock(int version, SetRoute setRoute)
    {
        for (int t = 0; t < mod::kNumTargets; ++t)
        {
            routes.hasRoute[(size_t) t] = true;
            routes.base[(size_t) t] = 0.5f;
            routes.range[(size_t) t] = &range;
        }
        for (int j = 0; j < mod::kMaxRoutes; ++j)
            setRoute(j, routes.routes[(size_t) j]);
        routes.count = mod::kMaxRoutes;
        routes.version = version;
    }
    FullRouteBlock(const FullRouteBlock&) = delete;
    FullRouteBlock& operator=(const FullRouteBlock&) = delete;

    juce::NormalisableRange<float> range{0.0f, 100.0f};
    mod::BlockRoutes routes;
    WickModMatrix matrix;
};
} // namespace sw::testing
