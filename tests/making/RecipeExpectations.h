#pragma once

// Field-by-field equality of two layer recipes, shared by the tests that check a recipe survives a
// round trip (MAKE run twice, archive store and restore).

#include "making/LoopSet.h"

#include <gtest/gtest.h>

namespace sw::testing
{
inline void expectSameRecipe(const sw::LayerRecipe& a, const sw::LayerRecipe& b)
{
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.mid, b.mid);
    EXPECT_EQ(a.side, b.side);
    EXPECT_EQ(a.phaseMid, b.phaseMid);
    EXPECT_EQ(a.phaseSide, b.phaseSide);
    EXPECT_EQ(a.firstBin, b.firstBin);
    EXPECT_EQ(a.versions, b.versions);
    EXPECT_EQ(a.powerOne, b.powerOne);
}
} // namespace sw::testing
