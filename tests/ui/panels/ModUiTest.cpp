/*
 * Checks the values and texts that the modulation displays take from the matrix and its tables.
 * The first two tests fill a WickModMatrix with published source values and routes, and compare
 * liveOffset() with the engine's evaluate() on random routes and with numbers worked out by hand.
 * The others hold the name tables and captions to fixed lists, with indices and depths outside
 * their range among them.
 */
#include "ui/panels/ModUi.h"
#include "engine/ModRoutes.h"
#include "engine/WickModMatrix.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace
{
sw::mod::Route route(int source, int target, float depth, bool bipolar)
{
    sw::mod::Route r;
    r.source = source;
    r.target = target;
    r.depth = depth;
    r.bipolar = bipolar;
    return r;
}

void publish(sw::WickModMatrix& m, const std::array<float, 12>& values, const std::array<float, 12>& levels)
{
    for (size_t s = 0; s < 12; ++s)
    {
        m.sourceValues[s].store(values[s]);
        m.sourceLevels[s].store(levels[s]);
    }
}

// The engine's value of one route on the same published values, at note start (no smoothing).
float engineValue(const sw::mod::Route& r, const sw::WickModMatrix& m)
{
    // Read back from the matrix and not taken from the caller, so the engine works on just the
    // numbers liveOffset() sees. The smoothing state starts at 0 in each call, so no trial affects
    // the next.
    std::array<float, 12> values, levels;
    for (size_t s = 0; s < 12; ++s)
    {
        values[s] = m.sourceValues[s].load();
        levels[s] = m.sourceLevels[s].load();
    }
    float state = 0.0f;
    return sw::mod::evaluate(r, values.data(), levels.data(), state, 0.0f);
}
} // namespace

TEST(LiveOffset, EqualsTheEnginesShapingOfEveryRouteKind)
{
    // Random routes of every kind (quantise, scales, octaves out of range, VIA sources, polarity) on
    // random published values: the ring's value of a lone route is the engine's, bit for bit.
    std::mt19937 random(31);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 1000);
    sw::WickModMatrix m;
    for (int trial = 0; trial < 4000; ++trial)
    {
        std::array<float, 12> values, levels;
        for (size_t s = 0; s < 12; ++s)
        {
            // Values cover -1 to 1 and levels 0 to 1; a draw of -1 gives level 0.
            values[s] = unit(random);
            levels[s] = 0.5f * unit(random) + 0.5f;
        }
        publish(m, values, levels);
        auto r = route(pick(random) % 12, pick(random) % 30, unit(random), pick(random) % 2 == 0);
        // A route quantises to steps, or to a scale, or neither, in about a third of the trials
        // each; the two are never set together.
        const int kind = pick(random) % 3;
        r.quant = kind == 0 ? pick(random) % 33 : 0;
        r.scale = kind == 1 ? pick(random) % 12 : 0;
        r.scaleOct = pick(random) % 7 - 1;
        r.via = pick(random) % 3 == 0 ? pick(random) % 12 : -1;
        r.viaAmount = 0.5f * unit(random) + 0.5f;
        // With a single route the target's sum is that route's value, which is why it can be
        // compared exactly.
        m.routes = {r};
        ASSERT_EQ(sw::modui::liveOffset(m, r.target), engineValue(r, m))
            << "source " << r.source << " target " << r.target << " quant " << r.quant << " scale " << r.scale
            << " oct " << r.scaleOct << " via " << r.via;
    }
}

