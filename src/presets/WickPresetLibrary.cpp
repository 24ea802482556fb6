/*
 * Turns preset names into files, reads and writes those files, and merges the user and factory
 * folders into one sorted list. A listing collects files with presetFilesIn, then readEntry fills
 * an Entry from the file system and lets readDetails overwrite it from the file's root element.
 * Saving runs the other way: fileFor picks the target and writeFile replaces it. Favourite marks
 * of factory presets live in a text file in the user folder, because the factory folder is only
 * read.
 */
#include "presets/WickPresetLibrary.h"

#include "platform/Folders.h"

#include <algorithm>

#include <sys/stat.h>

namespace sw
{
namespace
{
    constexpr int kWriteBufferBytes = 32768;

    // Days from 1970-01-01 to the given civil date (proleptic Gregorian).
    juce::int64 daysFromCivil(juce::int64 y, int m, int d)
    {
        // Years are counted from March, so the leap day falls at the end: January and February
        // belong to the year before.
        y -= m <= 2 ? 1 : 0;
        // The -399 rounds negative years down, since C++ division rounds towards zero: January of
        // year 0 gives y = -1, era -1 and yoe 399.
        const juce::int64 era = (y >= 0 ? y : y - 399) / 400;
        const juce::int64 yoe = y - era * 400;
        // Day of the March-based year, 0 for 1 March. For 1 May the shifted month is 2, and (153 *
        // 2 + 2) / 5 = 61, the days of March and April.
        const juce::int64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const juce::int64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        // 146097 is the number of days in 400 years, and 719468 moves day 0 to 1970-01-01. That
        // date gives era 4 and doe 135080: 584388 + 135080 - 719468 = 0.
        return era * 146097 + doe - 719468;
    }

    // Reads exactly `count` digits at `p`, advancing it; false when a digit is missing.
    bool readDigits(juce::String::CharPointerType& p, int count, int& value)
    {
        value = 0;
        for (int i = 0; i < count; ++i)
        {
            const auto c = *p;
            // The terminating zero is no digit either, so a short text stops here and is never
            // read past its end.
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (int) (c - '0');
            ++p;
        }
        return true;
    }

    void skipOptional(juce::String::CharPointerType& p, juce::juce_wchar c)
    {
        if (*p == c)
            ++p;
    }

    bool isPresetFileName(const juce::String& name)
    {
        return name.endsWithIgnoreCase(WickPresetLibrary::kExtension);
    }

    // The preset files lying directly in `dir`: regular files only (opening a FIFO would block), the
    // extension matched ignoring case whatever the file system does.
    juce::Array<juce::File> presetFilesIn(const juce::File& dir)
    {
        juce::Array<juce::File> result;
        if (!dir.isDirectory())
            return result;
        for (const auto& item : juce::RangedDirectoryIterator(dir, false, "*", juce::File::findFiles))
        {
            const auto& file = item.getFile();
            if (!isPresetFileName(file.getFileName()))
                continue;
            struct stat info
            {
            };
            // stat follows symbolic links, so a link to a regular file counts and a dangling one
            // is skipped.
            if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG(info.st_mode))
                continue;
            result.add(file);
        }
        return result;
    }
} // namespace

juce::File WickPresetLibrary::folder()
{
    return platform::userProductFolder();
}

juce::File WickPresetLibrary::factoryFolder()
{
    return platform::allUsersProductFolder();
}

juce::String WickPresetLibrary::cleanName(const juce::String& name)
{
    // The second trim is for a cut that lands just after a space, which would otherwise end the
    // name.
    return name.trim().substring(0, kMaxNameLength).trim();
}

juce::File WickPresetLibrary::fileFor(const juce::String& name)
{
    const auto clean = cleanName(name);
    juce::String safe;
    for (auto p = clean.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        // One "_" stands for each replaced character, so "A/B: 1" becomes "A_B_ 1". Different
        // names can therefore lead to the same file.
        const bool replaced = c < 0x20 || c == 0x7f || juce::String(":/\\\"'?*|<>").containsChar(c);
        safe << (replaced ? juce::juce_wchar('_') : c);
    }
    // Joined as text: juce::File::getChildFile reads a leading "~" as a home folder and "/" as the root.
    const auto dir = folder();
    const juce::File exact(dir.getFullPathName() + "/" + safe + kExtension);
    // exists() is also true for a folder of that name; writeFile then refuses it.
    if (exact.exists() || !dir.isDirectory())
        return exact;
    // A disk that tells letter case apart: an existing file whose name differs only in case is the same
    // preset, as it would be on a disk that does not.
    for (const auto& item : juce::RangedDirectoryIterator(dir, false, "*", juce::File::findFilesAndDirectories))
        if (item.getFile().getFileName().equalsIgnoreCase(exact.getFileName()))
            return item.getFile();
    return exact;
}

