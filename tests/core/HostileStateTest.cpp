/*
 * Feeds damaged, oversized and older saved states to the processor and checks what it keeps,
 * refuses or trims, and that it can still save. The bytes go in through setStateInformation,
 * jobsEnded() waits until no make or load is running, and the state saved afterwards is read back
 * with the preset file reader. The current sound, its stored record and the notice are read under
 * the processor's mutex. One test skips the loading and plants its bad blobs directly beside the
 * stored sound.
 */
#include "core/ProcessorJobSupport.h"
#include "fuzz/FuzzInputs.h"
#include "persistence/PresetFile.h"
#include "persistence/SoundArchive.h"
#include "persistence/XmlGate.h"
#include "presets/WickPresetLibrary.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
juce::MemoryBlock stateOf(SorrelwickProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// Returns the XML root and puts the binary blobs in `blobs`; the tests take a null root as a state
// that could not be read. The stream reads `block` in place, without a copy, so the block has to
// outlive it.
std::unique_ptr<juce::XmlElement> readState(const juce::MemoryBlock& block, sw::BlobMap& blobs)
{
    juce::MemoryInputStream in(block, false);
    return sw::presetfile::read(in, &blobs, false);
}

void setState(SorrelwickProcessor& p, const std::string& bytes)
{
    p.setStateInformation(bytes.data(), (int) bytes.size());
}

bool jobsEnded(SorrelwickProcessor& p)
{
    return jobtest::pumpUntil([&] { return !p.makeRunning.load() && !p.soundLoading.load(); });
}

juce::String notice(SorrelwickProcessor& p)
{
    const juce::ScopedLock hold(p.mutex);
    return p.noticeText;
}
} // namespace

TEST(HostileState, EveryFindingIsRefusedOrLoadedAndTheStateStillSaves)
{
    for (const auto& input : sw::fuzzinputs::stateInputs())
    {
        SorrelwickProcessor p;
        p.presetName = "before";
        setState(p, input.bytes);
        ASSERT_TRUE(jobsEnded(p)) << input.name;

        // rfind with position 0 tests the prefix alone, so names starting with "f" or "older-f"
        // mark the inputs that must leave the project as it was. Names containing "f6" or "f10"
        // are exempt from that check, but still have to save and reload like the rest.
        const bool refused = input.name.rfind("f", 0) == 0 || input.name.rfind("older-f", 0) == 0;
        if (refused && input.name.find("f6") == std::string::npos && input.name.find("f10") == std::string::npos)
        {
            EXPECT_EQ(p.presetName, "before") << input.name << " changed the project";
        }

        // Whatever was loaded saves, and that state loads and saves again unchanged.
        const auto saved = stateOf(p);
        sw::BlobMap blobs;
        ASSERT_NE(readState(saved, blobs), nullptr) << input.name;
        SorrelwickProcessor again;
        again.setStateInformation(saved.getData(), (int) saved.getSize());
        ASSERT_TRUE(jobsEnded(again)) << input.name;
        // The first save may differ from the input, but loading it and saving again must give the
        // same bytes.
        EXPECT_EQ(stateOf(again), saved) << input.name;
    }
}

TEST(HostileState, AStoredSoundWithStrayTextLoadsAndSavesAgain)
{
    // A valid project with one text byte added inside "Sound": it loads, plays, and the host's next save
    // (which used to crash in the framework's writer) reads back with the sound intact.
    const auto valid = sw::fuzzinputs::projectContainer();
    // The container holds the XML length as a little-endian 32-bit number at byte 14, the XML from
    // byte 18, and the rest after it.
    const auto xmlBytes = (size_t) juce::ByteOrder::littleEndianInt(valid.data() + 14);
    auto xml = valid.substr(18, xmlBytes);
    const auto at = xml.find("<Measured");
    ASSERT_NE(at, std::string::npos);
    // Spliced rather than inserted in place: g++ 12 reports a false overlap for std::string::insert here.
    xml = xml.substr(0, at) + "x" + xml.substr(at);
    std::string bytes = valid.substr(0, 14);
    // The XML grew by one byte, so its length has to be written anew; with the old one the last
    // character would be cut off and taken for the start of what follows.
    sw::fuzzinputs::appendInt32(bytes, (std::int32_t) xml.size());
    bytes += xml + valid.substr(18 + xmlBytes);

    SorrelwickProcessor p;
    setState(p, bytes);
    ASSERT_TRUE(jobsEnded(p));
    {
        const juce::ScopedLock hold(p.mutex);
        ASSERT_NE(p.currentSound, nullptr) << p.statusText;
    }
    const auto saved = stateOf(p);
    sw::BlobMap blobs;
    const auto root = readState(saved, blobs);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->getChildByName("Sound"), nullptr);
    EXPECT_NE(sw::soundarchive::restore(*root, blobs), nullptr);
}

