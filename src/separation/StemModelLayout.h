#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sw
{
// Limits of what a stem model may describe about itself. Past them a description is refused as
// inconsistent, so that no size computed from it can overflow or exhaust memory.
namespace stemmodel
{
    // Where a refusal sends the user: no stem model comes with the plug-in, and the README's section says
    // what one is and how to prepare one's description.
    constexpr const char* kWhereToRead = "See \"Stem separation\" in Sorrelwick's README for what a stem model is "
                                         "and how to prepare one.";
    constexpr const char* kFormat = "stem-mask-v1";

    constexpr std::int64_t kMaxSampleRate = 192000; // Hz; 0 or below means "no resampling"
    constexpr std::int64_t kMaxFftSize = 65536;
    constexpr std::int64_t kMaxChunkSamples = std::int64_t{1} << 24;
    constexpr std::int64_t kMaxOverlap = 64;
    constexpr std::size_t kMaxStems = 16;
    // Input and output tensor of one chunk together, in bytes (the default description needs about 90 MB).
    constexpr std::int64_t kMaxTensorBytes = std::int64_t{1} << 30;

    // The metadata keys a stem model carries, in the order they are read.
    inline const std::vector<std::string>& keys()
    {
        static const std::vector<std::string> all{
            "sorrelwick.format",        "sorrelwick.name",   "sorrelwick.stems", "sorrelwick.sample_rate",
            "sorrelwick.chunk_samples", "sorrelwick.n_fft",  "sorrelwick.hop",   "sorrelwick.channels",
            "sorrelwick.overlap",       "sorrelwick.zero_dc"};
        return all;
    }
} // namespace stemmodel

// What a stem model says about the spectra it takes and returns.
struct StemModelLayout
{
    int sampleRate = 44100;    // Hz
    int chunkSamples = 485100; // L, samples per chunk
    int nFft = 2048;           // N
    int hop = 441;             // H, samples between frames
    int channels = 2;          // C, 1 or 2
    int overlap = 2;           // chunk starts are chunkSamples / overlap apart
    bool zeroLowestBin = true;
    std::vector<std::string> stems;

    int bins() const noexcept { return nFft / 2 + 1; }
    int frames() const noexcept { return chunkSamples / hop + 1; }
    int step() const noexcept { return chunkSamples / overlap; }

    // The input dimensions the model must declare: {1, C x bins, frames, 2}.
    std::vector<std::int64_t> inputShape() const;

    // Fills a layout from the model's metadata (absent keys keep their defaults). Returns false when the
    // description is incomplete or inconsistent. `name` becomes the model's display name.
    static bool fromMetadata(const std::map<std::string, std::string>& metadata, const std::string& fileStem,
                             StemModelLayout& layout, std::string& name);

    // A decimal integer read from the start of `text` (leading blanks and a sign allowed, stops at the
    // first other character, 0 without digits), saturated to the 64-bit range.
    static std::int64_t parseInteger(const std::string& text);
    // The comma list split, blanks trimmed, empty pieces dropped.
    static std::vector<std::string> parseStems(const std::string& text);
};
} // namespace sw
