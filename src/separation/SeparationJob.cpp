#include "separation/SeparationJob.h"

namespace sw
{
namespace
{
    constexpr size_t kStackBytes = 8 * 1024 * 1024;
}

SeparationJob::SeparationJob() : juce::Thread("Sorrelwick separation", kStackBytes), model(SharedStemModel::obtain()) {}

SeparationJob::~SeparationJob()
{
    cancel();
    while (isThreadRunning())
        juce::Thread::sleep(2);
}

void SeparationJob::cancel()
{
    cancelled.store(true);
    signalThreadShouldExit();
}
} // namespace sw
