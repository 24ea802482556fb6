#include "persistence/PresetFile.h"

#include "persistence/XmlGate.h"

#include <cstring>
#include <new>
#include <set>
#include <string>
#include <string_view>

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

    // Passes over `size` bytes that the caller has checked the stream holds when its length is known.
    bool skip(juce::InputStream& in, std::int64_t size)
    {
        if (in.getTotalLength() >= 0)
            return in.setPosition(in.getPosition() + size);
        char scratch[4096];
        for (std::int64_t done = 0; done < size;)
        {
            const int piece = (int) std::min<std::int64_t>((std::int64_t) sizeof(scratch), size - done);
            if (!readExactly(in, scratch, piece))
                return false;
            done += piece;
        }
        return true;
    }

    // The blob records after the XML, up to the end of the stream, into `blobs`; with null, the records
    // are checked the same way and their data passed over. False for anything damaged.
    bool readRecords(juce::InputStream& in, BlobMap* blobs)
    {
        std::int64_t totalBlobBytes = 0;
        std::set<juce::String> keysRead;
        while (!in.isExhausted())
        {
            char tag[sizeof(kBlobTag)];
            if (!readExactly(in, tag, (int) sizeof(tag)) || std::memcmp(tag, kBlobTag, sizeof(kBlobTag)) != 0)
                return false;

            std::int32_t keyBytes = 0;
            if (!readInt32(in, keyBytes) || (std::uint32_t) keyBytes < 1 || (std::uint32_t) keyBytes > kMaxKeyBytes)
                return false;
            char key[kMaxKeyBytes];
            if (!readExactly(in, key, keyBytes))
                return false;

            std::int64_t size = 0;
            if (!readInt64(in, size) || size < 0 || size > kMaxBlobBytes)
                return false;
            const auto total = in.getTotalLength();
            if (total >= 0 && size > total - in.getPosition())
                return false;
            totalBlobBytes += size;
            if (totalBlobBytes > kMaxTotalBlobBytes)
                return false;

            juce::MemoryBlock data;
            if (blobs != nullptr ? !readBlock(in, size, data) : !skip(in, size))
                return false;
            // A key that is not strict UTF-8 would read back as another (a NUL byte ends it early), and
            // the writer never writes one key twice: either means the container is damaged.
            if (!xmlgate::isStrictUtf8(key, (size_t) keyBytes))
                return false;
            auto name = juce::String::fromUTF8(key, keyBytes);
            if (!keysRead.insert(name).second)
                return false;
            if (blobs != nullptr)
                (*blobs)[name] = std::move(data);
        }
        return true;
    }

    // The container's header and the XML text after it, as the writer put them there.
    bool readXmlText(juce::InputStream& in, juce::MemoryBlock& text)
    {
        std::int32_t xmlBytes = 0;
        return readHeader(in, xmlBytes) && readBlock(in, xmlBytes, text);
    }

    std::unique_ptr<juce::XmlElement> readContainer(juce::InputStream& in, BlobMap* blobs, bool xmlOnly,
                                                    juce::String* refusal)
    {
        juce::MemoryBlock text;
        if (!readXmlText(in, text))
            return nullptr;

        auto xml = xmlgate::parse(static_cast<const char*>(text.getData()), text.getSize());
        if (xml == nullptr && refusal != nullptr)
            *refusal = xmlgate::refusal(static_cast<const char*>(text.getData()), text.getSize());

        if (blobs == nullptr || xmlOnly)
            return xml;
        if (xml == nullptr || !readRecords(in, blobs))
            return nullptr;
        return xml;
    }

    // The root's start tag in a text that passed the gate, as an element that closes itself: past the
    // declaration, comments and white space before it, up to the '>' outside a quoted value.
    std::unique_ptr<juce::XmlElement> parseRootTag(const char* text, size_t numBytes)
    {
        const std::string_view all(text, numBytes);
        size_t i = 0;
        for (;;)
        {
            while (i < all.size() && (all[i] == ' ' || all[i] == '\t' || all[i] == '\n' || all[i] == '\r'))
                ++i;
            const auto rest = all.substr(i);
            const char* end = rest.starts_with("<?") ? "?>" : rest.starts_with("<!--") ? "-->" : nullptr;
            if (end == nullptr)
                break;
            const auto found = all.find(end, i + 2);
            if (found == std::string_view::npos)
                return nullptr;
            i = found + std::strlen(end);
        }
        const auto start = i;
        char quote = 0;
        for (; i < all.size(); ++i)
        {
            const char c = all[i];
            if (quote != 0)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }
        if (i >= all.size())
            return nullptr;
        std::string tag(all.substr(start, i - start));
        if (tag.empty() || tag.back() != '/')
            tag += '/';
        tag += '>';
        return xmlgate::parse(tag.data(), tag.size());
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
    try
    {
        juce::MemoryBlock text;
        if (!readXmlText(in, text))
            return nullptr;
        const auto* bytes = static_cast<const char*>(text.getData());
        if (!xmlgate::isSafe(bytes, text.getSize()) || !readRecords(in, nullptr))
            return nullptr;
        return parseRootTag(bytes, text.getSize());
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

std::unique_ptr<juce::XmlElement> read(juce::InputStream& in, BlobMap* blobs, bool xmlOnly, juce::String* refusal)
{
    try
    {
        return readContainer(in, blobs, xmlOnly, refusal);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
} // namespace sw::presetfile
