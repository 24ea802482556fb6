/*
 * Pins down which files count as stem models, on two levels. The parsing tests hand plain maps to
 * StemModelLayout, starting from smallDescription() and replacing single keys through with(). The
 * file tests write a ModelDesign to disk, open it with OnnxStemSeparator, and compare either the
 * resulting layout or the exact refusal. No audio is separated here; only descriptions, declared
 * input sizes and error texts matter.
 */
#include "OrtTestSupport.h"
#include "TestStemModel.h"
#include "separation/OnnxStemSeparator.h"
#include "separation/StemModelLayout.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>

using namespace sw;

namespace
{
using Metadata = std::map<std::string, std::string>;

// A small description that is accepted: the chunk of 64 is larger than the FFT of 16 and a
// multiple of the hop of 4. Sample rate, channels, overlap, zero_dc and name are left out, so
// their defaults and fallbacks apply.
Metadata smallDescription()
{
    return {{"sorrelwick.format", "stem-mask-v1"},
            {"sorrelwick.stems", "bass,drums"},
            {"sorrelwick.chunk_samples", "64"},
            {"sorrelwick.n_fft", "16"},
            {"sorrelwick.hop", "4"}};
}

// Takes the map by value, so the caller's base stays unchanged and calls can be nested to replace
// several keys. A key that is not there yet is added.
Metadata with(Metadata m, const std::string& key, const std::string& value)
{
    m[key] = value;
    return m;
}

class StemModelFiles : public orttest::ModelFolderTest
{
protected:
    // Writes the design over stems.onnx in the test's folder and opens it. On refusal the result
    // is null and error holds the sentence. The file's base name matters: it becomes the model's
    // name when the metadata gives none.
    std::unique_ptr<OnnxStemSeparator> openModel(const testmodel::ModelDesign& design, juce::String& error)
    {
        const auto file = folder.getChildFile("stems.onnx");
        EXPECT_TRUE(testmodel::write(file, design));
        return OnnxStemSeparator::open(file, folder.getChildFile("cache"), OnnxStemSeparator::mainProcessor, error);
    }
};
} // namespace

TEST(StemModelContractTest, IntegersAreReadFromTheStartOfTheTextAndSaturate)
{
    // Leading spaces and a sign are accepted, reading stops at the first character that is no
    // digit, and text without digits gives 0. Too large values stop at the limit; the lower limit
    // is -max, one above the type's minimum.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"  +42abc", 42},
        {"-7", -7},
        {"x", 0},
        {"", 0},
        {"99999999999", 99999999999},
        {"999999999999999999999999", std::numeric_limits<std::int64_t>::max()},
        {"-999999999999999999999999", -std::numeric_limits<std::int64_t>::max()},
    };
    for (auto [text, value] : cases)
        EXPECT_EQ(StemModelLayout::parseInteger(text), value) << text;
}

TEST(StemModelContractTest, StemListsKeepTrimmedNamesInOrder)
{
    EXPECT_EQ(StemModelLayout::parseStems(" bass , , drums ,"), (std::vector<std::string>{"bass", "drums"}));
    EXPECT_TRUE(StemModelLayout::parseStems(" , ,\t, ").empty());
}

