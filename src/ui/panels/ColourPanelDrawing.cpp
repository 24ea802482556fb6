// sw::ColourPanel: the dimmed editor, the card, the section texts, the colour section and the stem-model
// sentence. Paint reads the look and the panel's fields; it changes nothing.

#include "ui/panels/ColourPanel.h"

#include "ui/look/Palette.h"

namespace sw
{
namespace
{
    // Orange-brown for the stem-model sentence while modelStatusIsError is set; otherwise that
    // text uses look::deckDim.
    const juce::Colour modelWarning{0xffc4561au};

    // One titled text block of the card. kSections fills it by position, so a new field or a
    // changed order here means editing every row there. The pointers refer to string literals,
    // which live as long as the program.
    struct Section
    {
        const char* title;
        int x, y;
        const char* description;
        int boxHeight;
        // The most lines the description may wrap to. It goes with boxHeight: at the 13 px text
        // size the rows use 40 px for two lines and 20 px for one.
        int lines;
        float minScale; // 0: the framework's default
    };

    // Titles at (x, y); each description in (x, y + 26, 460, boxHeight), card-relative.
    const Section kSections[] = {
        {"COLOURS", 30, 26,
         "Choose the two colours Sorrelwick uses for its gradients, glows and lit keys. They are saved with the "
         "project.",
         40, 2, 0.0f},
        {"PROCESSOR CORES", 530, 26,
         "How many of this computer's cores MAKE shares its work across. Fewer leaves more for other programs, and "
         "MAKE "
         "takes longer. Kept for this computer, for every project.",
         40, 2, 0.0f},
        {"MAX VOICES", 530, 142,
         "How many voices VOICES starts with for a new recording, a new Sorrelwick and INIT. Each preset keeps its "
         "own. "
         "Kept for this computer, for every project.",
         40, 2, 0.0f},
        {"WINDOW SIZE", 30, 352, "Smaller sizes fit smaller screens. Kept for this computer, for every project.", 20, 1,
         0.0f},
        {"PITCH BEND RANGES", 530, 258,
         "How far the bend wheel bends every key, and how far an MPE key's own bend reaches. Kept for this computer, "
         "for "
         "every project.",
         40, 2, 1.0f},
        {"STEM MODEL", 530, 420,
         "The model SEPARATE uses to split a recording into stems. Installed once, for this computer, for every "
         "project.",
         40, 2, 1.0f},
        {"TOOLTIPS", 30, 468,
         "A short explanation when the mouse rests on a control. Kept for this computer, for every project.", 20, 1,
         0.0f},
    };

} // namespace

// Paints from back to front: dimming, shadow, card, then texts and colours. The keys and hex
// fields are child components, which JUCE draws after this, so they land on top.
void ColourPanel::paint(juce::Graphics& g)
{
    // 0x8c is 140 of 255, so the editor shows through at about 45 %. The cast selects the
    // withAlpha overload that takes 0..255; a plain int would be ambiguous with the float one.
    g.fillAll(juce::Colours::black.withAlpha((juce::uint8) 0x8c));

    const auto corner = cardCorner();
    const auto cardF = onCard(0, 0, kCardWidth, kCardHeight).toFloat();
    g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x59));
    // The shadow reaches 4 px past the card at the left and right and 10 px below it (2 + 646
    // against 638), while its top starts 2 px lower and stays hidden behind the card.
    g.fillRoundedRectangle(onCard(-4, 2, 1028, 646).toFloat(), 18.0f);

    // Both points have x = 0, so the gradient is purely vertical. Its y values are panel
    // coordinates and must follow the card when the panel is resized.
    g.setGradientFill(
        juce::ColourGradient(look::deckTop, 0.0f, cardF.getY(), look::deckBottom, 0.0f, cardF.getBottom(), false));
    g.fillRoundedRectangle(cardF, 16.0f);

    paintSections(g, corner);
    paintColours(g, corner);

    // The stem-model sentence beside INSTALL MODEL.
    g.setColour(modelStatusIsError ? modelWarning : look::deckDim);
    g.setFont(look.standardFont().withHeight(13.0f));
    // modelStatusBox() is already in panel coordinates, so no corner is added. A minimum scale of
    // 1 keeps the letters from being squeezed; text too long for two lines is cut short instead.
    g.drawFittedText(modelStatus, modelStatusBox(), juce::Justification::centredLeft, 2, 1.0f);
}

