/*
 * Saves a processor's state, restores it in another and compares the two, then feeds in damaged,
 * inconsistent and older-form states. fillProject and storeSound prepare a project, stateOf turns
 * it into bytes and setState applies them. Plain fields are in place when setState returns, while
 * the sound is rebuilt by a job whose replies need the message thread, so tests call rebuildEnded
 * before they look at it. Older states are XML in JUCE's binary form, built with olderState, and
 * may carry the audio from madeFrom, out of which the processor makes the sound again. Several
 * tests restore from a separate thread, as a host may.
 */
#include "core/ProcessorJobSupport.h"
#include "persistence/ArchiveFixtures.h"
#include "persistence/PresetFile.h"
#include "persistence/SoundArchive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Reported when the saved sound can be read but does not fit together. The stored sound is then
// kept, whereas after kUnreadable there is none.
constexpr const char* kDamaged = "The saved sound is damaged. Press MAKE to make it again.";
constexpr const char* kUnreadable = "The saved sound could not be read. Press MAKE to make it again.";

juce::MemoryBlock stateOf(SorrelwickProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// The state as text (its XML, then each blob's key and size), so that a difference shows where it is.
juce::String describe(const juce::MemoryBlock& block)
{
    // The stream reads the block in place without copying it, so the block must outlive the
    // stream.
    juce::MemoryInputStream in(block, false);
    sw::BlobMap blobs;
    const auto xml = sw::presetfile::read(in, &blobs, false);
    if (xml == nullptr)
        return "not a container";
    auto text = xml->toString(juce::XmlElement::TextFormat().withoutHeader());
    // A blob's bytes appear only as a hash, and two different blobs could share one. Tests that
    // need full equality compare the raw blocks as well.
    for (const auto& [key, data] : blobs)
        text << "\n"
             << key << " " << (int) data.getSize() << " "
             << (int) juce::DefaultHashFunctions::generateHash(data.toBase64Encoding(), 1 << 30);
    return text;
}

void setState(SorrelwickProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), (int) block.getSize());
}

// Stores `set` as the processor's stored sound, as a finished MAKE leaves it.
void storeSound(SorrelwickProcessor& p, const sw::LoopSet& set, std::function<void(juce::XmlElement&)> edit = {})
{
    // store() adds a "Sound" child to the holder, which owns it, so the processor is given a copy.
    juce::XmlElement holder("Holder");
    sw::BlobMap blobs;
    sw::soundarchive::store(set, holder, blobs);
    auto sound = std::make_unique<juce::XmlElement>(*holder.getChildByName("Sound"));
    // These four attributes are not part of the LoopSet; they are added here, and the round-trip
    // test reads them back as the tempo and the root note.
    sound->setAttribute("sourceBpm", 128.5);
    sound->setAttribute("sourceBpmFrom", 2);
    sound->setAttribute("namePitchClass", 9);
    sound->setAttribute("nameOctave", 3);
    // Runs after the attributes are set, so a test can break or override whatever is in the
    // element.
    if (edit)
        edit(*sound);
    // The sound and its blobs are replaced under one lock, so no other thread that takes the mutex
    // sees one without the other.
    const juce::ScopedLock hold(p.mutex);
    p.storedSound = std::move(sound);
    p.storedBlobs = std::move(blobs);
}

