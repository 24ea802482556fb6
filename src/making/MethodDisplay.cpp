#include "making/MethodDisplay.h"

namespace sw
{
void makeMethodDisplay(LoopSet&, MakeWorkers&) {}
} // namespace sw
