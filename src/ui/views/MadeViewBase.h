#pragma once

#include "engine/VoiceSnapshot.h"
#include "making/LoopSet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace sw
{
class WickLook;

// What the two pictures of the made sound share: the sound, the shown method, the two levels and the
// view's own copy of the sounding keys, a cached background, and the band gain a key hears. They own no
// timer: the editor's refresh feeds them through the setters and they repaint from those calls.
//
// A stored sound comes from outside (a preset), so every index into its per-band and per-frame lists is
// checked against that list's own size; a missing value takes its neutral default.
// Message thread only.
class MadeViewBase : public juce::Component
{
public:
    using Key = VoiceSnapshot::Key;
    static constexpr int kNumKeys = VoiceSnapshot::kNumKeys;

    explicit MadeViewBase(WickLook& look);
    ~MadeViewBase() override;

    void setSound(std::shared_ptr<const LoopSet> newSound);
    void setMethod(int newMethod);
    void setLevels(float onset, float steady);
    // Finds new presses (a slot that starts sounding held, or a held slot whose age dropped), then copies
    // the keys. This is the only place presses are found, so one press gives one ripple.
    void setVoices(const VoiceSnapshot& snapshot);
    void setEmptyText(const juce::String& text);
    // Renders the background again (the theme colours changed).
    void invalidateBackground();

    const juce::String& getEmptyText() const noexcept { return emptyText; }
    const std::shared_ptr<const LoopSet>& getSound() const noexcept { return sound; }
    int getMethod() const noexcept { return method; }
    bool isBackgroundDirty() const noexcept { return backgroundDirty; }
    int getBackgroundRenders() const noexcept { return backgroundRenders; }

    void resized() override;

    virtual void notePressed(const Key&) {}
    virtual bool stillMoving() const { return false; }

    void drawEmpty(juce::Graphics& g);
    // The band's present linear gain for key `q` of method `m`: in the onset, the onset shape handing over
    // to the loop's first frame; in the loop, the envelope at the key's cycle phase; times the level.
    float liveGain(const Key& q, const MethodLoops& m, int band) const noexcept;

    static float envelopeAt(const MethodLoops& m, int frame, int band, float fallback) noexcept;

protected:
    WickLook& wickLook;
    std::shared_ptr<const LoopSet> sound;
    int method = 1;
    float onsetLevel = 1.0f, steadyLevel = 1.0f;
    std::array<Key, kNumKeys> keys{};
    juce::String emptyText;
    bool backgroundDirty = false;
    int backgroundRenders = 0;
    juce::Image background;
    juce::uint32 backgroundAccents[2] = {0, 0}; // the theme colours the background was drawn with

    // The method to draw, or null when there is nothing to draw (no sound, method out of range, not
    // available, no layers).
    const MethodLoops* shownMethod() const noexcept;
    // An onset that is available and has at least 2 frames.
    bool usableOnset() const noexcept;
    int bandCount() const noexcept;
    // The newest sounding key of the shown method (a held one before a released one), -1 when none.
    int leadKey() const noexcept;
    bool keySounds(const Key& k) const noexcept { return k.state != 0 && k.method == method; }
    // Whether the background must be rendered before this paint (and can be: never for a 0 x 0 view);
    // new theme colours count as a change.
    bool backgroundNeeded() const noexcept;
    // Called by a background render: remembers the theme colours it draws with.
    void noteBackgroundAccents() noexcept;
    // Draws the still picture of method m into `background`.
    virtual void renderBackground(const MethodLoops& m) = 0;
    // How every paint opens: with nothing to draw, the empty text and null; else the background rendered
    // when needed, and the method to draw.
    const MethodLoops* beginPaint(juce::Graphics& g);
    juce::Colour bandColour(int k, int n) const;
    // 3 decimals below 0.1, 2 below 10, else 1.
    static juce::String number(double v);
    // Where a key stands in the loop part, 0..2 (two movement cycles, or two loop lengths when still).
    float loopCycles(const Key& q, const MethodLoops& m) const noexcept;
    // The gain of band b at a position 0..1 of the movement cycle, times the level.
    float cycleGain(const MethodLoops& m, int b, double position) const noexcept;
    // The gain of band b in onset frame f (no key needed), as liveGain computes it in the onset.
    float onsetGain(const MethodLoops& m, int b, int f) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MadeViewBase)
};
} // namespace sw
