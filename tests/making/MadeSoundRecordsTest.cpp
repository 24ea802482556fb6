/*
 * Checks the records that hold a made sound: their default values, what a move leaves behind, and
 * which contents the three soundness checks accept. The refusal tests share one pattern: take a
 * record that passes, break it in one way, and expect a refusal. The helpers therefore have to
 * stay valid, and each test first asserts that its helper passes, since otherwise every refusal
 * would hold for the wrong reason.
 */
#include "making/LoopLayers.h"
#include "making/LoopSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
// An available static method of 2 bands and loop length 4096 that passes every check.
sw::MethodLoops soundMethod()
{
    // The recipe gets a length and nothing else, and the method still passes: methodIsSound
    // compares the two lengths but leaves the recipe's spectra and bands to recipeIsSound. The
    // envelope has 3 frames x 2 bands = 6 cells.
    sw::MethodLoops m;
    m.available = true;
    m.length = 4096;
    m.recipe.length = 4096;
    m.numFrames = 3;
    m.bandLowHz = { 0.0f, 100.0f };
    m.envelope.assign(6, 1.0f);
    return m;
}

sw::OnsetLoops soundOnset()
{
    sw::OnsetLoops o;
    o.available = true;
    o.numFrames = 4;
    o.bandLowHz = { 100.0f, 200.0f };
    // Shape and gains each need 4 frames x 2 bands = 8 cells, and the recipe must list one version
    // count per onset band.
    o.shape.assign(8, 1.0f);
    o.gains.assign(8, 1.0f);
    o.length = 2048;
    o.recipe.length = 2048;
    o.recipe.versions = { 1, 1 };
    return o;
}

// A recipe of one band over all bins that passes recipeIsSound.
sw::LayerRecipe soundRecipe(int n = 4096)
{
    sw::LayerRecipe r;
    r.length = n;
    // A real loop of n samples has n/2 + 1 bins, so 2049 for 4096, and the last entry of firstBin
    // is that same number because it is an exclusive end.
    r.mid.assign((size_t) n / 2 + 1, {});
    r.side.assign((size_t) n / 2 + 1, {});
    r.firstBin = { 0, n / 2 + 1 };
    // Six is the highest count accepted. It may exceed what the length allows, since a build stops
    // halving by itself.
    r.versions = { 6 };
    return r;
}
} // namespace

TEST(MadeSoundRecords, NewRecordsHoldTheirDefaults)
{
    const sw::LoopSet sound;
    EXPECT_EQ(sound.attackEndByHand, -1.0);
    EXPECT_EQ(sound.aperiodicity, 1.0);
    EXPECT_TRUE(sound.onsetSettled);
    EXPECT_EQ(sound.suggestion, 1);
    EXPECT_TRUE(sound.parts.empty());
    for (const auto& m : sound.methods)
    {
        EXPECT_FALSE(m.available);
        EXPECT_EQ(m.sampleRate, 48000.0);
        EXPECT_EQ(m.gain, 1.0f);
        EXPECT_EQ(m.frameSeconds, 0.01);
        EXPECT_EQ(m.numFrames, 0);
        EXPECT_TRUE(m.layers.empty());
    }
    EXPECT_FALSE(sound.onset.available);
    EXPECT_EQ(sound.onset.taperFrames, 1);
    EXPECT_EQ(sound.onset.frameSeconds, 0.005);
    EXPECT_FALSE(sound.onset.recipe.powerOne);

    const sw::SnippetPart part;
    EXPECT_EQ(part.ratio, 1.0);
}

TEST(MadeSoundRecords, MovingARecipeLeavesTheSourceEmpty)
{
    auto source = soundRecipe();
    source.powerOne = true;
    source.phaseMid = source.mid;
    source.phaseSide = source.side;
    const sw::LayerRecipe moved = std::move(source);
    EXPECT_EQ(moved.length, 4096);
    EXPECT_EQ(moved.mid.size(), 2049u);
    EXPECT_TRUE(moved.hasPhasePair());
    EXPECT_TRUE(moved.powerOne);
    // The source is read after the move on purpose. A memberwise move would only copy length and
    // powerOne, leaving a source that claims 4096 samples without any spectra.
    EXPECT_EQ(source.length, 0);
    EXPECT_TRUE(source.mid.empty() && source.side.empty() && source.phaseMid.empty() && source.phaseSide.empty());
    EXPECT_TRUE(source.firstBin.empty() && source.versions.empty());
    EXPECT_FALSE(source.powerOne);
}