bool WickPresetLibrary::liesInFolder(const juce::File& file)
{
    // The extension test matters because the favourites text file lies in this folder too and is
    // not a preset.
    return file != juce::File() && file.getParentDirectory() == folder() && isPresetFileName(file.getFileName());
}

bool WickPresetLibrary::isFactoryFile(const juce::File& file)
{
    return file != juce::File() && file.getParentDirectory() == factoryFolder();
}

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
    // Walking the vocabulary instead of the input gives the order, the upper case and the single
    // occurrence at once: "warm", "foo", "Bass", "WARM" becomes BASS, WARM.
    juce::StringArray result;
    for (const auto& group : tagGroups())
        for (const auto& tag : group.tags)
            if (tags.contains(tag, true))
                result.add(tag);
    return result;
}

std::optional<juce::int64> WickPresetLibrary::parseSaved(const juce::String& text)
{
    auto p = text.getCharPointer();
    int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0, millis = 0;
    if (!readDigits(p, 4, year))
        return {};
    // Separators are optional one by one, so "20260301" reads like "2026-03-01".
    skipOptional(p, '-');
    if (!readDigits(p, 2, month))
        return {};
    skipOptional(p, '-');
    if (!readDigits(p, 2, day))
        return {};
    // The day-of-year formula needs a month from 1 to 12. The other fields are simply added up, so
    // 24:00:00 becomes the next midnight.
    if (month < 1 || month > 12)
        return {};

    // A date without a time means midnight.
    if (*p == 'T')
    {
        ++p;
        if (!readDigits(p, 2, hours))
            return {};
        skipOptional(p, ':');
        if (!readDigits(p, 2, minutes))
            return {};
        skipOptional(p, ':');
        if (!readDigits(p, 2, seconds))
            return {};
        if (*p == '.' || *p == ',')
        {
            ++p;
            // One to three digits of a decimal fraction: ".5" is half a second; further digits are skipped.
            int digits = 0, scale = 100;
            while (*p >= '0' && *p <= '9')
            {
                if (digits < 3)
                    millis += (int) (*p - '0') * scale;
                // The scale runs 100, 10, 1, so ".25" gives 200 + 50 = 250 ms.
                scale /= 10;
                ++digits;
                ++p;
            }
            if (digits == 0)
                return {};
        }
    }

    // Without a zone the stamp is taken as UTC.
    juce::int64 offsetMinutes = 0;
    if (*p == 'Z')
    {
        ++p;
    }
    else if (*p == '+' || *p == '-')
    {
        const int sign = *p == '-' ? -1 : 1;
        ++p;
        int offsetHours = 0, offsetMins = 0;
        if (!readDigits(p, 2, offsetHours))
            return {};
        skipOptional(p, ':');
        if (!readDigits(p, 2, offsetMins))
            return {};
        offsetMinutes = sign * (offsetHours * 60 + offsetMins);
    }
    // Text left over after the zone makes the whole stamp invalid.
    if (!p.isEmpty())
        return {};

    const auto days = daysFromCivil(year, month, day);
    // The offset is subtracted because local time ahead of UTC has the larger clock reading:
    // 14:05:09+01:00 is 50709 - 3600 = 47109 seconds. The result may be negative, which moves the
    // stamp into the previous day.
    const auto secondsOfDay = (juce::int64) hours * 3600 + minutes * 60 + seconds - offsetMinutes * 60;
    return (days * 86400 + secondsOfDay) * 1000 + millis;
}

