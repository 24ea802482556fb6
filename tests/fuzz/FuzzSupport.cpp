#include "fuzz/FuzzSupport.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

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

namespace
{
alignas(juce::ScopedJuceInitialiser_GUI) unsigned char juceStorage[sizeof(juce::ScopedJuceInitialiser_GUI)];
juce::ScopedJuceInitialiser_GUI* juceUp = nullptr;

std::vector<std::function<void()>>& endings()
{
    static std::vector<std::function<void()>> list;
    return list;
}
} // namespace

void sw::fuzzing::atEnd(std::function<void()> ending)
{
    endings().push_back(std::move(ending));
}

void sw::fuzzing::shutdown()
{
    auto& list = endings();
    while (!list.empty())
    {
        const auto ending = std::move(list.back());
        list.pop_back();
        ending();
    }
    if (juceUp != nullptr)
    {
        std::exchange(juceUp, nullptr)->~ScopedJuceInitialiser_GUI();
    }
}

// JUCE is started here and shut down only by sw::fuzzing::shutdown(), never by a static's destructor:
// one would run at exit after the framework's own list of objects deleted at shutdown (a later static)
// is gone. With SW_FUZZ_WRITE_CORPUS set, the target first writes its seeds and regression inputs into
// that folder.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Built in static storage: no heap block for the leak checker to report at exit when no shutdown
    // runs (libFuzzer ends the process by exit()).
    if (juceUp == nullptr)
        juceUp = new (juceStorage) juce::ScopedJuceInitialiser_GUI();
    if (const char* folder = std::getenv("SW_FUZZ_WRITE_CORPUS"))
        sw::fuzzing::require(sw::fuzzing::writeCorpus(folder), "the corpus folder could not be written");
    return 0;
}
