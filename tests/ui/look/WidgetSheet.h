/*
 * Builds one component that owns a set of the editor's widgets, puts them into fixed states and
 * places them at fixed positions, so that a picture or a timing of it can be repeated. The
 * constructor makes the widgets on the given processor's parameters, sets modulation, toggles and
 * levels by index, and lays everything out last. Painting copies a cached background, and the
 * child widgets draw themselves on top. The indexes in the constructor and in the layout refer to
 * the same creation order, so a new widget means checking both.
 */
#pragma once

// A 1280 x 1080 sheet of the editor's widgets on the palette's surfaces: 30 knobs, 46 pill keys in every
// style and state, the key-track switch, the output meter and the MAKE key. The widget-sheet picture
// (tests) and the paint benchmark (bench/) draw it.

#include "core/PluginProcessor.h"
#include "ui/look/MakeProgressKey.h"
#include "ui/look/OutputMeter.h"
#include "ui/look/Palette.h"
#include "ui/look/WickKnob.h"
#include "ui/look/WickLook.h"
#include "ui/look/WickThreeWaySwitch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace looktest
{
// The caller owns the processor and must keep it alive longer than the sheet, because the knobs
// and the switch work on its parameters.
class WidgetSheet : public juce::Component
{
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 1080;

    explicit WidgetSheet(SorrelwickProcessor& processor)
    {
        // Children without a look of their own, such as the text keys, find this one through their
        // parent.
        setLookAndFeel(&look);
        setSize(kWidth, kHeight);
        auto& tree = processor.parameters;
        using Place = sw::WickKnob::Place;

        struct Row
        {
            const char* id;
            const char* caption;
            Place place;
            bool bipolar, large;
        };
        // Deck (light), glass (dark panel) and strip (dark lower strip) knobs, as the editor places them.
        const Row rows[] = {
            {"speed", "SPEED", Place::Deck, true, true},
            {"syncLength", "LENGTH", Place::Deck, false, false},
            {"syncEvenLength", "EVEN", Place::Deck, false, false},
            {"coarse", "COARSE", Place::Deck, true, false},
            {"fine", "FINE", Place::Deck, true, false},
            {"analog", "ANALOG", Place::Deck, false, false},
            {"spread", "SPREAD", Place::Deck, false, false},
            {"unison", "UNISON", Place::Deck, false, false},
            {"pan", "PAN", Place::Deck, true, false},
            {"phase", "PHASE", Place::Glass, false, false},
            {"onset", "ONSET", Place::Glass, false, false},
            {"steady", "STEADY", Place::Glass, false, false},
            {"attack", "ATTACK", Place::Strip, false, false},
            {"decay", "DECAY", Place::Strip, false, false},
            {"sustain", "SUSTAIN", Place::Strip, false, false},
            {"release", "RELEASE", Place::Strip, false, false},
            {"velocity", "VELOCITY", Place::Strip, false, false},
            {"volume", "VOLUME", Place::Strip, false, false},
            {"fAttack", "ATTACK", Place::Strip, false, false},
            {"fDecay", "DECAY", Place::Strip, false, false},
            {"fSustain", "SUSTAIN", Place::Strip, false, false},
            {"fRelease", "RELEASE", Place::Strip, false, false},
            {"cutoff", "CUTOFF", Place::Strip, false, false},
            {"resonance", "RESO", Place::Strip, false, false},
            {"envAmount", "ENV", Place::Strip, true, false},
            {"filterVelocity", "VEL", Place::Strip, false, false},
            {"eqBass", "BASS", Place::Strip, true, false},
            {"eqMid", "MID", Place::Strip, true, false},
            {"eqTreble", "TREBLE", Place::Strip, true, false},
            {"fluctuations", "FLUCTUATIONS", Place::Deck, false, false},
        };
        // Knob i comes from row i, and the code below picks knobs by that number: 0 is speed, 9
        // phase, 22 cutoff, 24 the envelope amount, 29 fluctuations. A row added in the middle
        // shifts them all.
        for (const auto& row : rows)
        {
            // The caption is passed twice, the second time as the tooltip text.
            auto knob = std::make_unique<sw::WickKnob>(look, tree, row.id, row.caption, row.caption, row.place,
                                                       row.bipolar, row.large);
            addAndMakeVisible(*knob);
            knobs.push_back(std::move(knob));
        }
        knobs.back()->setHorizontal();

        // Some knobs modulated, one with all routes muted, one disabled.
        knobs[0]->setModulation(2, false, 0.18f);
        knobs[5]->setModulation(1, false, -0.12f);
        knobs[9]->setModulation(3, true, 0.2f);
        knobs[22]->setModulation(1, false, 0.25f);
        knobs[29]->setModulation(1, false, 0.3f);
        // Setting the modulation doesn't show the badge, so it is made visible here for the same
        // five knobs.
        for (const int i : {0, 5, 9, 22, 29})
            knobs[size_t(i)]->badge.setVisible(true);
        knobs[0]->subReadoutText = [] { return juce::String("1 BAR"); };
        knobs[24]->setEnabled(false);

        using Pill = sw::WickLook::Pill;
        // One caption per state; the loop below runs to 9 and must match this count.
        const char* captions[] = {"SOURCE", "SNIPPET", "MADE", "SNAP", "AUTO", "REV", "NORM", "SHAPE", "ON"};
        for (const auto style : {Pill::Light, Pill::Dark, Pill::Ghost, Pill::Slate, Pill::Well})
            for (int state = 0; state < 9; ++state)
            {
                auto key = std::make_unique<juce::TextButton>(captions[state]);
                sw::WickLook::setPill(*key, style);
                // States 1 and 4 are on, and 3 and 4 are disabled, so each style shows all four
                // pairs of on or off and enabled or disabled.
                key->setToggleState(state == 1 || state == 4, juce::dontSendNotification);
                key->setEnabled(state != 3 && state != 4);
                addAndMakeVisible(*key);
                keys.push_back(std::move(key));
            }
        // Gets no pill style, so it shows how the look draws an ordinary button. It must stay the
        // last key, because the layout places it apart from the rows.
        auto plain = std::make_unique<juce::TextButton>("PLAIN");
        addAndMakeVisible(*plain);
        keys.push_back(std::move(plain));

        keyTrack = std::make_unique<sw::WickThreeWaySwitch>(look, tree, "keyTrack", "KEY TRACK", "tip");
        addAndMakeVisible(*keyTrack);
        meter.look = &look;
        // Full scale lights the clip mark on the first bar; 0.2 is about -14 dB and fills roughly
        // three quarters of the second.
        meter.firstLevel = 1.0f;
        meter.secondLevel = 0.2f;
        addAndMakeVisible(meter);
        make.progress = 0.62f;
        addAndMakeVisible(make);

        // Runs last because it reaches into both vectors by index and needs them complete.
        layOut();
    }

    // The look is a member and is destroyed before the Component base class, so the base must let
    // go of it first.
    ~WidgetSheet() override { setLookAndFeel(nullptr); }

    // The surfaces behind the widgets come from an image drawn once per scale, as the editor caches its
    // deck: what a repaint costs here is the widgets'.
    void paint(juce::Graphics& g) override
    {
        if (!drawSurfaces)
            return;
        // Physical pixels per logical one. At 2 the cached image is 2560 x 2160, which keeps the
        // surfaces sharp.
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        if (!background.isValid() || backgroundScale != scale)
        {
            // The image is opaque and is not cleared first, since painting the surfaces starts by
            // filling all of it.
            background = juce::Image(juce::Image::RGB, juce::roundToInt(kWidth * scale),
                                     juce::roundToInt(kHeight * scale), false);
            juce::Graphics bg(background);
            bg.addTransform(juce::AffineTransform::scale(scale));
            paintSurfaces(bg);
            backgroundScale = scale;
        }
        // The scaled image is drawn back into logical bounds, so its pixels land one to one on the
        // screen's.
        g.drawImage(background, getLocalBounds().toFloat());
    }

    // Off: paint draws nothing of its own, so a repaint costs only the widgets.
    bool drawSurfaces = true;

    // Declared before the widgets that are built from it, so it is destroyed after them.
    sw::WickLook look;
    std::vector<std::unique_ptr<sw::WickKnob>> knobs;
    std::vector<std::unique_ptr<juce::TextButton>> keys;
    std::unique_ptr<sw::WickThreeWaySwitch> keyTrack;
    sw::OutputMeter meter;
    sw::MakeProgressKey make{"MAKE"};

private:
    // Works in logical coordinates; the caller sets the scale. The deck runs from y 496 to 860 and
    // the strip from there to 1080, the sheet's full height, and the glass panel lies on the deck,
    // so it is painted after it.
    static void paintSurfaces(juce::Graphics& g)
    {
        g.fillAll(sw::look::stage);
        const auto stage = sw::look::stageArea;
        g.setGradientFill(
            juce::ColourGradient(sw::look::stageGlow, stage.getCentre(), sw::look::stage, stage.getTopLeft(), true));
        g.fillRect(stage);
        g.setGradientFill(
            juce::ColourGradient(sw::look::deckTop, 0.0f, 496.0f, sw::look::deckBottom, 0.0f, 860.0f, false));
        g.fillRect(0, 496, kWidth, 364);
        g.setGradientFill(
            juce::ColourGradient(sw::look::glassTop, 420.0f, 696.0f, sw::look::glassBottom, 420.0f, 818.0f, false));
        g.fillRoundedRectangle(420.0f, 696.0f, 440.0f, 122.0f, 12.0f);
        g.setGradientFill(
            juce::ColourGradient(sw::look::stripTop, 0.0f, 860.0f, sw::look::stripBottom, 0.0f, 1080.0f, false));
        g.fillRect(0, 860, kWidth, 220);
    }

    juce::Image background;
    // Compared for exact equality: a repaint at the same scale reuses the image, and another scale
    // replaces it, so only one is kept.
    float backgroundScale = 0.0f;

    void layOut()
    {
        // Deck knobs: the large speed knob, then a row of 72 x 82.
        knobs[0]->setBounds(34, 520, 120, 140);
        // Two rows of four: knob 5 has (5 - 1) % 4 = 0 and (5 - 1) / 4 = 1, so it starts the
        // second row at (890, 620).
        for (int i = 1; i < 9; ++i)
            knobs[size_t(i)]->setBounds(890 + 90 * ((i - 1) % 4), 520 + 100 * ((i - 1) / 4), 72, 82);
        // These three stay inside the glass panel: x 560 to 812 within 420 to 860, and y 722 to
        // 804 within 696 to 818.
        for (int i = 9; i < 12; ++i)
            knobs[size_t(i)]->setBounds(560 + 90 * (i - 9), 722, 72, 82);
        // Twelve fit in the first strip row and five go to the second, which knob 24 opens at (34,
        // 975).
        for (int i = 12; i < 29; ++i)
            knobs[size_t(i)]->setBounds(34 + 80 * ((i - 12) % 12), 875 + 100 * ((i - 12) / 12), 72, 82);
        knobs[29]->setBounds(170, 600, 220, 40);

        // Stage keys: five rows of nine, one per style (Ghost on the dark stage).
        for (size_t i = 0; i + 1 < keys.size(); ++i)
            keys[i]->setBounds(40 + 110 * int(i % 9), 80 + 40 * int(i / 9), 96, 24);
        // The rows above end at x 40 + 880 + 96 = 1016, so the plain key stands clear to their
        // right.
        keys.back()->setBounds(1080, 80, 96, 24);

        // The first strip row ends at x 986, which leaves room for the switch here and the meter
        // below it.
        keyTrack->setBounds(1010, 870, 72, 82);
        meter.setBounds(996, 961, 250, 58);
        make.setBounds(417, 620, 446, 56);
    }
};
} // namespace looktest