// A processor whose every persisted field differs from its default.
void fillProject(SorrelwickProcessor& p)
{
    jobtest::setParameter(p, "cutoff", 1234.0f);
    jobtest::setParameter(p, "keyTrack", 2.0f);
    {
        // The routes have a spin lock of their own, apart from the processor's mutex.
        const juce::SpinLock::ScopedLockType hold(p.modMatrix.lock);
        p.modMatrix.routes = {{3, 12, -0.5f, true, false, 100, 0.25f, 4, 2, 3}, {8, 26, 0.75f}};
    }
    p.presetName = "Glass";
    p.presetAuthor = "Ann";
    p.presetNotes = "bright";
    // Mixed case on purpose: "pad" comes back as "PAD" after a restore.
    p.presetTags = {"pad", "WARM"};
    p.presetFile = juce::File("/presets/Glass.swpreset");
    p.colour1 = 0xff112233;
    p.stageView = 2;
    p.stage3D = true;
    p.source = "drums";
    // setSpans also resets the order, the selection and the snippet range, so the lines that
    // change those must follow it.
    jobtest::setSpans(p, {{0.5, 1.0}, {1.0, 1.5}, {2.0, 3.25}});
    p.order = {2, 0, 1};
    p.selected = 1;
    // Span 1 was set to end at 1.5, but its live range ends at 1.25. Saving has to write the live
    // end, so the restored span ends at 1.25.
    p.snippetStart = 1.0; // the live range of the selected span
    p.snippetEnd = 1.25;
    p.samePitch = true;
    // Lies inside span 2, from 2.0 to 3.25, which the order above plays first.
    p.attackEnd = 2.25;
}

// The state of fillProject's project holding a stored recipe sound.
juce::MemoryBlock filledProjectWithSound()
{
    // The processor is destroyed on return, so a restore can draw on nothing but the bytes.
    SorrelwickProcessor a;
    fillProject(a);
    storeSound(a, *sw::testing::makeRecipeSound());
    return stateOf(a);
}

// Message thread only: the jobs end through queued replies, which this wait dispatches. Returns
// false on time-out.
bool rebuildEnded(SorrelwickProcessor& p)
{
    return jobtest::pumpUntil([&] { return !p.makeRunning.load() && !p.soundLoading.load(); });
}

juce::MemoryBlock olderState(const juce::XmlElement& root)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(root, block);
    return block;
}

// An older-form "MadeFrom" element holding `samples` of silence per channel at `rate`.
juce::XmlElement* madeFrom(int channels, int samples, double rate)
{
    // The caller hands the element to addChildElement, and its parent then deletes it.
    auto* e = new juce::XmlElement("MadeFrom");
    e->setAttribute("channels", channels);
    e->setAttribute("samples", samples);
    e->setAttribute("rate", rate);
    e->setAttribute("source", "original");
    e->setAttribute("start", 0.5);
    e->setAttribute("end", 1.5);
    juce::MemoryOutputStream zipped;
    {
        // The inner scope destroys the compressor, which writes the end of its data, before the
        // stream is read below.
        juce::GZIPCompressorOutputStream zip(zipped, 9, 0);
        // Silence compresses to very little, so even the case of 886411 samples in two channels
        // gives a short text.
        const std::vector<float> zeros((size_t) samples * (size_t) channels, 0.0f);
        zip.write(zeros.data(), zeros.size() * sizeof(float));
    }
    e->addTextElement(zipped.getMemoryBlock().toBase64Encoding());
    return e;
}
} // namespace

