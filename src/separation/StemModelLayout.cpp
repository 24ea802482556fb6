/*
 * Turns the text metadata of a stem model into a checked layout. Numbers and the stem list are
 * parsed leniently first, then every size is tested together and the tensor memory is bounded. The
 * layout is written only after all tests pass, so a refused description leaves the caller's layout
 * as it was.
 */
#include "separation/StemModelLayout.h"

#include <cctype>
#include <limits>

namespace sw
{
std::vector<std::int64_t> StemModelLayout::inputShape() const
{
    // The defaults give {1, 2050, 1101, 2}: two channels of 1025 bins, and 485100 / 441 + 1
    // frames.
    return {1, std::int64_t{channels} * bins(), frames(), 2};
}

std::int64_t StemModelLayout::parseInteger(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0; // magnitude, saturated at kMax
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const int digit = text[i] - '0';
        // The test runs before the multiplication, so the product cannot overflow. A magnitude of
        // exactly kMax still parses digit by digit; one more in the last digit saturates, and
        // further digits keep it at kMax. Negating such a magnitude also stays in range.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

std::vector<std::string> StemModelLayout::parseStems(const std::string& text)
{
    std::vector<std::string> stems;
    std::size_t start = 0;
    // The end position itself is allowed, so a text ending in a comma yields one last empty piece,
    // which is dropped. " vocals, ,drums" gives "vocals" and "drums".
    while (start <= text.size())
    {
        auto end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        auto first = start;
        auto last = end;
        while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
            ++first;
        while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
            --last;
        if (last > first)
            stems.push_back(text.substr(first, last - first));
        start = end + 1;
    }
    return stems;
}

bool StemModelLayout::fromMetadata(const std::map<std::string, std::string>& metadata, const std::string& fileStem,
                                   StemModelLayout& layout, std::string& name)
{
    // The fallback is used only for an absent key. A key that is present without digits reads as
    // 0, which the checks below refuse for sizes but which turns zero_dc off.
    const auto integer = [&metadata](const char* key, std::int64_t fallback)
    {
        const auto found = metadata.find(key);
        return found == metadata.end() ? fallback : parseInteger(found->second);
    };

    const StemModelLayout defaults;
    const auto rate = integer("sorrelwick.sample_rate", defaults.sampleRate);
    const auto length = integer("sorrelwick.chunk_samples", defaults.chunkSamples);
    const auto fft = integer("sorrelwick.n_fft", defaults.nFft);
    const auto hopSize = integer("sorrelwick.hop", defaults.hop);
    const auto channelCount = integer("sorrelwick.channels", defaults.channels);
    const auto overlapFactor = integer("sorrelwick.overlap", defaults.overlap);
    const auto zeroDc = integer("sorrelwick.zero_dc", 1);

    const auto stemsFound = metadata.find("sorrelwick.stems");
    auto stemList = parseStems(stemsFound == metadata.end() ? std::string() : stemsFound->second);

    const auto nameFound = metadata.find("sorrelwick.name");
    // Set before the checks, so the caller has a name even when the description is refused.
    name = nameFound == metadata.end() ? fileStem : nameFound->second;

    // The order matters: hopSize >= 1 is tested before the remainder, which would otherwise divide
    // by zero. fft < length leaves SpectrogramCodec enough samples to reflect, and overlapFactor
    // <= length keeps step() at 1 or more.
    const bool sizesHold = rate <= stemmodel::kMaxSampleRate && fft >= 8 && fft <= stemmodel::kMaxFftSize &&
                           (fft & (fft - 1)) == 0 && hopSize >= 1 && hopSize <= fft && fft < length &&
                           length <= stemmodel::kMaxChunkSamples && length % hopSize == 0 && !stemList.empty() &&
                           stemList.size() <= stemmodel::kMaxStems && (channelCount == 1 || channelCount == 2) &&
                           overlapFactor >= 1 && overlapFactor <= stemmodel::kMaxOverlap && overlapFactor <= length;
    if (!sizesHold)
        return false;

    // All factors are bounded above, so this cannot overflow: at most 2 x 32769 x 2^24 x 2 x 17 floats.
    const std::int64_t chunkFloats = channelCount * (fft / 2 + 1) * (length / hopSize + 1) * 2;
    // One input tensor plus one of the same size per stem, 4 bytes a float. The defaults with four
    // stems give 4514100 floats per tensor and 90282000 bytes in total.
    const std::int64_t tensorBytes = chunkFloats * (1 + static_cast<std::int64_t>(stemList.size())) * 4;
    if (tensorBytes > stemmodel::kMaxTensorBytes)
        return false;

    // The rate has no lower bound above, so negative values become 0 here, before a cast that a
    // very large one would not fit.
    layout.sampleRate = static_cast<int>(rate < 0 ? 0 : rate);
    layout.chunkSamples = static_cast<int>(length);
    layout.nFft = static_cast<int>(fft);
    layout.hop = static_cast<int>(hopSize);
    layout.channels = static_cast<int>(channelCount);
    layout.overlap = static_cast<int>(overlapFactor);
    layout.zeroLowestBin = zeroDc != 0;
    layout.stems = std::move(stemList);
    return true;
}
} // namespace sw
