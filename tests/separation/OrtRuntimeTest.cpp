/*
 * Tests how the ONNX Runtime library is located and loaded, and what the user reads when that
 * fails. candidatePaths() turns the path of the code's binary, a platform flag and the value of a
 * variable into an ordered list. OrtRuntime takes such a list and ends up either usable, with an
 * empty error, or with a text that says why not. Later tests go through OnnxStemSeparator::open(),
 * which reports the same text for a missing library and adds the choice of device. The last ones
 * check two small helpers.
 */
#include "separation/OrtRuntime.h"
#include "OrtTestSupport.h"
#include "TestStemModel.h"
#include "separation/OnnxStemSeparator.h"

#include <gtest/gtest.h>
#include <onnxruntime_c_api.h>

using namespace sw;

namespace
{
const juce::String kNotFound = "ONNX Runtime 1.24.4 was not found inside Sorrelwick.";

// A folder that exists for the length of one test. The destructor deletes recursively, because
// tests fill the folder with files and subfolders.
struct TempFolder
{
    juce::TemporaryFile holder;
    juce::File folder = holder.getFile();
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
};
} // namespace

// The list is worked out from the path's text alone: nothing exists at these places, and the
// platform is an argument, so the Mac layout can be checked on Linux as well.
TEST(OrtRuntimeTest, TheMacListNamesBothFrameworkFilesThenTheVariable)
{
    const juce::File exe("/Applications/Sorrelwick.component/Contents/MacOS/Sorrelwick");
    const auto mac = OrtRuntime::candidatePaths(exe, true, "/opt/ort/libonnxruntime.dylib");
    ASSERT_EQ(mac.size(), 3u);
    EXPECT_EQ(mac[0], "/Applications/Sorrelwick.component/Contents/Frameworks/libonnxruntime.1.24.4.dylib");
    EXPECT_EQ(mac[1], "/Applications/Sorrelwick.component/Contents/Frameworks/libonnxruntime.dylib");
    EXPECT_EQ(mac[2], "/opt/ort/libonnxruntime.dylib");

    // A variable that is set but empty counts as unset and adds no entry.
    EXPECT_EQ(OrtRuntime::candidatePaths(exe, true, "").size(), 2u);
}

TEST(OrtRuntimeTest, TheLinuxListNamesTheRuntimeBesideTheCodeThenTheVariable)
{
    const juce::File lv2("/home/u/.lv2/Sorrelwick.lv2/Sorrelwick.so");
    EXPECT_EQ(OrtRuntime::candidatePaths(lv2, false, nullptr),
              std::vector<juce::String>{"/home/u/.lv2/Sorrelwick.lv2/libonnxruntime.so.1"});
    EXPECT_EQ(OrtRuntime::candidatePaths(lv2, false, "/x/libonnxruntime.so.1"),
              (std::vector<juce::String>{"/home/u/.lv2/Sorrelwick.lv2/libonnxruntime.so.1", "/x/libonnxruntime.so.1"}));
    // An empty File stands for an unknown binary: there is no folder to look beside, so only the
    // variable's path remains.
    EXPECT_EQ(OrtRuntime::candidatePaths({}, false, "/x/libonnxruntime.so.1"),
              std::vector<juce::String>{"/x/libonnxruntime.so.1"});

    // This test program holds the code itself: dladdr names it, by its absolute path.
    const auto binary = OrtRuntime::codeBinary();
    EXPECT_TRUE(juce::File::isAbsolutePath(binary.getFullPathName()));
    EXPECT_EQ(binary.getFileName(), juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFileName());
}

TEST(OrtRuntimeTest, ARuntimeBesideTheCodeIsFoundWithoutTheVariable)
{
    TempFolder bundle;
    const auto so = bundle.folder.getChildFile("Sorrelwick.lv2/Sorrelwick.so");
    ASSERT_TRUE(so.create());
    // Links the real library under the bundled name, so the test needs no copy of it.
    ASSERT_TRUE(
        juce::File(orttest::realLibrary()).createSymbolicLink(so.getSiblingFile(OrtRuntime::kBundledLibrary), false));
    // Passing null for the variable leaves the path beside the code as the sole candidate, so
    // success cannot come from anywhere else.
    const OrtRuntime runtime(OrtRuntime::candidatePaths(so, false, nullptr));
    EXPECT_TRUE(runtime.usable()) << runtime.error;
    // The path reported is the candidate as it was listed, not the file that the link points at.
    EXPECT_EQ(runtime.libraryPath, so.getSiblingFile(OrtRuntime::kBundledLibrary).getFullPathName());
}

