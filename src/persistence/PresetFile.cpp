#include "persistence/PresetFile.h"

#include <cstring>
#include <new>

namespace sw::presetfile
{
namespace
{
    constexpr char kMagic[] = {'S', 'W', 'P', 'R', 'E', 'S', 'E', 'T', '\n', '\n'};
    constexpr char kBlobTag[] = {'B', 'L', 'O', 'B'};

    bool readExactly(juce::InputStream& in, void* dest, int numBytes)
    {
        return in.read(dest, numBytes) == numBytes;
    }

    bool readInt32(juce::InputStream& in, std::int32_t& value)
    {
        char bytes[4];
        if (!readExactly(in, bytes, 4))
            return false;
        value = (std::int32_t) juce::ByteOrder::littleEndianInt(bytes);
        return true;
    }

    bool readInt64(juce::InputStream& in, std::int64_t& value)
    {
        char bytes[8];
        if (!readExactly(in, bytes, 8))
            return false;
        value = (std::int64_t) juce::ByteOrder::littleEndianInt64(bytes);
        return true;
    }

    // Reads `size` bytes into a new block, in pieces, so a stream that ends early costs at most one
    // piece beyond what it held. False on a short read.
    bool readBlock(juce::InputStream& in, std::int64_t size, juce::MemoryBlock& block)
    {
        block.reset();
        std::int64_t done = 0;
        while (done < size)
        {
            const auto piece = std::min(kReadPieceBytes, size - done);
            block.setSize((size_t) (done + piece), false);
            if (!readExactly(in, static_cast<char*>(block.getData()) + done, (int) piece))
                return false;
            done += piece;
        }
        return true;
    }

    bool keyIsWritable(const juce::String& key)
    {
        const auto bytes = key.getNumBytesAsUTF8();
        return bytes >= 1 && bytes <= kMaxKeyBytes;
    }

    std::unique_ptr<juce::XmlElement> readContainer(juce::InputStream& in, BlobMap* blobs, bool xmlOnly)
    {
        char magic[sizeof(kMagic)];
        if (!readExactly(in, magic, (int) sizeof(magic)) || std::memcmp(magic, kMagic, sizeof(kMagic)) != 0)
            return nullptr;

        std::int32_t version = 0, xmlBytes = 0;
        if (!readInt32(in, version) || version < kVersion)
            return nullptr;
        if (!readInt32(in, xmlBytes) || (std::uint32_t) xmlBytes < 1 || (std::uint32_t) xmlBytes > kMaxXmlBytes)
            return nullptr;

        juce::MemoryBlock text;
        if (!readBlock(in, xmlBytes, text))
            return nullptr;

        std::unique_ptr<juce::XmlElement> xml;
        if (xmlDepthIsSafe(static_cast<const char*>(text.getData()), text.getSize()))
            xml =
                juce::parseXML(juce::String::fromUTF8(static_cast<const char*>(text.getData()), (int) text.getSize()));

        if (blobs == nullptr || xmlOnly)
            return xml;
        if (xml == nullptr)
            return nullptr;

        std::int64_t totalBlobBytes = 0;
        while (!in.isExhausted())
        {
            char tag[sizeof(kBlobTag)];
            if (!readExactly(in, tag, (int) sizeof(tag)) || std::memcmp(tag, kBlobTag, sizeof(kBlobTag)) != 0)
                return nullptr;

            std::int32_t keyBytes = 0;
            if (!readInt32(in, keyBytes) || (std::uint32_t) keyBytes < 1 || (std::uint32_t) keyBytes > kMaxKeyBytes)
                return nullptr;
            char key[kMaxKeyBytes];
            if (!readExactly(in, key, keyBytes))
                return nullptr;

            std::int64_t size = 0;
            if (!readInt64(in, size) || size < 0 || size > kMaxBlobBytes)
                return nullptr;
            const auto total = in.getTotalLength();
            if (total >= 0 && size > total - in.getPosition())
                return nullptr;
            totalBlobBytes += size;
            if (totalBlobBytes > kMaxTotalBlobBytes)
                return nullptr;

            juce::MemoryBlock data;
            if (!readBlock(in, size, data))
                return nullptr;
            (*blobs)[juce::String::fromUTF8(key, keyBytes)] = std::move(data);
        }
        return xml;
    }
} // namespace

bool xmlDepthIsSafe(const char* text, size_t numBytes)
{
    // Counts open elements the way the parser meets them: "<name" opens, "</" and "/>" close; comments,
    // CDATA, processing instructions and declarations are skipped whole. Quoted attribute values may
    // hold '<' or '>', so quotes inside a tag are honoured.
    int depth = 0;
    size_t i = 0;
    const auto startsWith = [&](size_t at, const char* s)
    {
        const auto n = std::strlen(s);
        return at + n <= numBytes && std::memcmp(text + at, s, n) == 0;
    };
    const auto skipPast = [&](size_t from, const char* end)
    {
        const auto n = std::strlen(end);
        for (size_t j = from; j + n <= numBytes; ++j)
            if (std::memcmp(text + j, end, n) == 0)
                return j + n;
        return numBytes;
    };

    while (i < numBytes)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }
        if (startsWith(i, "<!--"))
            i = skipPast(i + 4, "-->");
        else if (startsWith(i, "<![CDATA["))
            i = skipPast(i + 9, "]]>");
        else if (startsWith(i, "<?"))
            i = skipPast(i + 2, "?>");
        else if (startsWith(i, "<!"))
            i = skipPast(i + 2, ">");
        else if (startsWith(i, "</"))
        {
            depth = std::max(0, depth - 1);
            i = skipPast(i + 2, ">");
        }
        else
        {
            // An opening tag: find its end, honouring quoted values, and see whether it closes itself.
            size_t j = i + 1;
            char quote = 0;
            bool selfClosing = false;
            for (; j < numBytes; ++j)
            {
                const char c = text[j];
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                {
                    selfClosing = text[j - 1] == '/';
                    break;
                }
            }
            if (!selfClosing && ++depth > kMaxXmlDepth)
                return false;
            i = j + 1;
        }
    }
    return true;
}

bool write(juce::OutputStream& out, const juce::XmlElement& xml, const BlobMap& blobs)
{
    for (const auto& [key, data] : blobs)
        if (!keyIsWritable(key))
            return false;

    const auto text = xml.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine());
    const auto xmlBytes = text.getNumBytesAsUTF8();
    if (xmlBytes < 1 || xmlBytes > kMaxXmlBytes)
        return false;

    if (!out.write(kMagic, sizeof(kMagic)) || !out.writeInt(kVersion) || !out.writeInt((int) xmlBytes) ||
        !out.write(text.toRawUTF8(), xmlBytes))
        return false;

    for (const auto& [key, data] : blobs)
    {
        const auto keyBytes = key.getNumBytesAsUTF8();
        if (!out.write(kBlobTag, sizeof(kBlobTag)) || !out.writeInt((int) keyBytes) ||
            !out.write(key.toRawUTF8(), keyBytes) || !out.writeInt64((juce::int64) data.getSize()))
            return false;
        if (data.getSize() > 0 && !out.write(data.getData(), data.getSize()))
            return false;
    }
    out.flush();
    return true;
}

std::unique_ptr<juce::XmlElement> read(juce::InputStream& in, BlobMap* blobs, bool xmlOnly)
{
    try
    {
        return readContainer(in, blobs, xmlOnly);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
} // namespace sw::presetfile
