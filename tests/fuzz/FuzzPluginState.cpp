// The plug-in state, both forms: any block the host hands back is restored or ignored, a MAKE or
// rebuild it starts ends, and the processor's state then saves and reads back.

#include "core/PluginProcessor.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>

namespace
{
constexpr int kJobTimeoutMs = 60000;

bool jobsEnded(void* context)
{
    auto& p = *static_cast<SorrelwickProcessor*>(context);
    return !p.makeRunning.load() && !p.soundLoading.load();
}
} // namespace

std::vector<sw::fuzzinputs::Input> sw::fuzzing::inputs()
{
    return fuzzinputs::stateInputs();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sw;
    static SorrelwickProcessor processor;
    processor.setStateInformation(data, (int) std::min<std::size_t>(size, 1u << 30));
    fuzzing::require(fuzzing::pumpUntil(jobsEnded, &processor, kJobTimeoutMs), "a restored state's jobs end");

    juce::MemoryBlock state;
    processor.getStateInformation(state);
    juce::MemoryInputStream in(state, false);
    BlobMap blobs;
    fuzzing::require(presetfile::read(in, &blobs, false) != nullptr, "the state saves and reads back");
    return 0;
}
