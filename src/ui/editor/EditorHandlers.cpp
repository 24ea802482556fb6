#include "ui/editor/PluginEditor.h"

#include "core/PluginProcessor.h"

#include <algorithm>

// The handlers the constructor binds to the controls. Most are stand-ins that record their call (with
// the index or id they were bound to) until the work that gives them their effect lands.

void SorrelwickEditor::standIn(const juce::String& call)
{
    standInCalls.add(call);
}

template <typename Panel> void SorrelwickEditor::closeLater(std::unique_ptr<Panel>& panel)
{
    // The panel asked from its own mouse handler: delete it once that handler has returned.
    juce::Component::SafePointer<SorrelwickEditor> self(this);
    juce::MessageManager::callAsync(
        [self, &panel]
        {
            if (self != nullptr)
                panel.reset();
        });
}

void SorrelwickEditor::closeModOverlay()
{
    modOverlay.reset();
}

void SorrelwickEditor::stageKeyClicked(int stage)
{
    standIn("stageKey " + juce::String(stage));
}
void SorrelwickEditor::viewKeyClicked(int view)
{
    standIn("viewKey " + juce::String(view));
}

void SorrelwickEditor::openColourPanel()
{
    standIn("openColourPanel");
    if (colourPanel != nullptr)
        return;
    closeModOverlay();
    colourPanel = std::make_unique<sw::ColourPanel>(look);
    colourPanel->onClose = [this] { closeLater(colourPanel); };
    colourPanel->setBounds(getLocalBounds());
    addAndMakeVisible(*colourPanel);
}

void SorrelwickEditor::sourceKeyClicked(const juce::String& id)
{
    standIn("sourceKey " + id);
}
void SorrelwickEditor::separateClicked()
{
    standIn("separate");
}
void SorrelwickEditor::playAllClicked()
{
    standIn("playAll");
}
void SorrelwickEditor::playSnippetClicked()
{
    standIn("playSnippet");
}
void SorrelwickEditor::reverseClicked()
{
    standIn("reverse");
}
void SorrelwickEditor::normaliseClicked()
{
    standIn("normalise");
}

void SorrelwickEditor::methodKeyClicked(int method)
{
    standIn("methodKey " + juce::String(method));
}
void SorrelwickEditor::makeClicked()
{
    standIn("make");
}
void SorrelwickEditor::snapClicked()
{
    standIn("snap");
}
void SorrelwickEditor::autoClicked()
{
    standIn("auto");
}
void SorrelwickEditor::rootStepClicked(int step)
{
    standIn("rootStep " + juce::String(step));
}
void SorrelwickEditor::saveClicked()
{
    standIn("save");
}
void SorrelwickEditor::initClicked()
{
    standIn("init");
}

void SorrelwickEditor::snippetChanged(double start, double end, sw::SnippetWaveView& view)
{
    standIn(juce::String("snippetChanged ") + (&view == &snippetWave ? "snippetWave " : "sourceWave ") +
            juce::String(start) + " " + juce::String(end));
}
void SorrelwickEditor::reloadRecording()
{
    standIn("reloadRecording");
}
void SorrelwickEditor::attackEndChanged(double seconds)
{
    standIn("attackEndChanged " + juce::String(seconds));
}
void SorrelwickEditor::attackEndAuto()
{
    standIn("attackEndAuto");
}
void SorrelwickEditor::viewPickedSnippet(int index)
{
    standIn("viewPickedSnippet " + juce::String(index));
}
void SorrelwickEditor::newSnippetBegin()
{
    standIn("newSnippetBegin");
}
void SorrelwickEditor::newSnippetCancel()
{
    standIn("newSnippetCancel");
}
void SorrelwickEditor::removeSnippet(int index)
{
    standIn("removeSnippet " + juce::String(index));
}
void SorrelwickEditor::addModeChanged(bool on)
{
    standIn("addModeChanged " + juce::String(on ? 1 : 0));
}
void SorrelwickEditor::removeCurrentSnippet()
{
    standIn("removeCurrentSnippet");
}
void SorrelwickEditor::barPickedSnippet(int index)
{
    standIn("barPickedSnippet " + juce::String(index));
}

void SorrelwickEditor::snippetOrderChanged(std::vector<int> order)
{
    juce::StringArray indexes;
    for (int i : order)
        indexes.add(juce::String(i));
    standIn("snippetOrderChanged " + indexes.joinIntoString(","));
}

void SorrelwickEditor::samePitchChanged(bool on)
{
    standIn("samePitchChanged " + juce::String(on ? 1 : 0));
}

void SorrelwickEditor::filterOnClicked()
{
    standIn("filterOn");
}
void SorrelwickEditor::filterTypeClicked(int type)
{
    standIn("filterType " + juce::String(type));
}
void SorrelwickEditor::slopeClicked(int slope)
{
    standIn("slope " + juce::String(slope));
}
void SorrelwickEditor::movementSyncClicked()
{
    standIn("movementSync");
}
void SorrelwickEditor::evenClicked()
{
    standIn("even");
}
void SorrelwickEditor::bpmBoxShown()
{
    standIn("bpmBoxShown");
}
void SorrelwickEditor::bpmTyped()
{
    standIn("bpmTyped");
}
void SorrelwickEditor::voicesBoxShown()
{
    standIn("voicesBoxShown");
}
void SorrelwickEditor::voicesTyped()
{
    standIn("voicesTyped");
}

juce::String SorrelwickEditor::movementReadout(bool, bool) const
{
    return {};
}
juce::String SorrelwickEditor::movementEditText(bool) const
{
    return {};
}

std::optional<float> SorrelwickEditor::parseMovement(juce::StringRef parameterId, double typed)
{
    standIn("parseMovement " + juce::String(parameterId));
    return (float) typed;
}

void SorrelwickEditor::syncAltClicked(bool even)
{
    standIn("syncAltClicked " + juce::String(even ? 1 : 0));
}

void SorrelwickEditor::lfoWaveChosen(int group, int wave)
{
    standIn("lfoWave " + juce::String(group) + " " + juce::String(wave));
}

juce::String SorrelwickEditor::lfoFadeReadout(int) const
{
    return {};
}
juce::String SorrelwickEditor::lfoFadeEditText(int) const
{
    return {};
}

std::optional<float> SorrelwickEditor::parseLfoFade(int group, double typed)
{
    standIn("parseLfoFade " + juce::String(group));
    return (float) typed;
}

void SorrelwickEditor::lfoDivisionClicked(int group)
{
    standIn("lfoDivision " + juce::String(group));
}
void SorrelwickEditor::lfoRetrigClicked(int group)
{
    standIn("lfoRetrig " + juce::String(group));
}
void SorrelwickEditor::lfoSyncClicked(int group)
{
    standIn("lfoSync " + juce::String(group));
}
