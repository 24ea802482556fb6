#pragma once

// The one knob of the interface: a face bound to one parameter of the processor's tree, its caption, typed
// entry after a double-click, a badge counting the modulation routes to the parameter and the live
// modulation offset on the value ring. Right-click, Option-click, badge clicks and hovering go to the
// owner's callbacks. Rotary unless setHorizontal turns it into a horizontal bar. Message thread only; it
// reads the parameter itself (host automation reaches it through the attachment, on the message thread).

#include "ui/look/TightPicture.h"
#include "ui/look/WickLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>

namespace sw
{
class WickKnob : public juce::Component
{
public:
    // The surface the knob sits on: caption colour, body colours and shadow. Values past Glass draw as Strip.
    enum class Place : int
    {
        Deck = 0,
        Glass = 1,
        Strip = 2
    };

    // The rotating (or sliding) part: a slider that paints and drags itself.
    class Face : public juce::Slider
    {
    public:
        explicit Face(WickKnob& owner);
        ~Face() override = default;

        void mouseEnter(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;
        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        void mouseDoubleClick(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;
        void startedDragging() override;
        void stoppedDragging() override;

        // The value drawn, as a proportion 0..1 of the range; a non-finite value draws as the default.
        double shownProportion();

    private:
        void paintRotary(juce::Graphics&);
        void paintRotaryBody(juce::Graphics&);
        // What the ring, its marks and the readout show now.
        struct Shown
        {
            float proportion = 0.0f;
            bool modulated = false;
            float modulatedTo = 0.0f;
            bool typing = false;
            juce::String text, sub;
            bool operator==(const Shown&) const = default;
        };
        Shown shownNow();
        void paintRotaryValue(juce::Graphics&, const Shown&);
        void paintHorizontal(juce::Graphics&);

        // What the cached body image was drawn for.
        struct BodyKey
        {
            int width = 0, height = 0;
            float scale = 0.0f;
            juce::uint32 accent1 = 0, accent2 = 0;
            bool enabled = false;
            bool operator==(const BodyKey&) const = default;
        };
        juce::Image body;
        BodyKey bodyKey;
        // The body with the ring and readout over it, for what `pictureShows` holds; dropped with the body.
        juce::Image picture;
        Shown pictureShows;

        WickKnob* owner;
        bool dragging = false;
        bool fineDragActive = false;
        bool anchorShift = false;
        juce::Point<float> anchor;
        juce::Point<float> last;
        double anchorProportion = 0.0;

        friend class WickKnob;
    };

    // The route count in a small disc, up and to the right of the face.
    class Badge : public juce::Component
    {
    public:
        Badge();
        ~Badge() override = default;
        void mouseDown(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;

        WickKnob* owner = nullptr;
    };

    WickKnob(WickLook& look, juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
             const juce::String& caption, const juce::String& tooltip, Place place, bool bipolar, bool large);
    ~WickKnob() override;

    void setHorizontal();

    // Stores the modulation state; true when the count or the muted flag changed or the offset moved by
    // more than 0.0005 (the owner then repaints badge and face). A non-finite offset counts as 0.
    bool setModulation(int count, bool allMuted, float offset);

    // The value readout: "--" while disabled, else the readout callback's text, else the parameter's text
    // with its unit.
    juce::String currentText() const;

    // Ends typed entry: a valid text is committed as one gesture; bad text closes the box when
    // dropBadText (focus lost), else keeps it open with the warning outline (Return).
    void finishTyping(bool dropBadText);

    // Opens typed entry as a double-click does (nothing when disabled or without a parameter).
    void openTyping();

    void enablementChanged() override;
    void paint(juce::Graphics&) override;
    void resized() override;

    // Plain value of a typed text: empty when the text is no number, is out of range (without
    // parseTyped) or parseTyped rejects it or gives a non-finite value. Not clamped or snapped.
    std::optional<double> readTyped(const juce::String& text) const;

    // The prefill of typed entry for a plain value: whole numbers when the interval is at least 1, else
    // at most two decimals without trailing zeros.
    static juce::String prefillText(double plainValue, float interval);

    // The readout of a parameter text with its unit label: "cents" as " c", "%" without a space, another
    // label after one space unless the text already ends with it.
    static juce::String withUnit(const juce::String& text, const juce::String& label);

    std::function<juce::String()> editText;
    std::function<std::optional<float>(double)> parseTyped;
    std::function<juce::String()> readoutText;
    std::function<juce::String()> subReadoutText;
    int labelLift = 0;
    std::function<void()> onModulate;
    std::function<void()> onBadgeClick;
    std::function<void(bool)> onHover;
    std::function<void()> onAltClick;
    int modCount = 0;
    bool modMuted = false;
    float modOffset = 0.0f;

    Badge badge;
    Face face;
    WickLook& look;
    const juce::String caption;
    const Place place;
    const bool bipolar;
    const bool large;
    bool horizontal = false;
    juce::RangedAudioParameter* const parameter;
    const juce::NormalisableRange<float> range;
    juce::TextEditor typedEntry;
    bool closing = false;

private:
    // The parameter's normalised value, its default when the stored value is not finite.
    float safeNormalisedValue() const;
    void closeTyping();
    void resetToDefault();

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    // The caption as last drawn, and what it was drawn for.
    struct CaptionKey
    {
        juce::String text;
        juce::uint32 colour = 0;
        int width = 0, height = 0, lift = 0;
        float scale = 0.0f;
        bool operator==(const CaptionKey&) const = default;
    };
    CaptionKey captionKey;
    look::TightPicture captionPicture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WickKnob)
};
} // namespace sw
