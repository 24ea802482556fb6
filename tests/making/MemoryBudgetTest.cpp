/*
 * Checks that memory claims draw on one shared limit: a claim that would exceed it is refused, and
 * the bytes of a granted one return on release or destruction.
 */
#include "making/MemoryBudget.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
// Sets the limit for one scope; the destructor sets 0 again even when an ASSERT leaves the test
// early.
struct LimitSeam
{
    explicit LimitSeam(std::uint64_t bytes) { sw::memorybudget::detail::setLimit(bytes); }
    ~LimitSeam() { sw::memorybudget::detail::setLimit(0); }
};
} // namespace

TEST(MemoryBudget, ClaimsOfAllInstancesShareOneLimitAndAReleaseMakesRoom)
{
    const LimitSeam seam(100);
    const auto base = sw::memorybudget::detail::claimed();
    ASSERT_EQ(base, 0u) << "no MAKE or rebuild runs while the test does";

    std::optional<sw::memorybudget::Claim> first(std::in_place, 60);
    EXPECT_TRUE(first->granted());
    {
        const sw::memorybudget::Claim second(50);
        EXPECT_FALSE(second.granted()) << "60 + 50 is over 100";
        const sw::memorybudget::Claim third(40);
        EXPECT_TRUE(third.granted());
        EXPECT_EQ(sw::memorybudget::detail::claimed(), 100u) << "a refused claim holds nothing";
    }
    EXPECT_FALSE(sw::memorybudget::Claim(101).granted());

    // Destroying the moved-from claim must not give back the 60 bytes that now belong to moved.
    auto moved = std::move(*first);
    first.reset();
    EXPECT_EQ(sw::memorybudget::detail::claimed(), 60u) << "the claim moved, not released";
    moved.release();
    EXPECT_TRUE(sw::memorybudget::Claim(50).granted());
    EXPECT_EQ(sw::memorybudget::detail::claimed(), 0u);
}
