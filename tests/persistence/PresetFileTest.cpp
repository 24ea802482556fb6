#include "persistence/PresetFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace
{
using sw::BlobMap;

// Raw container bytes, so that each field can be broken on its own.
struct Bytes
{
    std::string data;

    Bytes& raw(const std::string& s)
    {
        data += s;
        return *this;
    }
    Bytes& i32(std::int32_t v)
    {
        // Low byte first. The cast to unsigned makes the shift well defined in meaning for
        // negative values: -5 becomes fb ff ff ff.
        for (int i = 0; i < 4; ++i)
            data += (char) ((std::uint32_t) v >> (8 * i));
        return *this;
    }
    Bytes& i64(std::int64_t v)
    {
        for (int i = 0; i < 8; ++i)
            data += (char) ((std::uint64_t) v >> (8 * i));
        return *this;
    }
    Bytes& header(const std::string& xml, std::int32_t version = 1)
    {
        // The length is taken from the text, so a case that needs a wrong length writes the fields
        // with raw and i32 instead. The XML starts at 10 + 4 + 4 = 18.
        return raw("SWPRESET\n\n").i32(version).i32((std::int32_t) xml.size()).raw(xml);
    }
    Bytes& record(const std::string& key, const std::string& value, const std::string& tag = "BLOB")
    {
        // A record is the tag, a 4-byte key length, the key, an 8-byte size and the data. Key "k"
        // with "data" takes 4 + 4 + 1 + 8 + 4 = 21 bytes.
        return raw(tag).i32((std::int32_t) key.size()).raw(key).i64((std::int64_t) value.size()).raw(value);
    }
};

const std::string kXml = "<SorrelwickPreset name=\"x\"><Modulation/></SorrelwickPreset>";

// Map equality that never hands an empty block's null data to memcmp (the framework's block comparison
// does).
bool sameBlobs(const BlobMap& a, const BlobMap& b)
{
    // The form with both end iterators also gives false when one map has more entries than the
    // other.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y)
                      {
                          return x.first == y.first && x.second.getSize() == y.second.getSize() &&
                                 (x.second.isEmpty() ||
                                  std::memcmp(x.second.getData(), y.second.getData(), x.second.getSize()) == 0);
                      });
}

std::unique_ptr<juce::XmlElement> readBytes(const std::string& bytes, BlobMap* blobs, bool xmlOnly)
{
    juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
    return sw::presetfile::read(in, blobs, xmlOnly);
}

std::string writeToString(const juce::XmlElement& xml, const BlobMap& blobs)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE(sw::presetfile::write(out, xml, blobs));
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// An output stream that refuses every write from byte `failAt` on.
class FailingStream : public juce::OutputStream
{
public:
    explicit FailingStream(size_t failAtByte) : failAt(failAtByte) {}
    void flush() override {}
    bool setPosition(juce::int64) override { return false; }
    juce::int64 getPosition() override { return (juce::int64) written; }
    bool write(const void*, size_t n) override
    {
        // A write is taken whole or not at all, and a refused one leaves the count as it was. With
        // a limit of 10 and 8 bytes written, 4 more are refused but a later 2 would still fit, so
        // a writer has to heed each result and not just the last.
        if (written + n > failAt)
            return false;
        written += n;
        return true;
    }

private:
    size_t failAt;
    size_t written = 0;
};

// An input stream that does not know its length.
class UnknownLengthStream : public juce::InputStream
{
public:
    // The true makes the inner stream copy the bytes. Callers pass a temporary string that is gone
    // by the time the stream is read.
    explicit UnknownLengthStream(const std::string& bytes) : inner(bytes.data(), bytes.size(), true) {}
    // A JUCE stream gives -1 when its length is unknown, so the reader cannot compare a declared
    // size with the bytes that remain.
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return inner.isExhausted(); }
    int read(void* dest, int n) override { return inner.read(dest, n); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool setPosition(juce::int64 p) override { return inner.setPosition(p); }

private:
    juce::MemoryInputStream inner;
};
} // namespace

