/*
 * Paints pill-styled text buttons into images and probes the pixels, so that a change of shape,
 * colour or state in the look shows up as a count or an alpha value. Most tests build a Keys
 * around a look declared before it, style the key, then call the look's background or text
 * painting directly with a chosen pointer state. The two tests that compare whole pictures
 * snapshot the parent component instead, which also runs the framework's own painting path. Style
 * storage and the measures are checked without any painting.
 */
#include "ui/look/Palette.h"
#include "ui/look/WickLook.h"

#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Pill = sw::WickLook::Pill;

// A key inside a parent that carries the look; the key inherits it from there. The look is held by
// reference only, so it must be declared before the Keys and outlive it.
struct Keys
{
    explicit Keys(juce::LookAndFeel& look, int w = 90, int h = 24) : key("SNAP")
    {
        parent.setLookAndFeel(&look);
        parent.setSize(w, h);
        key.setBounds(0, 0, w, h);
        parent.addAndMakeVisible(key);
    }
    // Detaches the look while it still exists: JUCE asserts when a LookAndFeel is destroyed with
    // components still using it.
    ~Keys() { parent.setLookAndFeel(nullptr); }

    // The key's background as the framework draws it for the given pointer state, on a transparent image.
    juce::Image background(juce::LookAndFeel& look, bool over = false, bool down = false)
    {
        // The image starts cleared, so a pixel with any alpha was painted by the look.
        juce::Image image(juce::Image::ARGB, key.getWidth(), key.getHeight(), true);
        juce::Graphics g(image);
        // The pointer state comes from the arguments, while the toggle and enabled states are read
        // from the key itself. No mouse events are needed.
        look.drawButtonBackground(g, key, key.findColour(juce::TextButton::buttonColourId), over, down);
        return image;
    }
    // The label alone, without the body behind it, so that its own colour can be read from the
    // pixels.
    juce::Image text(sw::WickLook& look, bool over = false)
    {
        juce::Image image(juce::Image::ARGB, key.getWidth(), key.getHeight(), true);
        juce::Graphics g(image);
        look.drawButtonText(g, key, over, false);
        return image;
    }

    juce::Component parent;
    juce::TextButton key;
};

// Even an alpha of 1 counts, so a result of 0 means that nothing at all was painted.
int visible(const juce::Image& image)
{
    return looktest::countPixels(image, image.getBounds(), looktest::isVisible);
}
} // namespace

