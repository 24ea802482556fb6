// The editor's side of presets: opening the browser and its six hooks, the "<" and ">" keys, and the save
// hook that writes the sound as a preset file.

#include "ui/editor/PluginEditor.h"

#include "core/PluginProcessor.h"
#include "presets/WickPresetLibrary.h"

namespace
{
constexpr const char* kNoSoundToSave = "Press MAKE first: there is no sound to save yet.";
constexpr const char* kNoPresetsYet = "No presets saved yet. Press SAVE to keep this sound as one.";
constexpr const char* kAuthorWhenBlank = "Osmarind";
constexpr const char* kUntitled = "Untitled";

void setStatus(SorrelwickProcessor& processor, const juce::String& text, bool isError)
{
    const juce::ScopedLock hold(processor.mutex);
    processor.statusText = text;
    processor.statusIsError = isError;
}
} // namespace

void SorrelwickEditor::openPresetBrowser(bool saveMode)
{
    if (presetBrowser != nullptr)
        return;
    closeModOverlay();
    presetBrowser = std::make_unique<sw::WickPresetBrowser>(look);

    auto& browser = *presetBrowser;
    browser.onLoad = [this](const juce::File& file) { loadPresetFile(file); };
    browser.onClose = [this]
    {
        // Asked from the browser's own handlers: it goes once they have returned.
        juce::Component::SafePointer<SorrelwickEditor> self(this);
        juce::MessageManager::callAsync(
            [self]
            {
                if (self == nullptr)
                    return;
                self->presetBrowser.reset();
                self->repaint();
            });
    };
    browser.onSave = [this](const juce::String& name, const juce::String& author, const juce::String& notes,
                            const juce::StringArray& tags) { return savePreset(name, author, notes, tags); };
    browser.currentFile = [this] { return currentPresetFile(); };
    browser.canSave = [this] { return hasSoundToSave(); };
    browser.startSave = [this] { startPresetSave(); };

    browser.setBounds(getLocalBounds());
    browser.entries = sw::WickPresetLibrary::list();
    browser.rebuildList(false);
    addAndMakeVisible(browser);
    if (browser.isShowing())
        browser.grabKeyboardFocus();
    if (saveMode)
        browser.startSave();
}

void SorrelwickEditor::loadPresetFile(const juce::File& file)
{
    const auto result = processor.loadPreset(file);
    if (result.isNotEmpty())
        setStatus(processor, result, true);
    refreshFromProcessor(true);
}

juce::File SorrelwickEditor::currentPresetFile() const
{
    const juce::ScopedLock hold(processor.mutex);
    return processor.presetFile;
}

bool SorrelwickEditor::hasSoundToSave() const
{
    const juce::ScopedLock hold(processor.mutex);
    return processor.storedSound != nullptr;
}

void SorrelwickEditor::startPresetSave()
{
    if (presetBrowser == nullptr)
        return;
    juce::String name, author, notes;
    juce::StringArray tags;
    {
        const juce::ScopedLock hold(processor.mutex);
        name = processor.presetName == kUntitled ? juce::String() : processor.presetName;
        author = processor.presetAuthor.isEmpty() ? juce::String(kAuthorWhenBlank) : processor.presetAuthor;
        notes = processor.presetNotes;
        tags = sw::WickPresetLibrary::cleanTags(processor.presetTags);
    }
    presetBrowser->beginSave(name, author, notes, tags);
}

juce::String SorrelwickEditor::savePreset(const juce::String& name, const juce::String& author,
                                          const juce::String& notes, const juce::StringArray& tags)
{
    const auto result = [&]() -> juce::String
    {
        const auto cleaned = sw::WickPresetLibrary::cleanName(name);
        if (cleaned.isEmpty())
            return "Type a name for the preset.";
        if (!hasSoundToSave())
            return kNoSoundToSave;

        const auto dir = sw::WickPresetLibrary::folder();
        if (!dir.isDirectory() && !dir.createDirectory().wasOk())
            return "Sorrelwick could not make its preset folder: " + dir.getFullPathName();

        // The details are the processor's, which a host thread saving the project reads under the mutex.
        juce::String oldName, oldAuthor, oldNotes;
        juce::StringArray oldTags;
        {
            const juce::ScopedLock hold(processor.mutex);
            oldName = processor.presetName;
            oldAuthor = processor.presetAuthor;
            oldNotes = processor.presetNotes;
            oldTags = processor.presetTags;
            processor.presetName = cleaned;
            processor.presetAuthor = author.trim().isEmpty() ? juce::String(kAuthorWhenBlank) : author.trim();
            processor.presetNotes = notes.substring(0, sw::WickPresetBrowser::kMaxNotesLength);
            processor.presetTags = sw::WickPresetLibrary::cleanTags(tags);
        }

        sw::BlobMap blobs;
        auto envelope = processor.buildEnvelope(false, blobs);
        const auto file = sw::WickPresetLibrary::fileFor(cleaned);

        bool favourite = false;
        std::unique_ptr<juce::XmlElement> existing;
        if (file.existsAsFile())
        {
            juce::FileInputStream in(file);
            if (in.openedOk())
                existing = sw::presetfile::read(in, nullptr, true);
        }
        if (existing != nullptr)
        {
            sw::WickPresetLibrary::Entry details;
            sw::WickPresetLibrary::readDetails(*existing, details);
            favourite = details.favourite;
        }
        else if (!file.exists())
        {
            favourite = sw::WickPresetLibrary::factoryFavourites().contains(file.getFileName(), true);
        }
        envelope->setAttribute("favourite", favourite ? 1 : 0);

        const bool written =
            sw::WickPresetLibrary::liesInFolder(file) && sw::WickPresetLibrary::writeFile(file, *envelope, blobs);
        const juce::ScopedLock hold(processor.mutex);
        if (!written)
        {
            processor.presetName = oldName;
            processor.presetAuthor = oldAuthor;
            processor.presetNotes = oldNotes;
            processor.presetTags = oldTags;
            return "Sorrelwick could not save the preset to " + file.getFullPathName();
        }
        processor.presetFile = file;
        processor.statusText = "Saved as the preset \"" + processor.presetName + "\".";
        processor.statusIsError = false;
        return {};
    }();
    refreshFromProcessor(true);
    return result;
}

void SorrelwickEditor::stepPreset(int step)
{
    auto candidates = sw::WickPresetBrowser::shown(sw::WickPresetLibrary::list(), {});
    if (candidates.empty())
        candidates = sw::WickPresetLibrary::list();
    if (candidates.empty())
    {
        setStatus(processor, kNoPresetsYet, false);
        return;
    }

    const int n = (int) candidates.size();
    const auto current = currentPresetFile();
    int index = -1;
    for (int i = 0; i < n; ++i)
        if (current != juce::File() && candidates[(size_t) i].file == current)
            index = i;
    const int target = index >= 0 ? ((index + step) % n + n) % n : (step > 0 ? 0 : n - 1);

    loadPresetFile(candidates[(size_t) target].file);
}