void ColourPanel::paintSections(juce::Graphics& g, juce::Point<int> corner) const
{
    const auto titleFont = look.capsTitleFont().withHeight(18.0f).withExtraKerningFactor(0.14f);
    const auto textFont = look.standardFont().withHeight(13.0f);
    for (const auto& s : kSections)
    {
        g.setColour(look::deckTitle);
        g.setFont(titleFont);
        // The title takes the 26 px above its description: PROCESSOR CORES at y = 26 fills 26..52
        // and its text box 52..92, both shifted by the card's corner.
        g.drawText(s.title, juce::Rectangle<int>(s.x, s.y, 460, 26) + corner, juce::Justification::centredLeft, true);

        g.setColour(look::deckDim);
        g.setFont(textFont);
        g.drawFittedText(s.description, juce::Rectangle<int>(s.x, s.y + 26, 460, s.boxHeight) + corner,
                         juce::Justification::topLeft, s.lines, s.minScale);
    }

    // Row labels beside the bend steppers, placed from the keys' live bounds.
    g.setColour(look::deckText);
    g.setFont(look.capsTitleFont().withHeight(12.0f).withExtraKerningFactor(0.1f));
    // The pair type is spelled out because a braced list in a range-for needs elements of one
    // type. Pointers are used since buttons cannot be copied.
    for (const auto& [up, label] : {std::pair<const juce::TextButton*, const char*>{&bendUp, "PITCH BEND"},
                                    std::pair<const juce::TextButton*, const char*>{&mpeBendUp, "MPE PITCH BEND"}})
    {
        const auto key = up->getBounds();
        g.drawText(label, juce::Rectangle<int>(key.getRight() + 14, key.getY(), 180, key.getHeight()),
                   juce::Justification::centredLeft, true);
    }
}

void ColourPanel::paintColours(juce::Graphics& g, juce::Point<int> corner) const
{
    // Shifts a card-relative box into panel coordinates, in floats because the outlines below sit
    // on half pixels.
    const auto at = [corner](float x, float y, float w, float h)
    { return juce::Rectangle<float>(x, y, w, h) + corner.toFloat(); };

    const juce::Colour themes[] = {look.accent1, look.accent2};
    const char* labels[] = {"COLOUR 1", "COLOUR 2"};
    const auto labelFont = look.capsTitleFont().withHeight(13.0f).withExtraKerningFactor(0.08f);
    for (int i = 0; i < 2; ++i)
    {
        // Swatch tops are 58 px apart; at 42 px high that leaves a 16 px gap.
        const float y0 = i == 0 ? 102.0f : 160.0f;
        g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x2e));
        g.fillRoundedRectangle(at(30.0f, y0 + 1.5f, 64.0f, 42.0f), 10.0f);
        g.setColour(themes[i]);
        g.fillRoundedRectangle(at(30.0f, y0, 64.0f, 42.0f), 10.0f);
        g.setColour(juce::Colours::white.withAlpha((juce::uint8) 0x80));
        // Inset by half a pixel and one pixel smaller, so the 1 px stroke covers whole pixels
        // inside the swatch's edge instead of blurring across it.
        g.drawRoundedRectangle(at(30.5f, y0 + 0.5f, 63.0f, 41.0f), 10.0f, 1.0f);

        g.setColour(look::deckText);
        g.setFont(labelFont);
        g.drawText(labels[i], at(110.0f, y0, 110.0f, 42.0f), juce::Justification::centredLeft, true);
    }

    const auto strip = at(30.0f, 226.0f, 460.0f, 18.0f);
    // Runs from edge to edge of the strip, so its ends show the two theme colours unmixed.
    g.setGradientFill(
        juce::ColourGradient(look.accent1, strip.getX(), 0.0f, look.accent2, strip.getRight(), 0.0f, false));
    g.fillRoundedRectangle(strip, 8.0f);

    g.setColour(look::deckDim);
    g.setFont(look.standardFont().withHeight(12.5f));
    // This box overlaps the chips, which start at y = 296, but the text is centred on 288 and at
    // 12.5 px high ends just above them.
    g.drawText("Ready-made pairs", at(30.0f, 274.0f, 200.0f, 28.0f), juce::Justification::centredLeft, true);

    // Looked up once for the whole row. With no matching pair it is -1, which equals no i, so no
    // chip gets a ring.
    const int marked = currentPair();
    for (int i = 0; i < kNumPairs; ++i)
    {
        // Each step is a 64 px chip plus a 14 px gap: the chips start at 30, 108, 186, 264 and
        // 342.
        const auto chip = at(30.0f + 78.0f * (float) i, 296.0f, 64.0f, 28.0f);
        g.setGradientFill(
            juce::ColourGradient(preset(i, 0), chip.getX(), 0.0f, preset(i, 1), chip.getX() + 64.0f, 0.0f, false));
        g.fillRoundedRectangle(chip, 7.0f);
        if (i == marked)
        {
            g.setColour(look::deckText);
            // The ring lies 2.5 px outside the chip on each side (69 = 64 + 5, 33 = 28 + 5),
            // leaving a sliver of card between the two and staying clear of the neighbours.
            g.drawRoundedRectangle(at(30.0f + 78.0f * (float) i - 2.5f, 293.5f, 69.0f, 33.0f), 9.0f, 1.5f);
        }
    }
}
} // namespace sw
