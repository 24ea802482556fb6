/*
 * Checks how the data and config folders are resolved from the XDG environment variables. A table
 * drives the first test: each row sets or unsets one variable, calls a folder function and
 * compares the result with an absolute path or one below the home folder. The product folder test
 * then builds on the same variables.
 */
#include "platform/Folders.h"
#include "ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

// The XDG rules are Linux's; a Mac has fixed folders.
#if JUCE_LINUX
namespace
{
using sw::test::ScopedEnvironmentVariable;

juce::File home()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

struct FolderCase
{
    const char* variable;
    const char* value; // nullptr: unset
    juce::File (*folder)();
    const char* expected; // absolute, or below the home folder
};

juce::File expectedFolder(const FolderCase& c)
{
    // With /home/u as home, ".config" becomes /home/u/.config, while "/srv/config" is taken as it
    // stands.
    return c.expected[0] == '/' ? juce::File(c.expected) : home().getChildFile(c.expected);
}

TEST(Folders, followXdgVariablesOnlyWhenTheyHoldAbsolutePaths)
{
    using namespace sw::platform;
    // XDG_DATA_DIRS is a colon-separated list in which the first absolute entry wins:
    // "relative/shared:~/shared:/opt/second" gives /opt/second. A leading tilde is not expanded,
    // so such a value counts as relative and the default applies.
    const FolderCase cases[] = {
        { "XDG_DATA_HOME", "/srv/data/home", userDataFolder, "/srv/data/home" },
        { "XDG_DATA_HOME", "/srv/data/trailing/", userDataFolder, "/srv/data/trailing" },
        { "XDG_DATA_HOME", "relative/data", userDataFolder, ".local/share" },
        { "XDG_DATA_HOME", "~/data", userDataFolder, ".local/share" },
        { "XDG_DATA_HOME", "", userDataFolder, ".local/share" },
        { "XDG_DATA_HOME", nullptr, userDataFolder, ".local/share" },
        { "XDG_CONFIG_HOME", "/srv/config", userConfigFolder, "/srv/config" },
        { "XDG_CONFIG_HOME", "relative/config", userConfigFolder, ".config" },
        { "XDG_CONFIG_HOME", nullptr, userConfigFolder, ".config" },
        { "XDG_DATA_DIRS", "/opt/shared:/usr/share", allUsersDataFolder, "/opt/shared" },
        { "XDG_DATA_DIRS", "relative/shared:~/shared:/opt/second", allUsersDataFolder, "/opt/second" },
        { "XDG_DATA_DIRS", "relative/shared", allUsersDataFolder, "/usr/local/share" },
        { "XDG_DATA_DIRS", nullptr, allUsersDataFolder, "/usr/local/share" },
    };

    for (const auto& c : cases)
    {
        // Has to be in place before c.folder() runs, and is restored at the end of each turn so
        // that no row sees the value of the one before.
        const ScopedEnvironmentVariable variable(c.variable, c.value);
        EXPECT_EQ(c.folder(), expectedFolder(c))
            << c.variable << "=" << (c.value != nullptr ? c.value : "(unset)");
    }
}

TEST(Folders, productFoldersSitInTheMakersFolderOfEachDataFolder)
{
    const ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", "/srv/data/home");
    const ScopedEnvironmentVariable dataDirs("XDG_DATA_DIRS", "/opt/shared");

    EXPECT_EQ(sw::platform::userProductFolder(), juce::File("/srv/data/home/Osmarind/Sorrelwick"));
    EXPECT_EQ(sw::platform::allUsersProductFolder(), juce::File("/opt/shared/Osmarind/Sorrelwick"));
}
} // namespace
#endif
