/*
 * Checks how a processor takes in a recording: the import tests write files into a temporary
 * folder, pass them to loadFile and read the outcome back from the processor's fields. An empty
 * string from loadFile means success; other text is the reason for a refusal. A load publishes
 * rawSources and the processed sources as shared pointers, which are read under the processor's
 * mutex. Several broken files begin as whole ones whose bytes are then patched or truncated, so
 * that one known property is off.
 */
#include "RecordingFixtures.h"

#include "core/PluginProcessor.h"
#include "core/Tempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace
{
using swtest::makeBuffer;

// Channel c holds the constant 0.1 × (c + 1) with a short sine on top, so a read channel tells which file
// channel it came from.
float channelTone(int c, int i)
{
    // The sine peaks at 0.05, half the step between channels, so channel 0 stays within 0.05 to
    // 0.15 and channel 1 within 0.15 to 0.25. Even six channels peak at 0.65, below full scale, so
    // nothing clips when written.
    return 0.1f * float(c + 1) + 0.05f * std::sin(0.05f * float(i));
}

std::shared_ptr<const sw::SourceSet> processedOf(SorrelwickProcessor& p)
{
    // The lock covers only the copy of the pointer; the caller's copy then keeps the set alive
    // without the mutex, even if a later load replaces it.
    const juce::ScopedLock hold(p.mutex);
    return p.sources;
}

// Byte offset of a RIFF chunk id in a file's bytes, or -1.
int chunkOffset(const juce::MemoryBlock& bytes, const char* id)
{
    const auto* b = static_cast<const char*>(bytes.getData());
    // Starts at 12, past "RIFF", the size field and "WAVE", and tries every byte instead of
    // walking chunk by chunk. The first match wins. The chunk's own size field lies 4 bytes after
    // the returned offset and its payload 8 bytes after.
    for (size_t i = 12; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp(b + i, id, 4) == 0)
            return int(i);
    return -1;
}
} // namespace

TEST(RecordingImport, ReadsEachFormatIntoOneOriginalSourceOfAtMostTwoChannels)
{
    swtest::TempFolder temp;
    SorrelwickProcessor processor;
    constexpr double rate = 44100.0;
    constexpr int samples = 22050;

    struct Case
    {
        const char* file;
        int fileChannels;
        int expectedChannels;
        float tolerance; // per sample against the written audio; 0: lossy, compare levels only
    };
    const Case cases[] = {
        {"six.wav", 6, 2, 1.0e-4f},     {"mono.wav", 1, 1, 1.0e-4f}, {"stereo.aif", 2, 2, 1.0e-4f},
        {"stereo.flac", 2, 2, 1.0e-4f}, {"stereo.ogg", 2, 2, 0.0f},  {"stereo.mp3", 2, 2, 0.0f},
    };
    // One processor takes all the cases in turn, so each load must fully replace the set of the
    // one before.
    for (const auto& c : cases)
    {
        const auto file = temp[c.file];
        const auto written = makeBuffer(c.fileChannels, samples, channelTone);
        if (file.hasFileExtension("mp3"))
        {
            if (!swtest::writeMp3(file, written, rate))
            {
                std::cout << "lame is missing: MP3 not checked\n";
                continue;
            }
        }
        else
            ASSERT_TRUE(swtest::writeAudio(file, written, rate)) << c.file;

        ASSERT_EQ(processor.loadFile(file), "") << c.file;
        const auto set = processedOf(processor);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->path, file.getFullPathName());
        EXPECT_EQ(set->sampleRate, rate) << c.file;
        EXPECT_FALSE(set->cut);
        ASSERT_EQ(set->sources.size(), 1u);
        EXPECT_EQ(set->sources[0].name, "original");
        const auto& audio = *set->sources[0].audio;
        EXPECT_EQ(audio.getNumChannels(), c.expectedChannels) << c.file;
        EXPECT_EQ(audio.getNumSamples(), set->length);

        // Channel ch is compared with the written channel ch, so six.wav must keep its first two
        // channels and not mix down: a mean of all six would sit near 0.35 instead of 0.1 and 0.2.
        if (c.tolerance > 0.0f)
        {
            EXPECT_EQ(set->length, samples) << c.file;
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                for (int i = 0; i < samples; i += 97)
                    ASSERT_NEAR(audio.getSample(ch, i), written.getSample(ch, i), c.tolerance)
                        << c.file << " ch " << ch;
        }
        else
        {
            // Encoder delay and padding move lossy audio a little; its channel levels stay.
            EXPECT_NEAR(set->length, samples, 4096) << c.file;
            // Only the middle half is measured, samples 5512 to 16536, away from edges that the
            // encoder shifts or pads. The sine lifts the true RMS slightly, to about 0.106 and
            // 0.203, which the 0.02 tolerance covers.
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                EXPECT_NEAR(audio.getRMSLevel(ch, samples / 4, samples / 2), 0.1f * float(ch + 1), 0.02f)
                    << c.file << " ch " << ch;
        }
    }
}

