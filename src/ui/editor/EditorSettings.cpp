// SorrelwickEditor: the settings panel (cog key), the theme colours and the stem-model installation.

#include "ui/editor/PluginEditor.h"

#include "core/PluginProcessor.h"
#include "separation/ModelFolders.h"
#include "ui/editor/ModelStatus.h"

namespace
{
// The model sentence is composed on every 30th refresh while nothing forces it (it lists a folder).
constexpr int kModelStatusEvery = 30;
} // namespace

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
    panel.onChooseModel = [this] { chooseModelFile(); };
    panel.onTooltips = [this](bool) { applyTooltips(); };

    panel.setBounds(getLocalBounds());
    addAndMakeVisible(panel);
    refreshFromProcessor(true);
    panel.grabKeyboardFocus();
}

void SorrelwickEditor::applyColours()
{
    const auto colours = processor.themeColours();
    look.accent1 = juce::Colour(colours[0]);
    look.accent2 = juce::Colour(colours[1]);
    separationBar.setColour(juce::ProgressBar::foregroundColourId, look.mix(0.5f));
    for (auto* view :
         std::initializer_list<juce::Component*>{&sourceLandscape, &snippetLandscape, &madeLanes, &madeRing})
        view->repaint();
    if (colourPanel != nullptr)
        colourPanel->sync();
    repaint();
}

void SorrelwickEditor::refreshSettings(bool force)
{
    const auto colours = processor.themeColours();
    if (colours[0] != look.accent1.getARGB() || colours[1] != look.accent2.getARGB())
        applyColours();

    if (colourPanel == nullptr)
        return;
    const bool separating = processor.separationJob.status().running;
    ++settingsRefreshes;
    if (!force && !separating && settingsRefreshes % kModelStatusEvery != 0)
        return;

    const bool installing = processor.modelInstalling.load();
    colourPanel->installModelKey.setEnabled(!installing && !separating);
    const auto sentence = sw::modelstatus::compose(
        installing, installMessage, processor.separationJob.sharedModel().snapshot(), sw::models::findInstalled());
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
