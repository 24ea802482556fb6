#include "making/OnsetPart.h"

namespace sw
{
OnsetLoops makeOnset(MakeRun&)
{
    return {};
}
} // namespace sw
