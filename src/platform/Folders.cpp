/*
 * Builds the paths of the data and settings folders without creating or checking them. On a Mac
 * they are fixed; elsewhere each call reads the XDG variables again and falls back to a default
 * when no absolute path is found. The product folders append the maker's and then the product's
 * name to the data folders.
 */
#include "platform/Folders.h"

namespace sw::platform
{
namespace
{
#if ! JUCE_MAC
    // An XDG base-directory path counts only when absolute, i.e. begins with '/'; anything else is ignored
    // as if unset. Not juce::File::isAbsolutePath, which also takes a leading '~' that nothing expands here.
    bool isAbsoluteXdgPath(const juce::String& path)
    {
        return path.startsWithChar('/');
    }

    juce::File xdgFolder(const char* variable, const juce::String& fallbackBelowHome)
    {
        const auto value = juce::SystemStats::getEnvironmentVariable(variable, {});
        if (isAbsoluteXdgPath(value))
            return juce::File(value);
        return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(fallbackBelowHome);
    }
#endif
} // namespace

juce::File userDataFolder()
{
#if JUCE_MAC
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("Library/Application Support");
#else
    return xdgFolder("XDG_DATA_HOME", ".local/share");
#endif
}

juce::File allUsersDataFolder()
{
#if JUCE_MAC
    return juce::File("/Library/Application Support");
#else
    const auto dirs = juce::SystemStats::getEnvironmentVariable("XDG_DATA_DIRS", {});
    // The first absolute entry wins, and empty or relative ones are passed over:
    // "share::/opt/share:/usr/share" gives "/opt/share". An unset variable yields no usable entry,
    // so the default below is returned.
    for (const auto& entry : juce::StringArray::fromTokens(dirs, ":", {}))
        if (isAbsoluteXdgPath(entry))
            return juce::File(entry);
    return juce::File("/usr/local/share");
#endif
}

juce::File userConfigFolder()
{
#if JUCE_MAC
    return userDataFolder();
#else
    return xdgFolder("XDG_CONFIG_HOME", ".config");
#endif
}

juce::File userProductFolder()
{
    return userDataFolder().getChildFile(kMakerName).getChildFile(kProductName);
}

juce::File allUsersProductFolder()
{
    return allUsersDataFolder().getChildFile(kMakerName).getChildFile(kProductName);
}
} // namespace sw::platform
