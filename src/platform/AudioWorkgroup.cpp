#include "platform/AudioWorkgroup.h"

namespace sw::platform
{
bool joinWorkgroup(const AudioWorkgroup& group, WorkgroupToken& token) noexcept
{
    leaveWorkgroup(token);
    if (! group.isValid())
        return false;
    token.joined = group.nativeHandle();
    return true;
}

void leaveWorkgroup(WorkgroupToken& token) noexcept
{
    token.joined = nullptr;
}
} // namespace sw::platform
