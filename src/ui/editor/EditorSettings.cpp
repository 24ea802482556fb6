// SorrelwickEditor: the settings panel (cog key), the theme colours and the stem-model installation.

#include "ui/editor/PluginEditor.h"

#include "core/PluginProcessor.h"
#include "separation/ModelFolders.h"
#include "ui/editor/ModelStatus.h"
#include "ui/editor/WindowFit.h"

void SorrelwickEditor::openColourPanel()
{
    if (colourPanel != nullptr)
        return;
    closeModOverlay();

    colourPanel = std::make_unique<sw::ColourPanel>(look, juce::Colour(sw::ColourPanel::kDefaultColour1),
                                                    juce::Colour(sw::ColourPanel::kDefaultColour2));
    auto& panel = *colourPanel;
    panel.onColours = [this](juce::Colour first, juce::Colour second)
    {
        processor.setThemeColours(first.getARGB(), second.getARGB());
        applyColours();
    };
    panel.onDone = [this]
    {
        // Asked from the panel's own key or mouse handler: delete it once that has returned.
        juce::Component::SafePointer<SorrelwickEditor> self(this);
        juce::MessageManager::callAsync(
            [self]
            {
                if (self == nullptr)
                    return;
                self->colourPanel.reset();
                self->repaint();
            });
    };
    panel.onWindowScale = [this](float scale)
    {
        if (onWindowScale)
            onWindowScale(scale);
    };
    if (onWindowScale) // only a window that can be resized offers sizes that fit its screen
    {
        panel.sizeFits = [this](float scale)
        {
            const auto room = sizeRoom();
            return sw::windowfit::fits(scale, room.usable, room.extra);
        };
        panel.shownScale = [this] { return getTransform().getScaleFactor(); };
    }
    panel.onChooseModel = [this] { chooseModelFile(); };
    panel.onTooltips = [this](bool) { applyTooltips(); };
    // The constructor's sync ran before the panel knew the screen: the keys are decided again now, before
    // the panel is first seen.
    panelRoom = sizeRoom();
    panel.sync();

    panel.setBounds(getLocalBounds());
    addAndMakeVisible(panel);
    refreshFromProcessor(true);
    panel.grabKeyboardFocus();
}

SorrelwickEditor::SizeRoom SorrelwickEditor::sizeRoom() const
{
    // The window is the component the scaled editor fills: the host window's own editor.
    const juce::Component* parent = getParentComponent();
    const juce::Component& window = parent != nullptr ? *parent : *this;
    return {usableScreen ? usableScreen() : sw::windowfit::usableArea(window), sw::windowfit::extraAround(window),
            getTransform().getScaleFactor()};
}

void SorrelwickEditor::followSizeRoom()
{
    if (colourPanel == nullptr || !onWindowScale)
        return;
    const auto room = sizeRoom();
    if (room == panelRoom)
        return;
    panelRoom = room;
    colourPanel->sync();
}

void SorrelwickEditor::refreshModelStatus(bool listFolder)
{
    if (colourPanel == nullptr)
        return;
    if (listFolder)
    {
        installedModel = sw::models::findInstalled();
        followSizeRoom();
    }
    const bool installing = processor.modelInstalling.load();
    colourPanel->installModelKey.setEnabled(!installing && !separationRunning);
    const auto sentence = sw::modelstatus::compose(installing, installMessage,
                                                   processor.separationJob.sharedModel().snapshot(), installedModel);
    modelStatus = sentence.text;
    colourPanel->showModelStatus(sentence.text, sentence.isError);
}

void SorrelwickEditor::chooseModelFile()
{
    modelChooser = std::make_unique<juce::FileChooser>("Choose the Sorrelwick stem model (.onnx)",
                                                       juce::File::getSpecialLocation(juce::File::userHomeDirectory),
                                                       "*.onnx", true);
    juce::Component::SafePointer<SorrelwickEditor> self(this);
    modelChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [self](const juce::FileChooser& chooser)
                              {
                                  if (self != nullptr)
                                      self->installChosenFile(chooser.getResult());
                              });
}

void SorrelwickEditor::installChosenFile(const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return; // cancelled: a failure sentence stays

    installMessage.clear();
    juce::Component::SafePointer<SorrelwickEditor> self(this);
    processor.installModel(file,
                           [self](juce::String message)
                           {
                               // The installation is complete either way; a closed editor has nothing to show.
                               if (self == nullptr)
                                   return;
                               self->installMessage = message;
                               self->refreshFromProcessor(true);
                           });
    refreshFromProcessor(true);
}
