/*
 * Checks how a loop set is stored as a Sound element plus a map of blobs, and how it is restored
 * from them. Each test makes a sound from a recipe, stores it, in two tests damages the stored
 * form, and then restores it. Together the tests draw the line between two outcomes: an odd or
 * missing single value falls back to a default or a limit, while NaN in a blob, counts that
 * disagree, missing required data or repeated elements make the whole restore give null.
 */
#include "persistence/SoundArchive.h"
#include "ArchiveFixtures.h"
#include "../making/RecipeExpectations.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
using sw::BlobMap;
using sw::LoopSet;

struct Stored
{
    // The element and the blobs belong together: the XML holds single values and the map holds the
    // arrays, under keys such as "m0.envelope" and "onset.shape".
    juce::XmlElement holder{"Holder"};
    BlobMap blobs;

    // This needs a Sound child to be there, so a case that removes it must not call this or the
    // accessors built on it afterwards.
    juce::XmlElement& sound() { return *holder.getChildByName("Sound"); }
    juce::XmlElement& method(int i)
    {
        // Methods are found by their index attribute, not by position. An element without one
        // counts as 0 here, and an index that is not found throws rather than giving a null
        // reference.
        for (auto* m : sound().getChildWithTagNameIterator("Method"))
            if (m->getIntAttribute("index") == i)
                return *m;
        throw std::runtime_error("no method");
    }
    juce::XmlElement& onset() { return *sound().getChildByName("Onset"); }
    std::shared_ptr<LoopSet> restore() const { return sw::soundarchive::restore(holder, blobs); }
};

Stored storeOf(const LoopSet& set)
{
    Stored s;
    sw::soundarchive::store(set, s.holder, s.blobs);
    return s;
}

// Comparing bits tells -0.0 from 0.0, which == treats as equal, and shows a loss in the last digit
// of a value such as 1/3.
std::uint64_t bitsOf(double v)
{
    return std::bit_cast<std::uint64_t>(v);
}
} // namespace