// An unstyled key reports -1, which keeps it apart from every stored style. The second setPill
// must replace the first, and the stored number of Well is pinned to 4, so renumbering the styles
// fails here.
TEST(PillButtons, SetPillStoresTheStyleAndThePointingHand)
{
    juce::TextButton key("K");
    EXPECT_EQ(sw::WickLook::pillOf(key), -1);
    sw::WickLook::setPill(key, Pill::Ghost);
    sw::WickLook::setPill(key, Pill::Well);
    EXPECT_EQ(int(key.getProperties()["wickPill"]), 4);
    EXPECT_EQ(sw::WickLook::pillOf(key), 4);
    EXPECT_EQ(key.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
}

// The body is inset by one pixel on each side, and its corner is 0.32 of the inner height, at most
// 9. A height of 24 gives 22 * 0.32 = 7.04, and 30 gives 28 * 0.32 = 8.96, while 31 would give
// 9.28 and is capped.
TEST(PillButtons, MeasuresFollowTheKeySize)
{
    struct Case
    {
        int w, h;
        bool pressed;
        float corner, shadowTop;
    };
    const Case cases[] = {
        {80, 24, false, 7.04f, 2.5f},                            // inner height 22
        {80, 24, true, 7.04f, 1.5f},                             // pressed: the key sits on its shadow
        {80, 31, false, 9.0f, 2.5f},                             // capped from an inner height of 28.125
        {80, 30, false, 8.96f, 2.5f}, {1, 1, false, 0.0f, 2.5f}, // smaller than the insets: clamped at zero
    };
    for (const auto& c : cases)
    {
        const auto m = sw::WickLook::pillMeasures(c.w, c.h, c.pressed);
        // The corner is a product with a rounded float factor and needs a tolerance; the remaining
        // values are exact in binary and are compared for equality.
        EXPECT_NEAR(m.corner, c.corner, 1e-5f) << c.w << "x" << c.h;
        EXPECT_EQ(m.shadowTop, c.shadowTop);
        EXPECT_EQ(m.innerWidth, float(std::max(c.w - 2, 0)));
        EXPECT_EQ(m.innerHeight, float(std::max(c.h - 2, 0)));
    }
}

// The snapshots cover background and text together, with no tolerance, in all four combinations of
// toggled and enabled. A key without a style must therefore not pick up anything from the pill
// painting.
TEST(PillButtons, AnUnstyledKeyDrawsExactlyAsTheDesignSystem)
{
    DesignSystem plain;
    sw::WickLook wick;
    for (const bool toggled : {false, true})
        for (const bool enabled : {true, false})
        {
            Keys a(plain), b(wick);
            for (auto* keys : {&a, &b})
            {
                keys->key.setToggleState(toggled, juce::dontSendNotification);
                keys->key.setEnabled(enabled);
            }
            EXPECT_TRUE(looktest::sameImages(looktest::render(a.parent), looktest::render(b.parent)))
                << toggled << enabled;
        }
}

// The body is 88 by 22 pixels, 1936 before the corners are rounded off, so more than 1600 accent
// pixels means the gradient fills it rather than just edging it.
TEST(PillButtons, ToggledKeysShowTheAccentGradientExceptWell)
{
    sw::WickLook look;
    for (const auto style : {Pill::Light, Pill::Dark, Pill::Ghost, Pill::Slate, Pill::Well})
    {
        Keys keys(look);
        sw::WickLook::setPill(keys.key, style);
        keys.key.setToggleState(true, juce::dontSendNotification);
        const auto image = keys.background(look);
        const int accent = looktest::countPixels(image, image.getBounds(), looktest::isAccent);
        // The image was painted with the key toggled on, so painting it again toggled off must
        // give the same pixels.
        if (style == Pill::Well)
        {
            keys.key.setToggleState(false, juce::dontSendNotification);
            EXPECT_TRUE(looktest::sameImages(image, keys.background(look))) << "the Well ignores the toggle state";
        }
        else
        {
            EXPECT_GT(accent, 80 * 20) << int(style);
            // No shadow below the body: the bottom row under the body stays empty.
            EXPECT_EQ(looktest::countPixels(image, {0, 23, 90, 1}, looktest::isVisible), 0) << int(style);
        }
    }
}

// The accents change after the key is styled and lit, so the look has to read them when it paints.
// With both ends of the gradient the same green, the centre pixel has that exact colour wherever
// it lies along the gradient.
TEST(PillButtons, AccentChangesRecolourTheLitKey)
{
    sw::WickLook look;
    Keys keys(look);
    sw::WickLook::setPill(keys.key, Pill::Slate);
    keys.key.setToggleState(true, juce::dontSendNotification);
    look.accent1 = juce::Colour(0xff00ff00u);
    look.accent2 = juce::Colour(0xff00ff00u);
    const auto image = keys.background(look);
    EXPECT_EQ(image.getPixelAt(45, 12), juce::Colour(0xff00ff00u));
}

TEST(PillButtons, PressedLightKeySitsOnItsShadow)
{
    sw::WickLook look;
    Keys keys(look);
    sw::WickLook::setPill(keys.key, Pill::Light);
    // The shadow reaches 2.5 + 22 = 24.5 at rest (1.5 below the body, which ends at 23), 23.5 pressed.
    const auto rest = keys.background(look);
    // Down without over: the pressed state alone has to move the shadow.
    const auto pressed = keys.background(look, false, true);
    // Row 23 is the first below the body, and columns 20 to 69 stay clear of the rounded corners.
    // A shadow ending at 24.5 covers this row fully, one ending at 23.5 only half of it, hence the
    // lower alpha when pressed.
    const juce::Rectangle<int> belowBody{20, 23, 50, 1};
    const auto shadowAlpha = [](const juce::Image& image) { return image.getPixelAt(45, 23).getAlpha(); };
    EXPECT_GT(looktest::countPixels(rest, belowBody, looktest::isVisible), 40);
    EXPECT_LT(shadowAlpha(pressed), shadowAlpha(rest));
    // The top highlight is drawn at rest: near-white pixels on row 2.
    EXPECT_GT(rest.getPixelAt(45, 2).getBrightness(), 0.95f);
}

TEST(PillButtons, GhostKeyDrawsNothingAtRestAndAFaintFillUnderThePointer)
{
    sw::WickLook look;
    Keys keys(look);
    sw::WickLook::setPill(keys.key, Pill::Ghost);
    EXPECT_EQ(visible(keys.background(look)), 0);
    const auto hover = keys.background(look, true);
    EXPECT_GT(visible(hover), 80 * 20);
    // The fill is a flat 15 of 255, about 6 percent, so the exact alpha is checked at the centre,
    // away from the edges.
    EXPECT_EQ(hover.getPixelAt(45, 12).getAlpha(), 0x0f);

    // Its text: dim at rest, light under the pointer.
    const auto brightest = [](const juce::Image& image)
    {
        // Only opaque pixels count, as the blended edges of glyphs do not carry the plain text
        // colour reliably. Without any opaque pixel the result stays 0 and the comparison below
        // fails.
        float b = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y).getAlpha() == 255)
                    b = std::max(b, image.getPixelAt(x, y).getBrightness());
        return b;
    };
    EXPECT_NEAR(brightest(keys.text(look)), sw::look::stageDim.getBrightness(), 0.02f);
    EXPECT_NEAR(brightest(keys.text(look, true)), sw::look::stageText.getBrightness(), 0.02f);
}