TEST(ProcessorState, GetThenSetRestoresEverythingAndRebuildsTheSound)
{
    const auto saved = filledProjectWithSound();

    SorrelwickProcessor b;
    setState(b, saved);
    // Nothing has been dispatched yet, so the state must be complete while the sound is still
    // loading. The text comparison comes first because its failure is readable; the byte
    // comparison after it is the strict one.
    EXPECT_EQ(describe(stateOf(b)), describe(saved)) << "read straight back, before the rebuild ends";
    EXPECT_EQ(stateOf(b), saved);
    EXPECT_EQ(b.presetName, "Glass");
    EXPECT_EQ(b.presetTags, juce::StringArray({"PAD", "WARM"}));
    EXPECT_EQ(b.colour1, 0xff112233u);
    EXPECT_EQ(b.order, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(b.selected, 1);
    EXPECT_EQ(b.snippetStart, 1.0);
    EXPECT_EQ(b.snippetEnd, 1.25);
    EXPECT_EQ(b.spans[1].end, 1.25) << "the selected span is saved with its live range";
    EXPECT_EQ(b.attackEnd, 2.25) << "kept although the saved order moved the lead";
    EXPECT_EQ(b.modMatrix.routes.size(), 2u);
    EXPECT_TRUE(b.engineResetRequest.load());
    EXPECT_NEAR(b.parameters.getRawParameterValue("cutoff")->load(), 1234.0f, 0.5f);
    EXPECT_EQ(b.soundBpm.load(), 128.5);
    EXPECT_EQ(b.soundBpmFrom.load(), sw::tempo::From::FileLength);
    // Pitch class 9 in octave 3 gives 36 + 9 + 12 = 57, which is 220 Hz. Counting octaves with C3
    // = 60 would give 69, which is 440 Hz and further from the stored sound.
    EXPECT_EQ(b.nameRootNote.load(), 3 * 12 + 9 + 12) << "A3 read with C4 = 60, nearer the stored sound's 220 Hz";

    ASSERT_TRUE(rebuildEnded(b));
    const juce::ScopedLock hold(b.mutex);
    ASSERT_NE(b.currentSound, nullptr);
    EXPECT_FALSE(b.statusIsError) << b.statusText;
    EXPECT_EQ(b.statusText, b.describeMade(*b.currentSound));
    // The engine must be playing the very object the processor holds, not an equal copy.
    EXPECT_EQ(b.engine.publishedSound.load(), b.currentSound.get());
    // The rebuild has to bring back one layer for each band of a method.
    for (const auto& m : b.currentSound->methods)
        EXPECT_EQ(m.layers.size(), m.bandLowHz.size());
    EXPECT_EQ(b.currentSound->onset.layers.size(), 2u);
    EXPECT_EQ(b.madeSourceId, "drums");
}

TEST(ProcessorState, MissingParametersLoadAtDefaultsExceptTwoThatLoadAsZero)
{
    SorrelwickProcessor a;
    // copyState returns a copy, so removing children here leaves the processor's own parameters
    // alone.
    auto state = a.parameters.copyState();
    for (const char* id : {"keyTrack", "filterVelocity", "cutoff"})
        state.removeChild(state.getChildWithProperty("id", id), nullptr);
    // keyTrack and filterVelocity are filled in as 0 whatever their defaults are; cutoff gets its
    // default, converted from the 0 to 1 range to the real value stored in the tree.
    const auto completed = a.withAllParameters(state);
    EXPECT_EQ((float) completed.getChildWithProperty("id", "keyTrack").getProperty("value"), 0.0f);
    EXPECT_EQ((float) completed.getChildWithProperty("id", "filterVelocity").getProperty("value"), 0.0f);
    auto* cutoff = a.parameters.getParameter("cutoff");
    EXPECT_EQ((float) completed.getChildWithProperty("id", "cutoff").getProperty("value"),
              cutoff->convertFrom0to1(cutoff->getDefaultValue()));
    // An equal count shows that the three missing parameters were added once each and nothing else
    // was.
    EXPECT_EQ(completed.getNumChildren(), a.parameters.copyState().getNumChildren());
}

TEST(ProcessorState, ShortGarbageOrDamagedStatesChangeNothing)
{
    SorrelwickProcessor p;
    fillProject(p);
    const auto before = stateOf(p);
    auto damagedXml = before;
    static_cast<char*>(damagedXml.getData())[20] = '!';
    // A whole state followed by three extra bytes is refused as damaged; the tail is not ignored.
    auto strayBytes = before;
    strayBytes.append("BLO", 3);
    // A fixed pattern instead of random bytes, so that a failure can be repeated.
    juce::MemoryBlock garbage(100);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) (i * 37);

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases{
        {"0 bytes", juce::MemoryBlock()},
        {"5 bytes", juce::MemoryBlock("VC2!\1", 5)},
        {"9 bytes", juce::MemoryBlock("VC2!\0\0\0\0x", 9)},
        {"garbage", garbage},
        {"damaged xml", damagedXml},
        {"stray bytes", strayBytes},
    };
    // All cases go to the same processor, so a change made by one of them would also show in those
    // after it.
    for (const auto& [name, block] : cases)
    {
        setState(p, block);
        EXPECT_EQ(stateOf(p), before) << name;
        EXPECT_TRUE(p.statusText.isEmpty()) << name;
        // A block too short to be anything says nothing; a damaged one says so in the editor.
        const auto notice = p.takePendingNotice();
        // Blocks of 0 and 5 bytes stay silent; the 9-byte block is the shortest here that must
        // give a notice.
        if (block.getSize() < 9)
            EXPECT_EQ(notice, juce::String()) << name;
        else
            EXPECT_TRUE(notice.startsWith(
                "The saved state of Sorrelwick in this project is damaged and could not be restored."))
                << name << ": " << notice;
    }
    // A null pointer or a negative size must leave the state alone too.
    p.setStateInformation(nullptr, 0);
    p.setStateInformation(before.getData(), -1);
    EXPECT_EQ(stateOf(p), before);
}

