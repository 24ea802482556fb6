#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace sw
{
// The preset library: only what the envelope code uses for now (the details of a preset root element
// and the tag vocabulary). The listing and the folders come with the preset browser.
class WickPresetLibrary
{
public:
    // One listed preset.
    struct Entry
    {
        juce::String name;
        juce::File file;
        juce::String author;
        juce::String notes;
        juce::StringArray tags; // known tags in upper case, in vocabulary order
        bool favourite = false;
        bool factory = false;
        juce::int64 saved = 0; // milliseconds since 1970-01-01 00:00 UTC
    };

    struct TagGroup
    {
        const char* name;
        juce::StringArray tags;
    };

    // Any thread: the whole tag vocabulary, built once and never changed.
    static const std::vector<TagGroup>& tagGroups();

    // Any thread: copies the root element's "name" (when present), "author", "notes", "tags" (split at
    // "," and cleaned), "favourite" and "saved" (when present and not empty) into `entry`.
    static void readDetails(const juce::XmlElement& root, Entry& entry);

    // Any thread: the known tags among `tags` (whole text, ignoring case), in vocabulary order, upper
    // case, each at most once.
    static juce::StringArray cleanTags(const juce::StringArray& tags);
};
} // namespace sw
