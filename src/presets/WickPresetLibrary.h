#pragma once

#include "persistence/PresetFile.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace sw
{
// The presets on disk: the user's folder (written) and the factory folder (only read), how a name
// becomes a file, the details read from a file without its sound, the tag vocabulary, the favourite marks
// of factory presets, and the sorted list of every preset. Static functions; nothing is cached, every
// call reads the disk afresh.
class WickPresetLibrary
{
public:
    // One listed preset: a plain value that holds no open file.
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

    static constexpr int kMaxNameLength = 31;    // characters of a preset name
    static constexpr int kMaxNotesLength = 1000; // characters of a preset's description
    static constexpr const char* kExtension = ".swpreset";
    static constexpr const char* kFavouritesFileName = "Factory favourites.txt";

    // Message thread: the user's preset folder (the per-user data folder + "Osmarind/Sorrelwick"); it
    // need not exist, the writers make it.
    static juce::File folder();
    // Message thread: the all-users folder of the factory presets, never written.
    static juce::File factoryFolder();

    // Message thread: the name trimmed, cut to 31 characters and trimmed again; empty means no name.
    static juce::String cleanName(const juce::String& name);

    // Message thread: the user-folder file for a name: the clean name with : / \ " ' ? * | < > and
    // control characters as "_", then ".swpreset"; an existing file of that name in another letter case
    // when there is one. The name is joined to the folder's path as text, so a name such as "~x" or ".."
    // never leads outside it; see liesInFolder.
    static juce::File fileFor(const juce::String& name);

    // True when `file` lies directly in the user folder: the only files the writers may touch.
    static bool liesInFolder(const juce::File& file);

    // True when `file` lies directly in the factory folder (file equality: case-sensitive where the file
    // system is).
    static bool isFactoryFile(const juce::File& file);

    // Any thread: copies the root element's "name" (when present; cut to kMaxNameLength), "author",
    // "notes" (cut to kMaxNotesLength), "tags" (split at "," and cleaned), "favourite" and "saved" (when
    // present and not empty; 0 when it does not parse) into `entry`. The cuts are the saving form's: a
    // file made elsewhere carries no longer text into the list, the project or the next save.
    static void readDetails(const juce::XmlElement& root, Entry& entry);

    // Any thread: the known tags among `tags` (whole text, ignoring case), in vocabulary order, upper
    // case, each at most once.
    static juce::StringArray cleanTags(const juce::StringArray& tags);

    // Any thread: the whole tag vocabulary, built once and never changed.
    static const std::vector<TagGroup>& tagGroups();

    // Message thread: the file names (extension included) of the favourite factory presets, from
    // "Factory favourites.txt" in the user folder; trimmed, blank lines dropped, order and case kept.
    static juce::StringArray factoryFavourites();

    // Message thread: writes the favourites file from `names` (CR LF after every line, UTF-8 without a
    // byte-order mark), through a temporary file; makes the user folder when missing. False when nothing
    // could be written.
    static bool writeFactoryFavourites(const juce::StringArray& names);

    // Message thread: every preset of both folders, a user file hiding a factory file of the same file
    // name in any case; sorted by name ignoring case, then by file name.
    static std::vector<Entry> list();

    // Any thread: milliseconds since 1970 UTC of an ISO-8601 save stamp ("2026-03-01T14:05:09.250+01:00"
    // and the shorter forms); nothing when it does not parse.
    static std::optional<juce::int64> parseSaved(const juce::String& text);

    // Message thread: writes a preset container to `file` through a temporary file beside it, so the old
    // file stays untouched on any failure. False when `file` is a folder or anything fails.
    static bool writeFile(const juce::File& file, const juce::XmlElement& root, const BlobMap& blobs);

    // Message thread: the entry of one file as `list` reads it (without the factory favourites applied).
    static Entry readEntry(const juce::File& file, bool factory);
};
} // namespace sw