TEST(ProcessorState, UnreadableOrInconsistentSoundsAreReported)
{
    struct Case
    {
        const char* name;
        std::function<void(juce::XmlElement&)> edit;
        const char* status;
    };
    // In the first case the element can be read, but its method length no longer agrees with the
    // stored recipe. In the second, a length of 0 makes the reader refuse the sound outright.
    const std::vector<Case> cases{
        {"recipe shorter than its method",
         [](juce::XmlElement& s) { s.getChildByName("Method")->setAttribute("length", 8192); }, kDamaged},
        {"method without a length", [](juce::XmlElement& s) { s.getChildByName("Method")->setAttribute("length", 0); },
         kUnreadable},
    };
    for (const auto& c : cases)
    {
        SorrelwickProcessor a;
        storeSound(a, *sw::testing::makeRecipeSound(), c.edit);
        SorrelwickProcessor b;
        setState(b, stateOf(a));
        ASSERT_TRUE(rebuildEnded(b)) << c.name;
        const juce::ScopedLock hold(b.mutex);
        EXPECT_EQ(b.statusText, c.status) << c.name;
        EXPECT_TRUE(b.statusIsError) << c.name;
        EXPECT_EQ(b.currentSound, nullptr) << c.name;
        // Comparing the pointers is enough, since the table uses the same two constants. A damaged
        // sound stays stored, an unreadable one is dropped.
        EXPECT_EQ(b.storedSound != nullptr, c.status == kDamaged) << c.name;
    }
}

TEST(ProcessorState, OfTwoQuickLoadsTheSecondWins)
{
    SorrelwickProcessor first, second;
    auto one = sw::testing::makeRecipeSound();
    one->sourceId = "first";
    auto two = sw::testing::makeRecipeSound();
    two->sourceId = "second";
    storeSound(first, *one);
    storeSound(second, *two);

    SorrelwickProcessor p;
    setState(p, stateOf(first));
    // Follows at once, with no messages dispatched in between, so the first load has had no chance
    // to deliver a reply.
    setState(p, stateOf(second));
    ASSERT_TRUE(rebuildEnded(p));
    // Let any reply of the first load that is still queued arrive: it must change nothing.
    jobtest::pumpUntil([] { return false; }, 50);
    const juce::ScopedLock hold(p.mutex);
    ASSERT_NE(p.currentSound, nullptr);
    EXPECT_EQ(p.currentSound->sourceId, "second");
    // The stored sound must be the second one as well, or the next save would write the first
    // project's sound.
    EXPECT_EQ(p.storedSound->getStringAttribute("sourceId"), "second");
    EXPECT_FALSE(p.statusIsError);
}

