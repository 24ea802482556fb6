/*
 * Checks whole-buffer sample rate conversion by what can be seen in its output: the number of
 * samples, the level of a constant, the position of an impulse and the length after a round trip.
 */
#include "separation/Resampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace sw;

TEST(ResamplingTest, LengthsFollowTheRateRatioAndBadRatesCopy)
{
    const std::vector<float> ramp = []
    {
        std::vector<float> x(48000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(i % 100) / 100.0f;
        return x;
    }();
    struct Case
    {
        int count;
        double from, to;
        size_t expected;
    };
    // The length follows count * to / from: 48000 samples from 48000 to 44100 give 44100. One
    // sample at half the rate still gives 1, and none gives 0.
    for (const auto& c : {Case{44100, 44100, 48000, 48000}, Case{48000, 48000, 44100, 44100}, Case{1, 44100, 22050, 1},
                          Case{0, 44100, 48000, 0}})
        EXPECT_EQ(resampleWhole(ramp.data(), c.count, c.from, c.to).size(), c.expected) << c.count;

    // Equal rates, a zero source rate and a negative target rate all return the input unchanged.
    for (auto [from, to] : {std::pair{44100.0, 44100.0}, std::pair{0.0, 48000.0}, std::pair{48000.0, -1.0}})
        EXPECT_EQ(resampleWhole(ramp.data(), 500, from, to), std::vector<float>(ramp.begin(), ramp.begin() + 500));
}

TEST(ResamplingTest, AConstantKeepsItsLevelAndAnImpulseKeepsItsTime)
{
    EXPECT_GT(windowedSincGain(), 0.5f);
    for (auto [from, to] : {std::pair{48000.0, 44100.0}, std::pair{44100.0, 48000.0}})
    {
        const std::vector<float> level(20000, 0.25f);
        const auto out = resampleWhole(level.data(), static_cast<int>(level.size()), from, to);
        // The 300 samples at each end are left out, so only the output away from the edges must
        // hold the level.
        for (size_t i = 300; i + 300 < out.size(); ++i)
            ASSERT_NEAR(out[i], 0.25f, 1e-3f) << from << " to " << to << " at " << i;

        std::vector<float> click(4000, 0.0f);
        click[1000] = 1.0f;
        const auto moved = resampleWhole(click.data(), static_cast<int>(click.size()), from, to);
        const auto peak = std::max_element(moved.begin(), moved.end()) - moved.begin();
        // 1000 * 44100 / 48000 is 918.75, so the peak may be at 918 or 919.
        EXPECT_NEAR(static_cast<double>(peak), 1000.0 * to / from, 1.0) << from << " to " << to;

        const auto back = resampleWhole(out.data(), static_cast<int>(out.size()), to, from);
        EXPECT_LE(std::abs(static_cast<long>(back.size()) - static_cast<long>(level.size())), 1);
    }
}
