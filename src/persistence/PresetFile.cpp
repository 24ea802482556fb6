#include "persistence/PresetFile.h"

#include "persistence/XmlGate.h"

#include <cstring>
#include <new>
#include <set>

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

    bool hasMixedContent(const juce::XmlElement& e)
    {
        bool text = false, elements = false;
        for (auto* child : e.getChildIterator())
        {
            if (child->isTextElement())
                text = true;
            else if (hasMixedContent(*child))
                return true;
            else
                elements = true;
        }
        return text && elements;
    }

    void dropMixedText(juce::XmlElement& e)
    {
        bool elements = false;
        for (auto* child : e.getChildIterator())
            elements = elements || !child->isTextElement();
        if (elements)
            e.deleteAllTextElements();
        for (auto* child : e.getChildIterator())
            dropMixedText(*child);
    }

    // The framework's single-line writer indents the elements after a text node and then writes a null
    // new-line string. The documents of this container never mix text with elements, but a stored
    // element kept as it was read (a project's "Sound") may: such text is dropped from a copy before
    // writing.
    juce::String oneLineText(const juce::XmlElement& xml)
    {
        const auto format = juce::XmlElement::TextFormat().withoutHeader().singleLine();
        if (!hasMixedContent(xml))
            return xml.toString(format);
        juce::XmlElement copy(xml);
        dropMixedText(copy);
        return copy.toString(format);
    }

    // The magic, a version this reader knows and the XML's length, 1 to kMaxXmlBytes.
    bool readHeader(juce::InputStream& in, std::int32_t& xmlBytes)
    {
        char magic[sizeof(kMagic)];
        if (!readExactly(in, magic, (int) sizeof(magic)) || std::memcmp(magic, kMagic, sizeof(kMagic)) != 0)
            return false;
        std::int32_t version = 0;
        if (!readInt32(in, version) || version < kVersion)
            return false;
        return readInt32(in, xmlBytes) && (std::uint32_t) xmlBytes >= 1 && (std::uint32_t) xmlBytes <= kMaxXmlBytes;
    }

    std::unique_ptr<juce::XmlElement> readContainer(juce::InputStream& in, BlobMap* blobs, bool xmlOnly)
    {
        std::int32_t xmlBytes = 0;
        if (!readHeader(in, xmlBytes))
            return nullptr;

        juce::MemoryBlock text;
        if (!readBlock(in, xmlBytes, text))
            return nullptr;

        auto xml = xmlgate::parse(static_cast<const char*>(text.getData()), text.getSize());

        if (blobs == nullptr || xmlOnly)
            return xml;
        if (xml == nullptr)
            return nullptr;

        std::int64_t totalBlobBytes = 0;
        std::set<juce::String> keysRead;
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
            // A key that is not strict UTF-8 would read back as another (a NUL byte ends it early), and
            // the writer never writes one key twice: either means the container is damaged.
            if (!xmlgate::isStrictUtf8(key, (size_t) keyBytes))
                return nullptr;
            auto name = juce::String::fromUTF8(key, keyBytes);
            if (!keysRead.insert(name).second)
                return nullptr;
            (*blobs)[name] = std::move(data);
        }
        return xml;
    }
} // namespace

bool keyIsWritable(const juce::String& key)
{
    const auto bytes = key.getNumBytesAsUTF8();
    return bytes >= 1 && bytes <= kMaxKeyBytes;
}

bool write(juce::OutputStream& out, const juce::XmlElement& xml, const BlobMap& blobs)
{
    for (const auto& [key, data] : blobs)
        if (!keyIsWritable(key))
            return false;

    const auto text = oneLineText(xml);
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

std::unique_ptr<juce::XmlElement> readRoot(juce::InputStream& in)
{
    std::int32_t xmlBytes = 0;
    if (!readHeader(in, xmlBytes))
        return nullptr;

    // The text up to the '>' that ends the first start tag (a '>' inside a quoted value does not), read
    // in pieces; the declaration and comments before it are passed over by the same scan.
    constexpr int kPiece = 4096;
    juce::MemoryOutputStream tag;
    char quote = 0;
    bool inTag = false, inOther = false;
    for (std::int32_t done = 0; done < xmlBytes;)
    {
        char piece[kPiece];
        const int wanted = (int) std::min<std::int32_t>(kPiece, xmlBytes - done);
        if (!readExactly(in, piece, wanted))
            return nullptr;
        done += wanted;
        for (int i = 0; i < wanted; ++i)
        {
            const char c = piece[i];
            if (!inTag)
            {
                // Skip "<?...?>" and "<!--...-->" before the root; the gate checks what was skipped is
                // only that when the tag is parsed with it.
                if (inOther)
                {
                    if (c == '>')
                        inOther = false;
                    continue;
                }
                if (c == '<')
                {
                    const char next = i + 1 < wanted ? piece[i + 1] : 0;
                    if (next == '?' || next == '!')
                    {
                        inOther = true;
                        continue;
                    }
                    inTag = true;
                }
                else
                {
                    continue;
                }
            }
            tag.writeByte(c);
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                auto text = juce::String::fromUTF8(static_cast<const char*>(tag.getData()), (int) tag.getDataSize());
                if (!xmlgate::isStrictUtf8(static_cast<const char*>(tag.getData()), tag.getDataSize()))
                    return nullptr;
                if (!text.endsWith("/>"))
                    text = text.dropLastCharacters(1) + "/>";
                const auto bytes = text.toRawUTF8();
                return xmlgate::parse(bytes, std::strlen(bytes));
            }
        }
    }
    return nullptr;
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
