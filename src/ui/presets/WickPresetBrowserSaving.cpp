// What the preset browser changes on disk: save mode and its replace question, deleting a user preset to
// the Bin, and the favourite stars.

#include "ui/presets/WickPresetBrowser.h"

#include "platform/Trash.h"
#include "ui/look/OkCancel.h"

namespace sw
{
void WickPresetBrowser::beginSave(const juce::String& name, const juce::String& author, const juce::String& notes,
                                  const juce::StringArray& tags)
{
    nameField.setText(name, false);
    authorField.setText(author, false);
    notesField.setText(notes, false);
    saveTags = tags;
    saveMode = true;
    message.clear();
    applyModeVisibility();
    rebuildList(false);
    saveFocus.callAfter(kSaveFocusDelayMs,
                        [this]
                        {
                            if (nameField.isShowing())
                                nameField.grabKeyboardFocus();
                        });
}

void WickPresetBrowser::saveNow()
{
    const auto name = WickPresetLibrary::cleanName(nameField.getText());
    if (name.isEmpty())
    {
        message = "Type a name for the preset.";
        messageIsError = true;
        repaint();
        if (nameField.isShowing())
            nameField.grabKeyboardFocus();
        return;
    }

    // File equality, not a path compared ignoring case: on a case-sensitive disk "pad" and "Pad" are two
    // files, and fileFor already found an existing file of the name in any case.
    const auto file = WickPresetLibrary::fileFor(name);
    const bool isCurrent = currentFile && file == currentFile();
    if (file.existsAsFile() && !isCurrent)
    {
        juce::Component::SafePointer<WickPresetBrowser> self(this);
        ask(look::makeOptionsOkCancel(juce::MessageBoxIconType::NoIcon, "REPLACE PRESET",
                                      "There is already a preset called \"" + name + "\". Replace it with this sound?",
                                      "REPLACE", "CANCEL", this),
            [self, name](int result)
            {
                if (result == 1 && self != nullptr)
                    self->saveAs(name);
            });
        return;
    }
    saveAs(name);
}

void WickPresetBrowser::saveAs(const juce::String& name)
{
    const auto result = onSave ? onSave(name, authorField.getText(), notesField.getText(), saveTags) : juce::String();
    if (result.isNotEmpty())
    {
        message = result;
        messageIsError = true;
        repaint();
        return;
    }
    if (onClose)
        onClose();
}

void WickPresetBrowser::askDelete(const WickPresetLibrary::Entry& entry)
{
    juce::Component::SafePointer<WickPresetBrowser> self(this);
    const auto file = entry.file;
    ask(look::makeOptionsOkCancel(juce::MessageBoxIconType::NoIcon, "DELETE PRESET",
                                  "Delete the preset \"" + entry.name + "\"? Its file goes to the Bin.", "DELETE",
                                  "CANCEL", this),
        [self, file](int result)
        {
            if (result == 1 && self != nullptr)
                self->deleteConfirmed(file);
        });
}

void WickPresetBrowser::deleteConfirmed(const juce::File& file)
{
    // Only a file lying directly in the user folder is ever moved; a failed move keeps it, since the
    // question promised the Bin and a deletion could not be undone.
    if (WickPresetLibrary::liesInFolder(file) && file.existsAsFile())
    {
        if (const auto moved = platform::moveToTrash(file); moved.failed())
        {
            message = "Sorrelwick could not move the preset to the Bin: " + file.getFullPathName();
            messageIsError = true;
        }
    }
    entries = WickPresetLibrary::list();
    rebuildList(false);
}

void WickPresetBrowser::toggleFavourite(const WickPresetLibrary::Entry& entry)
{
    const bool wasFavourite = entry.favourite;
    bool written = false;
    if (WickPresetLibrary::isFactoryFile(entry.file))
    {
        auto names = WickPresetLibrary::factoryFavourites();
        names.removeString(entry.file.getFileName(), true);
        if (!wasFavourite)
            names.add(entry.file.getFileName());
        written = WickPresetLibrary::writeFactoryFavourites(names);
    }
    else if (WickPresetLibrary::liesInFolder(entry.file))
    {
        BlobMap blobs;
        std::unique_ptr<juce::XmlElement> root;
        {
            juce::FileInputStream in(entry.file);
            if (in.openedOk())
                root = presetfile::read(in, &blobs, false);
        }
        if (root != nullptr)
        {
            root->setAttribute("favourite", wasFavourite ? 0 : 1);
            written = WickPresetLibrary::writeFile(entry.file, *root, blobs);
        }
    }
    if (!written)
        return;
    entries = WickPresetLibrary::list();
    rebuildList(false);
}
} // namespace sw