TEST(SoundArchive, RoundTripIsBitExact)
{
    sw::testing::RecipeSound shape;
    shape.phasePair = true;
    const auto set = sw::testing::makeRecipeSound(shape);
    set->methods[0].layers.resize(1); // layers are never stored
    const auto stored = storeOf(*set);
    const auto back = stored.restore();
    ASSERT_NE(back, nullptr);

    EXPECT_EQ(back->sourceId, set->sourceId);
    EXPECT_EQ(back->recording, set->recording);
    // A plain comparison would also pass if the sign of zero had been lost.
    EXPECT_EQ(bitsOf(back->attackEndByHand), bitsOf(-0.0));
    EXPECT_EQ(bitsOf(back->snippetStart), bitsOf(0.01));
    EXPECT_EQ(bitsOf(back->snippetEnd), bitsOf(1.0 / 3.0));
    EXPECT_TRUE(back->recordingReversed);
    EXPECT_FALSE(back->recordingNormalised);
    // The normalising range is kept only while the recording is not normalised. The test of the
    // written forms below sets the flag and finds both attributes gone.
    EXPECT_EQ(back->normaliseFrom, 0.25);
    EXPECT_EQ(back->normaliseTo, 0.75);
    ASSERT_EQ(back->parts.size(), 2u);
    EXPECT_EQ(bitsOf(back->parts[1].ratio), bitsOf(set->parts[1].ratio));
    EXPECT_EQ(back->parts[1].offset, 0.19);
    EXPECT_EQ(back->parts[1].letter, 3);
    EXPECT_TRUE(back->samePitch);
    EXPECT_EQ(bitsOf(back->pitchHz), bitsOf(set->pitchHz));
    EXPECT_EQ(back->aperiodicity, 0.1);
    EXPECT_FALSE(back->onsetSettled);
    EXPECT_EQ(back->fundamentalDropDb, 7.25);
    EXPECT_EQ(back->toneWarning, 1);
    EXPECT_EQ(back->suggestion, 2);
    EXPECT_EQ(back->suggestionReason, "moving");

    for (size_t m = 0; m < 4; ++m)
    {
        const auto& a = set->methods[m];
        const auto& b = back->methods[m];
        EXPECT_TRUE(b.available);
        EXPECT_EQ(b.length, a.length);
        EXPECT_EQ(bitsOf(b.rootHz), bitsOf(a.rootHz));
        // Gain is a float in memory but is written as a double. Widening a float is exact, so
        // narrowing it again must give the same 32 bits.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(b.gain), std::bit_cast<std::uint32_t>(a.gain));
        EXPECT_EQ(b.banded, a.banded);
        EXPECT_EQ(b.numFrames, a.numFrames);
        EXPECT_EQ(b.bandLowHz, a.bandLowHz);
        EXPECT_EQ(b.envelope, a.envelope);
        EXPECT_EQ(b.pitchCents, a.pitchCents);
        EXPECT_EQ(b.envelopeLeft, a.envelopeLeft);
        EXPECT_EQ(b.spectrumDb, a.spectrumDb);
        EXPECT_EQ(b.harmonicDb, a.harmonicDb);
        EXPECT_EQ(b.wobbleCents, a.wobbleCents);
        // The single layer added to method 0 above must be gone after the round trip.
        EXPECT_TRUE(b.layers.empty());
        sw::testing::expectSameRecipe(b.recipe, a.recipe);
    }
    EXPECT_TRUE(back->onset.available);
    EXPECT_EQ(back->onset.shape, set->onset.shape);
    EXPECT_EQ(back->onset.gains, set->onset.gains);
    EXPECT_EQ(back->onset.cents, set->onset.cents);
    EXPECT_EQ(back->onset.taperFrames, 2);
    EXPECT_EQ(back->onset.maxCents, 12.5f);
    sw::testing::expectSameRecipe(back->onset.recipe, set->onset.recipe);
}

TEST(SoundArchive, WritesTheDocumentedForms)
{
    auto set = sw::testing::makeRecipeSound();
    set->methods[0].gain = 1.0f;
    set->methods[0].pitchCents.clear();
    set->attackEndByHand = -1.0;
    set->methods[1].available = false;
    set->methods[1].whyNot = "No movement";
    set->recordingNormalised = true;
    const auto stored = storeOf(*set);
    // The accessors are not const, while stored is. The casts serve only to read the attributes.
    auto& sound = const_cast<Stored&>(stored).sound();

    // Doubles are written as the 16 hex digits of their bits, highest first. For -1.0 that is the
    // sign bit with exponent 3ff, giving bff, and then a fraction of zeros.
    EXPECT_EQ(sound.getStringAttribute("attackEndByHand"), "bff0000000000000");
    EXPECT_EQ(sound.getStringAttribute("snippetStart"), "3f847ae147ae147b");
    EXPECT_EQ(sound.getStringAttribute("recordingNormalised"), "1");
    EXPECT_FALSE(sound.hasAttribute("normaliseFrom"));
    EXPECT_FALSE(sound.hasAttribute("normaliseTo"));
    // The float 1.0 is widened before it is written, so it takes 16 digits too, with exponent 3ff
    // and no fraction.
    EXPECT_EQ(const_cast<Stored&>(stored).method(0).getStringAttribute("gain"), "3ff0000000000000");
    // Exponent 40e stands for 2^15, and the fraction 77 makes it 1.46484375 x 32768 = 48000.
    EXPECT_EQ(const_cast<Stored&>(stored).method(0).getStringAttribute("sampleRate"), "40e7700000000000");
    // An empty pitch track still gets its key with a blob of no bytes, so empty stays distinct
    // from missing.
    ASSERT_TRUE(stored.blobs.count("m0.pitchCents"));
    EXPECT_EQ(stored.blobs.at("m0.pitchCents").getSize(), 0u);

    auto& unavailable = const_cast<Stored&>(stored).method(1);
    // An unavailable method leaves just three attributes and, as the loop below checks, no blob
    // under its prefix.
    EXPECT_EQ(unavailable.getNumAttributes(), 3);
    EXPECT_EQ(unavailable.getStringAttribute("whyNot"), "No movement");
    for (const auto& [key, data] : stored.blobs)
        EXPECT_FALSE(key.startsWith("m1.")) << key;

    const auto back = stored.restore();
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->methods[0].pitchCents.empty());
    EXPECT_FALSE(back->methods[1].available);
    EXPECT_EQ(back->methods[1].whyNot, "No movement");
}