TEST(PillButtons, DisabledKeysDimEveryColourOfTheStyle)
{
    sw::WickLook look;
    // Ghost is not in the list: at rest it has an alpha of 0, which leaves nothing to dim. For an
    // opaque body the target is 0.45 * 255, about 115, and the tolerance leaves room for the
    // shadow showing through from below.
    for (const auto style : {Pill::Light, Pill::Dark, Pill::Slate, Pill::Well})
    {
        Keys keys(look);
        sw::WickLook::setPill(keys.key, style);
        const auto enabled = keys.background(look).getPixelAt(45, 12);
        keys.key.setEnabled(false);
        const auto disabled = keys.background(look).getPixelAt(45, 12);
        // The body over the dimmed shadow: about 0.45 of the enabled alpha.
        EXPECT_NEAR(float(disabled.getAlpha()), 0.45f * float(enabled.getAlpha()), 16.0f) << int(style);
    }
}

// Keys of one look share pictures of their bodies and texts: after each change of what a key shows, its
// next paint draws what a direct paint draws (within blending's rounding), also at another scale.
TEST(PillButtons, KeptKeyPicturesFollowEveryChangeOfWhatAKeyShows)
{
    sw::WickLook look;
    Keys keys(look);
    sw::WickLook::setPill(keys.key, Pill::Light);
    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    // The changes add up, so their order matters: the accents show only on a lit key and must come
    // between toggling on and off. The last one resizes the key but not its parent, so the
    // snapshots keep one size and stay comparable.
    const Change changes[] = {
        {"toggled on", [&] { keys.key.setToggleState(true, juce::dontSendNotification); }},
        {"accent colours",
         [&]
         {
             look.accent1 = juce::Colour(0xff20c0a0u);
             look.accent2 = juce::Colour(0xffe0e020u);
         }},
        {"toggled off", [&] { keys.key.setToggleState(false, juce::dontSendNotification); }},
        {"text", [&] { keys.key.setButtonText("AUTO"); }},
        {"disabled", [&] { keys.key.setEnabled(false); }},
        {"style", [&] { sw::WickLook::setPill(keys.key, Pill::Dark); }},
        {"size", [&] { keys.key.setBounds(0, 0, 70, 20); }},
    };
    auto& parent = keys.parent;
    const auto paintAt = [&](float scale)
    { return parent.createComponentSnapshot(parent.getLocalBounds(), true, scale); };
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.what);
        // Painting before the change lets the look keep a picture of the old state; a stale one
        // would then turn up in the next paint.
        const auto before = paintAt(1.0f);
        change.apply();
        const auto after = paintAt(1.0f);
        EXPECT_GT(looktest::largestDifference(before, after), 40) << "the change shows";
        EXPECT_LE(looktest::largestDifference(after, looktest::renderDirect(parent, parent.getLocalBounds(), 1.0f)), 2);
        // A picture kept for scale 1 and stretched to 2 would blur the edges and exceed the
        // tolerance.
        EXPECT_LE(
            looktest::largestDifference(paintAt(2.0f), looktest::renderDirect(parent, parent.getLocalBounds(), 2.0f)),
            2);
    }
    // Shows that kept pictures were really drawn; otherwise the comparisons above would only set
    // one direct paint against another.
    EXPECT_GT(look.keyPicturesDrawn, 0);
}
