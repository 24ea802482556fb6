#include "ui/panels/WickLfoWaveKey.h"

#include "ui/look/WickLook.h"
#include "ui/panels/LfoWaveNames.h"

namespace sw
{
WickLfoWaveKey::WickLfoWaveKey(WickLook& l) : juce::Button("WAVE"), look(l)
{
    WickLook::setPill(*this, WickLook::Pill::Light);
    setTooltip("The LFO's shape: click to choose");
    onClick = [this] { openList(); };
}

void WickLfoWaveKey::setWave(int newWave)
{
    if (newWave == wave)
        return;
    wave = newWave;
    repaint();
}

void WickLfoWaveKey::paintButton(juce::Graphics& g, bool over, bool down)
{
    look.drawButtonBackground(g, *this, juce::Colours::transparentBlack, over, down);
    g.setColour(juce::Colour(0xff3f3954));
    g.setFont(11.0f);
    const auto index = (size_t) juce::jlimit(0, (int) kLfoWaveNames.size() - 1, wave);
    g.drawFittedText(juce::String(kLfoWaveNames[index]).toUpperCase(), getLocalBounds().reduced(3),
                     juce::Justification::centred, 1, 0.8f);
}

void WickLfoWaveKey::openList()
{
    juce::PopupMenu menu;
    for (int i = 0; i < (int) kLfoWaveNames.size(); ++i)
        menu.addItem(i + 1, kLfoWaveNames[(size_t) i], true, i == wave);
    juce::Component::SafePointer<WickLfoWaveKey> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this),
                       [self](int result)
                       {
                           if (self != nullptr && result > 0 && self->onChoose)
                               self->onChoose(result - 1);
                       });
}
} // namespace sw
