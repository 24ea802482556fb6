/*
 * Runs the real separator on tiny ONNX models written on the spot and compares its output with
 * results known in advance. A test describes a model whose stems are the input's spectrum times
 * fixed complex masks, lets the fixture write and open it on the main processor, then calls
 * separate(). A mask of 1 must return the input, which checks how chunks are cut, padded and added
 * up again; other masks check the transform itself. The last tests cover progress, refused audio,
 * cancelling and terminating.
 */
#include "OrtTestSupport.h"
#include "TestStemModel.h"
#include "separation/OnnxStemSeparator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace sw;

namespace
{
constexpr double kPi = 3.14159265358979323846;
// The small description used throughout: chunks of 80 samples, FFT 16, hop 4.
constexpr int kChunk = 80;
constexpr int kFft = 16;
constexpr int kHop = 4;

// The same seed gives the same samples, from -1 up to 1, so a failure can be repeated. With n = 0
// the channel is empty.
std::vector<float> noiseLike(int n, int seed)
{
    std::vector<float> x(static_cast<size_t>(n));
    juce::Random random(seed);
    for (auto& v : x)
        v = random.nextFloat() * 2.0f - 1.0f;
    return x;
}

class ChunkedSeparation : public orttest::ModelFolderTest
{
protected:
    // Uses EXPECT and not ASSERT, because a gtest ASSERT cannot leave a function that returns a
    // value. After a failure the result may be null, so callers check it before use.
    std::unique_ptr<OnnxStemSeparator> make(const testmodel::ModelDesign& design)
    {
        const auto file = folder.getChildFile("model" + juce::String(++models) + ".onnx");
        EXPECT_TRUE(testmodel::write(file, design));
        juce::String error;
        auto separator = OnnxStemSeparator::open(file, folder, OnnxStemSeparator::mainProcessor, error);
        EXPECT_NE(separator, nullptr) << error;
        return separator;
    }

    // Builds one stem per mask, named stem0, stem1 and so on. A mask is a complex factor: {1, 0}
    // keeps the signal, {0.5, 0} halves it and {0, 1} turns its phase by a quarter.
    std::unique_ptr<OnnxStemSeparator> small(int channels, int overlap, bool zeroDc,
                                             std::vector<std::complex<float>> masks = {{1, 0}})
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < masks.size(); ++i)
            names.push_back("stem" + std::to_string(i));
        return make(testmodel::describe(44100, kChunk, kFft, kHop, channels, overlap, zeroDc, names, masks));
    }

    // Numbers the model files, so a test that opens several separators never overwrites the file
    // of an earlier one.
    int models = 0;
};
} // namespace

TEST_F(ChunkedSeparation, AUnitMaskGivesBackTheInputAtEveryLengthChannelCountAndOverlap)
{
    struct Case
    {
        int channels;
        int overlap;
    };
    for (const Case layout : {Case{1, 2}, Case{2, 2}, Case{2, 1}, Case{1, 3}})
    {
        auto separator = small(layout.channels, layout.overlap, false);
        ASSERT_NE(separator, nullptr);
        // Chunks start `step` samples apart and the audio is padded by `pad` at both ends. Overlap
        // 2 gives 40 and 40, overlap 1 gives 80 and 0, and overlap 3 rounds down to a step of 26
        // with a pad of 54, a step that does not divide the chunk evenly.
        const int step = kChunk / layout.overlap;
        const int pad = kChunk - step;
        // The lengths sit around the places where the number of chunks changes: nothing, one
        // sample, exactly one step, one more than a step, less than half a chunk, a little over
        // both pads, and several chunks with a remainder. Overlap 2 gives 0, 1, 40, 41, 37, 87 and
        // 403.
        for (int n : {0, 1, step, step + 1, kChunk / 2 - 3, 2 * pad + 7, 5 * kChunk + 3})
        {
            SCOPED_TRACE("channels " + std::to_string(layout.channels) + ", overlap " + std::to_string(layout.overlap) +
                         ", n " + std::to_string(n));
            std::vector<std::vector<float>> audio;
            // Each channel has its own seed, so swapped or mixed channels show up as a mismatch.
            for (int c = 0; c < layout.channels; ++c)
                audio.push_back(noiseLike(n, 17 + c));
            std::vector<std::vector<std::vector<float>>> stems;
            std::string error;
            ASSERT_TRUE(separator->separate(audio, stems, {}, nullptr, error)) << error;
            ASSERT_EQ(stems.size(), 1u);
            // Empty audio is a success too: with n = 0 the stem still has its channels, each of
            // length zero.
            ASSERT_EQ(stems[0].size(), static_cast<size_t>(layout.channels));
            for (int c = 0; c < layout.channels; ++c)
            {
                ASSERT_EQ(stems[0][static_cast<size_t>(c)].size(), static_cast<size_t>(n));
                for (int i = 0; i < n; ++i)
                    ASSERT_NEAR(stems[0][static_cast<size_t>(c)][static_cast<size_t>(i)],
                                audio[static_cast<size_t>(c)][static_cast<size_t>(i)], 1e-4f)
                        << "sample " << i;
            }
        }
    }
}

