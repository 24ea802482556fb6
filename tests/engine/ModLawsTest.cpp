/*
 * Checks the arithmetic that turns a modulation source into a route's output, plus the tables
 * behind it. A case builds a Route, fills a source array that is zero but for the entries under
 * test, and passes both to evaluate with optional fade scales, a lag state and a time step.
 * Sources run from -1 to 1, and a unipolar route maps that to 0 to 1 before depth applies. The
 * caller owns the lag state, which the SLOW and SMOOTH vias write back, so tests set it afresh
 * before each run that depends on it.
 */
#include "engine/ModRoutes.h"
#include "engine/SyncTables.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace
{
using sw::mod::Route;

// Fields not set here, such as quant, scale and via, keep Route's defaults, and the plain cases
// count on those leaving the value alone.
Route route(int source, int target, bool bipolar, float depth = 1.0f)
{
    Route r;
    r.source = source;
    r.target = target;
    r.bipolar = bipolar;
    r.depth = depth;
    return r;
}

std::array<float, sw::mod::kNumSources> sourcesWith(int index, float value)
{
    // The braces zero every source, which is the middle of the range and not the bottom: a
    // unipolar route reads 0 as 0.5.
    std::array<float, sw::mod::kNumSources> s{};
    s[(size_t) index] = value;
    return s;
}

struct LawCase
{
    const char* name;
    Route r;
    float source;
    float expected;
};

TEST(ModLaws, EvaluateFollowsQuantiseScaleAndViaLaws)
{
    constexpr int wheel = sw::mod::Src::modWheel;
    // The helpers take the route by value, so they nest, as in scaled(quant(...)), without
    // touching the caller's copy.
    auto quant = [](Route r, int q)
    {
        r.quant = q;
        return r;
    };
    auto scaled = [](Route r, int scale, int octaves)
    {
        r.scale = scale;
        r.scaleOct = octaves;
        return r;
    };
    auto via = [](Route r, int v, float amount)
    {
        r.via = v;
        r.viaAmount = amount;
        return r;
    };

    // Bipolar quant 2: 0.3 x 2 = 0.6 rounds to 1, giving 1/2. Scales work in semitones: 0.5 of one
    // octave is 6, midway between the major notes 5 and 7, and the lower wins, giving 5/12, or
    // 5/48 for COARSE. In the last row the scale alone would turn 0.3 into 3.6 semitones and then
    // 4/12, so 0.5 shows that it was skipped.
    const LawCase cases[] = {
        {"unipolar quant 4 never reaches 1", quant(route(wheel, 12, false), 4), 1.0f, 0.75f},
        {"unipolar quant 4 at the bottom", quant(route(wheel, 12, false), 4), -1.0f, 0.0f},
        {"bipolar quant 2 rounds up", quant(route(wheel, 12, true), 2), 0.3f, 0.5f},
        {"bipolar quant 2 rounds down", quant(route(wheel, 12, true), 2), -0.3f, -0.5f},
        {"plain unipolar with depth", route(wheel, 12, false, 0.5f), 0.0f, 0.25f},
        {"COARSE major one octave: the first of two equals", scaled(route(wheel, 4, true), 2, 1), 0.5f, 5.0f / 48.0f},
        {"FINE chromatic spans one semitone", scaled(route(wheel, 5, true), 1, 1), 0.5f, 0.5f},
        {"other target major one octave", scaled(route(wheel, 12, true), 2, 1), 0.5f, 5.0f / 12.0f},
        {"octaves below 1 count as 1", scaled(route(wheel, 12, true), 2, 0), 0.5f, 5.0f / 12.0f},
        {"octaves above 4 count as 4", scaled(route(wheel, 12, true), 1, 9), 1.0f, 1.0f},
        {"quantise wins over the scale", scaled(quant(route(wheel, 12, true), 2), 2, 1), 0.3f, 0.5f},
    };
    for (const auto& c : cases)
    {
        float state = 0.0f;
        const auto s = sourcesWith(wheel, c.source);
        EXPECT_NEAR(sw::mod::evaluate(c.r, s.data(), nullptr, state, 0.01f), c.expected, 1.0e-6f) << c.name;
    }

    // Via VELOCITY at full amount: silent for velocity 0 (-1), whole for velocity 1.
    auto s = sourcesWith(wheel, 1.0f);
    float state = 0.0f;
    const auto r = via(route(wheel, 12, true), sw::mod::Src::velocity, 1.0f);
    s[sw::mod::Src::velocity] = -1.0f;
    EXPECT_EQ(sw::mod::evaluate(r, s.data(), nullptr, state, 0.01f), 0.0f);
    s[sw::mod::Src::velocity] = 1.0f;
    EXPECT_FLOAT_EQ(sw::mod::evaluate(r, s.data(), nullptr, state, 0.01f), 1.0f);
    // A velocity via only scales the value, so the lag state must stay as it was.
    EXPECT_EQ(state, 0.0f);
}

TEST(ModLaws, UnipolarLfoUsesItsFadeScale)
{
    const auto s = sourcesWith(sw::mod::Src::lfo1, 0.0f);
    std::array<float, sw::mod::kNumSources> scales{};
    scales.fill(1.0f);
    scales[sw::mod::Src::lfo1] = 0.0f; // fully faded out: the unipolar value rests at 0, not 0.5
    float state = 0.0f;
    EXPECT_EQ(sw::mod::evaluate(route(sw::mod::Src::lfo1, 12, false), s.data(), scales.data(), state, 0.0f), 0.0f);
    // Null scales mean no fade, so source 0 gives the unipolar midpoint, (0 + 1) / 2.
    EXPECT_FLOAT_EQ(sw::mod::evaluate(route(sw::mod::Src::lfo1, 12, false), s.data(), nullptr, state, 0.0f), 0.5f);
}

TEST(ModLaws, SlowRisesInTenMillisecondsAndFallsInFourSeconds)
{
    constexpr int wheel = sw::mod::Src::modWheel;
    auto r = route(wheel, 12, true);
    r.via = sw::mod::kViaSlow;
    r.viaAmount = 1.0f;
    const float dt = 0.01f;

    float state = 0.0f;
    const auto up = sourcesWith(wheel, 1.0f);
    // At full amount the rise has a time constant of 0.01 s, equal to dt, so one step covers 1 -
    // 1/e, about 0.632 of the way.
    EXPECT_NEAR(sw::mod::evaluate(r, up.data(), nullptr, state, dt), 1.0 - std::exp(-1.0), 1.0e-5);
    EXPECT_NEAR(state, 1.0 - std::exp(-1.0), 1.0e-5);

    state = 1.0f;
    const auto down = sourcesWith(wheel, 0.0f);
    // Falling takes the 4 s constant instead: one step from 1 towards 0 leaves exp(-0.0025), about
    // 0.9975.
    EXPECT_NEAR(sw::mod::evaluate(r, down.data(), nullptr, state, dt), std::exp(-dt / 4.0), 1.0e-5);

    // SMOOTH follows with tau = v^2 x 0.5 s both ways; dt 0 (note start) takes the value at once.
    r.via = sw::mod::kViaSmooth;
    state = 0.0f;
    EXPECT_NEAR(sw::mod::evaluate(r, up.data(), nullptr, state, dt), 1.0 - std::exp(-dt / 0.5), 1.0e-5);
    state = 0.0f;
    EXPECT_EQ(sw::mod::evaluate(r, up.data(), nullptr, state, 0.0f), 1.0f);
    EXPECT_EQ(state, 1.0f);
}

TEST(ModLaws, RoutesOutsideTheTablesOrNotFiniteAreUnusable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto r = route(0, 0, true);
    EXPECT_TRUE(sw::mod::isUsable(r));
    // Sources end at 11 and targets at 29, so 12 and 30 below are the first indices past the
    // tables.
    r.source = 12;
    EXPECT_FALSE(sw::mod::isUsable(r));
    r = route(-1, 0, true);
    EXPECT_FALSE(sw::mod::isUsable(r));
    r = route(0, 30, true);
    EXPECT_FALSE(sw::mod::isUsable(r));
    r = route(0, 0, true, nan);
    EXPECT_FALSE(sw::mod::isUsable(r));
    r = route(0, 0, true);
    r.viaAmount = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(sw::mod::isUsable(r));
}

TEST(ModLaws, MovementSumMovesTheSyncRowPlainAndEven)
{
    struct Case
    {
        bool even;
        int length, evenLength;
        float sum;
        int expected;
    };
    // Plain rows move by sum x 16 and stop at 0 and 16: 4 + 0.25 x 16 = 8. Even rows start from
    // evenLength and move in uneven steps, since they go through a table, and stop at 15, the
    // value of kEven[8]. A NaN sum leaves the row where it was.
    const Case cases[] = {
        {false, 4, 0, 0.0f, 4},  {false, 4, 0, 0.25f, 8},  {false, 4, 0, -1.0f, 0},
        {false, 4, 0, 5.0f, 16}, {true, 0, 4, 0.0f, 4},    {true, 0, 4, 0.25f, 9},
        {true, 0, 4, 1.0f, 15},  {true, 0, 4, -0.125f, 3}, {false, 4, 0, std::numeric_limits<float>::quiet_NaN(), 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sw::mod::movementSyncIndex(c.even, c.length, c.evenLength, c.sum), c.expected)
            << c.even << " " << c.sum;
}

TEST(ModLaws, TablesHoldTheirRows)
{
    // Bit n stands for the note n semitones above the root: bits 0, 2, 4, 5, 7, 9 and 11 make the
    // major scale that the cases above use as scale 2.
    EXPECT_EQ(sw::modlaws::kScales[2].mask, 0xAB5);
    EXPECT_STREQ(sw::modlaws::kScales[11].name, "Whole tone");
    EXPECT_STREQ(sw::mod::kSourceLabels[11], "VELOCITY");
    EXPECT_STREQ(sw::mod::kTargetLabels[0], "MOVEMENT");
    EXPECT_STREQ(sw::mod::paramId[29], "fluctuations");
    EXPECT_EQ(sw::movesync::kEven[8], 15);
}
} // namespace
