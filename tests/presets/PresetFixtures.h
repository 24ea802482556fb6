#pragma once

// A private pair of preset folders for a test: the user folder under a temporary XDG_DATA_HOME and the
// factory folder under a temporary XDG_DATA_DIRS, so the user's real presets and Trash are never touched.

#include "core/ProcessorJobSupport.h"
#include "persistence/PresetFile.h"
#include "platform/ScopedEnvironmentVariable.h"
#include "presets/WickPresetLibrary.h"
#include "ui/presets/WickPresetBrowser.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>

namespace presettest
{
class PresetFolders
{
public:
    PresetFolders()
    {
        const auto unique = "swpresets" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
        root = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile(unique, {});
        root.createDirectory();
        data = root.getChildFile("data");
        shared = root.getChildFile("shared");
        dataHome =
            std::make_unique<sw::test::ScopedEnvironmentVariable>("XDG_DATA_HOME", data.getFullPathName().toRawUTF8());
        dataDirs = std::make_unique<sw::test::ScopedEnvironmentVariable>("XDG_DATA_DIRS",
                                                                         shared.getFullPathName().toRawUTF8());
        user = sw::WickPresetLibrary::folder();
        factory = sw::WickPresetLibrary::factoryFolder();
        // Each test starts from the filters a new process has.
        sw::WickPresetBrowser::filters() = {};
    }

    ~PresetFolders()
    {
        sw::WickPresetBrowser::filters() = {};
        dataHome.reset();
        dataDirs.reset();
        root.deleteRecursively();
    }

    // Every file and folder below the temporary root, as relative paths, sorted.
    juce::StringArray tree() const
    {
        juce::StringArray paths;
        for (const auto& item : juce::RangedDirectoryIterator(root, true, "*", juce::File::findFilesAndDirectories))
            paths.add(item.getFile().getRelativePathFrom(root));
        paths.sort(false);
        return paths;
    }

    // A file directly in `folder`, joined as text (the name may begin with "~").
    static juce::File in(const juce::File& folder, const juce::String& name)
    {
        return juce::File(folder.getFullPathName() + "/" + name);
    }

    juce::File root, data, shared, user, factory;

private:
    std::unique_ptr<sw::test::ScopedEnvironmentVariable> dataHome, dataDirs;
};

// Runs the message loop past the browser's delayed calls (the 250 ms preview, the 60 ms focus), so none
// is left pending, and unfreed, when the test's process ends.
inline void settleDelayedCalls()
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)(sw::WickPresetBrowser::kPreviewDelayMs + 100);
    jobtest::pumpUntil([&] { return juce::Time::getMillisecondCounter() > end; });
}

// Writes a preset container whose root carries `attributes`, with `blobs` beside it.
inline bool writePreset(const juce::File& file, const std::map<juce::String, juce::String>& attributes,
                        const sw::BlobMap& blobs = {})
{
    file.getParentDirectory().createDirectory();
    juce::XmlElement root("SorrelwickPreset");
    root.setAttribute("kind", "preset");
    for (const auto& [key, value] : attributes)
        root.setAttribute(key, value);
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && sw::presetfile::write(out, root, blobs) && (out.flush(), out.getStatus().wasOk());
}
} // namespace presettest
