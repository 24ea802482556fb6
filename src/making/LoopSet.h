#pragma once

namespace sw
{
// The result of MAKE: what the engine plays and the archive stores. Its fields arrive with MAKE.
struct LoopSet
{
};
} // namespace sw
