/*
 * Feeds malformed, oversized and odd input to the layers that read stored files, from the outside
 * in. xmlgate judges raw text, presetfile reads a container of XML plus named blobs, and xmlvalues
 * and envelope turn attribute text into numbers, bytes and property trees. Bad input has to end in
 * a null, a false or a defined value, and good input has to come back the same after writing. Much
 * of the input comes from fuzzinputs, and the tests pick the expected outcome by its name.
 */
#include "fuzz/FuzzInputs.h"
#include "persistence/EnvelopeDocument.h"
#include "persistence/XmlGate.h"
#include "persistence/XmlValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace sw;

namespace
{
bool gatePasses(const std::string& text)
{
    return xmlgate::isSafe(text.data(), text.size());
}

// The start tags come first, then as many end tags, so the innermost element sits at exactly the
// given depth.
std::string nested(int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    for (int i = 0; i < depth; ++i)
        s += "</a>";
    return s;
}

std::unique_ptr<juce::XmlElement> readContainer(const std::string& bytes, BlobMap& blobs)
{
    // The last argument makes the stream read the caller's bytes without copying them, so they
    // must outlive the read. A temporary string passed in does, as it lives until the whole call
    // expression ends.
    juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
    return presetfile::read(in, &blobs, false);
}
} // namespace

TEST(XmlGate, RefusesEveryHostileTextFoundSoFar)
{
    for (const auto& [name, text] : fuzzinputs::hostileXml())
    {
        // These three are well-formed XML whose trouble lies further in: in how text is written
        // back, or how values become numbers and bytes. The gate must let them through, and later
        // tests take them up.
        const bool wellFormed =
            name == "f6-text-before-nested-child" || name == "f10-huge-exponents" || name == "huge-binary-property";
        EXPECT_EQ(gatePasses(text), wellFormed) << name;
        // parse has to give null for the same texts that isSafe turns down, or a check by one
        // would say nothing about the other.
        EXPECT_EQ(xmlgate::parse(text.data(), text.size()) != nullptr, wellFormed) << name;
    }
}

TEST(XmlGate, AcceptsWhatTheWriterWritesAndRefusesWhatItNeverDoes)
{
    // Everything the framework's writer can put into a stored document passes: escapes of the five
    // special characters and of control characters, any Unicode text, and a declaration.
    juce::XmlElement written("SorrelwickPreset");
    written.setAttribute("name", juce::String::fromUTF8("Gr\xc3\xbcn <&> \"'\" \xf0\x9f\x8e\xb9 \x01\t\n"));
    written.createNewChildElement("Modulation")->setAttribute("depth", -0.25);
    written.createNewChildElement("MadeFrom")->addTextElement("12.abc+/");
    for (const auto& format :
         {juce::XmlElement::TextFormat().withoutHeader().singleLine(), juce::XmlElement::TextFormat()})
    {
        const auto text = written.toString(format).toStdString();
        EXPECT_TRUE(gatePasses(text)) << text;
    }

    struct Case
    {
        const char* text;
        bool safe;
    };
    const Case cases[] = {
        {"<a b='1' c=\"&amp;&lt;&gt;&quot;&apos;&#10;&#x1F3B9;\"/>", true},
        {"<a><!-- note --><![CDATA[<not/> & text]]>x &#65; y</a>  <!-- after -->", true},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>", true},
        {"<a></a >", true},
        {" <?xml version=\"1.0\"?><a/>", false}, // a declaration that is not at the start
        {"<a><?p x?></a>", false},               // any other processing instruction
        {"<!DOCTYPE a><a/>", false},             // a document type declaration
        {"<a>&b;</a>", false},                   // an entity that is not predefined
        {"<a>&AMP;</a>", false},                 // entities are case-sensitive
        {"<a>&#0;</a>", false},                  // no NUL, no surrogate, nothing above U+10FFFF
        {"<a>&#xD800;</a>", false},
        {"<a>&#x110000;</a>", false},
        {"<a>&#12a;</a>", false},
        {"<a>&#;</a>", false},
        {"<a b=c/>", false},            // unquoted value
        {"<a b=\"<\"/>", false},        // '<' in a value
        {"<a b=\"1\"c=\"2\"/>", false}, // no space between attributes
        {"<a></b>", false},             // end tag of another element
        {"<a>", false},                 // unclosed
        {"<a/><b/>", false},            // two roots
        {"<a/>x", false},               // text after the root
        {"< a/>", false},
        {"<a><!-- open</a>", false},
        {"\xef\xbb\xbf<a/>", false},        // a byte order mark
        {"<a>\xed\xa0\x80</a>", false},     // an encoded surrogate
        {"<a>\xf4\x90\x80\x80</a>", false}, // above U+10FFFF
        {"<a>\xe0\x80\xbc</a>", false},     // an overlong three-byte form
    };
    for (const auto& c : cases)
        EXPECT_EQ(gatePasses(c.text), c.safe) << c.text;
    // The length is given because a plain C string would end at the NUL: 3 bytes, the NUL and 4
    // more make 8.
    EXPECT_FALSE(gatePasses(std::string("<a>\0</a>", 8)));
    EXPECT_FALSE(gatePasses(""));
}