TEST(MadeSoundRecords, StoredMethodsBreakingAnInvariantAreRefused)
{
    // NaN makes every ordered comparison false, so a test such as "refuse if <= 0" would let it
    // through; NaN and infinity therefore have their own cases.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        std::function<void(sw::MethodLoops&)> breakIt;
    };
    // Where one change would upset a second rule, the dependent fields are adjusted as well. With
    // 49 bands the envelope grows to 3 x 49 cells, so the band count alone is wrong; with length 0
    // the recipe's length follows, so the two still agree.
    const Case cases[] = {
        { "right envelope alone", [](auto& m) { m.envelopeRight.assign(6, 1.0f); } },
        { "channel envelopes of the wrong size", [](auto& m) { m.envelopeLeft.assign(5, 1.0f); m.envelopeRight.assign(5, 1.0f); } },
        { "frameSeconds 0", [](auto& m) { m.frameSeconds = 0.0; } },
        { "frameSeconds NaN", [=](auto& m) { m.frameSeconds = nan; } },
        { "frameSeconds infinite", [=](auto& m) { m.frameSeconds = inf; } },
        { "gain negative", [](auto& m) { m.gain = -0.5f; } },
        { "gain NaN", [=](auto& m) { m.gain = (float) nan; } },
        { "rootHz infinite", [=](auto& m) { m.rootHz = inf; } },
        { "49 bands", [](auto& m) { m.bandLowHz.assign(49, 0.0f); m.envelope.assign(3 * 49, 1.0f); } },
        { "no band", [](auto& m) { m.bandLowHz.clear(); m.envelope.clear(); } },
        { "no frame", [](auto& m) { m.numFrames = 0; m.envelope.clear(); } },
        { "envelope short", [](auto& m) { m.envelope.pop_back(); } },
        { "pitch track of the wrong size", [](auto& m) { m.pitchCents.assign(2, 0.0f); } },
        { "rate below 8 kHz", [](auto& m) { m.sampleRate = 7999.0; } },
        { "rate above 768 kHz", [](auto& m) { m.sampleRate = 768001.0; } },
        { "length unlike the recipe's", [](auto& m) { m.recipe.length = 8192; } },
        { "length 0", [](auto& m) { m.length = 0; m.recipe.length = 0; } },
    };

    ASSERT_TRUE(sw::methodIsSound(soundMethod()));
    // The channel envelopes and the pitch track may be empty, as in the plain helper, but once
    // present they need their full size: 6 cells for each envelope and one pitch value for each of
    // the 3 frames.
    auto moving = soundMethod();
    moving.envelopeLeft.assign(6, 1.0f);
    moving.envelopeRight.assign(6, 1.0f);
    moving.pitchCents.assign(3, 0.0f);
    EXPECT_TRUE(sw::methodIsSound(moving));

    for (const auto& c : cases)
    {
        // A fresh record for each case keeps one break from hiding the next.
        auto m = soundMethod();
        c.breakIt(m);
        EXPECT_FALSE(sw::methodIsSound(m)) << c.what;
        m.available = false;
        EXPECT_TRUE(sw::methodIsSound(m)) << "an unavailable method is never checked: " << c.what;
    }
}