TEST(OrtRuntimeTest, EachCandidateThatCannotServeGetsItsOwnLineInTheFailure)
{
    TempFolder bundle;
    const auto exe = bundle.folder.getChildFile("Contents/MacOS/Sorrelwick");
    exe.create();
    const auto macList = [&](const char* variable) { return OrtRuntime::candidatePaths(exe, true, variable); };
    const auto tiny = bundle.folder.getChildFile("tiny.so");
    // Six bytes of text: the file exists, so it passes the search, but no loader can open it as a
    // library.
    tiny.replaceWithText("abcdef");
    const auto folderPath = bundle.folder.getFullPathName().toStdString();
    const auto tinyPath = tiny.getFullPathName().toStdString();

    // Gives the number of lines of each kind that a list must produce. In the last row the folder
    // of `exe` holds no libonnxruntime.so.1, which is one "not found", while tiny.so exists and
    // fails to load, which is one "could not be opened".
    struct Case
    {
        const char* what;
        std::vector<juce::String> candidates;
        int notFound;
        int couldNotOpen;
    };
    const Case cases[] = {
        {"empty bundle, no variable", macList(nullptr), 2, 0},
        {"empty bundle, variable names a folder", macList(folderPath.c_str()), 3, 0},
        {"relative variable", OrtRuntime::candidatePaths({}, false, "libonnxruntime.so.1"), 1, 0},
        {"nothing beside the code, six-byte file", OrtRuntime::candidatePaths(exe, false, tinyPath.c_str()), 1, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const OrtRuntime runtime(c.candidates);
        EXPECT_FALSE(runtime.usable());
        EXPECT_TRUE(runtime.error.startsWith(kNotFound)) << runtime.error;
        EXPECT_EQ(orttest::countOf(runtime.error, "\n  not found: "), c.notFound);
        EXPECT_EQ(orttest::countOf(runtime.error, "\n  could not be opened: "), c.couldNotOpen);
        // Counts the indented lines of whatever wording, so a line of a third kind or a repeated
        // one would make the totals differ.
        EXPECT_EQ(orttest::countOf(runtime.error, "\n  "), c.notFound + c.couldNotOpen);
    }

    // A bare file name is reported as not found. The system loader would search its own folders
    // for such a name and might pick up some other copy of the library.
    const OrtRuntime relative({"libonnxruntime.so.1"});
    EXPECT_EQ(relative.error, kNotFound + "\n  not found: libonnxruntime.so.1");
    const OrtRuntime small({tiny.getFullPathName()});
    // The text in brackets comes from the system's loader and differs between systems, so the
    // comparison ends at the opening bracket.
    EXPECT_TRUE(small.error.startsWith(kNotFound + "\n  could not be opened: " + tiny.getFullPathName() + " ("));
    EXPECT_FALSE(small.loaderMessage.isEmpty());
}

TEST(OrtRuntimeTest, ALibraryWithoutTheEntryOrTheTableIsNamedForWhatItLacks)
{
    const OrtRuntime noBase({SW_TEST_ORT_STUB_NOBASE});
    EXPECT_EQ(noBase.error, juce::String("The ONNX Runtime library is damaged (OrtGetApiBase is missing): ") +
                                SW_TEST_ORT_STUB_NOBASE);
    // This stub opens and reports its version but has no function table to offer. libraryPath is
    // filled in all the same, so a path alone does not mean that the runtime can be used; `api`
    // stays null.
    const OrtRuntime noApi({SW_TEST_ORT_STUB_NOAPI});
    EXPECT_EQ(noApi.error, "The ONNX Runtime library is version 1.19.0 but Sorrelwick needs 1.24.4.");
    EXPECT_EQ(noApi.api, nullptr);
    EXPECT_EQ(noApi.libraryPath, SW_TEST_ORT_STUB_NOAPI);
}

TEST(OrtRuntimeTest, TheRealLibraryServesTableTwentyFourAndTurnsStatusesIntoTrimmedText)
{
    ASSERT_TRUE(juce::File(orttest::realLibrary()).existsAsFile())
        << "ONNX Runtime library missing: " << orttest::realLibrary() << " (run scripts/provision-ort.sh)";
    const OrtRuntime runtime({juce::String(orttest::realLibrary())});
    ASSERT_TRUE(runtime.usable()) << runtime.error;
    EXPECT_TRUE(runtime.error.isEmpty());
    EXPECT_EQ(runtime.libraryPath, juce::String(orttest::realLibrary()));

    // In the ONNX Runtime C API a null status means success, hence the empty text. A real failure
    // whose message is blank after trimming gets a fixed wording, so that it cannot be mistaken
    // for success.
    EXPECT_EQ(runtime.takeError(nullptr), "");
    EXPECT_EQ(runtime.takeError(runtime.api->CreateStatus(ORT_FAIL, "it broke. \n")), "it broke.");
    EXPECT_EQ(runtime.takeError(runtime.api->CreateStatus(ORT_FAIL, " \t")), "unknown ONNX Runtime error");
}

TEST(OrtRuntimeTest, OpenReportsTheMissingLibraryBesideTheCodeAsTheOnlyLinuxCandidateWithoutTheVariable)
{
    // Takes the variable away for this test, because a value set on the developer's machine would
    // add a second candidate.
    const orttest::ScopedLibraryVariable unset(std::nullopt);
    juce::String error;
    // The model does not exist either, yet the error speaks of the library alone: the runtime is
    // dealt with before the model file.
    const auto separator = OnnxStemSeparator::open(juce::File("/nowhere/model.onnx"), juce::File("/nowhere/cache"),
                                                   OnnxStemSeparator::mainProcessor, error);
    EXPECT_EQ(separator, nullptr);
#if !JUCE_MAC
    // A Mac lists two files in the Frameworks folder in place of this one, so the exact text is
    // compared on other systems only.
    EXPECT_EQ(error, kNotFound + "\n  not found: " +
                         OrtRuntime::codeBinary().getSiblingFile(OrtRuntime::kBundledLibrary).getFullPathName());
#endif
}

TEST(OrtRuntimeTest, PreferringCoreMLHereFallsBackToTheMainProcessorWithTheProvidersReason)
{
    const orttest::ScopedLibraryVariable real(orttest::realLibrary());
    TempFolder temp;
    const auto model = temp.folder.getChildFile("model.onnx");
    ASSERT_TRUE(testmodel::write(model, testmodel::describe(44100, 64, 16, 4, 1, 2, true, {"all"}, {{1, 0}})));

    juce::String error;
    const auto cache = temp.folder.getChildFile("Cache/CoreML");
    // Failing to get Core ML is no error for the caller: open() still returns a separator, and the
    // cause is kept in mainProcessorReason(). The expected wording needs a runtime library built
    // without the CoreML provider.
    const auto separator = OnnxStemSeparator::open(model, cache, OnnxStemSeparator::preferCoreML, error);
    ASSERT_NE(separator, nullptr) << error;
    EXPECT_EQ(separator->deviceDescription(), "the main processor");
    EXPECT_FALSE(separator->runsOnCoreML());
    EXPECT_EQ(separator->mainProcessorReason(),
              "Core ML could not be set up: CoreML execution provider is not supported in this build.");
    // Neither Cache nor CoreML existed before, so open() created both levels, and did so even
    // though the run falls back.
    EXPECT_TRUE(cache.isDirectory());

    // The same device by choice gives a different reason, which lets a caller tell a wish from a
    // fallback.
    const auto chosen = OnnxStemSeparator::open(model, cache, OnnxStemSeparator::mainProcessor, error);
    ASSERT_NE(chosen, nullptr) << error;
    EXPECT_EQ(chosen->mainProcessorReason(), "the main processor was chosen");
}

TEST(OrtRuntimeTest, IntraOpThreadsLeaveTwoProcessorsFreeButNeverDropBelowOne)
{
    // The rule is the processor count minus two, raised to at least one: 10 gives 8 and 4 gives 2,
    // while 2 would give 0 and 1 would give -1, and both become 1.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {10, 8}};
    for (auto [processors, threads] : cases)
        EXPECT_EQ(OnnxStemSeparator::intraOpThreads(processors), threads) << processors;
}

TEST(OrtRuntimeTest, MessagesLoseThePlacesInTheRuntimesOwnSources)
{
    // A place is a path below /onnxruntime_src/ with its line number, plus the function signature
    // if one follows. The third text holds two places, one with a signature and one without, and
    // keeps just "x y". The last one names the user's own model file, spaces included, and must
    // come through unchanged, since that path helps the user.
    const std::pair<std::string, std::string> cases[] = {
        {"[ONNXRuntimeError] : 1 : FAIL : /onnxruntime_src/onnxruntime/core/framework/initializer.cc:51 "
         "onnxruntime::Initializer::Initializer(const onnx::TensorProto&, const std::filesystem::path&) "
         "data size mismatch",
         "[ONNXRuntimeError] : 1 : FAIL : data size mismatch"},
        {"Load failed: /onnxruntime_src/onnxruntime/core/graph/model.cc:180 bad opset", "Load failed: bad opset"},
        {"/onnxruntime_src/a.cc:1 void onnxruntime::f() x /onnxruntime_src/b.cc:2 y", "x y"},
        {"Load model from /home/me/models/My Stems.onnx failed:Protobuf parsing failed.",
         "Load model from /home/me/models/My Stems.onnx failed:Protobuf parsing failed."},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(OrtRuntime::withoutSourcePlaces(text), expected) << text;
}
