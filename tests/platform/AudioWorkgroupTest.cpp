#include "platform/AudioWorkgroup.h"

#include <gtest/gtest.h>

namespace
{
TEST(AudioWorkgroup, joiningAnEmptyWorkgroupFailsAndLeavesTheTokenUnjoined)
{
    const sw::platform::AudioWorkgroup none;
    sw::platform::WorkgroupToken token;

    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(sw::platform::joinWorkgroup(none, token));
    EXPECT_FALSE(token.isJoined());

    sw::platform::leaveWorkgroup(token);
    EXPECT_FALSE(token.isJoined());
}
} // namespace
