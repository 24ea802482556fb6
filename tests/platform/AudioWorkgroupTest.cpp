#include "platform/AudioWorkgroup.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using sw::platform::Workgroup;
using sw::platform::WorkgroupToken;

TEST(AudioWorkgroup, JoiningAnEmptyWorkgroupFailsAndLeavesTheTokenUnjoined)
{
    const Workgroup none;
    WorkgroupToken token;

    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(token.join(none));
    EXPECT_FALSE(token.isJoined());

    token.leave();
    EXPECT_FALSE(token.isJoined());
}

TEST(AudioWorkgroup, ATokenHoldsOneMembershipAndLeavesItBeforeJoiningAnother)
{
    const auto a = Workgroup::makeStandIn();
    const auto b = Workgroup::makeStandIn();
    const Workgroup copyOfA = a;
    EXPECT_TRUE(copyOfA == a);
    EXPECT_FALSE(a == b);

    std::optional<WorkgroupToken> token;
    token.emplace();
    ASSERT_TRUE(token->join(a));
    EXPECT_TRUE(token->isJoinedTo(copyOfA));
    EXPECT_FALSE(token->isJoinedTo(b));

    // Joining b without calling leave() first must give up a, so a's two counts balance at 1 and
    // 1.
    ASSERT_TRUE(token->join(b));
    EXPECT_EQ(a.joinCount(), 1);
    EXPECT_EQ(a.leaveCount(), 1);
    EXPECT_TRUE(token->isJoinedTo(b));

    // The failed join still ends the membership in b: its leave count rises to 1 and the token is
    // left unjoined.
    EXPECT_FALSE(token->join({}));
    EXPECT_EQ(b.leaveCount(), 1);
    EXPECT_FALSE(token->isJoined());

    ASSERT_TRUE(token->join(a));
    token.reset(); // a holder that ends leaves
    EXPECT_EQ(a.joinCount(), 2);
    EXPECT_EQ(a.leaveCount(), 2);
}
} // namespace