TEST(XmlGate, CountsTheDepthOnTheCheckedText)
{
    EXPECT_TRUE(gatePasses(nested(xmlgate::kMaxDepth)));
    EXPECT_FALSE(gatePasses(nested(xmlgate::kMaxDepth + 1)));
    // Length alone is no ground for refusal: 100000 letters still sit at depth 1.
    EXPECT_TRUE(gatePasses("<a>" + std::string(100000, 'x') + "</a>"));
}

TEST(XmlGate, RefusesTheShapesTheParserTakesInMoreThanLinearTimeSayingWhy)
{
    const juce::String references =
        "The text holds more character references inside attribute values than a stored document ever does.";
    const juce::String names = "The text uses more attribute names than a stored document ever does.";
    const juce::String attributes = "An element of the text carries more attributes than a stored document ever does.";
    std::string spreadNames = "<a>", oneElement = "<a";
    // Running to <= makes one more than the limit. Each name sits on an element of its own, so the
    // count of distinct names is passed while no element has more than one attribute.
    for (int i = 0; i <= xmlgate::kMaxAttributeNames; ++i)
        spreadNames += "<b n" + std::to_string(i) + "=\"\"/>";
    spreadNames += "</a>";
    // The reverse case: one name repeated on a single element, so the names stay few and the count
    // per element is passed. Repeated names also break well-formedness, yet the sentence about
    // attributes is expected, so that limit has to be met first.
    for (int i = 0; i <= xmlgate::kMaxAttributesPerElement; ++i)
        oneElement += " a=\"\"";
    oneElement += "/>";

    const std::pair<std::string, juce::String> cases[] = {
        {fuzzinputs::referencesInValue(), references},
        {fuzzinputs::characterReferences(), references},
        {fuzzinputs::manyAttributeNames(), attributes}, // all on the root: its count is met first
        {spreadNames, names},
        {oneElement, attributes},
        {nested(xmlgate::kMaxDepth + 1), "The text nests its elements deeper than a stored document ever does."},
        {"<a>", "The text is not well-formed XML of the kind Sorrelwick writes."},
        {"<a>\xff</a>", "The text is not valid UTF-8."},
    };
    for (const auto& [text, sentence] : cases)
    {
        // The exact sentence is compared, so a text refused for the wrong reason fails too.
        // Messages quote just the first 60 characters, as some of these texts are very long.
        EXPECT_EQ(xmlgate::refusal(text.data(), text.size()), sentence) << text.substr(0, 60);
        EXPECT_EQ(xmlgate::parse(text.data(), text.size()), nullptr) << text.substr(0, 60);
    }

    // What the parser takes in linear time passes: references between elements, and values as long as a
    // stored document's with every character escaped (two recording paths of 4,096 letters beyond ASCII).
    std::string between = "<a>";
    for (int i = 0; i < 100000; ++i)
        between += "&amp;";
    between += "</a>";
    EXPECT_TRUE(gatePasses(between));
    juce::XmlElement paths("Sorrelwick");
    // 4096 letters in each of two attributes make 8192 escaped characters, which the limit on
    // references in values has to leave room for.
    const auto path = "/" + juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"), 4096);
    paths.setAttribute("file", path);
    paths.createNewChildElement("MadeFrom")->setAttribute("file", path);
    const auto text = paths.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()).toStdString();
    EXPECT_EQ(xmlgate::refusal(text.data(), text.size()), juce::String());
    const auto read = xmlgate::parse(text.data(), text.size());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getStringAttribute("file"), path);
}

