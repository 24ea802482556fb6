// The preset container: a full read, a read of the XML alone and the list's read of the root start tag
// never crash; a container that reads is written again and reads back.

#include "fuzz/FuzzSupport.h"

std::vector<sw::fuzzinputs::Input> sw::fuzzing::inputs()
{
    return fuzzinputs::containerInputs();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sw;
    {
        juce::MemoryInputStream in(data, size, false);
        presetfile::read(in, nullptr, true);
    }
    {
        juce::MemoryInputStream in(data, size, false);
        presetfile::readRoot(in);
    }
    juce::MemoryInputStream in(data, size, false);
    BlobMap blobs;
    const auto root = presetfile::read(in, &blobs, false);
    if (root == nullptr)
        return 0;

    juce::MemoryOutputStream out;
    fuzzing::require(presetfile::write(out, *root, blobs), "a container that reads writes again");
    juce::MemoryInputStream again(out.getData(), out.getDataSize(), false);
    BlobMap blobsAgain;
    const auto rootAgain = presetfile::read(again, &blobsAgain, false);
    fuzzing::require(rootAgain != nullptr && fuzzinputs::sameBlobs(blobsAgain, blobs),
                     "a written container reads back");
    return 0;
}