TEST(RecordingImport, LoadSetsTheRecordingStateAndGuessesFromNameOrWholeLength)
{
    swtest::TempFolder temp;
    SorrelwickProcessor processor;
    // The length guess picks the tempo nearest the host's, so the host tempo must be fixed first.
    // At 90 s, 128 beats give 85.33 BPM; had the guess used the 60 s cut, 128 beats would give 128
    // BPM and the check below would fail.
    processor.hostBpm.store(120.0);
    constexpr double rate = 8000.0;

    // 90 s: cut to 60 s, but the tempo guess measures all 90 s (7680 / 90 BPM, 128 beats).
    const auto drone = temp["drone.wav"];
    ASSERT_TRUE(swtest::writeAudio(drone, makeBuffer(1, int(90 * rate), channelTone), rate));
    // Plants leftovers of earlier work, so the checks after the load prove that it resets them and
    // does not merely find defaults.
    processor.samePitch = true;
    processor.attackEnd = 0.3;
    processor.source = "bass";
    processor.noticeText = "old";
    ASSERT_EQ(processor.loadFile(drone), "");
    {
        const juce::ScopedLock hold(processor.mutex);
        EXPECT_EQ(processor.rawSources->length, int(60 * rate));
        EXPECT_TRUE(processor.rawSources->cut);
        EXPECT_EQ(processor.sources, processor.rawSources) << "nothing asked: the processed set is the raw set";
        EXPECT_EQ(processor.recordingGeneration, 1);
    }
    EXPECT_NEAR(processor.sourceBpm, 7680.0 / 90.0, 1e-9);
    EXPECT_EQ(processor.sourceBpmFrom, int(sw::tempo::From::FileLength));
    EXPECT_EQ(processor.fileNote().pitchClass, -1);
    EXPECT_EQ(processor.source, "original");
    EXPECT_FALSE(processor.samePitch);
    EXPECT_EQ(processor.attackEnd, -1.0);
    EXPECT_EQ(processor.spans.size(), 1u);
    EXPECT_TRUE(processor.noticeText.isEmpty());

    const auto named = temp["loop_100bpm_C#2.wav"];
    // 16000 frames at 8 kHz last 2 s, which by length would be 4 beats at 120 BPM, exactly the
    // host's tempo. Getting 100 therefore proves that the name outranks the length.
    ASSERT_TRUE(swtest::writeAudio(named, makeBuffer(2, 16000, channelTone), rate));
    ASSERT_EQ(processor.loadFile(named), "");
    EXPECT_EQ(processor.sourceBpm, 100.0);
    EXPECT_EQ(processor.sourceBpmFrom, int(sw::tempo::From::FileName));
    EXPECT_EQ(processor.fileNote().pitchClass, 1);
    EXPECT_EQ(processor.fileNote().octave, 2);
    int firstNumber = 0;
    {
        const juce::ScopedLock hold(processor.mutex);
        firstNumber = processor.rawSources->loadNumber;
        EXPECT_EQ(processor.recordingGeneration, 2);
    }
    ASSERT_EQ(processor.loadFile(named), "");
    const juce::ScopedLock hold(processor.mutex);
    EXPECT_EQ(processor.rawSources->loadNumber, firstNumber + 1) << "every load gets a new number";
}

