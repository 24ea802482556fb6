#include "ui/look/OwnedDelay.h"
#include "core/ProcessorJobSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Dispatches messages for ms milliseconds, so that a call due in that time would have come.
void pumpFor(int ms)
{
    jobtest::pumpUntil([] { return false; }, ms);
}
} // namespace

TEST(OwnedDelay, CallsOnceAfterItsDelayAndALaterCallReplacesAPendingOne)
{
    sw::look::OwnedDelay delay;
    std::vector<int> calls;
    delay.callAfter(20, [&] { calls.push_back(1); });
    delay.callAfter(20, [&] { calls.push_back(2); });
    EXPECT_TRUE(delay.isPending());
    ASSERT_TRUE(jobtest::pumpUntil([&] { return !delay.isPending(); }));
    pumpFor(60);
    EXPECT_EQ(calls, std::vector<int>{2});
}

TEST(OwnedDelay, AnOwnerGoneFirstTakesItsCallAlongAndACallMayDeleteItsOwner)
{
    auto held = std::make_shared<int>(0);
    {
        sw::look::OwnedDelay delay;
        delay.callAfter(1, [held] { ++*held; });
        EXPECT_EQ(held.use_count(), 2);
    }
    // Nothing is left pending: the call and what it captured went with the delay.
    EXPECT_EQ(held.use_count(), 1);
    pumpFor(30);
    EXPECT_EQ(*held, 0);

    auto owner = std::make_unique<sw::look::OwnedDelay>();
    bool called = false;
    owner->callAfter(1,
                     [&owner, &called, held]
                     {
                         owner.reset();
                         ++*held;
                         called = true;
                     });
    ASSERT_TRUE(jobtest::pumpUntil([&] { return called; }));
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(*held, 1);
    EXPECT_EQ(held.use_count(), 1);
}