TEST(PresetFile, RoundTripKeepsXmlAndBlobsWithRecordsInKeyByteOrder)
{
    juce::XmlElement root("SorrelwickPreset");
    root.setAttribute("name", juce::String::fromUTF8("Gr\xc3\xbcn"));
    root.createNewChildElement("Modulation");

    BlobMap blobs;
    blobs[juce::String::fromUTF8("\xc3\xa9t\xc3\xa9")] = juce::MemoryBlock("ab", 2);
    // A key with no data is still an entry and has to come back as one.
    blobs["z"] = juce::MemoryBlock();
    blobs["onset.bandLowHz"] = juce::MemoryBlock("1234", 4);
    blobs["m1.envelope"] = juce::MemoryBlock("5678", 4);
    blobs["m0.bandLowHz"] = juce::MemoryBlock("9", 1);
    blobs["m0.bandLevelDb"] = juce::MemoryBlock();

    const auto bytes = writeToString(root, blobs);
    // Order goes by unsigned byte value. The last key starts with c3, which is above 'z' at 7a;
    // compared as signed chars it would come first. "bandLevelDb" precedes "bandLowHz" because 'e'
    // is below 'o'.
    const std::vector<std::string> expectedOrder{
        "m0.bandLevelDb", "m0.bandLowHz", "m1.envelope", "onset.bandLowHz", "z", "\xc3\xa9t\xc3\xa9"};
    size_t last = 0;
    for (const auto& key : expectedOrder)
    {
        // Matching the tag and the length bytes along with the key keeps the search from stopping
        // at the same text elsewhere. One char for the length is enough because these keys are
        // short.
        const auto at = bytes.find("BLOB" + std::string(1, (char) key.size()) + std::string(3, '\0') + key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    // The search starts at 10 to pass the two newlines that end the magic. It also runs over the
    // records, where a length of 10 is itself a newline byte, so no key or blob in this test may
    // be 10 bytes long.
    EXPECT_EQ(bytes.find('\n', 10), std::string::npos) << "the XML is one line";

    BlobMap back;
    const auto xml = readBytes(bytes, &back, false);
    ASSERT_NE(xml, nullptr);
    // The false makes the order of the attributes count as well.
    EXPECT_TRUE(xml->isEquivalentTo(&root, false));
    EXPECT_TRUE(sameBlobs(back, blobs));
}

TEST(PresetFile, EmptyMapEndsRightAfterTheXml)
{
    juce::XmlElement root("SorrelwickPreset");
    const auto bytes = writeToString(root, {});
    const auto text = root.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()).toStdString();
    // Neither a record count nor an end mark follows the XML: the 18 header bytes and the text are
    // the whole container.
    EXPECT_EQ(bytes.size(), 18 + text.size());
    BlobMap back;
    EXPECT_NE(readBytes(bytes, &back, false), nullptr);
    EXPECT_TRUE(back.empty());
}

TEST(PresetFile, MalformedContainersAreRefused)
{
    // The nested text is well formed, so its depth is the only ground for refusing it.
    std::string nested;
    for (int i = 0; i < 10000; ++i)
        nested += "<a>";
    for (int i = 0; i < 10000; ++i)
        nested += "</a>";

    struct Case
    {
        const char* name;
        std::string bytes;
        bool full;    // a full read gives a document
        bool xmlOnly; // a read of the XML alone gives a document
    };
    const std::string good = Bytes().header(kXml).record("k", "data").data;
    // Each case breaks one thing. Faults in the header or the XML fail both kinds of read, while
    // faults in the records fail only the full one. The key of 1025 bytes is really there with a
    // valid size after it, so only the limit on key length can refuse it. The short XML keeps 30 -
    // 18 = 12 of its 59 bytes. The stray "BLO" shows that the last record must end exactly where
    // the stream does.
    const std::vector<Case> cases{
        {"valid", good, true, true},
        {"version 2", Bytes().header(kXml, 2).record("k", "v").data, true, true},
        {"wrong magic", "SWPRESET\n\r" + good.substr(10), false, false},
        {"version 0", Bytes().header(kXml, 0).data, false, false},
        {"version -1", Bytes().header(kXml, -1).data, false, false},
        {"xml length 0", Bytes().raw("SWPRESET\n\n").i32(1).i32(0).data, false, false},
        {"xml length above 64 MiB", Bytes().raw("SWPRESET\n\n").i32(1).i32(0x4000001).raw(kXml).data, false, false},
        {"negative xml length", Bytes().raw("SWPRESET\n\n").i32(1).i32(-5).raw(kXml).data, false, false},
        {"short magic", good.substr(0, 7), false, false},
        {"short version", good.substr(0, 12), false, false},
        {"short xml", good.substr(0, 30), false, false},
        {"unparsable xml", Bytes().header("<a><b></a>").data, false, false},
        {"bad tag", Bytes().header(kXml).record("k", "v", "BLOC").data, false, true},
        {"key length 0", Bytes().header(kXml).raw("BLOB").i32(0).i64(0).data, false, true},
        {"key length 1025", Bytes().header(kXml).raw("BLOB").i32(1025).raw(std::string(1025, 'k')).i64(0).data, false,
         true},
        {"short key", Bytes().header(kXml).raw("BLOB").i32(4).raw("ke").data, false, true},
        {"short size", Bytes().header(kXml).raw("BLOB").i32(1).raw("k").raw("\1\0").data, false, true},
        {"negative size", Bytes().header(kXml).raw("BLOB").i32(1).raw("k").i64(-1).data, false, true},
        {"size past the end", Bytes().header(kXml).raw("BLOB").i32(1).raw("k").i64(100).raw("abc").data, false, true},
        {"three stray bytes", good + "BLO", false, true},
        {"10,000-deep nesting", Bytes().header(nested).data, false, false},
    };
    for (const auto& c : cases)
    {
        BlobMap blobs;
        EXPECT_EQ(readBytes(c.bytes, &blobs, false) != nullptr, c.full) << c.name;
        EXPECT_EQ(readBytes(c.bytes, &blobs, true) != nullptr, c.xmlOnly) << c.name;
        // Without a map to fill, a full read has to behave like a read of the XML alone and let
        // damaged records pass.
        EXPECT_EQ(readBytes(c.bytes, nullptr, false) != nullptr, c.xmlOnly) << c.name;
    }
}

TEST(PresetFile, ARepeatedKeyMakesTheContainerDamaged)
{
    // The writer never repeats a key: a second record of one key is damage, not an update.
    BlobMap blobs;
    EXPECT_EQ(readBytes(Bytes().header(kXml).record("k", "one").record("k", "two").data, &blobs, false), nullptr);
    // The same bytes pass here because a read of the XML alone does not judge the records.
    EXPECT_NE(readBytes(Bytes().header(kXml).record("k", "one").record("k", "two").data, &blobs, true), nullptr);
}

TEST(PresetFile, StreamOfUnknownLengthStillCapsBlobSizes)
{
    struct Case
    {
        const char* name;
        std::int64_t size;
        std::string data;
        bool ok;
    };
    // The cases differ only in the declared size, with 3 bytes of data behind each. A size that is
    // too large must end in a refusal, whether it breaks the cap or the data just runs out.
    const std::vector<Case> cases{
        {"small blob", 3, "abc", true},
        {"declared 100 MiB, 3 bytes follow", std::int64_t(100) << 20, "abc", false},
        {"declared above the blob cap", sw::presetfile::kMaxBlobBytes + 1, "abc", false},
        {"declared 2^62 bytes", std::int64_t(1) << 62, "abc", false},
    };
    for (const auto& c : cases)
    {
        UnknownLengthStream in(Bytes().header(kXml).raw("BLOB").i32(1).raw("k").i64(c.size).raw(c.data).data);
        BlobMap blobs;
        EXPECT_EQ(sw::presetfile::read(in, &blobs, false) != nullptr, c.ok) << c.name;
    }
}

TEST(PresetFile, XmlOnlyReadStopsAfterTheXml)
{
    const auto bytes = Bytes().header(kXml).record("k", "v").data;
    juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
    EXPECT_NE(sw::presetfile::read(in, nullptr, true), nullptr);
    // With the 59 bytes of kXml the stream must stand at 77, on the first byte of the record's
    // tag.
    EXPECT_EQ(in.getPosition(), (juce::int64)(18 + kXml.size()));
}

TEST(PresetFile, WriteRefusesKeysItCouldNotReadBack)
{
    juce::XmlElement root("SorrelwickPreset");
    for (const auto& key : {juce::String(std::string(1025, 'k')), juce::String()})
    {
        BlobMap blobs{{key, juce::MemoryBlock("x", 1)}};
        juce::MemoryOutputStream out;
        EXPECT_FALSE(sw::presetfile::write(out, root, blobs)) << key.length();
        // Nothing may be written before the keys are checked, or a refusal would leave half a
        // container behind.
        EXPECT_EQ(out.getDataSize(), 0u);
    }
    BlobMap longest{{juce::String(std::string(1024, 'k')), juce::MemoryBlock("x", 1)}};
    juce::MemoryOutputStream out;
    EXPECT_TRUE(sw::presetfile::write(out, root, longest));
}

TEST(PresetFile, EveryFailedWriteIsReported)
{
    juce::XmlElement root("SorrelwickPreset");
    BlobMap blobs{{"a", juce::MemoryBlock("12345678", 8)}, {"b", juce::MemoryBlock("xy", 2)}};
    juce::MemoryOutputStream whole;
    ASSERT_TRUE(sw::presetfile::write(whole, root, blobs));
    // The limit falls once on each byte of the container, so the failure strikes in each field of
    // the header, the XML and both records.
    for (size_t failAt = 0; failAt < whole.getDataSize(); ++failAt)
    {
        FailingStream out(failAt);
        EXPECT_FALSE(sw::presetfile::write(out, root, blobs)) << failAt;
    }
    // The exact size is enough, since the stream refuses only what would go past its limit.
    FailingStream enough(whole.getDataSize());
    EXPECT_TRUE(sw::presetfile::write(enough, root, blobs));
}
