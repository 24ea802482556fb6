#include "engine/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace sw::simd;

TEST(VectorMath, Exp2SeriesPairsGiveExactlyTheScalarFactorsAndOneForNoCents)
{
    // Cents of pitch corrections across the series' range, both signs, and zero of either sign.
    for (int k = -759; k <= 759; ++k) // up to 74.9 cents
    {
        const float cents = (float) k * 0.0987f;
        const double x = (double) cents / 1200.0;
        const Double2 pair = exp2Series(Double2{x, -x});
        EXPECT_EQ(pair[0], exp2Near0(x)) << cents;
        EXPECT_EQ(pair[1], exp2Near0(-x)) << cents;
        EXPECT_NEAR(pair[0], std::exp2(x), 1e-11 * std::exp2(x)) << cents;
    }
    const Double2 zero = exp2Series(Double2{0.0, -0.0});
    EXPECT_EQ(zero[0], 1.0);
    EXPECT_EQ(zero[1], 1.0);
}

TEST(VectorMath, Exp2Near0TakesItsSeriesExactlyUpTo75CentsAsFloats)
{
    // The voices test |cents| <= 75 on the float cents to know every factor comes from the series.
    const float edge = 75.0f, above = std::nextafter(edge, 100.0f);
    for (const float cents : {edge, -edge})
        EXPECT_LE(std::abs((double) cents / 1200.0), 1.0 / 16.0);
    for (const float cents : {above, -above})
        EXPECT_GT(std::abs((double) cents / 1200.0), 1.0 / 16.0);
}
} // namespace