TEST(StemModelContractTest, DescriptionsOutsideTheLimitsAreInconsistent)
{
    // Builds "s,s1,...,s16": one name before the loop and 16 from it.
    std::string seventeen = "s";
    for (int i = 1; i < 17; ++i)
        seventeen += ",s" + std::to_string(i);
    const auto base = smallDescription();
    struct Case
    {
        const char* what;
        Metadata metadata;
        bool consistent;
    };
    // Rows that need it change a second key so that other rules still hold: the FFT size 131072
    // comes with a chunk of 262144, which is larger and still a multiple of the hop. A hop of "x"
    // parses as 0. The last row has 2 channels by default, so 2 * 2049 = 4098 rows, 16777216 / 256
    // + 1 = 65537 frames and 8 bytes per complex value: about 2 GiB.
    const Case cases[] = {
        {"the small description", base, true},
        {"only commas for stems", with(base, "sorrelwick.stems", " , , "), false},
        {"hop without digits", with(base, "sorrelwick.hop", "x"), false},
        {"FFT size equal to the chunk", with(base, "sorrelwick.chunk_samples", "16"), false},
        {"FFT size not a power of two", with(base, "sorrelwick.n_fft", "12"), false},
        {"chunk not a multiple of the hop", with(base, "sorrelwick.chunk_samples", "66"), false},
        {"three channels", with(base, "sorrelwick.channels", "3"), false},
        {"overlap 0", with(base, "sorrelwick.overlap", "0"), false},
        {"overlap larger than the chunk",
         with(with(base, "sorrelwick.overlap", "65"), "sorrelwick.chunk_samples", "20"), false},
        {"overlap past its limit", with(base, "sorrelwick.overlap", "65"), false},
        {"overlap at its limit", with(base, "sorrelwick.overlap", "64"), true},
        {"huge chunk", with(base, "sorrelwick.chunk_samples", "99999999999"), false},
        {"17 stems", with(base, "sorrelwick.stems", seventeen), false},
        {"sample rate past 192 kHz", with(base, "sorrelwick.sample_rate", "192001"), false},
        {"negative sample rate", with(base, "sorrelwick.sample_rate", "-5"), true},
        {"FFT size past its limit",
         with(with(base, "sorrelwick.n_fft", "131072"), "sorrelwick.chunk_samples", "262144"), false},
        {"tensors past 1 GiB",
         with(with(with(base, "sorrelwick.n_fft", "4096"), "sorrelwick.hop", "256"), "sorrelwick.chunk_samples",
              "16777216"),
         false},
    };
    for (const auto& c : cases)
    {
        // Made afresh for each case, so nothing read from an earlier description can carry over.
        StemModelLayout layout;
        std::string name;
        EXPECT_EQ(StemModelLayout::fromMetadata(c.metadata, "file", layout, name), c.consistent) << c.what;
    }
}

TEST(StemModelContractTest, TheZeroBinFlagIsOffOnlyForZeroAndTheNameFallsBackToTheFile)
{
    // Any integer other than 0 switches the flag on, negative ones included.
    const std::pair<const char*, bool> cases[] = {{"0", false}, {"1", true}, {"2", true}, {"-1", true}};
    for (auto [text, zeroed] : cases)
    {
        StemModelLayout layout;
        std::string name;
        ASSERT_TRUE(
            StemModelLayout::fromMetadata(with(smallDescription(), "sorrelwick.zero_dc", text), "file", layout, name));
        EXPECT_EQ(layout.zeroLowestBin, zeroed) << text;
        EXPECT_EQ(name, "file");
    }
    StemModelLayout layout;
    std::string name;
    // A name that is present but empty is kept as it is; only a missing key falls back to the
    // file's name.
    ASSERT_TRUE(StemModelLayout::fromMetadata(with(smallDescription(), "sorrelwick.name", ""), "file", layout, name));
    EXPECT_EQ(name, "");
    StemModelLayout negative;
    ASSERT_TRUE(
        StemModelLayout::fromMetadata(with(smallDescription(), "sorrelwick.sample_rate", "-5"), "f", negative, name));
    // A negative rate is accepted but stored as 0, not as -5.
    EXPECT_EQ(negative.sampleRate, 0);
}

TEST_F(StemModelFiles, AModelWithOnlyFormatAndStemsOpensWithTheDefaults)
{
    testmodel::ModelDesign design;
    design.metadata = {{"sorrelwick.format", "stem-mask-v1"}, {"sorrelwick.stems", " bass , , drums ,"}};
    // The declared input must match the defaults, because the description gives no sizes: 2
    // channels * (2048 / 2 + 1) = 2050 rows, and 485100 / 441 + 1 = 1101 frames.
    design.inputDims = {1, 2050, 1101, 2};
    // One mask for each of the two names left once the blank entries of the stem list are dropped.
    design.masks = {{1, 0}, {1, 0}};
    juce::String error;
    const auto separator = openModel(design, error);
    ASSERT_NE(separator, nullptr) << error;
    const auto& layout = separator->modelLayout();
    EXPECT_EQ(layout.sampleRate, 44100);
    EXPECT_EQ(layout.chunkSamples, 485100);
    EXPECT_EQ(layout.nFft, 2048);
    EXPECT_EQ(layout.hop, 441);
    EXPECT_EQ(layout.channels, 2);
    EXPECT_EQ(layout.overlap, 2);
    EXPECT_TRUE(layout.zeroLowestBin);
    EXPECT_EQ(separator->stemNames(), (std::vector<std::string>{"bass", "drums"}));
    EXPECT_EQ(separator->modelName(), "stems");
    EXPECT_EQ(separator->sampleRate(), 44100);
    EXPECT_EQ(separator->numChannels(), 2);
}

