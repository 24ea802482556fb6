/*
 * Names the settings file and the lock that guards it. Processes share a lock only if they build
 * the same name, so on Linux and BSD those of one user agree.
 */
#include "platform/SettingsLocation.h"

#include "platform/Folders.h"

#if JUCE_LINUX || JUCE_BSD
#include <unistd.h>
#endif

namespace sw::platform
{
namespace
{
    constexpr const char* kSettingsSuffix = ".settings";
    constexpr const char* kLockName = "OsmarindSorrelwickSettings";
} // namespace

juce::File settingsFile()
{
    return userConfigFolder().getChildFile(kMakerName).getChildFile(juce::String(kProductName) + kSettingsSuffix);
}

juce::String settingsLockName()
{
#if JUCE_LINUX || JUCE_BSD
    return juce::String(kLockName) + juce::String((juce::uint64)::getuid());
#else
    return kLockName;
#endif
}
} // namespace sw::platform