TEST(RecordingImport, RefusalsSayWhyAndChangeNothing)
{
    swtest::TempFolder temp;
    SorrelwickProcessor processor;
    const auto good = temp["good_90bpm_F.wav"];
    ASSERT_TRUE(swtest::writeAudio(good, makeBuffer(2, 8000, channelTone), 44100.0));
    ASSERT_EQ(processor.loadFile(good), "");
    // A selection that differs from the defaults, so a refusal that reset it would show.
    processor.snippetStart = 0.01;
    processor.snippetEnd = 0.05;

    temp["notes.txt"].replaceWithText("not audio");
    temp["noise.wav"].replaceWithText("RIFF but not really a wave file at all");
    {
        // The fixed seed gives the same bytes on each run. random.wav is noise from its first
        // byte, while garbled.wav gets a valid 12-byte opening with noise where its chunks should
        // be.
        juce::Random random(3);
        juce::MemoryBlock bytes(4096);
        random.fillBitsRandomly(bytes.getData(), bytes.getSize());
        ASSERT_TRUE(temp["random.wav"].replaceWithData(bytes.getData(), bytes.getSize()));
        // The length is given explicitly because the text contains zero bytes, which would end an
        // ordinary C string after "RIFF".
        bytes.copyFrom("RIFF\x00\x10\x00\x00WAVE", 0, 12);
        ASSERT_TRUE(temp["garbled.wav"].replaceWithData(bytes.getData(), bytes.getSize()));
    }
    ASSERT_TRUE(swtest::writeAudio(temp["empty.wav"], juce::AudioBuffer<float>(1, 0), 44100.0));
    // Headers claiming 2 MHz and 4 GHz: rates no sound may have, so no buffer is sized from them. The
    // second does not even fit the format reader's signed field.
    for (const auto& [file, rate] : {std::pair{"fast.wav", 2000000u}, std::pair{"faster.wav", 4000000000u}})
    {
        const auto fast = temp[file];
        ASSERT_TRUE(swtest::writeAudio(fast, makeBuffer(1, 1000, channelTone), 44100.0));
        juce::MemoryBlock bytes;
        ASSERT_TRUE(fast.loadFileAsData(bytes));
        const int fmt = chunkOffset(bytes, "fmt ");
        ASSERT_GT(fmt, 0);
        const juce::uint32 claimed = juce::ByteOrder::swapIfBigEndian((juce::uint32) rate);
        // In a fmt chunk the rate follows the id (4 bytes), the size (4), the format tag (2) and
        // the channel count (2), hence offset 12. It is stored low byte first, so the value is
        // swapped on big-endian machines.
        bytes.copyFrom(&claimed, fmt + 12, 4);
        ASSERT_TRUE(fast.replaceWithData(bytes.getData(), bytes.getSize()));
    }

    struct Case
    {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"notes.txt", "Sorrelwick cannot read notes.txt. WAV, AIFF and FLAC files work on every computer."},
        {"noise.wav", "noise.wav is damaged or incomplete, so Sorrelwick cannot read it."},
        {"random.wav", "random.wav is damaged or incomplete, so Sorrelwick cannot read it."},
        {"garbled.wav", "garbled.wav is damaged or incomplete, so Sorrelwick cannot read it."},
        {"missing.wav", "Sorrelwick cannot find missing.wav."},
        {"empty.wav", "empty.wav has no audio in it."},
        {"fast.wav", "fast.wav claims a sample rate of 2000000 Hz, which no recording has, so it was not read."},
        {"faster.wav", "faster.wav claims a sample rate of 4000000000 Hz, which no recording has, so it was not read."},
    };

    // Holding this copy keeps the good set alive, so no other set can take its address and the
    // pointer comparisons below really mean "the same set".
    std::shared_ptr<const sw::SourceSet> raw;
    {
        const juce::ScopedLock hold(processor.mutex);
        raw = processor.rawSources;
    }
    const auto note = processor.nameNote.load();
    for (const auto& c : cases)
    {
        // The refusals run one after another on the same processor, so the generation must still
        // be 1 after the last of them.
        EXPECT_EQ(processor.loadFile(temp[c.file]), c.message);
        const juce::ScopedLock hold(processor.mutex);
        EXPECT_EQ(processor.rawSources, raw) << c.file;
        EXPECT_EQ(processor.sources, raw) << c.file;
        EXPECT_EQ(processor.recordingGeneration, 1) << c.file;
        EXPECT_EQ(processor.sourceBpm, 90.0) << c.file;
        EXPECT_EQ(processor.nameNote.load(), note) << c.file;
        EXPECT_EQ(processor.snippetEnd, 0.05) << c.file;
    }
}