TEST_F(ChunkedSeparation, MasksShapeEachStemInModelOrder)
{
    // Period of 8 samples: bin 2 of the 16-point transform, no leakage into bin 0.
    const int n = 400;
    std::vector<float> sine(n), cosine(n), withDc(n);
    for (int i = 0; i < n; ++i)
    {
        sine[static_cast<size_t>(i)] = static_cast<float>(std::sin(2 * kPi * i / 8.0));
        cosine[static_cast<size_t>(i)] = static_cast<float>(std::cos(2 * kPi * i / 8.0));
        withDc[static_cast<size_t>(i)] = 0.5f + 0.25f * sine[static_cast<size_t>(i)];
    }

    // Multiplying the positive frequencies by i moves a sine a quarter turn forward, which makes
    // it a cosine; that is what the second mask should produce.
    auto rotating = small(1, 2, false, {{1, 0}, {0, 1}, {0.5f, 0}});
    ASSERT_NE(rotating, nullptr);
    EXPECT_EQ(rotating->stemNames(), (std::vector<std::string>{"stem0", "stem1", "stem2"}));
    std::vector<std::vector<std::vector<float>>> stems;
    std::string error;
    ASSERT_TRUE(rotating->separate({sine}, stems, {}, nullptr, error)) << error;
    ASSERT_EQ(stems.size(), 3u);
    double worst = 0, squares = 0;
    // Leaves out one chunk at each end, where the signal starts and stops abruptly. Of 400 samples
    // the middle 240 are compared, and the mean square below divides by the same 240.
    for (int i = kChunk; i < n - kChunk; ++i)
    {
        EXPECT_NEAR(stems[0][0][static_cast<size_t>(i)], sine[static_cast<size_t>(i)], 1e-4f);
        EXPECT_NEAR(stems[2][0][static_cast<size_t>(i)], 0.5f * sine[static_cast<size_t>(i)], 1e-4f);
        const double miss = stems[1][0][static_cast<size_t>(i)] - cosine[static_cast<size_t>(i)];
        worst = std::max(worst, std::abs(miss));
        squares += miss * miss;
    }
    // Exact inside each chunk; near the chunk joints the frames see the chunk's reflected edge.
    EXPECT_LT(std::sqrt(squares / (n - 2 * kChunk)), 0.02) << "a quarter-turn mask turns a sine into a cosine";
    EXPECT_LT(worst, 0.1);

    // Each Hann-windowed frame of a constant c holds c x N / 2 in bin 0; without it the overlap-add
    // (hop N / 4: windows sum to 2, squared windows to 1.5) leaves c - c / 2 x 2 / 1.5 = c / 3. The
    // sine (bins 1 to 3 only) is untouched.
    auto zeroing = small(1, 2, true);
    ASSERT_TRUE(zeroing->separate({withDc}, stems, {}, nullptr, error)) << error;
    // With c = 0.5 the output should be 0.5 / 3, about 0.167, plus the untouched quarter-size
    // sine. The 240 samples compared hold 30 whole periods of 8, so the sine averages out to zero
    // and the mean shows the constant alone.
    double mean = 0, furthest = 0;
    for (int i = kChunk; i < n - kChunk; ++i)
    {
        mean += stems[0][0][static_cast<size_t>(i)];
        furthest = std::max(furthest, std::abs(double(stems[0][0][static_cast<size_t>(i)]) - 0.5 / 3.0 -
                                               0.25 * sine[static_cast<size_t>(i)]));
    }
    EXPECT_NEAR(mean / (n - 2 * kChunk), 0.5 / 3.0, 2e-3);
    EXPECT_LT(furthest, 0.02) << "the chunk joints differ a little, as for any mask";
}

