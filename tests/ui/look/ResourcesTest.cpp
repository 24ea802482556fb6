/*
 * Checks the resources compiled into the binary: that names lead to the right bytes and sizes,
 * that the logo decodes as expected, and that two font weights contain the characters the
 * interface needs. For the fonts, a small reader walks the raw table data and collects the mapped
 * code points, which are then compared with a fixed list. The reader works on the bytes directly,
 * so no font has to be installed or loaded.
 */
#include <BinaryData.h>
#include <InterFonts.h>

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace
{
// Unsigned because 0x89 does not fit a signed char. memcmp compares bytes as unsigned, so the
// resource's plain char data still matches.
const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};

// Reads a big-endian number of up to four bytes, whatever the host's byte order or the pointer's
// alignment: the bytes 0x01 0x02 give 0x0102. The unsigned type matters, as a signed byte above
// 0x7f would spread its sign over the higher bits.
std::uint32_t be(const unsigned char* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The code points an OpenType font maps to glyphs, read from its cmap table (formats 4 and 12).
std::set<std::uint32_t> mappedCodePoints(const char* data, int size)
{
    const auto* font = reinterpret_cast<const unsigned char*>(data);
    // Results of all subtables are merged, so a code point counts once as soon as one of them maps
    // it.
    std::set<std::uint32_t> mapped;
    const int tables = int(be(font + 4, 2));
    for (int t = 0; t < tables; ++t)
    {
        const auto* record = font + 12 + 16 * t;
        if (std::memcmp(record, "cmap", 4) != 0)
            continue;
        // Table offsets count from the start of the font, but the subtable offsets read below
        // count from the start of cmap.
        const auto* cmap = font + be(record + 8, 4);
        const int subtables = int(be(cmap + 2, 2));
        for (int s = 0; s < subtables; ++s)
        {
            const auto* sub = cmap + be(cmap + 4 + 8 * s + 4, 4);
            const auto format = be(sub, 2);
            if (format == 4)
            {
                // The field holds twice the number of segments, which is also the byte length of
                // each of the four parallel arrays.
                const int segments = int(be(sub + 6, 2)) / 2;
                const auto* ends = sub + 14;
                // The extra 2 skips a padding word between the end codes and the start codes.
                const auto* starts = ends + 2 * segments + 2;
                const auto* deltas = starts + 2 * segments;
                const auto* offsets = deltas + 2 * segments;
                for (int i = 0; i < segments; ++i)
                {
                    const auto end = be(ends + 2 * i, 2), start = be(starts + 2 * i, 2);
                    const auto delta = be(deltas + 2 * i, 2), offset = be(offsets + 2 * i, 2);
                    // Stops before 0xffff, which only closes the segment list. The counter has 32
                    // bits, so it cannot wrap around at the 16-bit limit.
                    for (auto c = start; c <= end && c != 0xffff; ++c)
                    {
                        std::uint32_t glyph = 0;
                        // Without an offset the glyph is the code plus delta, modulo 65536, which
                        // lets delta act as a negative number: 0x41 + 0xffe4 = 0x10025 gives glyph
                        // 0x25.
                        if (offset == 0)
                            glyph = (c + delta) & 0xffff;
                        else
                        {
                            // The offset counts from its own entry in the array, not from the
                            // array's start. For segment 3 with offset 10 and the third code of
                            // the segment, this is 6 + 10 + 4 = 20 bytes past offsets.
                            const auto* at = offsets + 2 * i + offset + 2 * (c - start);
                            glyph = be(at, 2);
                            // Glyph 0 means missing and must stay 0; adding delta would make the
                            // code look mapped.
                            if (glyph != 0)
                                glyph = (glyph + delta) & 0xffff;
                        }
                        if (glyph != 0)
                            mapped.insert(c);
                    }
                }
            }
            else if (format == 12)
            {
                const auto groups = be(sub + 12, 4);
                for (std::uint32_t g = 0; g < groups; ++g)
                {
                    // Groups are 12 bytes each and give their first and last code, both included.
                    const auto* group = sub + 16 + 12 * g;
                    for (auto c = be(group, 4); c <= be(group + 4, 4); ++c)
                        mapped.insert(c);
                }
            }
        }
    }
    (void) size;
    return mapped;
}

std::vector<std::uint32_t> interfaceCharacterSet()
{
    // Both ends of a pair are included, and a single character has the same value twice. The gap
    // at 0xad leaves out the soft hyphen.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {
        {0x20, 0x7e},     {0xa0, 0xac},     {0xae, 0xff},     {0x131, 0x131},   {0x152, 0x153},   {0x2bb, 0x2bc},
        {0x2c6, 0x2c6},   {0x2da, 0x2da},   {0x2dc, 0x2dc},   {0x300, 0x301},   {0x303, 0x304},   {0x308, 0x309},
        {0x323, 0x323},   {0x2002, 0x2002}, {0x2009, 0x2009}, {0x200b, 0x200b}, {0x2013, 0x2014}, {0x2018, 0x201a},
        {0x201c, 0x201e}, {0x2022, 0x2022}, {0x2026, 0x2026}, {0x2032, 0x2033}, {0x2039, 0x203a}, {0x2044, 0x2044},
        {0x20ac, 0x20ac}, {0x2122, 0x2122}, {0x2191, 0x2191}, {0x2193, 0x2193}, {0x2212, 0x2212}, {0xfeff, 0xfeff}};
    std::vector<std::uint32_t> codes;
    for (auto [from, to] : ranges)
        for (auto c = from; c <= to; ++c)
            codes.push_back(c);
    return codes;
}
} // namespace

