#include "presets/WickPresetLibrary.h"

namespace sw
{
const std::vector<WickPresetLibrary::TagGroup>& WickPresetLibrary::tagGroups()
{
    // A function-local static: its first initialisation is safe against concurrent first calls.
    static const std::vector<TagGroup> groups{
        {"INSTRUMENTS",
         juce::StringArray{"AMBIENCE", "BASS", "BELL", "BRASS", "DRONE", "DRUMS", "FX", "KEYS", "LEAD", "MALLET",
                           "ORGAN", "PAD", "PERCUSSION", "PLUCK", "STRINGS", "TEXTURE", "VOX"}},
        {"DESCRIPTIVE", juce::StringArray{"ANALOG", "ARPEGGIO", "BRIGHT", "DARK", "DIGITAL", "EVOLVING", "GLASSY",
                                          "HARSH", "LOFI", "METALLIC", "NOISY", "RHYTHMIC", "SEQUENCE", "WARM"}}};
    return groups;
}

juce::StringArray WickPresetLibrary::cleanTags(const juce::StringArray& tags)
{
    juce::StringArray result;
    for (const auto& group : tagGroups())
        for (const auto& tag : group.tags)
            if (tags.contains(tag, true))
                result.add(tag);
    return result;
}

void WickPresetLibrary::readDetails(const juce::XmlElement& root, Entry& entry)
{
    if (root.hasAttribute("name"))
        entry.name = root.getStringAttribute("name");
    entry.author = root.getStringAttribute("author");
    entry.notes = root.getStringAttribute("notes");
    entry.tags.clear();
    if (root.hasAttribute("tags"))
        entry.tags = cleanTags(juce::StringArray::fromTokens(root.getStringAttribute("tags"), ",", {}));
    entry.favourite = root.getBoolAttribute("favourite", false);
    const auto saved = root.getStringAttribute("saved");
    if (saved.isNotEmpty())
        entry.saved = juce::Time::fromISO8601(saved).toMilliseconds();
}
} // namespace sw