TEST_F(ChunkedSeparation, ProgressCountsChunksAndMismatchedAudioIsRefused)
{
    auto separator = small(2, 2, false);
    ASSERT_NE(separator, nullptr);
    const int n = 2 * kChunk; // padded by 40 at both ends: 240 samples, chunks every 40: six
    std::vector<double> seen;
    std::vector<std::vector<std::vector<float>>> stems;
    std::string error;
    ASSERT_TRUE(separator->separate(
        {noiseLike(n, 1), noiseLike(n, 2)}, stems, [&](double p) { seen.push_back(p); }, nullptr, error));
    ASSERT_EQ(seen.size(), 6u);
    for (size_t j = 0; j < seen.size(); ++j)
        EXPECT_DOUBLE_EQ(seen[j], double(j + 1) / 6.0);

    // A refused call must leave the caller's earlier result as it was, so it is kept here for
    // comparison.
    const std::vector<std::vector<std::vector<float>>> before = stems;
    // First one channel for a model that takes two, then two channels of unequal length, 160 and
    // 159 samples.
    for (const auto& audio : {std::vector<std::vector<float>>{noiseLike(n, 1)},
                              std::vector<std::vector<float>>{noiseLike(n, 1), noiseLike(n - 1, 2)}})
    {
        EXPECT_FALSE(separator->separate(audio, stems, {}, nullptr, error));
        EXPECT_EQ(error, "the audio or the model description does not fit together");
        EXPECT_EQ(stems, before);
    }
}

TEST_F(ChunkedSeparation, ACancelBetweenChunksStopsBeforeTheNextModelCall)
{
    auto separator = small(1, 2, false);
    ASSERT_NE(separator, nullptr);
    std::atomic<bool> cancel{false};
    int chunks = 0;
    std::vector<std::vector<std::vector<float>>> stems;
    std::string error;
    // The flag goes up in the progress call of the first chunk. By the padding rule used above,
    // 1000 samples make (1000 + 80) / 40 = 27 chunks, so a count of 1 shows that the rest never
    // ran.
    EXPECT_FALSE(separator->separate(
        {noiseLike(1000, 3)}, stems,
        [&](double)
        {
            ++chunks;
            cancel = true;
        },
        &cancel, error));
    EXPECT_EQ(error, "cancelled");
    EXPECT_EQ(chunks, 1);
    EXPECT_TRUE(stems.empty());

    // The flag is still up. separate() only reads it through a const pointer and cannot lower it,
    // so a caller must reset its flag before starting a new run.
    EXPECT_FALSE(separator->separate({noiseLike(10, 3)}, stems, {}, &cancel, error));
    EXPECT_EQ(error, "cancelled");
}

TEST_F(ChunkedSeparation, TerminatingARunningModelFailsThatCallOnlyAndTheNextOneRuns)
{
    auto design = testmodel::describe(44100, kChunk, kFft, kHop, 1, 2, false, {"all"}, {{1, 0}});
    // Extra work makes each model call last long enough for a terminate request to land inside it.
    design.slowMatMuls = 12;
    design.slowSize = 512;
    auto separator = make(design);
    ASSERT_NE(separator, nullptr);

    // Only this flag is read while the thread runs, so only it is atomic. The result, the error
    // and the stems are read after join(), which makes the thread's writes visible here.
    std::atomic<bool> done{false};
    bool ok = true;
    std::string error;
    std::vector<std::vector<std::vector<float>>> stems;
    std::thread job(
        [&]
        {
            ok = separator->separate({noiseLike(2000, 4)}, stems, {}, nullptr, error);
            done = true;
        });
    // The call clears an earlier request when it starts, so keep asking until it has ended.
    while (!done)
    {
        separator->terminateRun();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    job.join();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(juce::String(error).startsWith("The stem model failed while running: ")) << error;
    EXPECT_TRUE(stems.empty());

    // The same separator must work again, although the loop above may have sent its last request
    // after the failed call had ended.
    std::string again;
    EXPECT_TRUE(separator->separate({noiseLike(100, 5)}, stems, {}, nullptr, again)) << again;
    ASSERT_EQ(stems.size(), 1u);
    EXPECT_EQ(stems[0][0].size(), 100u);
}