TEST(HostileContainers, EveryFindingIsRefusedOrReadSanely)
{
    for (const auto& input : fuzzinputs::containerInputs())
    {
        BlobMap blobs;
        const auto root = readContainer(input.bytes, blobs);
        // rfind with start 0 tests for the prefix seed- without searching further. The other four
        // read as containers although their contents are odd.
        const bool readable = input.name.rfind("seed-", 0) == 0 || input.name == "f6-text-before-nested-child" ||
                              input.name == "f10-huge-exponents" || input.name == "huge-binary-property" ||
                              input.name == "repeated-method";
        EXPECT_EQ(root != nullptr, readable) << input.name;
        // The list's quick read of the root refuses exactly what the full read refuses.
        juce::MemoryInputStream quick(input.bytes.data(), input.bytes.size(), false);
        // Uses a stream of its own, since the full read has used up the other. If readRoot
        // accepted more than read, a list could show a file that then fails to open.
        EXPECT_EQ(presetfile::readRoot(quick) != nullptr, readable) << input.name;
        if (root == nullptr)
            continue;
        if (input.name == "repeated-method")
        {
            // Reading judges the container; what its elements mean is judged by restore, which
            // gives null here.
            EXPECT_EQ(soundarchive::restore(*root, blobs), nullptr) << "the container reads, its sound is damaged";
        }
        // What reads, saves and reads back the same.
        juce::MemoryOutputStream out;
        ASSERT_TRUE(presetfile::write(out, *root, blobs)) << input.name;
        BlobMap again;
        // The size goes with the pointer because the output may hold zero bytes, which would cut a
        // C string short.
        const auto back = readContainer(std::string(static_cast<const char*>(out.getData()), out.getDataSize()), again);
        ASSERT_NE(back, nullptr) << input.name;
        EXPECT_TRUE(fuzzinputs::sameBlobs(again, blobs)) << input.name;
    }
}

TEST(HostileContainers, TextBeforeANestedChildIsDroppedWhenWritten)
{
    const auto doc = juce::parseXML(fuzzinputs::textBeforeNestedChild());
    ASSERT_NE(doc, nullptr);
    doc->getChildByName("b")->getChildByName("c")->setAttribute("long", juce::String::repeatedString("v", 100));
    juce::MemoryOutputStream out;
    ASSERT_TRUE(presetfile::write(out, *doc, {}));
    BlobMap blobs;
    const auto back = readContainer(std::string(static_cast<const char*>(out.getData()), out.getDataSize()), blobs);
    ASSERT_NE(back, nullptr);
    // JUCE counts a piece of text as a child element, so a count of 1 shows that b stands alone.
    EXPECT_EQ(back->getNumChildElements(), 1);
    EXPECT_EQ(back->getChildByName("b")->getChildByName("c")->getStringAttribute("long").length(), 100);
    EXPECT_EQ(back->getAllSubText(), "") << "mixed text is dropped; text-only elements keep theirs";

    juce::XmlElement textOnly("MadeFrom");
    textOnly.addTextElement("12.abc");
    juce::MemoryOutputStream kept;
    ASSERT_TRUE(presetfile::write(kept, textOnly, {}));
    const auto keptBack =
        readContainer(std::string(static_cast<const char*>(kept.getData()), kept.getDataSize()), blobs);
    ASSERT_NE(keptBack, nullptr);
    EXPECT_EQ(keptBack->getAllSubText(), "12.abc");
}