TEST(SoundArchive, ReadsMissingOrOddValuesAsTheirDefaults)
{
    struct Case
    {
        const char* name;
        std::function<void(Stored&)> damage;
        std::function<void(const LoopSet&)> check;
    };
    // Strings given for doubles are hex bit patterns, not decimals. So frameSeconds "1" is the
    // smallest positive double, about 4.9e-324, and is raised to the minimum, while "0" and the
    // pattern of -1.0 give the default. Gain "7fe0000000000000" is 2^1023, finite as a double but
    // far above the largest float, about 3.4e38, and reads 0. Integers such as letter are plain
    // decimals. Values in blobs that are finite but huge are clamped, with the sign kept.
    const std::vector<Case> cases{
        {"letter 9 reads 7",
         [](Stored& s) { s.sound().getChildByName("Snippets")->getChildElement(0)->setAttribute("letter", 9); },
         [](const LoopSet& b) { EXPECT_EQ(b.parts[0].letter, 7); }},
        {"ratio 0 reads 0.001",
         [](Stored& s) { s.sound().getChildByName("Snippets")->getChildElement(0)->setAttribute("ratio", "0"); },
         [](const LoopSet& b) { EXPECT_EQ(b.parts[0].ratio, 0.001); }},
        {"no Measured keeps the record's defaults",
         [](Stored& s) { s.sound().removeChildElement(s.sound().getChildByName("Measured"), true); },
         [](const LoopSet& b)
         {
             // The first and last of these differ from what the sound was stored with, 0.1 and
             // false, so they can only come from the defaults.
             EXPECT_EQ(b.aperiodicity, 1.0);
             EXPECT_EQ(b.suggestion, 1);
             EXPECT_TRUE(b.onsetSettled);
         }},
        {"Measured without aperiodicity reads 1",
         [](Stored& s) { s.sound().getChildByName("Measured")->removeAttribute("aperiodicity"); },
         [](const LoopSet& b) { EXPECT_EQ(b.aperiodicity, 1.0); }},
        {"suggestion 9 reads 3", [](Stored& s) { s.sound().getChildByName("Measured")->setAttribute("suggestion", 9); },
         [](const LoopSet& b) { EXPECT_EQ(b.suggestion, 3); }},
        {"NaN pattern reads the default",
         [](Stored& s) { s.sound().setAttribute("attackEndByHand", "7ff8000000000000"); },
         [](const LoopSet& b) { EXPECT_EQ(b.attackEndByHand, -1.0); }},
        {"malformed hex reads the default", [](Stored& s) { s.sound().setAttribute("snippetEnd", "xyz"); },
         [](const LoopSet& b) { EXPECT_EQ(b.snippetEnd, 0.0); }},
        {"no sourceId reads original", [](Stored& s) { s.sound().removeAttribute("sourceId"); },
         [](const LoopSet& b) { EXPECT_EQ(b.sourceId, "original"); }},
        {"frameSeconds 0 reads 0.01", [](Stored& s) { s.method(0).setAttribute("frameSeconds", "0"); },
         [](const LoopSet& b) { EXPECT_EQ(b.methods[0].frameSeconds, 0.01); }},
        {"negative frameSeconds reads 0.01",
         [](Stored& s) { s.method(0).setAttribute("frameSeconds", "bff0000000000000"); },
         [](const LoopSet& b) { EXPECT_EQ(b.methods[0].frameSeconds, 0.01); }},
        {"tiny frameSeconds is raised", [](Stored& s) { s.method(0).setAttribute("frameSeconds", "1"); },
         [](const LoopSet& b) { EXPECT_EQ(b.methods[0].frameSeconds, sw::soundarchive::kMinFrameSeconds); }},
        {"onset frameSeconds 0 reads 0.005", [](Stored& s) { s.onset().setAttribute("frameSeconds", "0"); },
         [](const LoopSet& b) { EXPECT_EQ(b.onset.frameSeconds, 0.005); }},
        {"gain beyond float range reads 0", [](Stored& s) { s.method(0).setAttribute("gain", "7fe0000000000000"); },
         [](const LoopSet& b) { EXPECT_EQ(b.methods[0].gain, 0.0f); }},
        {"taperFrames 0 reads 1", [](Stored& s) { s.onset().setAttribute("taperFrames", 0); },
         [](const LoopSet& b) { EXPECT_EQ(b.onset.taperFrames, 1); }},
        {"missing onset leaves it unavailable", [](Stored& s) { s.sound().removeChildElement(&s.onset(), true); },
         [](const LoopSet& b) { EXPECT_FALSE(b.onset.available); }},
        {"huge envelope values are clamped", [](Stored& s) { s.blobs["m0.envelope"] = sw::testing::floats({1.0e30f}); },
         [](const LoopSet& b) { EXPECT_EQ(b.methods[0].envelope[0], sw::soundarchive::kMaxLevel); }},
        {"huge cents are clamped",
         [](Stored& s) {
             // The blob still holds seven values, so that only the size of the first one is odd
             // and the count does not get the sound refused.
             s.blobs["onset.cents"] = sw::testing::floats({-9.0e6f, 0, 0, 0, 0, 0, 0});
         },
         [](const LoopSet& b) { EXPECT_EQ(b.onset.cents[0], -sw::soundarchive::kMaxCents); }},
    };
    const auto set = sw::testing::makeRecipeSound();
    for (const auto& c : cases)
    {
        // Each case damages a fresh store of the same set, so no damage carries over to the next.
        auto stored = storeOf(*set);
        c.damage(stored);
        const auto back = stored.restore();
        ASSERT_NE(back, nullptr) << c.name;
        c.check(*back);
    }
}

