/*
 * Pins down the look shared by the editor's controls: fonts and their fallback, measured text
 * width, the colours of a key in each state, tooltip placement and the options of a two-button
 * message box. Where an answer is a plain value, the test asks for it directly; the disabled key
 * and the tooltip are drawn into an image and judged by their pixels. KeyOnParent supplies the
 * drawn key with its look through a parent component.
 */
#include "ui/look/DesignSystem.h"
#include "ui/look/OkCancel.h"
#include "ui/look/TextWidth.h"
#include "ui/look/Typefaces.h"

#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A key drawn in `look`, captioned, as the editor's children are: inside a parent that carries the look.
struct KeyOnParent
{
    explicit KeyOnParent(juce::LookAndFeel& look, const juce::String& text = "SNAP", int w = 80, int h = 24) : key(text)
    {
        // Set on the parent only: a JUCE component without a look of its own takes its parent's.
        parent.setLookAndFeel(&look);
        parent.setSize(w, h);
        key.setBounds(0, 0, w, h);
        parent.addAndMakeVisible(key);
    }
    // The look must be let go before it is destroyed, which JUCE asserts. The tests declare the
    // look first, so it outlives this struct.
    ~KeyOnParent() { parent.setLookAndFeel(nullptr); }

    juce::Image draw() { return looktest::render(parent); }

    // Declared before the key, so the key is destroyed first and leaves a parent that still
    // exists.
    juce::Component parent;
    juce::TextButton key;
};
} // namespace

TEST(DesignSystemFonts, HeightsAreExactAndFacesAreInter)
{
    DesignSystem look;
    juce::TextButton key("K");
    EXPECT_EQ(look.standardFont().getHeight(), 12.0f);
    EXPECT_EQ(look.capsTitleFont().getHeight(), 14.0f);
    EXPECT_EQ(look.tooltipFont().getHeight(), 11.0f);
    // JUCE's stock look takes this font from the button's height, up to 16, and would give 16
    // here; 14 shows the look's own choice.
    EXPECT_EQ(look.getTextButtonFont(key, 40).getHeight(), 14.0f);
    EXPECT_EQ(look.getPopupMenuFont().getHeight(), 15.0f);

    ASSERT_NE(look.regularFace, nullptr);
    ASSERT_NE(look.mediumFace, nullptr);
    EXPECT_EQ(look.regularFace->getName(), "Inter");
    EXPECT_EQ(look.regularFace->getStyle(), "Regular");
    EXPECT_EQ(look.mediumFace->getStyle(), "Medium");
    // Compares pointers: the font must use the very face the look holds, not another one found
    // under the same name.
    EXPECT_EQ(look.capsTitleFont().getTypefacePtr(), look.mediumFace);
    EXPECT_EQ(look.standardFont().getTypefacePtr(), look.regularFace);
    EXPECT_EQ(look.standardFont().getExtraKerningFactor(), 0.0f);
}

TEST(DesignSystemFonts, BytesThatGiveNoFaceFallBackToTheDefaultSansSerif)
{
    const char garbage[] = "this is not a font file at all, only text";
    // The raw loader reports failure as null; the check after next wants typefaceOrDefault to turn
    // the same bytes into a usable face.
    EXPECT_EQ(sw::look::typefaceFromData(garbage, sizeof garbage), nullptr);
    EXPECT_EQ(sw::look::typefaceFromData(nullptr, 0), nullptr);

    const auto face = sw::look::typefaceOrDefault(garbage, sizeof garbage);
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->getName().isEmpty());
    // A face object alone proves little, so it must also give measurable glyphs.
    EXPECT_GT(sw::look::textWidth(juce::Font(face).withHeight(12.0f), "MAKE"), 10.0f);
}

TEST(DesignSystemFonts, TextWidthMeasuresVisibleGlyphsOnly)
{
    DesignSystem look;
    const auto font = look.standardFont();
    const float one = sw::look::textWidth(font, "MAKE");
    EXPECT_GT(one, 20.0f);
    EXPECT_LT(one, 50.0f);
    EXPECT_NEAR(sw::look::textWidth(font, "MAKE   "), one, 0.01f); // trailing spaces are not ink
    // More than double, because a space between words does count, unlike trailing ones.
    EXPECT_GT(sw::look::textWidth(font, "MAKE MAKE"), 2.0f * one);
    EXPECT_EQ(sw::look::textWidth(font, ""), 0.0f);
    EXPECT_EQ(sw::look::textWidth(font, "   "), 0.0f);
    // Twice the height should give about twice the width; 1.8 leaves room for rounding.
    EXPECT_GT(sw::look::textWidth(font.withHeight(24.0f), "MAKE"), 1.8f * one);
}

