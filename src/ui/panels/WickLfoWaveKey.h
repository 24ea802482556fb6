#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace sw
{
class WickLook;

namespace lfoui
{
    // The icon of LFO wave `wave` (kLfoWaveNames' index) inside `r`: one open sub-path; any value past
    // the table draws Random.
    juce::Path wavePath(int wave, juce::Rectangle<float> r);
} // namespace lfoui

// The LFO group's wave key: draws the current wave's icon with a menu arrow and offers the seven waves
// in a menu with drawn icons. The key does not change its own wave: the editor's refresh does, once
// the parameter has changed. Message thread.
class WickLfoWaveKey : public juce::Button
{
public:
    explicit WickLfoWaveKey(WickLook& look);
    ~WickLfoWaveKey() override;

    // Called with the wave chosen from the menu, 0..6.
    std::function<void(int wave)> onChoose;

    // The wave shown; repaints only on a change.
    void setWave(int newWave);
    int getWave() const noexcept { return wave; }

    // Where paintButton draws, for a key of w x h points: the icon box and the arrow's left edge, width
    // and centre height.
    struct Geometry
    {
        juce::Rectangle<float> icon;
        float arrowX = 0.0f, arrowWidth = 0.0f, arrowCentreY = 0.0f;
    };
    static Geometry geometry(int w, int h);

    // The wave menu: ids 1..7, the current wave ticked, each with its icon.
    juce::PopupMenu makeList() const;
    // The key's click: shows the menu asynchronously against the key.
    void openList();
    // A menu result (0 or less: dismissed); dropped when the key is gone.
    static void chosen(juce::Component::SafePointer<WickLfoWaveKey> key, int result);

    void paintButton(juce::Graphics& g, bool over, bool down) override;

private:
    WickLook& look;
    int wave = 0;
};
} // namespace sw
