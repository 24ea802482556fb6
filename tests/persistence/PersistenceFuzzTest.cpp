/*
 * Feeds damaged bytes to the preset reader and to the processor's state loader. A container is
 * built once, each round breaks a fresh copy of it, and the result goes on through read, restore
 * and rebuild as far as each stage accepts it. The second test starts from a saved processor state
 * and loads the broken copies one after another into a single processor. Fixed seeds make each run
 * draw the same mutations.
 */
#include "ArchiveFixtures.h"
#include "core/ProcessorJobSupport.h"
#include "persistence/PresetFile.h"
#include "persistence/SoundArchive.h"
#include "persistence/SoundRebuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// A valid container holding a stored sound beside a small envelope.
std::string validContainer()
{
    juce::XmlElement root("SorrelwickPreset");
    root.setAttribute("name", "fuzz");
    root.createNewChildElement("Modulation")->createNewChildElement("Route")->setAttribute("source", 1);
    sw::BlobMap blobs;
    sw::testing::RecipeSound shape;
    shape.length = 512;
    shape.phasePair = true;
    sw::soundarchive::store(*sw::testing::makeRecipeSound(shape), root, blobs);
    juce::MemoryOutputStream out;
    EXPECT_TRUE(sw::presetfile::write(out, root, blobs));
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// One seeded mutation: byte flips, a cut, a splice of another stretch, or a huge length field.
std::string mutate(const std::string& valid, juce::Random& random)
{
    auto bytes = valid;
    // nextInt needs an upper bound above zero, so an empty range counts as one entry and gives 0.
    const auto pick = [&](size_t n) { return (size_t) random.nextInt((int) std::max<size_t>(1, n)); };
    switch (random.nextInt(5))
    {
        case 0: // flips
            for (int i = 1 + random.nextInt(8); i > 0; --i)
                bytes[pick(bytes.size())] ^= (char) (1 << random.nextInt(8));
            break;
        case 1: // cut
            bytes.resize(pick(bytes.size()));
            break;
        case 2: // splice
        {
            const auto from = pick(bytes.size()), to = pick(bytes.size());
            // The length, 0 to 63, is capped so that both stretches end inside the string: with
            // 100 bytes, from 90 and to 20, at most 10 are copied.
            const auto length = std::min(pick(64), bytes.size() - std::max(from, to));
            std::memmove(&bytes[to], &valid[from], length);
            break;
        }
        case 3: // a blob size or key length made huge or negative
        {
            // Starting at a random point past the 18 header bytes varies which record is hit. When
            // no tag follows that point, the first one is taken.
            auto at = bytes.find("BLOB", 18 + pick(bytes.size() / 2));
            if (at == std::string::npos)
                at = bytes.find("BLOB");
            const std::int64_t huge[] = {std::int64_t(1) << 62, -1, std::int64_t(1) << 31, 0x7fffffff};
            const auto value = huge[random.nextInt(4)];
            // The low byte of the key length is enough to find the size field while keys stay
            // under 256 bytes. With a tag at 200 and a 10-byte key, the size is at 200 + 8 + 10 =
            // 218.
            const auto key = (size_t) (unsigned char) bytes[at + 4];
            std::memcpy(&bytes[random.nextBool() ? at + 4 : at + 8 + key], &value, random.nextBool() ? 4 : 8);
            break;
        }
        default: // XML length
        {
            // Bytes 14 to 17 hold the XML length, after 10 bytes of magic and 4 of version.
            const std::int32_t lengths[] = {0, -1, 0x4000000, 0x4000001, 0x7fffffff, 5};
            std::memcpy(&bytes[14], &lengths[random.nextInt(6)], 4);
            break;
        }
    }
    return bytes;
}
} // namespace

TEST(PersistenceFuzz, MutatedContainersAndArchivesNeverCrash)
{
    const auto valid = validContainer();
    juce::Random random(20261216);
    int read = 0, restored = 0, rebuilt = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const auto bytes = mutate(valid, random);
        juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
        sw::BlobMap blobs;
        const auto root = sw::presetfile::read(in, &blobs, false);
        if (root == nullptr)
            continue;
        ++read;
        auto set = sw::soundarchive::restore(*root, blobs);
        if (set == nullptr)
            continue;
        ++restored;
        // Only successful rebuilds count towards the 40. After that, inputs are still read and
        // restored but no longer rebuilt.
        if (rebuilt < 40)
        {
            sw::MakeWorkers workers(1);
            rebuilt += sw::soundarchive::rebuildLayers(*set, workers, sw::soundarchive::rebuildMemoryLimit()) ? 1 : 0;
        }
    }
    // The mutations reach every stage: some are refused, some read, some restore and rebuild.
    EXPECT_GT(read, 0);
    EXPECT_LT(read, 3000);
    EXPECT_GT(restored, 0);
    EXPECT_GT(rebuilt, 0);
}

TEST(PersistenceFuzz, MutatedHostStatesNeverCrashTheProcessor)
{
    SorrelwickProcessor source;
    {
        juce::XmlElement holder("Holder");
        sw::BlobMap blobs;
        sw::testing::RecipeSound shape;
        shape.length = 512;
        sw::soundarchive::store(*sw::testing::makeRecipeSound(shape), holder, blobs);
        // The lock ends with this block, before the state is taken. The Sound is copied because
        // holder ends here too.
        const juce::ScopedLock hold(source.mutex);
        source.storedSound = std::make_unique<juce::XmlElement>(*holder.getChildByName("Sound"));
        source.storedBlobs = std::move(blobs);
    }
    juce::MemoryBlock state;
    source.getStateInformation(state);
    const std::string valid(static_cast<const char*>(state.getData()), state.getSize());

    SorrelwickProcessor p;
    juce::Random random(7);
    for (int i = 0; i < 300; ++i)
    {
        const auto bytes = mutate(valid, random);
        p.setStateInformation(bytes.data(), (int) bytes.size());
    }
    EXPECT_TRUE(jobtest::pumpUntil([&] { return !p.makeRunning.load() && !p.soundLoading.load(); }));
}
