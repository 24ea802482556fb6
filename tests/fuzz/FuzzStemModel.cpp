// The stem-model contract: a model's metadata ("key=value" lines here) gives a consistent layout or is
// refused; every size derived from an accepted layout stays within its limits.

#include "fuzz/FuzzSupport.h"
#include "separation/StemModelLayout.h"

#include <map>
#include <string>

// Splits each input into lines and a key-to-value map, which fromMetadata turns into a layout or
// refuses; an accepted layout then has its dimensions, their product, its step and its stems
// checked, and a failed check aborts through require.
std::vector<sw::fuzzinputs::Input> sw::fuzzing::inputs()
{
    return fuzzinputs::stemModelInputs();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sw;
    std::map<std::string, std::string> metadata;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The last line needs no newline: for "a=1", end becomes 3 and start 4, past the size, which
    // ends the loop.
    for (std::size_t start = 0; start <= text.size();)
    {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const auto line = text.substr(start, end - start);
        const auto equals = line.find('=');
        // Splits at the first '=', so "a=b=c" stores "b=c" under "a"; a repeated key keeps its
        // last value.
        if (equals != std::string::npos)
            metadata[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }

    StemModelLayout layout;
    std::string name;
    if (!StemModelLayout::fromMetadata(metadata, "fuzz", layout, name))
        return 0;
    const auto shape = layout.inputShape();
    std::int64_t floats = 1;
    for (const auto d : shape)
    {
        fuzzing::require(d >= 1 && d <= stemmodel::kMaxTensorBytes, "an accepted layout has sane dimensions");
        floats *= d;
        // Checked after every factor, so the next multiplication starts from a product already
        // within the limit.
        fuzzing::require(floats <= stemmodel::kMaxTensorBytes, "an accepted layout's tensor fits its limit");
    }
    fuzzing::require(layout.step() >= 1 && !layout.stems.empty() && layout.stems.size() <= stemmodel::kMaxStems,
                     "an accepted layout has a step and stems");
    return 0;
}