TEST(HostileContainers, KeysThatReadBackAsAnotherOrTwiceAreDamage)
{
    const std::string xml = "<SorrelwickPreset/>";
    // Lengths are spelled out where a NUL is part of the key. The bytes c0 ae are a two-byte form
    // of the full stop, which UTF-8 allows only as the single byte 2e; taken loosely, two
    // different stored keys could read as one.
    const std::pair<const char*, std::vector<std::pair<std::string, std::string>>> cases[] = {
        {"NUL key", {{std::string(1, '\0'), "x"}}},     {"NUL inside a key", {{std::string("m0\0x", 4), "x"}}},
        {"invalid UTF-8 key", {{"m0.\xff", "x"}}},      {"overlong key", {{"\xc0\xae", "x"}}},
        {"repeated key", {{"k", "one"}, {"k", "two"}}},
    };
    for (const auto& [name, records] : cases)
    {
        BlobMap blobs;
        EXPECT_EQ(readContainer(fuzzinputs::container(xml, records), blobs), nullptr) << name;
    }
    BlobMap blobs;
    // The same layout with two distinct, valid keys reads, so the refusals above come from the
    // keys.
    EXPECT_NE(readContainer(fuzzinputs::container(xml, {{"k", "one"}, {"\xc3\xbc", "two"}}), blobs), nullptr);
    EXPECT_EQ(blobs.size(), 2u);
}

TEST(XmlValues, NumbersReadAsTheFrameworkDidWithoutOverflow)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Reading stops at the first character that doesn't fit and keeps what came before: -2.25e2x
    // is -225, and 1e without exponent digits is 1. Exponents too long for an int end at infinity
    // or 0, while 1e308 is still under the largest double and stays finite.
    const std::pair<const char*, double> doubles[] = {
        {"1.5", 1.5},
        {"  -2.25e2x", -225.0},
        {"+3", 3.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e", 1.0},
        {"abc", 0.0},
        {"", 0.0},
        {"-", 0.0},
        {"1e99999999999", inf},
        {"-1e400", -inf},
        {"1e-99999999999", 0.0},
        {"0.0000001e-400", 0.0},
        {"1e308", 1e308},
        {"Inf", inf},
        {"-inf", -inf},
        {"0.1", 0.1},
        {"\t7", 7.0},
    };
    for (const auto& [text, expected] : doubles)
        EXPECT_EQ(xmlvalues::parseDouble(text), expected) << text;
    // NaN and -0 stay out of the table: a NaN equals nothing, and -0 would pass as 0.
    EXPECT_TRUE(std::isnan(xmlvalues::parseDouble("NaN")));
    EXPECT_TRUE(std::signbit(xmlvalues::parseDouble("-0")));

    // Unlike with doubles, a leading plus is not taken, so +5 is 0. Numbers out of range stop at
    // the nearest int limit instead of wrapping, and -2147483648 is that limit itself.
    const std::pair<const char*, int> ints[] = {
        {"42", 42},
        {" -7x", -7},
        {"+5", 0},
        {"", 0},
        {"abc", 0},
        {"99999999999999999999", std::numeric_limits<int>::max()},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"-99999999999", std::numeric_limits<int>::min()},
    };
    for (const auto& [text, expected] : ints)
        EXPECT_EQ(xmlvalues::parseInt(text), expected) << text;
}

