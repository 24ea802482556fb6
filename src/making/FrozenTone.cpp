#include "making/FrozenTone.h"

namespace sw
{
void makeFrozenTone(MethodLoops&, MakeRun&) {}

bool makeMovingFrozenTone(MethodLoops&, MakeRun& run)
{
    return run.checkpoint(0.58);
}
} // namespace sw
