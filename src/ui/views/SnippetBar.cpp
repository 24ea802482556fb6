#include "ui/views/SnippetBar.h"

#include "ui/look/WickLook.h"

namespace sw
{
SnippetBar::SnippetBar(WickLook& l) : look(l)
{
    const struct
    {
        juce::TextButton& key;
        const char* tooltip;
    } keys[] = {
        {addKey, "Add a snippet: then drag across the waveform to draw it. It takes the next letter and is played "
                 "last. Click again to cancel."},
        {removeKey, "Delete the selected snippet. The others are lettered again from A."},
        {samePitchKey, "Retune every snippet to the pitch of the one played first before they are joined, so "
                       "different notes play as one."},
    };
    for (const auto& k : keys)
    {
        WickLook::setPill(k.key, WickLook::Pill::Ghost);
        k.key.setTooltip(k.tooltip);
        addAndMakeVisible(k.key);
    }
    addKey.onClick = [this]
    {
        if (onAddModeChanged)
            onAddModeChanged(!addMode);
    };
    removeKey.onClick = [this]
    {
        if (onRemoveCurrent)
            onRemoveCurrent();
    };
    samePitchKey.onClick = [this]
    {
        if (onSamePitchChanged)
            onSamePitchChanged(!samePitchKey.getToggleState());
    };
}

void SnippetBar::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(0xcc0e0920));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 8.0f);
}

void SnippetBar::resized()
{
    const int cy = (getHeight() - 22) / 2;
    addKey.setBounds(4, cy, 26, 22);
    removeKey.setBounds(32, cy, 26, 22);
    samePitchKey.setBounds(getWidth() - 92, cy, 88, 22);
}
} // namespace sw