TEST(ProcessorState, SetFromAnotherThreadThenGetReturnsTheSameState)
{
    const auto saved = filledProjectWithSound();

    SorrelwickProcessor p;
    juce::MemoryBlock readBack;
    std::thread host(
        [&]
        {
            setState(p, saved);
            // The test's thread sits in join() meanwhile and dispatches nothing, so the state read
            // back must be complete without help from the message thread.
            p.getStateInformation(readBack);
        });
    host.join();
    EXPECT_EQ(describe(readBack), describe(saved));
    EXPECT_EQ(readBack, saved);
    EXPECT_TRUE(rebuildEnded(p));
}

TEST(ProcessorState, OlderStateAppliesItsFieldsAndRemakesUpToTheSampleLimit)
{
    struct Case
    {
        double rate;
        int samples;
        bool remade;
    };
    // The limit lies at about 20.1 seconds. At 8000 Hz, 160800 samples are exactly that and are
    // remade, while 160801 are not; at 44100 Hz the last accepted count is 886411. A rate of 7999
    // is refused even with 100 samples.
    const std::vector<Case> cases{
        {44100.0, 886411, true}, {44100.0, 886412, false}, {8000.0, 160800, true},
        {8000.0, 160801, false}, {7999.0, 100, false},
    };
    for (const auto& c : cases)
    {
        SorrelwickProcessor p;
        juce::XmlElement root("Sorrelwick");
        root.setAttribute("colour1", "FF010203");
        // Out of range, and expected to load as 2.
        root.setAttribute("stageView", 7);
        root.setAttribute("file", "/no/such/folder/take.wav");
        auto params = p.parameters.copyState();
        params.getChildWithProperty("id", "cutoff").setProperty("value", 999.0f, nullptr);
        // A parameter missing from an older state is completed on loading; keyTrack must then be
        // 0.
        params.removeChild(params.getChildWithProperty("id", "keyTrack"), nullptr);
        // addChildElement takes ownership, hence the release().
        root.addChildElement(params.createXml().release());
        root.addChildElement(madeFrom(2, c.samples, c.rate));
        {
            // The older state holds no routes, so these three must be gone after the load instead
            // of staying from before.
            const juce::SpinLock::ScopedLockType hold(p.modMatrix.lock);
            p.modMatrix.routes.resize(3);
        }

        // A remake moves this number on, which makes it the sign of whether one was started.
        const int generation = p.makeGeneration.load();
        setState(p, olderState(root));
        EXPECT_EQ(p.colour1, 0xff010203u);
        EXPECT_EQ(p.stageView, 2);
        EXPECT_TRUE(p.modMatrix.routes.empty());
        EXPECT_NEAR(p.parameters.getRawParameterValue("cutoff")->load(), 999.0f, 0.5f);
        EXPECT_EQ(p.parameters.getRawParameterValue("keyTrack")->load(), 0.0f);
        EXPECT_EQ(p.noticeText, "The recording this project used was not found: /no/such/folder/take.wav");
        EXPECT_EQ(p.makeGeneration.load() != generation, c.remade) << c.samples;
        {
            const juce::ScopedLock hold(p.mutex);
            EXPECT_EQ(p.madeFromAudio.getNumSamples(), c.remade ? c.samples : 0) << c.samples;
        }
        p.releaseSound(); // the silent remake is not needed: cancel it
    }
}

