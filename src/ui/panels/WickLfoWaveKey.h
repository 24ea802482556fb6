#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace sw
{
class WickLook;

// The LFO group's wave key: shows the current wave and offers the seven waves in a menu. This stand-in
// has the key's name, style, tooltip and menu; the wave icons come with the LFO panel's own work.
class WickLfoWaveKey : public juce::Button
{
public:
    explicit WickLfoWaveKey(WickLook& look);

    // Called with the wave chosen from the menu, 0..6.
    std::function<void(int wave)> onChoose;

    // The wave shown; repaints only on a change.
    void setWave(int newWave);
    int getWave() const noexcept { return wave; }

    void paintButton(juce::Graphics& g, bool over, bool down) override;

private:
    void openList();

    WickLook& look;
    int wave = 0;
};
} // namespace sw