void WickPresetLibrary::readDetails(const juce::XmlElement& root, Entry& entry)
{
    // A missing name or save stamp leaves what the entry already holds, so the fallbacks set by
    // readEntry survive. The other details are overwritten even when their attribute is absent.
    if (root.hasAttribute("name"))
        entry.name = root.getStringAttribute("name").substring(0, kMaxNameLength);
    entry.author = root.getStringAttribute("author");
    entry.notes = root.getStringAttribute("notes").substring(0, kMaxNotesLength);
    entry.tags.clear();
    if (root.hasAttribute("tags"))
        entry.tags = cleanTags(juce::StringArray::fromTokens(root.getStringAttribute("tags"), ",", {}));
    entry.favourite = root.getBoolAttribute("favourite", false);
    const auto saved = root.getStringAttribute("saved");
    if (saved.isNotEmpty())
        entry.saved = parseSaved(saved).value_or(0);
}

juce::StringArray WickPresetLibrary::factoryFavourites()
{
    juce::StringArray names;
    const auto file = folder().getChildFile(kFavouritesFileName);
    if (!file.existsAsFile())
        return names;
    juce::StringArray lines;
    lines.addLines(file.loadFileAsString());
    for (const auto& line : lines)
        if (line.trim().isNotEmpty())
            names.add(line.trim());
    return names;
}

bool WickPresetLibrary::writeFactoryFavourites(const juce::StringArray& names)
{
    const auto dir = folder();
    if (!dir.isDirectory() && !dir.createDirectory().wasOk())
        return false;
    // Joined with plain line feeds; replaceWithText turns them into CR LF. The one added below
    // ends the last line, and an empty list writes an empty text.
    auto text = names.joinIntoString("\n");
    if (!names.isEmpty())
        text << "\n";
    return dir.getChildFile(kFavouritesFileName).replaceWithText(text, false, false, "\r\n");
}

bool WickPresetLibrary::writeFile(const juce::File& file, const juce::XmlElement& root, const BlobMap& blobs)
{
    if (file.isDirectory())
        return false;
    juce::TemporaryFile temp(file);
    bool written = false;
    {
        // The inner block closes the stream before the temporary file takes the target's place.
        juce::FileOutputStream out(temp.getFile(), kWriteBufferBytes);
        if (out.openedOk())
        {
            written = presetfile::write(out, root, blobs);
            // Buffered bytes may fail only on reaching the disk, so the status is asked after the
            // flush.
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }
    // Only a completely written file replaces the old one.
    const bool replaced = written && temp.overwriteTargetFileWithTemporary();
    temp.deleteTemporaryFile();
    return replaced;
}

WickPresetLibrary::Entry WickPresetLibrary::readEntry(const juce::File& file, bool factory)
{
    Entry entry;
    // Name and time from the file system come first, so a file that cannot be opened or parsed is
    // still listed.
    entry.name = file.getFileNameWithoutExtension();
    entry.file = file;
    entry.saved = file.getLastModificationTime().toMilliseconds();
    entry.factory = factory;
    juce::FileInputStream in(file);
    if (in.openedOk())
        if (const auto root = presetfile::readRoot(in))
            readDetails(*root, entry);
    return entry;
}

std::vector<WickPresetLibrary::Entry> WickPresetLibrary::list()
{
    std::vector<Entry> entries;
    const auto userFiles = presetFilesIn(folder());
    // Lower-case file names of the user's presets, for hiding factory files of the same name
    // below.
    juce::StringArray userNames;
    for (const auto& f : userFiles)
        userNames.add(f.getFileName().toLowerCase());

    const auto factoryDir = factoryFolder();
    if (factoryDir.isDirectory())
    {
        const auto favourites = factoryFavourites();
        for (const auto& f : presetFilesIn(factoryDir))
        {
            if (userNames.contains(f.getFileName().toLowerCase()))
                continue;
            auto entry = readEntry(f, true);
            // The mark from the favourites file replaces whatever "favourite" the factory file
            // itself carries.
            entry.favourite = favourites.contains(f.getFileName(), true);
            entries.push_back(std::move(entry));
        }
    }
    for (const auto& f : userFiles)
        entries.push_back(readEntry(f, false));

    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b)
              {
                  const auto byName = a.name.compareIgnoreCase(b.name);
                  if (byName != 0)
                      return byName < 0;
                  // std::sort does not keep the order of equal elements, so presets sharing a name
                  // need this second key to be listed the same way each time.
                  return a.file.getFileName().compare(b.file.getFileName()) < 0;
              });
    return entries;
}
} // namespace sw