TEST_F(StemModelFiles, ModelsOutsideTheContractAreRefusedWithTheirSentence)
{
    // The refusals send the musician to the README's section rather than to an address.
    const juce::String readme =
        "See \"Stem separation\" in Sorrelwick's README for what a stem model is and how to prepare one.";
    const juce::String notAModel =
        "This file is not a Sorrelwick stem model: it carries no stem-mask-v1 description. " + readme;
    const juce::String inconsistent = "The stem model's description is incomplete or inconsistent. " + readme;
    const juce::String spectrum =
        "The stem model expects a different spectrum size from the one its description gives. " + readme;

    // The variants below change this design by position, so they depend on the order in which
    // describe() lists the metadata: entry 0 is the format and entry 8 the overlap. Its input is
    // {1, 18, 17, 2}, from 2 * (16 / 2 + 1) rows and 64 / 4 + 1 frames.
    const auto good = testmodel::describe(44100, 64, 16, 4, 2, 2, true, {"a"}, {{1, 0}});
    auto noFormat = good;
    noFormat.metadata.erase(noFormat.metadata.begin());
    auto otherCase = good;
    otherCase.metadata[0].second = "Stem-Mask-v1";
    auto badOverlap = good;
    badOverlap.metadata[8].second = "65";
    auto freeTime = good;
    // Makes the frame dimension free. The count must be fixed in the file, so this is refused like
    // a wrong size.
    freeTime.inputDims[2] = -1;
    auto wrongRows = good;
    // 9 rows would fit one channel, while the description says two.
    wrongRows.inputDims[1] = 9;

    const std::pair<testmodel::ModelDesign, juce::String> cases[] = {
        {noFormat, notAModel}, {otherCase, notAModel}, {badOverlap, inconsistent},
        {freeTime, spectrum}, {wrongRows, spectrum},
    };
    for (const auto& [design, sentence] : cases)
    {
        juce::String error;
        EXPECT_EQ(openModel(design, error), nullptr);
        EXPECT_EQ(error, sentence);
    }

    juce::String error;
    // The unchanged design opens, so each refusal above comes from its single change.
    EXPECT_NE(openModel(good, error), nullptr) << error;

    const auto missing = folder.getChildFile("missing.onnx");
    EXPECT_EQ(OnnxStemSeparator::open(missing, folder, OnnxStemSeparator::mainProcessor, error), nullptr);
    EXPECT_EQ(error, "The stem model file was not found: " + missing.getFullPathName());

    // The runtime's own reason follows the fixed prefix, so only the start is compared, and the
    // text must not carry the runtime's source path.
    const auto junk = folder.getChildFile("junk.onnx");
    junk.replaceWithText("not a model");
    EXPECT_EQ(OnnxStemSeparator::open(junk, folder, OnnxStemSeparator::mainProcessor, error), nullptr);
    EXPECT_TRUE(error.startsWith("The stem model could not be loaded: ")) << error;
    EXPECT_FALSE(error.contains("onnxruntime_src")) << error;

    // The runtime's open of a FIFO would never return: it is refused before the runtime sees it.
    const auto fifo = folder.getChildFile("pipe.onnx");
    // Fatal on failure: without the pipe, the open below would only meet a missing file.
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ(OnnxStemSeparator::open(fifo, folder, OnnxStemSeparator::mainProcessor, error), nullptr);
    EXPECT_EQ(error, "The stem model is not a regular file: " + fifo.getFullPathName());
}
