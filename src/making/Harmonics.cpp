#include "making/Harmonics.h"

namespace sw
{
bool makeHarmonics(LoopSet& sound, MakeRun& run)
{
    if (run.workingPitchHz <= 0.0)
    {
        sound.methods[2].whyNot = harmonics::kNoPitchWhyNot;
        sound.methods[3].whyNot = harmonics::kNoPitchWhyNot;
        return true;
    }
    return run.checkpoint(0.65) && run.checkpoint(0.97);
}
} // namespace sw