TEST(ProcessorState, OlderStateReportsARecordingThatIsNotARegularFile)
{
    // A FIFO named like a recording used to block the host's thread in open() for ever. The restore runs
    // on a thread of its own so that a regression fails here instead of hanging the run: after a few
    // seconds the test opens the FIFO's other end, which lets the blocked open() return.
    swtest::TempFolder folder;
    const auto fifo = folder.dir.getChildFile("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    juce::StringArray paths{folder.dir.getFullPathName(), fifo.getFullPathName()};
    // A device named like a recording, through a link (followed, as opening it would): only where the
    // machine's /dev/zero is the device it should be.
    const auto device = folder.dir.getChildFile("device.wav");
    struct stat zero{};
    if (::stat("/dev/zero", &zero) == 0 && S_ISCHR(zero.st_mode) &&
        ::symlink("/dev/zero", device.getFullPathName().toRawUTF8()) == 0)
        paths.add(device.getFullPathName());
    for (const auto& path : paths)
    {
        SCOPED_TRACE(path);
        SorrelwickProcessor p;
        // The root name is in lower case here, unlike in the other older states, and the notice is
        // expected all the same.
        juce::XmlElement root("sorrelwick");
        root.setAttribute("file", path);
        const auto block = olderState(root);
        // Written by the host thread and polled by this one, so it has to be atomic.
        std::atomic<bool> restored{false};
        std::thread host(
            [&]
            {
                setState(p, block);
                restored.store(true);
            });
        const bool ended = jobtest::pumpUntil([&] { return restored.load(); }, 5000);
        // Opening the write end lets a reader blocked in open() go on. With O_NONBLOCK this call
        // fails instead of blocking when no reader is waiting.
        if (!ended)
            if (const int writer = ::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); writer >= 0)
                ::close(writer);
        // The thread uses p and block by reference, so it must end before they go out of scope;
        // the expectation comes after the join for that reason.
        host.join();
        EXPECT_TRUE(ended) << "the restore blocked";
        const auto expected = "The recording this project used is not a regular file: " + path;
        // The restore ran on another thread, so the notice may still be on its way and needs
        // messages dispatched to arrive.
        EXPECT_TRUE(jobtest::pumpUntil(
            [&]
            {
                const juce::ScopedLock hold(p.mutex);
                return p.noticeText == expected;
            },
            5000))
            << p.noticeText;
    }
}

TEST(ProcessorState, OlderStateWithDamagedMadeFromMakesNothing)
{
    // Each edit spoils one otherwise usable element of 1000 samples. The NaN rate comes with
    // 926100 declared samples, 21 seconds at 44100 Hz, because any ordered comparison with NaN is
    // false and a length limit worked out from it could let that count pass.
    const std::vector<std::pair<const char*, std::function<void(juce::XmlElement&)>>> cases{
        {"three channels", [](juce::XmlElement& e) { e.setAttribute("channels", 3); }},
        {"not encoded",
         [](juce::XmlElement& e)
         {
             e.deleteAllTextElements();
             e.addTextElement("%%%");
         }},
        {"fewer samples than declared", [](juce::XmlElement& e) { e.setAttribute("samples", 2000); }},
        {"NaN rate",
         [](juce::XmlElement& e)
         {
             e.setAttribute("rate", "nan");
             e.setAttribute("samples", 44100 * 21);
         }},
    };
    for (const auto& [name, edit] : cases)
    {
        SorrelwickProcessor p;
        juce::XmlElement root("Sorrelwick");
        auto* e = madeFrom(1, 1000, 44100.0);
        // The element is edited while the test still holds it; the next line gives it to the root.
        edit(*e);
        root.addChildElement(e);
        const int generation = p.makeGeneration.load();
        setState(p, olderState(root));
        // An unchanged generation shows that no make was started, not merely that one has already
        // ended.
        EXPECT_EQ(p.makeGeneration.load(), generation) << name;
        EXPECT_FALSE(p.makeRunning.load()) << name;
    }
}

TEST(ProcessorState, OlderStateFromAHostThreadPostsItsNoticeToTheMessageThread)
{
    SorrelwickProcessor p;
    juce::XmlElement root("Sorrelwick");
    root.setAttribute("file", "/no/such/take.wav");
    root.setAttribute("colour2", "FF0A0B0C");
    const auto block = olderState(root);
    std::thread host([&] { setState(p, block); });
    host.join();
    // The fields are set on the calling thread, before any message is dispatched. Only the notice
    // has to wait for the message thread, which the pump below stands for.
    EXPECT_EQ(p.colour2, 0xff0a0b0cu) << "applied at once";
    EXPECT_TRUE(jobtest::pumpUntil(
        [&]
        {
            const juce::ScopedLock hold(p.mutex);
            return p.noticeText == "The recording this project used was not found: /no/such/take.wav";
        }));
}