TEST(Resources, TheLogoIsA600By100RgbaPngFoundByItsName)
{
    // No valid size is -1, so the check below also proves that the lookup wrote it.
    int size = -1;
    const char* logo = BinaryData::getNamedResource("OsmarindLogo_png", size);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo, BinaryData::OsmarindLogo_png);
    EXPECT_EQ(size, BinaryData::OsmarindLogo_pngSize);
    // Stops the test here if there are fewer bytes than the signature comparison reads.
    ASSERT_GT(size, 8);
    EXPECT_EQ(std::memcmp(logo, kPngSignature, 8), 0);
    EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("OsmarindLogo_png"), "OsmarindLogo.png");

    const auto image = juce::ImageFileFormat::loadFrom(logo, size_t(size));
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 600);
    EXPECT_EQ(image.getHeight(), 100);
    EXPECT_TRUE(image.hasAlphaChannel());
}

TEST(Resources, TheTableListsTheLogoThenTheDisplayFace)
{
    // Fatal on a mismatch, because the entries are then read by index.
    ASSERT_EQ(BinaryData::namedResourceListSize, 2);
    EXPECT_STREQ(BinaryData::namedResourceList[0], "OsmarindLogo_png");
    EXPECT_STREQ(BinaryData::namedResourceList[1], "DisplayFace_otf");
    EXPECT_STREQ(BinaryData::originalFilenames[1], "DisplayFace.otf");

    int size = 0;
    const char* face = BinaryData::getNamedResource("DisplayFace_otf", size);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(size, BinaryData::DisplayFace_otfSize);
    EXPECT_EQ(std::memcmp(face, "OTTO", 4), 0); // OpenType with CFF outlines
}

TEST(Resources, UnknownEmptyAndNullNamesFindNothing)
{
    // Near misses: a lacking suffix, a different case, an empty name and null. The cast gives null
    // the type of the other entries, without which the list's type could not be deduced.
    for (const char* name : {"OsmarindLogo", "osmarindlogo_png", "", static_cast<const char*>(nullptr)})
    {
        // Starts at a value other than 0, so that a failed lookup has to reset it.
        int size = 123;
        EXPECT_EQ(BinaryData::getNamedResource(name, size), nullptr) << (name ? name : "(null)");
        EXPECT_EQ(size, 0);
    }
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename("OsmarindLogo"), nullptr);
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename(""), nullptr);
}

TEST(Resources, BothInterWeightsCoverTheInterfaceCharacterSet)
{
    for (auto [data, size] : {std::pair{sw::fonts::InterRegularTTF, sw::fonts::InterRegularTTFSize},
                              std::pair{sw::fonts::InterMediumTTF, sw::fonts::InterMediumTTFSize}})
    {
        ASSERT_GT(size, 12);
        const auto mapped = mappedCodePoints(data, size);
        // Not fatal, so one run reports every character a weight lacks.
        for (auto code : interfaceCharacterSet())
            EXPECT_TRUE(mapped.count(code) == 1) << "U+" << std::hex << code;
    }
}
