// The sound archive: a container's "Sound" restores or is refused; a restored sound stores and restores
// again, and a small one rebuilds its layers (large ones are the rebuild's memory limit, by design).

#include "fuzz/FuzzSupport.h"
#include "persistence/SoundRebuild.h"

namespace
{
constexpr std::uint64_t kMaxFuzzLayerBytes = std::uint64_t(16) << 20;
}

std::vector<sw::fuzzinputs::Input> sw::fuzzing::inputs()
{
    return fuzzinputs::containerInputs();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sw;
    juce::MemoryInputStream in(data, size, false);
    BlobMap blobs;
    const auto root = presetfile::read(in, &blobs, false);
    if (root == nullptr)
        return 0;
    auto set = soundarchive::restore(*root, blobs);
    if (set == nullptr)
        return 0;

    juce::XmlElement holder("Holder");
    BlobMap stored;
    soundarchive::store(*set, holder, stored);
    fuzzing::require(soundarchive::restore(holder, stored) != nullptr, "a restored sound stores and restores");

    if (soundarchive::layerBytes(*set) <= kMaxFuzzLayerBytes)
    {
        // One set per input, not a static: its FFT plans are freed under the framework's FFTW plan lock,
        // a static that a static set would outlive at exit.
        MakeWorkers workers(1);
        soundarchive::rebuildLayers(*set, workers, kMaxFuzzLayerBytes);
    }
    return 0;
}
