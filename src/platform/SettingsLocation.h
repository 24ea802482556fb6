#pragma once

#include <juce_core/juce_core.h>

namespace sw::platform
{
// The per-user settings file, "Osmarind/Sorrelwick.settings" in userConfigFolder(): under
// "~/Library/Application Support" on a Mac, under $XDG_CONFIG_HOME (or "~/.config") on Linux. It need not
// exist. Never a per-machine file.
juce::File settingsFile();

// The name of the inter-process lock that serialises access to the settings file between processes.
//
// On Linux the framework keeps one lock file per name in a machine-wide temporary folder; once another
// user has made that file, entering the lock cannot open it yet still reports success while holding
// nothing. The user id in the name gives each user a lock file of their own. A Mac keeps its lock files
// in the user's own caches, so the plain name is per user already.
juce::String settingsLockName();
} // namespace sw::platform
