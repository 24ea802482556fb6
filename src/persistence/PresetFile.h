#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <memory>

namespace sw
{
// Named binary blobs that travel beside an XML document: keys ordered by their UTF-8 bytes, each 1 to
// 1024 bytes long; a value may be empty.
using BlobMap = std::map<juce::String, juce::MemoryBlock>;

namespace presetfile
{
    // Limits of the container, shared by writer and reader.
    inline constexpr int kVersion = 1;
    inline constexpr std::uint32_t kMaxXmlBytes = 67108864;                // 64 MiB of XML text
    inline constexpr std::uint32_t kMaxKeyBytes = 1024;                    // UTF-8 bytes of one blob key
    inline constexpr std::int64_t kMaxBlobBytes = std::int64_t(128) << 20; // one blob
    inline constexpr std::int64_t kMaxTotalBlobBytes = std::int64_t(1) << 30;
    inline constexpr std::int64_t kReadPieceBytes = std::int64_t(1) << 20; // blobs arrive in pieces of this

    // Writes the container: magic, version, the one-line XML text and one record per blob in key
    // order. False on the first failed write, or without writing anything when a key is empty or longer
    // than kMaxKeyBytes. Any thread; the caller owns the stream.
    bool write(juce::OutputStream& out, const juce::XmlElement& xml, const BlobMap& blobs);

    // Reads a container: the document, or null for anything that is not a whole, sound container. The
    // XML text passes sw::xmlgate before it is parsed. With a map and xmlOnly false it also reads every
    // blob record into the map; a key that is not strict UTF-8 or occurs twice makes the container
    // damaged. Otherwise it stops after the XML. Never throws; sizes beyond the limits above read as
    // failures. With `refusal`, a text the gate refuses leaves the gate's sentence saying why there.
    // Any thread.
    std::unique_ptr<juce::XmlElement> read(juce::InputStream& in, BlobMap* blobs, bool xmlOnly,
                                           juce::String* refusal = nullptr);

    // Reads the start tag of a container's root element: the root with its attributes and no children,
    // or null for every container the full read (blobs included) refuses. The whole text passes the gate
    // and the blob records are checked, their data passed over; only the start tag is parsed. Any thread.
    std::unique_ptr<juce::XmlElement> readRoot(juce::InputStream& in);

    // True when `key` can be written: 1 to kMaxKeyBytes UTF-8 bytes. Any thread.
    bool keyIsWritable(const juce::String& key);
} // namespace presetfile
} // namespace sw