TEST(RecordingImport, AFileShorterThanItsHeaderLoadsTheFramesItHoldsWithANotice)
{
    // Mono 16-bit at 8 kHz: the header announces 3 s, the bytes stop after 1.5625 s.
    swtest::TempFolder temp;
    SorrelwickProcessor processor;
    constexpr double rate = 8000.0;
    constexpr int announced = 24000, held = 12500;
    const auto file = temp["cut_short.wav"];
    const auto written = makeBuffer(1, announced, channelTone);
    ASSERT_TRUE(swtest::writeAudio(file, written, rate, 16));
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        const int data = chunkOffset(bytes, "data");
        ASSERT_GT(data, 0);
        // Keeps the chunk's id and size field (8 bytes) and 12500 frames of 2 bytes. The size
        // field itself is untouched and still announces 48000 bytes.
        bytes.setSize((size_t) (data + 8 + held * 2));
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    }

    ASSERT_EQ(processor.loadFile(file), "");
    const auto set = processedOf(processor);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->length, held);
    const auto& audio = *set->sources[0].audio;
    ASSERT_EQ(audio.getNumSamples(), held);
    // The tone never falls below 0.05, so a last frame that was dropped and filled with silence
    // would fail here.
    EXPECT_NEAR(audio.getSample(0, held - 1), written.getSample(0, held - 1), 1.0e-4f) << "the last frame it holds";
    // The flag stands for the 60 s limit, not for a file that ends early; that is told by the
    // notice alone.
    EXPECT_FALSE(set->cut);
    EXPECT_EQ(processor.takePendingNotice(), "cut_short.wav holds 1.56 s of the 3.00 s its header announces.");

    // A whole file leaves no notice behind.
    const auto whole = temp["whole.wav"];
    ASSERT_TRUE(swtest::writeAudio(whole, written, rate, 16));
    processor.setPendingNotice("an older notice");
    ASSERT_EQ(processor.loadFile(whole), "");
    EXPECT_EQ(processedOf(processor)->length, announced);
    EXPECT_EQ(processor.takePendingNotice(), "");
}

TEST(RecordingImport, NonFiniteSamplesOfAFloatFileReadAsZero)
{
    swtest::TempFolder temp;
    SorrelwickProcessor processor;
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.25f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, -0.5f};
    juce::AudioBuffer<float> buffer(1, 5);
    for (int i = 0; i < 5; ++i)
        buffer.setSample(0, i, values[i]);
    const auto file = temp["float.wav"];
    // 32 bits keep the samples as floats; an integer format has no way to hold NaN or infinity.
    ASSERT_TRUE(swtest::writeAudio(file, buffer, 44100.0, 32));

    ASSERT_EQ(processor.loadFile(file), "");
    const auto set = processedOf(processor);
    const float expected[] = {0.25f, 0.0f, 0.0f, 0.0f, -0.5f};
    ASSERT_EQ(set->length, 5);
    // Bad samples are replaced in place, so the length stays 5 and -0.5 keeps its position. Exact
    // comparison works because 0.25 and -0.5 are exact in binary, and a NaN that slipped through
    // would equal nothing.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(set->sources[0].audio->getSample(0, i), expected[i]) << i;
}

TEST(RecordingImport, UnloadReturnsToNoSourcesAndMovesTheGenerationOn)
{
    swtest::TempFolder temp;
    SorrelwickProcessor processor;
    const auto file = temp["pad_Am.wav"];
    ASSERT_TRUE(swtest::writeAudio(file, makeBuffer(1, 4000, channelTone), 8000.0));
    ASSERT_EQ(processor.loadFile(file), "");
    // Turns on reversal and normalisation so that the unload has something to clear.
    processor.applyRecordingChanges(true, {true, 0.0, 0.0});
    processor.snippetEnd = 0.2;

    processor.unloadRecording();
    const juce::ScopedLock hold(processor.mutex);
    EXPECT_EQ(processor.rawSources, nullptr);
    EXPECT_EQ(processor.sources, nullptr);
    // The load counted 1 and the unload makes it 2; the changes applied in between add nothing.
    EXPECT_EQ(processor.recordingGeneration, 2);
    EXPECT_FALSE(processor.recordingReversed);
    EXPECT_TRUE(processor.recordingNorm.isOff());
    EXPECT_EQ(processor.sourceBpm, 0.0);
    EXPECT_EQ(processor.sourceBpmFrom, int(sw::tempo::From::None));
    EXPECT_EQ(processor.fileNote().pitchClass, -1);
    EXPECT_EQ(processor.snippetEnd, 0.0);
}

// Covers three states in order: no stored sound at all, a stored sound without the attribute, and
// one with it. Both of the first two give an empty path.
TEST(RecordingImport, SoundRecordingPathIsTheStoredSoundsAttribute)
{
    SorrelwickProcessor processor;
    EXPECT_EQ(processor.soundRecordingPath(), "");
    processor.storedSound = std::make_unique<juce::XmlElement>("Sound");
    EXPECT_EQ(processor.soundRecordingPath(), "");
    processor.storedSound->setAttribute("recording", "/tmp/a.wav");
    EXPECT_EQ(processor.soundRecordingPath(), "/tmp/a.wav");
}
