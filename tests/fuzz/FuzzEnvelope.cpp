// The envelope document: its text passes the XML gate or is refused; a parsed envelope is adopted by a
// processor as a project, and the processor's next project saves and reads back.

#include "core/PluginProcessor.h"
#include "fuzz/FuzzSupport.h"
#include "persistence/XmlGate.h"

std::vector<sw::fuzzinputs::Input> sw::fuzzing::inputs()
{
    return fuzzinputs::envelopeInputs();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sw;
    const auto root = xmlgate::parse(reinterpret_cast<const char*>(data), size);
    if (root == nullptr)
        return 0;

    // Ended by the run's shutdown while the framework is up: a static processor would live past it, and
    // its parameter watch thread would post to the message queue the shutdown frees.
    static SorrelwickProcessor& processor = []() -> SorrelwickProcessor&
    {
        auto* made = new SorrelwickProcessor();
        fuzzing::atEnd([made] { delete made; });
        return *made;
    }();
    processor.adoptEnvelope(*root, {}, true);

    BlobMap blobs;
    const auto envelope = processor.buildEnvelope(true, blobs);
    juce::MemoryOutputStream out;
    fuzzing::require(presetfile::write(out, *envelope, blobs), "an adopted envelope saves");
    juce::MemoryInputStream in(out.getData(), out.getDataSize(), false);
    BlobMap read;
    fuzzing::require(presetfile::read(in, &read, false) != nullptr, "a saved envelope reads back");
    return 0;
}
