#pragma once

namespace sw
{
// The per-block snapshot of parameter values and host time that the processor builds for the engine.
// Its fields arrive with the settings snapshot.
struct EngineSettings
{
};
} // namespace sw