TEST(HostileState, OneUnwritableBlobIsLeftOutAndSaidWhileTheProjectSaves)
{
    SorrelwickProcessor p;
    p.presetName = "kept";
    {
        sw::BlobMap blobs;
        juce::XmlElement holder("Holder");
        sw::testing::RecipeSound shape;
        shape.length = 256;
        sw::soundarchive::store(*sw::testing::makeRecipeSound(shape), holder, blobs);
        blobs[juce::String()] = juce::MemoryBlock("x", 1);
        // Each "k" is one byte, so this key is exactly one byte past kMaxKeyBytes.
        blobs[juce::String::repeatedString("k", sw::presetfile::kMaxKeyBytes + 1)] = juce::MemoryBlock();
        // Locked only for the swap: the record and its blobs change together, so nothing that
        // takes the mutex sees one without the other.
        const juce::ScopedLock hold(p.mutex);
        p.storedSound = std::make_unique<juce::XmlElement>(*holder.getChildByName("Sound"));
        p.storedBlobs = std::move(blobs);
    }
    const auto saved = stateOf(p);
    sw::BlobMap blobs;
    const auto root = readState(saved, blobs);
    ASSERT_NE(root, nullptr) << "the project is saved";
    EXPECT_EQ(root->getStringAttribute("name"), "kept");
    EXPECT_NE(root->getChildByName("Sound"), nullptr);
    EXPECT_EQ(blobs.count(juce::String()), 0u);
    EXPECT_NE(sw::soundarchive::restore(*root, blobs), nullptr) << "every writable blob is there";
    EXPECT_EQ(notice(p),
              "Part of the made sound was damaged and is not saved with the project. Press MAKE to make it again.");
}

TEST(HostileState, OlderMadeFromWithAnImpossibleSizeMakesNothing)
{
    for (const char* encoded : {"-7239.", "2000000000.", "2000000000.AAAA"})
    {
        SorrelwickProcessor p;
        const int generation = p.makeGeneration.load();
        setState(p, sw::fuzzinputs::olderMadeFrom(1, 64, encoded));
        EXPECT_EQ(p.makeGeneration.load(), generation) << encoded;
        EXPECT_EQ(p.stageView, 1) << "the rest of the older state still applies";
    }
    // The control case: an older state with the default encoded data does start a make, which
    // shows that the unchanged counter above comes from the bad size.
    SorrelwickProcessor p;
    const int generation = p.makeGeneration.load();
    setState(p, sw::fuzzinputs::olderMadeFrom(1, 64));
    EXPECT_GT(p.makeGeneration.load(), generation) << "a sound older state is made again";
    EXPECT_TRUE(jobsEnded(p));
}

TEST(HostileState, ARepeatedMethodRecordRefusesTheSoundAndKeepsThePlayingOne)
{
    SorrelwickProcessor p;
    setState(p, sw::fuzzinputs::projectContainer());
    ASSERT_TRUE(jobsEnded(p));
    std::shared_ptr<sw::LoopSet> playing;
    juce::String stored;
    {
        const juce::ScopedLock hold(p.mutex);
        // Holding a shared_ptr keeps the first sound alive, so the pointer comparison at the end
        // cannot be fooled by a new sound at the same address.
        playing = p.currentSound;
        ASSERT_NE(playing, nullptr) << p.statusText;
        stored = p.storedSound->toString();
    }

    setState(p, sw::fuzzinputs::repeatedMethods(3, 256));
    ASSERT_TRUE(jobsEnded(p));
    const juce::ScopedLock hold(p.mutex);
    EXPECT_EQ(p.statusText, "The saved sound could not be read. Press MAKE to make it again.");
    EXPECT_TRUE(p.statusIsError);
    EXPECT_EQ(p.currentSound, playing);
    ASSERT_NE(p.storedSound, nullptr);
    EXPECT_EQ(p.storedSound->toString(), stored) << "the next save keeps the sound that plays";
}

TEST(HostileState, BlobsNoRecordNamesAreDroppedAndAStoredProjectStaysFarWithinTheGate)
{
    SorrelwickProcessor p;
    setState(p, sw::fuzzinputs::unnamedBlobs(100));
    ASSERT_TRUE(jobsEnded(p));
    sw::BlobMap blobs;
    const auto saved = readState(stateOf(p), blobs);
    ASSERT_NE(saved, nullptr);
    ASSERT_NE(saved->getChildByName("Sound"), nullptr) << "the sound was kept";
    EXPECT_FALSE(blobs.empty());
    // Two of the extra names are looked up here; the check before this one shows that the drop did
    // not empty the map altogether.
    EXPECT_EQ(blobs.count("u0") + blobs.count("u99"), 0u);

    // The project this processor saves uses a small part of what the XML gate allows.
    std::set<juce::String> names;
    int widest = 0;
    std::function<void(const juce::XmlElement&)> walk = [&](const juce::XmlElement& e)
    {
        widest = std::max(widest, e.getNumAttributes());
        for (int i = 0; i < e.getNumAttributes(); ++i)
            names.insert(e.getAttributeName(i));
        for (auto* child : e.getChildIterator())
            walk(*child);
    };
    walk(*saved);
    // Times four keeps the use below a quarter of the limit: 20 distinct names would need a limit
    // above 80.
    EXPECT_LT((int) names.size() * 4, sw::xmlgate::kMaxAttributeNames) << names.size();
    EXPECT_LT(widest * 4, sw::xmlgate::kMaxAttributesPerElement) << widest;
}

TEST(HostileState, NamesAndDescriptionsAreCutToWhatThePresetFormTakes)
{
    juce::XmlElement root("SorrelwickPreset");
    root.setAttribute("kind", "project");
    root.setAttribute("name", juce::String::repeatedString("n", 100000));
    root.setAttribute("notes", juce::String::repeatedString("d", 100000));
    SorrelwickProcessor p;
    setState(p, sw::fuzzinputs::container(sw::fuzzinputs::oneLine(root)));
    ASSERT_TRUE(jobsEnded(p));
    // An overlong name is shortened, not refused: exactly the first kMaxNameLength characters
    // stay.
    EXPECT_EQ(p.presetName, juce::String::repeatedString("n", sw::WickPresetLibrary::kMaxNameLength));
    EXPECT_EQ(p.presetNotes, juce::String::repeatedString("d", sw::WickPresetLibrary::kMaxNotesLength));
}