TEST(MadeSoundRecords, StoredOnsetsBreakingAnInvariantAreRefused)
{
    struct Case
    {
        const char* what;
        std::function<void(sw::OnsetLoops&)> breakIt;
    };
    // The PHASE spectra in the fifth case have the right size for 2048 samples, 1025 bins, so they
    // are refused for being there at all. In the last case shape, gains and versions all follow
    // the 49 bands, which leaves the count as the only fault.
    const Case cases[] = {
        { "gains short", [](auto& o) { o.gains.pop_back(); } },
        { "shape short", [](auto& o) { o.shape.pop_back(); } },
        { "cents of the wrong size", [](auto& o) { o.cents.assign(3, 0.0f); } },
        { "frameSeconds 0", [](auto& o) { o.frameSeconds = 0.0; } },
        { "a phase pair", [](auto& o) { o.recipe.phaseMid.assign(1025, {}); o.recipe.phaseSide.assign(1025, {}); } },
        { "recipe bands unlike the onset's", [](auto& o) { o.recipe.versions = { 1 }; } },
        { "length unlike the recipe's", [](auto& o) { o.length = 4096; } },
        { "49 bands", [](auto& o) { o.bandLowHz.assign(49, 0.0f); o.shape.assign(4 * 49, 1.0f); o.gains = o.shape; o.recipe.versions.assign(49, 1); } },
    };
    ASSERT_TRUE(sw::onsetIsSound(soundOnset()));
    for (const auto& c : cases)
    {
        auto o = soundOnset();
        c.breakIt(o);
        EXPECT_FALSE(sw::onsetIsSound(o)) << c.what;
    }
}

TEST(MadeSoundRecords, RecipesBreakingAnInvariantCannotBeBuilt)
{
    struct Case
    {
        const char* what;
        std::function<void(sw::LayerRecipe&)> breakIt;
    };
    // For N = 3000 and N = 1 the spectra and firstBin are resized to n/2 + 1 bins, 1501 and 1, so
    // that only the length itself is at fault.
    const Case cases[] = {
        { "half a PHASE pair", [](auto& r) { r.phaseMid = r.mid; } },
        { "PHASE pair of the wrong size", [](auto& r) { r.phaseMid.assign(5, {}); r.phaseSide.assign(5, {}); } },
        { "0 versions", [](auto& r) { r.versions = { 0 }; } },
        { "7 versions", [](auto& r) { r.versions = { 7 }; } },
        { "N = 3000", [](auto& r) { r.length = 3000; r.mid.assign(1501, {}); r.side.assign(1501, {}); r.firstBin = { 0, 1501 }; } },
        { "N = 1", [](auto& r) { r.length = 1; r.mid.assign(1, {}); r.side.assign(1, {}); r.firstBin = { 0, 1 }; } },
        { "N = 2^25", [](auto& r) { r.length = 1 << 25; } },
        { "falling firstBin", [](auto& r) { r.firstBin = { 0, 600, 500 }; r.versions = { 1, 1 }; } },
        { "negative firstBin", [](auto& r) { r.firstBin = { -1, 2049 }; } },
        { "firstBin past the spectrum", [](auto& r) { r.firstBin = { 0, 2050 }; } },
        { "no band", [](auto& r) { r.firstBin = { 0 }; r.versions.clear(); } },
        { "firstBin without its end", [](auto& r) { r.firstBin = { 0 }; } },
        { "49 bands", [](auto& r) { r.versions.assign(49, 1); r.firstBin.assign(50, 0); r.firstBin.back() = 2049; } },
        { "side short", [](auto& r) { r.side.pop_back(); } },
    };
    ASSERT_TRUE(sw::recipeIsSound(soundRecipe()));
    // The limit itself must pass. The first 47 bands start and end at bin 0 and the last takes all
    // 2049 bins, so this also shows that empty bands are accepted: firstBin may repeat a value but
    // not fall.
    auto fortyEight = soundRecipe();
    fortyEight.versions.assign(48, 1);
    fortyEight.firstBin.assign(49, 0);
    fortyEight.firstBin.back() = 2049;
    EXPECT_TRUE(sw::recipeIsSound(fortyEight));
    // The shortest loop accepted here has 2 samples and so 2 bins, and its PHASE pair must match
    // that size.
    auto withPair = soundRecipe(2);
    withPair.phaseMid = withPair.mid;
    withPair.phaseSide = withPair.side;
    EXPECT_TRUE(sw::recipeIsSound(withPair));

    for (const auto& c : cases)
    {
        auto r = soundRecipe();
        c.breakIt(r);
        EXPECT_FALSE(sw::recipeIsSound(r)) << c.what;
    }
}
