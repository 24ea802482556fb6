#pragma once

#include "engine/VoiceSnapshot.h"
#include "making/LoopSet.h"
#include "ui/views/StandInPainting.h"

#include <cmath>
#include <memory>

namespace sw
{
class WickLook;

// What the two pictures of the made sound share. This stand-in keeps the empty text the editor sets; the
// sound, levels and voices come with the views' own work.
class MadeViewBase : public juce::Component
{
public:
    explicit MadeViewBase(WickLook& look) : wickLook(look) {}

    void setEmptyText(const juce::String& text)
    {
        emptyText = text;
        repaint();
    }
    const juce::String& getEmptyText() const noexcept { return emptyText; }

    // What the editor feeds the view; this stand-in keeps it and finds new presses.
    void setSound(std::shared_ptr<const LoopSet> newSound)
    {
        if (newSound != sound)
            sound = std::move(newSound);
    }
    void setMethod(int newMethod) { method = newMethod; }
    void setLevels(float onset, float steady)
    {
        if (std::abs(onset - onsetLevel) >= 0.005f)
            onsetLevel = onset;
        if (std::abs(steady - steadyLevel) >= 0.005f)
            steadyLevel = steady;
    }
    // A slot whose key is newly held (or taken by a newer note) is reported as a press; then all 32 are
    // copied.
    void setVoices(const VoiceSnapshot& snapshot)
    {
        bool soundedBefore = false, soundsNow = false;
        for (size_t i = 0; i < snapshot.keys.size(); ++i)
        {
            const auto& next = snapshot.keys[i];
            const auto& stored = voices.keys[i];
            soundedBefore = soundedBefore || stored.state != 0;
            soundsNow = soundsNow || next.state != 0;
            if (next.state == 1 && (stored.state == 0 || next.ageSeconds + 0.05f < stored.ageSeconds))
                notePressed(next);
        }
        voices = snapshot;
        if (soundedBefore || soundsNow || stillMoving())
            repaint();
    }
    virtual void notePressed(const VoiceSnapshot::Key&) {}
    virtual bool stillMoving() const { return false; }

    const std::shared_ptr<const LoopSet>& getSound() const noexcept { return sound; }
    int getMethod() const noexcept { return method; }

    void paint(juce::Graphics& g) override { standin::paintPlaceholder(g, getLocalBounds(), emptyText); }

protected:
    WickLook& wickLook;

private:
    juce::String emptyText;
    std::shared_ptr<const LoopSet> sound;
    int method = 0;
    float onsetLevel = 0.0f, steadyLevel = 0.0f;
    VoiceSnapshot voices;
};
} // namespace sw
