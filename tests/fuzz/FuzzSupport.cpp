#include "fuzz/FuzzSupport.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace sw::fuzzing
{
void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

bool writeCorpus(const char* folder)
{
    const juce::File dir = juce::File::getCurrentWorkingDirectory().getChildFile(folder);
    if (!dir.createDirectory())
        return false;
    for (const auto& input : inputs())
        if (!dir.getChildFile(input.name).replaceWithData(input.bytes.data(), input.bytes.size()))
            return false;
    return true;
}
} // namespace sw::fuzzing

// JUCE stays up for the whole run and is never shut down: a static initialiser would shut it down at
// exit after the framework's own list of objects deleted at shutdown (a later static) is gone. With
// SW_FUZZ_WRITE_CORPUS set, the target first writes its seeds and regression inputs into that folder.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Built in static storage and never destroyed: no heap block for the leak checker to report at exit.
    alignas(juce::ScopedJuceInitialiser_GUI) static unsigned char storage[sizeof(juce::ScopedJuceInitialiser_GUI)];
    static const auto* juce = new (storage) juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(juce);
    if (const char* folder = std::getenv("SW_FUZZ_WRITE_CORPUS"))
        sw::fuzzing::require(sw::fuzzing::writeCorpus(folder), "the corpus folder could not be written");
    return 0;
}
