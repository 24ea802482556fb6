#pragma once

#include <juce_core/juce_core.h>

namespace sw::platform
{
// The per-user folder where applications keep their data: "~/Library/Application Support" on a Mac,
// $XDG_DATA_HOME (or "~/.local/share") on Linux. It need not exist.
juce::File userDataFolder();

// The all-users data folder: "/Library/Application Support" on a Mac, the first entry of
// $XDG_DATA_DIRS (or "/usr/local/share") on Linux. It need not exist.
juce::File allUsersDataFolder();

// The per-user folder for settings files: "~/Library/Application Support" on a Mac, $XDG_CONFIG_HOME
// (or "~/.config") on Linux.
juce::File userConfigFolder();

// The maker's folders in the above: "<folder>/Osmarind", and the product's "<folder>/Osmarind/Sorrelwick".
inline constexpr const char* kMakerName = "Osmarind";
inline constexpr const char* kProductName = "Sorrelwick";
juce::File userProductFolder();
juce::File allUsersProductFolder();
} // namespace sw::platform