TEST(DesignSystemKeys, StatesPickFillEdgeAndLitInPriorityOrder)
{
    DesignSystem look;
    const auto accent = look.keyAccent;
    struct Case
    {
        bool toggled, down, over;
        juce::Colour fill, edge;
        bool lit;
    };
    // Rows run from the strongest state to the weakest: toggled beats pressed, pressed beats
    // hovered. The uint8 casts are needed because withAlpha also takes a float from 0 to 1, and a
    // plain int would be ambiguous. 0xab is 171 of 255, about 67 %.
    const Case cases[] = {
        {true, true, true, accent.withAlpha(juce::uint8(0xab)), accent, true}, // toggled and pressed: toggled
        {true, false, false, accent.withAlpha(juce::uint8(0xab)), accent, true},
        {false, true, true, look.keyFace.overlaidWith(accent.withAlpha(juce::uint8(0x52))),
         accent.withAlpha(juce::uint8(0xd9)), true}, // pressed is lit although its fill is the pale face
        {false, false, true, look.keyFace.brighter(0.18f), accent.withAlpha(juce::uint8(0x8c)), false},
        {false, false, false, look.keyFace, look.keyEdge.withAlpha(juce::uint8(0x73)), false},
    };
    for (const auto& c : cases)
    {
        const auto state = look.lightKeyState(c.toggled, c.down, c.over);
        // The three flags are printed as digits on failure: 011 is pressed and hovered but not
        // toggled.
        EXPECT_EQ(state.fill, c.fill) << c.toggled << c.down << c.over;
        EXPECT_EQ(state.edge, c.edge) << c.toggled << c.down << c.over;
        EXPECT_EQ(state.lit, c.lit) << c.toggled << c.down << c.over;
    }
}

TEST(DesignSystemKeys, ColourTableServesFrameworkComponents)
{
    DesignSystem look;
    EXPECT_EQ(look.findColour(juce::TextButton::buttonColourId), look.keyFace);
    EXPECT_EQ(look.findColour(juce::TextButton::textColourOnId), look.keyText);
    EXPECT_EQ(look.findColour(juce::TextButton::textColourOffId), look.keyEdge);
    EXPECT_EQ(look.findColour(juce::Slider::rotarySliderFillColourId), look.keyAccent);
    EXPECT_EQ(look.findColour(juce::TooltipWindow::backgroundColourId), juce::Colour(0xf0202030u));
    EXPECT_EQ(look.findColour(juce::TooltipWindow::textColourId), juce::Colours::white);
    // Alpha 0, so an outline drawn in this colour leaves no mark.
    EXPECT_EQ(look.findColour(juce::TooltipWindow::outlineColourId), juce::Colour(0x00000000u));
}

TEST(DesignSystemKeys, DisabledKeyKeepsItsColoursFaded)
{
    DesignSystem look;
    KeyOnParent on(look);
    on.key.setToggleState(true, juce::dontSendNotification);
    // Drawn before the key is disabled, so the two images differ only in that state.
    const auto lit = on.draw();
    on.key.setEnabled(false);
    const auto faded = on.draw();

    const auto middle = juce::Point<int>(40, 12);
    const auto a = lit.getPixelAt(middle.x, middle.y), b = faded.getPixelAt(middle.x, middle.y);
    // The toggled fill alone has alpha 0xab, 171, which clears this bound. From 171 the faded
    // pixel would have to stay below about 103.
    EXPECT_GT(a.getAlpha(), 150);
    EXPECT_LT(float(b.getAlpha()), 0.6f * float(a.getAlpha())); // fill x 0.3, over the unchanged shadow
    // The same hue: the accent at lower alpha, not grey.
    EXPECT_NEAR(b.getHue(), a.getHue(), 0.05f);
}