TEST(LiveOffset, SumsTheTargetsUnmutedRoutesAsTheRingShowsThem)
{
    sw::WickModMatrix m;
    std::array<float, 12> ones;
    ones.fill(1.0f);
    publish(m, ones, ones);

    auto quantUni = route(1, 12, 1.0f, false);
    quantUni.quant = 4;
    auto quantBip = route(2, 13, 1.0f, true);
    quantBip.quant = 4;
    auto coarse = route(3, sw::mod::coarseTarget, 0.5f, true);
    coarse.scale = 2; // Major
    coarse.scaleOct = 1;
    auto smooth = route(5, 7, 0.5f, true);
    smooth.via = sw::mod::kViaSmooth;
    auto muted = route(6, 12, 1.0f, true);
    muted.muted = true;
    auto stray = route(12, 12, 1.0f, true); // from a preset: no such source
    auto nanDepth = route(7, 12, std::numeric_limits<float>::quiet_NaN(), true);
    m.routes = {quantUni, quantBip, coarse, route(4, 9, 0.25f, true), smooth, muted, stray, nanDepth};
    // The index is the route's place in the list: smooth is the fifth, so 0.6 goes to entry 4 and
    // gives 0.6 * 0.5 = 0.3.
    m.routeValues[4].store(0.6f);

    const struct
    {
        int target;
        float expected;
    } cases[] = {
        {12, 0.75f},       // the top step of 4 is 3/4; the muted, stray and NaN routes count nothing
        {13, 1.0f},        // bipolar reaches 1
        {4, 0.25f * 0.5f}, // 12 semitones of 24 each way: 12 / 48, times depth
        {9, 0.25f},        // plain bipolar
        {7, 0.3f},         // SMOOTH: the published route value times depth
        {20, 0.0f},        // no routes
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(sw::modui::liveOffset(m, c.target), c.expected) << c.target;
}

TEST(ModTexts, TablesAnswerByIndexAndEmptyOutOfRange)
{
    EXPECT_STREQ(sw::mod::sourceName(0), "MPE PITCH");
    EXPECT_STREQ(sw::mod::sourceName(11), "VELOCITY");
    EXPECT_STREQ(sw::mod::sourceDescription(4), "Foot pedal: CC11, expression");
    EXPECT_STREQ(sw::mod::displayName(15), "FILTER VELOCITY");
    // Index 12 is one past the last source but a valid target, so it is bad only for the source
    // tables. Out of range gives an empty text and not null.
    for (int bad : {-1, 12, 30, 1000})
    {
        EXPECT_STREQ(sw::mod::sourceName(bad), "");
        EXPECT_STREQ(sw::mod::sourceDescription(bad), "");
    }
    EXPECT_STREQ(sw::mod::displayName(-1), "");
    EXPECT_STREQ(sw::mod::displayName(30), "");

    // Parallel to the parameter ids: row i names the parameter of row i.
    const char* expected[30][2] = {
        {"speed", "MOVEMENT"},
        {"phase", "PHASE"},
        {"onset", "ONSET"},
        {"steady", "STEADY"},
        {"coarse", "COARSE"},
        {"fine", "FINE"},
        {"attack", "ATTACK"},
        {"decay", "DECAY"},
        {"sustain", "SUSTAIN"},
        {"release", "RELEASE"},
        {"velocity", "VELOCITY"},
        {"volume", "VOLUME"},
        {"cutoff", "CUTOFF"},
        {"resonance", "RESONANCE"},
        {"envAmount", "ENV"},
        {"filterVelocity", "FILTER VELOCITY"},
        {"fAttack", "FILTER ATTACK"},
        {"fDecay", "FILTER DECAY"},
        {"fSustain", "FILTER SUSTAIN"},
        {"fRelease", "FILTER RELEASE"},
        {"lfo1Rate", "LFO 1 RATE"},
        {"lfo1Fade", "LFO 1 FADE"},
        {"lfo2Rate", "LFO 2 RATE"},
        {"lfo2Fade", "LFO 2 FADE"},
        {"lfo3Rate", "LFO 3 RATE"},
        {"lfo3Fade", "LFO 3 FADE"},
        {"pan", "PAN"},
        {"spread", "SPREAD"},
        {"analog", "ANALOG"},
        {"fluctuations", "FLUCTUATIONS"},
    };
    for (int i = 0; i < 30; ++i)
    {
        EXPECT_STREQ(sw::mod::paramId[(size_t) i], expected[i][0]);
        EXPECT_STREQ(sw::mod::displayName(i), expected[i][1]);
    }

    // The menu shows VELOCITY, source 11, in seventh place, ahead of sources 6 to 10.
    const std::array<int, 12> order{0, 1, 2, 3, 4, 5, 11, 6, 7, 8, 9, 10};
    EXPECT_EQ(sw::mod::menuOrder(), order);
}

TEST(ModTexts, DepthAndScaleCaptions)
{
    // Bipolar depths above 0 carry a plus and are not held to 100 %; the others are held to 0 to
    // 100 % and have no sign. 0.125 is exactly 12.5 % and shows 12 while 0.135 shows 14, so halves
    // go to the even number. NaN and infinity read as 0 %, and a number too large for int stops at
    // the largest int.
    const struct
    {
        float depth;
        bool bipolar;
        const char* text;
    } depths[] = {
        {0.5f, true, "+50 %"},
        {0.0f, true, "0 %"},
        {-0.25f, true, "-25 %"},
        {0.125f, true, "+12 %"},
        {0.135f, true, "+14 %"},
        {-0.3f, false, "0 %"},
        {0.5f, false, "50 %"},
        {1.7f, false, "100 %"},
        {std::numeric_limits<float>::quiet_NaN(), true, "0 %"},
        {std::numeric_limits<float>::infinity(), false, "0 %"},
        {3.0e38f, true, "+2147483647 %"},
    };
    for (const auto& d : depths)
        EXPECT_EQ(sw::modui::depthText(d.depth, d.bipolar), d.text) << d.depth;

    // Cut to five characters, so scales 8 and 9 look the same and keep the space after "PENT".
    const char* captions[] = {"P",     "CHROM", "MAJOR", "MINOR", "DORIA", "PHRYG",
                              "LYDIA", "MIXO",  "PENT ", "PENT ", "BLUES", "WHOLE"};
    for (int s = 0; s < 12; ++s)
        EXPECT_EQ(sw::modui::scaleCaption(s), captions[s]) << s;
    // Outside 0 to 11 the caption is that of scale 0.
    EXPECT_EQ(sw::modui::scaleCaption(12), "P");
    EXPECT_EQ(sw::modui::scaleCaption(-3), "P");
}