TEST(XmlValues, Base64SizePrefixMustFitItsText)
{
    juce::MemoryBlock data("some bytes!", 11);
    // The encoding is the byte count, a dot and the data at 6 bits a letter, so these 11 bytes
    // become 11, a dot and 15 letters.
    const auto encoded = data.toBase64Encoding();
    juce::MemoryBlock decoded;
    ASSERT_TRUE(xmlvalues::decodeBase64(encoded, decoded));
    EXPECT_EQ(decoded, data);
    EXPECT_TRUE(xmlvalues::decodeBase64("0.", decoded));
    EXPECT_EQ(decoded.getSize(), 0u);

    // 12 bytes would need 16 letters, so 12.abc is too short, and 2000000000 promises far more
    // than its text carries. The forms with a plus or a leading space fail because the count takes
    // digits alone.
    for (const char* text : {"-7239.", "2000000000.", "2000000000.AAAA", "12.abc", "+1.AA", " 1.AA", "1", ".AA",
                             "99999999999999999999.AA"})
    {
        // One byte is put in beforehand: a size still at 1 shows that a refused text leaves the
        // output block alone.
        juce::MemoryBlock untouched("x", 1);
        EXPECT_FALSE(xmlvalues::decodeBase64(text, untouched)) << text;
        EXPECT_EQ(untouched.getSize(), 1u) << text;
    }
}

TEST(XmlValues, ParameterTreesNeverHandTheFrameworkAnOverflowOrAHugeBlock)
{
    const auto doc = xmlgate::parse(fuzzinputs::hugeExponents().data(), fuzzinputs::hugeExponents().size());
    ASSERT_NE(doc, nullptr);
    const auto tree = envelope::parameterTree(*doc->getChildByName("SorrelwickParams"));
    EXPECT_EQ((double) tree.getChild(0).getProperty("value"), std::numeric_limits<double>::infinity())
        << "an overflowing value is an infinity, as the framework meant it to be";
    EXPECT_EQ((double) tree.getChild(1).getProperty("value"), 0.0);
    juce::XmlElement large("PARAM");
    // -1e300 fits a double but not a float, where it would turn into minus infinity, so it is held
    // at the lowest finite float. An overflowing text such as the one checked above stays an
    // infinity.
    large.setAttribute("value", "-1e300");
    EXPECT_EQ((double) envelope::parameterTree(large).getProperty("value"), -(double) std::numeric_limits<float>::max())
        << "a finite value stays finite once narrowed to float";
    const auto routes = envelope::readRoutes(doc->getChildByName("Modulation"));
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].depth, 0.5f) << "an infinite depth reads as the default";
    EXPECT_EQ(routes[0].quant, envelope::kMaxQuant);

    const auto binary =
        xmlgate::parse(fuzzinputs::hugeBinaryProperty().data(), fuzzinputs::hugeBinaryProperty().size());
    ASSERT_NE(binary, nullptr);
    const auto params = envelope::parameterTree(*binary->getChildByName("SorrelwickParams"));
    // A size prefix that doesn't fit leaves the property under its full name, base64: included,
    // with its text unchanged. In the good tree below that part of the name is taken off and the
    // bytes are found under data.
    EXPECT_EQ(params.getProperty("base64:blob").toString(), "2000000000.AAAA") << "kept as text";
    EXPECT_EQ(params.getChild(0).getProperty("base64:value").toString(), "-7239.");

    juce::XmlElement good("SorrelwickParams");
    good.setAttribute("base64:data", juce::MemoryBlock("abc", 3).toBase64Encoding());
    good.setAttribute("shapeOrder", "2,0,1");
    good.createNewChildElement("PARAM")->setAttribute("value", "0.75");
    const auto decoded = envelope::parameterTree(good);
    // getBinaryData gives null for a value that isn't binary, so this has to hold before the
    // pointer is followed.
    ASSERT_NE(decoded.getProperty("data").getBinaryData(), nullptr);
    EXPECT_EQ(*decoded.getProperty("data").getBinaryData(), juce::MemoryBlock("abc", 3));
    // The list starts with a number but must stay whole text; read as a number it would shrink to
    // 2.
    EXPECT_EQ(decoded.getProperty("shapeOrder").toString(), "2,0,1");
    EXPECT_EQ((double) decoded.getChild(0).getProperty("value"), 0.75);
}
