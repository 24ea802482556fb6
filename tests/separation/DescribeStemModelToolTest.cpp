/*
 * Runs the Python tool as a child process on small generated networks and checks its exit code,
 * its printed output and the file it writes. The success case goes on to open the written model
 * with OnnxStemSeparator, which ties the tool's description to what the loader reads.
 */
#include "OrtTestSupport.h"
#include "TestStemModel.h"
#include "separation/OnnxStemSeparator.h"

#include <gtest/gtest.h>

// tools/describe_stem_model.py, the way a musician prepares a mask network for SEPARATE: it writes the
// description into a model that has none, and the loader then opens the model with the sizes the tool
// read from the network; a network whose sizes do not agree with what it is told is refused and nothing
// is written.

using namespace sw;

namespace
{
struct ToolRun
{
    // Stays -1 if the process cannot be started or does not finish in time, so a test expecting 0
    // or 1 fails in both cases.
    int exitCode = -1;
    juce::String output;
};

ToolRun runTool(const juce::StringArray& arguments)
{
    juce::StringArray command{"/usr/bin/python3",
                              juce::File(SW_TEST_TOOLS_DIR).getChildFile("describe_stem_model.py").getFullPathName()};
    command.addArray(arguments);
    juce::ChildProcess process;
    ToolRun run;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    // Reading comes before waiting: a child that fills the output pipe would block until someone
    // reads it, and would then not finish within the 60 seconds.
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish(60000))
        run.exitCode = (int) process.getExitCode();
    return run;
}

class DescribeStemModelTool : public orttest::ModelFolderTest
{
protected:
    // A mask network without a description: stereo spectra of a 16-point FFT (9 bins) and 17 frames, two
    // stems.
    juce::File network()
    {
        testmodel::ModelDesign design;
        design.inputDims = {1, 18, 17, 2};
        design.masks = {{1.0f, 0.0f}, {0.5f, 0.0f}};
        const auto file = folder.getChildFile("network.onnx");
        EXPECT_TRUE(testmodel::write(file, design));
        return file;
    }
};
} // namespace

TEST_F(DescribeStemModelTool, AModelWithoutADescriptionOpensAfterTheToolDescribedIt)
{
    const auto in = network();
    const auto out = folder.getChildFile("described.onnx");

    // The untouched network must be refused first, which shows that it is the tool's description
    // that makes the model open later.
    juce::String refusal;
    EXPECT_EQ(OnnxStemSeparator::open(in, folder.getChildFile("cache"), OnnxStemSeparator::mainProcessor, refusal),
              nullptr);
    EXPECT_TRUE(refusal.contains("not a Sorrelwick stem model")) << refusal;

    // The blanks around the stem names are deliberate: the names read back below are "bass" and
    // "drums" without them.
    const auto run = runTool({in.getFullPathName(), out.getFullPathName(), "--stems", " bass, drums ", "--hop", "4",
                              "--name", "Tiny split"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("sorrelwick.format = stem-mask-v1")) << run.output;

    juce::String error;
    const auto separator =
        OnnxStemSeparator::open(out, folder.getChildFile("cache"), OnnxStemSeparator::mainProcessor, error);
    ASSERT_NE(separator, nullptr) << error;
    const auto& layout = separator->modelLayout();
    // 18 rows over 2 channels are 9 bins, and a real FFT of n points has n / 2 + 1 bins, so n is
    // 16.
    EXPECT_EQ(layout.nFft, 16) << "read from the input's 18 rows";
    EXPECT_EQ(layout.channels, 2);
    EXPECT_EQ(layout.hop, 4);
    // 17 frames have 16 steps between them, and 16 steps of 4 samples make 64.
    EXPECT_EQ(layout.chunkSamples, 64) << "read from the input's 17 frames";
    // Not given on the command line, so this is the default.
    EXPECT_EQ(layout.sampleRate, 44100);
    EXPECT_EQ(separator->stemNames(), (std::vector<std::string>{"bass", "drums"}));
    EXPECT_EQ(separator->modelName(), "Tiny split");
}

TEST_F(DescribeStemModelTool, SizesThatDisagreeWithTheNetworkAreRefusedAndNothingIsWritten)
{
    const auto in = network();
    const auto out = folder.getChildFile("described.onnx");
    const struct
    {
        juce::StringArray arguments;
        const char* reason;
    } cases[] = {
        {{"--stems", "bass,drums", "--hop", "4", "--n-fft", "32"}, "the model's input is [1, 18, 17, 2]"},
        {{"--stems", "bass,drums", "--hop", "4", "--channels", "1"}, "a chunk is longer than n_fft"},
        {{"--stems", ",", "--hop", "4"}, "give between 1 and 16 stem names"},
        {{"--stems", "bass,drums", "--hop", "20"}, "the hop is between 1 and n_fft"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.joinIntoString(" "));
        juce::StringArray arguments{in.getFullPathName(), out.getFullPathName()};
        arguments.addArray(c.arguments);
        const auto run = runTool(arguments);
        // An uncaught Python exception also exits with 1, so the reason in the output is what
        // shows that the tool refused for the expected cause.
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(run.output.contains(c.reason)) << run.output;
        EXPECT_FALSE(out.exists());
    }

    // A file that is no ONNX model at all must also end in exit code 1 with no output file.
    const auto junk = folder.getChildFile("fake.onnx");
    ASSERT_TRUE(junk.replaceWithText("not a model\n"));
    const auto run = runTool({junk.getFullPathName(), out.getFullPathName(), "--stems", "bass"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_FALSE(out.exists());
}