TEST(DesignSystemTooltip, BoundsOpenLeftOfThePointerRightOfCentreAndStayInside)
{
    DesignSystem look;
    const juce::Rectangle<int> parent{0, 0, 1280, 1080};
    // The tooltip font's height of 11 and 10 of padding.
    const int h = 11 + 10;

    // Without text only the side padding of 16 remains. The box starts 12 right of the pointer and
    // 20 below it.
    EXPECT_EQ(look.getTooltipBounds("", {100, 100}, parent), juce::Rectangle<int>(112, 120, 16, h));

    const auto tip = juce::String("Make the seamless loops");
    // Rounded up so that the box is never narrower than its text.
    const int w = int(std::ceil(sw::look::textWidth(look.tooltipFont(), tip))) + 16;
    struct Case
    {
        juce::Point<int> pointer;
        juce::Rectangle<int> expected;
    };
    // The side changes just past the parent's centre, x 640. Vertically the box is moved back
    // inside: a pointer at y 1075 would put it at 1095, so it ends at 1080 - 21 = 1059; one at y
    // -50 would give -30, so it goes to 0.
    const Case cases[] = {
        {{100, 100}, {112, 120, w, h}},             // left half: 12 to the right of the pointer
        {{640, 100}, {652, 120, w, h}},             // exactly at the centre: still the right side
        {{641, 100}, {641 - w, 120, w, h}},         // right half: right edge at the pointer
        {{1279, 1075}, {1279 - w, 1080 - h, w, h}}, // bottom edge: pushed back up
        {{5, -50}, {17, 0, w, h}},                  // above the area: pushed down to its top
        {{1275, 10}, {1275 - w, 30, w, h}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(look.getTooltipBounds(tip, c.pointer, parent), c.expected) << c.pointer.toString();

    // A parent smaller than the box: clipped to it, at its origin.
    EXPECT_EQ(look.getTooltipBounds(tip, {30, 5}, {10, 0, 40, 15}), juce::Rectangle<int>(10, 0, 40, 15));
}

TEST(DesignSystemTooltip, DrawsWhiteTextOnTheDarkFill)
{
    DesignSystem look;
    juce::Image image(juce::Image::ARGB, 120, 21, true);
    {
        // In its own scope: the Graphics is gone, and its drawing finished, before the pixels are
        // read.
        juce::Graphics g(image);
        look.drawTooltip(g, "Tooltip", 120, 21);
    }
    // Row 2 of 21 lies above the text, so this pixel shows the fill alone.
    const auto fill = image.getPixelAt(60, 2); // stored premultiplied: channels may round by one
    EXPECT_EQ(fill.getAlpha(), 0xf0);
    EXPECT_NEAR(fill.getRed(), 0x20, 1);
    EXPECT_NEAR(fill.getBlue(), 0x30, 1);
    // The fill's strongest channel is 0x30, a brightness of about 0.19, so pixels above 0.8 can
    // only come from the text.
    EXPECT_GT(looktest::countPixels(image, image.getBounds(), [](juce::Colour c) { return c.getBrightness() > 0.8f; }),
              10);
}

TEST(OkCancelOptions, TwoButtonsOkFirstWithTheGivenTexts)
{
    juce::Component owner;
    // Leaves out the button texts and the component, so the checks below fix the defaults: "OK",
    // "Cancel" and no component.
    const auto plain = sw::look::makeOptionsOkCancel(juce::MessageBoxIconType::NoIcon, "Replace?", "It exists.");
    EXPECT_EQ(plain.getNumButtons(), 2);
    EXPECT_EQ(plain.getButtonText(0), "OK");
    EXPECT_EQ(plain.getButtonText(1), "Cancel");
    EXPECT_EQ(plain.getTitle(), "Replace?");
    EXPECT_EQ(plain.getMessage(), "It exists.");
    EXPECT_EQ(plain.getAssociatedComponent(), nullptr);

    // Only the options are built and no box is shown, so the test needs no message loop.
    const auto named = sw::look::makeOptionsOkCancel(juce::MessageBoxIconType::NoIcon, "Delete", "Gone for good.",
                                                     "Delete", "Keep", &owner);
    EXPECT_EQ(named.getButtonText(0), "Delete");
    EXPECT_EQ(named.getButtonText(1), "Keep");
    EXPECT_EQ(named.getAssociatedComponent(), &owner);
    EXPECT_EQ(named.getIconType(), juce::MessageBoxIconType::NoIcon);
}