TEST(SoundArchive, BrokenSoundsAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::function<void(Stored&)> damage;
    };
    // These faults concern the sound as a whole, so no default can stand in for them. One bad
    // method is enough to refuse a sound whose other methods are intact. Method 1 has 3 bands, so
    // 14 envelope values cannot fill a whole number of frames. The sample rate pattern
    // 40bf3f0000000000 has exponent 2^12 and is 1.952880859375 x 4096 = 7999. Cutting a blob to 3
    // bytes leaves less than one float.
    const std::vector<Case> cases{
        {"no Sound", [](Stored& s) { s.holder.deleteAllChildElements(); }},
        {"NaN in an envelope", [nan](Stored& s) { s.blobs["m0.envelope"] = sw::testing::floats({nan}); }},
        {"NaN in a recipe spectrum",
         [nan](Stored& s)
         {
             auto& b = s.blobs["m1.mid"];
             // The offset of 8 bytes puts the NaN in the third float. The size stays as it was, so
             // only the value can be at fault.
             std::memcpy(static_cast<char*>(b.getData()) + 8, &nan, 4);
         }},
        {"blob size not a multiple of 4", [](Stored& s) { s.blobs["m0.bandLowHz"].setSize(3); }},
        {"odd spectrum float count", [](Stored& s) { s.blobs["m0.side"].setSize(4 * 3); }},
        {"required blob missing", [](Stored& s) { s.blobs.erase("m3.envelope"); }},
        {"recipe blob missing", [](Stored& s) { s.blobs.erase("onset.versions"); }},
        {"no Recipe element", [](Stored& s) { s.method(2).deleteAllChildElementsWithTagName("Recipe"); }},
        {"index 4", [](Stored& s) { s.method(3).setAttribute("index", 4); }},
        {"no index", [](Stored& s) { s.method(3).removeAttribute("index"); }},
        {"no Method at all", [](Stored& s) { s.sound().deleteAllChildElementsWithTagName("Method"); }},
        {"all methods unavailable",
         [](Stored& s)
         {
             for (int i = 0; i < 4; ++i)
                 s.method(i).setAttribute("available", 0);
         }},
        {"envelope count not B x frames", [](Stored& s) { s.blobs["m1.envelope"].setSize(4 * 14); }},
        {"B x numFrames wraps 32 bits",
         [](Stored& s)
         {
             // 3 bands x 1,431,655,767 frames = 2^32 + 5: a 32-bit product would be 5
             s.method(1).setAttribute("numFrames", 1431655767);
             // Five values match the wrapped product, so a check done in 32 bits would accept this
             // envelope and go on with a frame count far beyond its data.
             s.blobs["m1.envelope"] = sw::testing::floats({1, 1, 1, 1, 1});
             s.blobs.erase("m1.pitchCents");
             // Both sides are emptied together, because left and right envelopes that differ are
             // refused on their own account.
             s.blobs["m1.envelopeLeft"].reset();
             s.blobs["m1.envelopeRight"].reset();
         }},
        {"49 bands",
         [](Stored& s)
         {
             s.blobs["m0.bandLowHz"] = juce::MemoryBlock(49 * 4, true);
             // The envelope grows to 49 values along with the bands, one for each, so the two do
             // not contradict each other and the number of bands is what is tested.
             s.blobs["m0.envelope"] = juce::MemoryBlock(49 * 4, true);
         }},
        {"sample rate 7999", [](Stored& s) { s.method(0).setAttribute("sampleRate", "40bf3f0000000000"); }},
        {"length 0", [](Stored& s) { s.method(0).setAttribute("length", 0); }},
        {"pitch track of the wrong length", [](Stored& s) { s.blobs["m1.pitchCents"].setSize(4); }},
        {"left and right envelopes differ", [](Stored& s) { s.blobs["m1.envelopeLeft"].reset(); }},
        {"onset shape of the wrong count", [](Stored& s) { s.blobs["onset.shape"].setSize(4); }},
        {"onset gains of another count", [](Stored& s) { s.blobs["onset.gains"].setSize(8); }},
        {"onset without bands", [](Stored& s) { s.blobs["onset.bandLowHz"].reset(); }},
        // A sound holds each method once and one onset: a repeat is damage, whatever it says.
        {"a method repeated, unavailable the second time",
         [](Stored& s)
         {
             // The element is appended after the intact methods, so a reader that kept the first
             // of each index and ignored the rest would wrongly accept the sound. The parent takes
             // ownership of the new element in addChildElement.
             auto* again = new juce::XmlElement("Method");
             again->setAttribute("index", 0);
             again->setAttribute("available", 0);
             s.sound().addChildElement(again);
         }},
        {"a method repeated whole", [](Stored& s) { s.sound().addChildElement(new juce::XmlElement(s.method(2))); }},
        {"a second onset", [](Stored& s) { s.sound().addChildElement(new juce::XmlElement(s.onset())); }},
        {"a second onset, unavailable",
         [](Stored& s) { s.sound().createNewChildElement("Onset")->setAttribute("available", 0); }},
    };
    const auto set = sw::testing::makeRecipeSound();
    for (const auto& c : cases)
    {
        auto stored = storeOf(*set);
        c.damage(stored);
        EXPECT_EQ(stored.restore(), nullptr) << c.name;
    }
}
