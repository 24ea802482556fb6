/*
 * Tests the knob through its text box, its face's mouse handlers, its readout and its rendered
 * pictures. Most tests take knobs from a fixture that binds them to a real processor's parameters
 * by id, change the parameter or the knob, and compare the parameter's plain value with the
 * expected one. A ParameterLog counts gestures and changes where a single edit must reach the host
 * as one gesture. Drawing tests compare whole pictures or count pixels at positions derived from
 * the layout, so a change of knob geometry also changes the numbers here.
 */
#include "ui/look/WickKnob.h"
#include "core/PluginProcessor.h"
#include "ui/look/Palette.h"

#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using sw::WickKnob;
using Place = WickKnob::Place;
using namespace looktest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Knobs on the processor's real parameter tree, laid out at the deck's knob size.
struct KnobFixture : ::testing::Test
{
    // Each call makes a new knob on the same parameter tree, so two knobs with one id share a
    // value. An id the tree doesn't have is allowed and gives a knob without a parameter. The
    // caller's knob must go before the fixture, whose look and processor it was built from.
    std::unique_ptr<WickKnob> knob(const juce::String& id, bool bipolar = false, bool large = false,
                                   Place place = Place::Deck)
    {
        auto k =
            std::make_unique<WickKnob>(look, processor.parameters, id, id.toUpperCase(), "tip", place, bipolar, large);
        k->setBounds(0, 0, 72, 82);
        return k;
    }
    // Gives the value in the parameter's own units, such as dB or percent, not the normalised
    // 0..1. The id must exist.
    float plain(const juce::String& id)
    {
        auto* p = processor.parameters.getParameter(id);
        return p->convertFrom0to1(p->getValue());
    }
    // Notifies like a host change, so it is called before a ParameterLog is created; otherwise the
    // setup would be counted.
    void setPlain(const juce::String& id, float value)
    {
        auto* p = processor.parameters.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    SorrelwickProcessor processor;
    sw::WickLook look;
};

// Types `text` into an open box and presses Return.
bool typeAndReturn(WickKnob& k, const juce::String& text)
{
    // Opens the box first and then replaces the text it was filled with. finishTyping(false)
    // stands for Return, which leaves the box open on bad text; finishTyping(true) stands for lost
    // focus, which closes it whatever it holds. The result therefore tells whether the text was
    // accepted.
    k.openTyping();
    k.typedEntry.setText(text, juce::dontSendNotification);
    k.finishTyping(false);
    return !k.typedEntry.isVisible();
}
} // namespace

TEST_F(KnobFixture, TypedTextsAreReadOrRejected)
{
    auto volume = knob("volume"); // -48..12 dB in steps of 0.1
    auto phase = knob("phase");   // 0..100 % in whole steps
    struct Case
    {
        WickKnob* k;
        const char* id;
        const char* text;
        bool accepted;
        float value;
    };
    // A sign or a point alone is no number, and neither is text with a second point or an inner
    // minus. A leading sign, a missing leading zero and spaces around the number are fine.
    // Out-of-range text is rejected, not clamped, while in-range text snaps to the step: 33.6
    // becomes 34.
    const Case cases[] = {
        {volume.get(), "volume", "12.5.1", false, 0},  {volume.get(), "volume", "1-2", false, 0},
        {volume.get(), "volume", ".", false, 0},       {volume.get(), "volume", "", false, 0},
        {volume.get(), "volume", "+-", false, 0},      {volume.get(), "volume", "   ", false, 0},
        {volume.get(), "volume", "-.5", true, -0.5f},  {volume.get(), "volume", "+3", true, 3.0f},
        {volume.get(), "volume", ".5", true, 0.5f},    {volume.get(), "volume", " 2 ", true, 2.0f},
        {volume.get(), "volume", "1.234", true, 1.2f}, // snapped to the 0.1 step
        {phase.get(), "phase", "150", false, 0},       // past the end of 0..100
        {phase.get(), "phase", "33.6", true, 34.0f},   {phase.get(), "phase", "100", true, 100.0f},
    };
    for (const auto& c : cases)
    {
        // -7 and 7 are not the result of any case, so accepted text must cause exactly one change
        // and rejected text can't pass by landing on its own value. The id is compared as a
        // juce::String because comparing two char pointers would compare addresses.
        setPlain(c.id, c.id == juce::String("volume") ? -7.0f : 7.0f);
        const float before = plain(c.id);
        ParameterLog log(*processor.parameters.getParameter(c.id));
        const bool closed = typeAndReturn(*c.k, c.text);
        EXPECT_EQ(closed, c.accepted) << c.text;
        if (c.accepted)
        {
            EXPECT_NEAR(plain(c.id), c.value, 1e-4f) << c.text;
            EXPECT_EQ(log.begins, 1) << c.text;
            EXPECT_EQ(log.ends, 1) << c.text;
            EXPECT_EQ(log.changes, 1) << c.text;
        }
        else
        {
            EXPECT_EQ(plain(c.id), before) << c.text;
            // Bad text must not even open an empty gesture, which a host could record as a touch
            // of the control.
            EXPECT_EQ(log.begins + log.ends + log.changes, 0) << c.text;
            // Return keeps bad text open with the warning outline; losing focus then drops it silently.
            EXPECT_EQ(c.k->typedEntry.findColour(juce::TextEditor::outlineColourId), sw::look::warning) << c.text;
            // The box is still open from the rejected Return, so it is closed before the next case
            // uses the same knob.
            c.k->finishTyping(true);
            EXPECT_FALSE(c.k->typedEntry.isVisible()) << c.text;
            EXPECT_EQ(plain(c.id), before) << c.text;
        }
    }
}

TEST_F(KnobFixture, ParseTypedGivesTheValueButNeverANonFiniteOne)
{
    auto speed = knob("speed"); // -4..4
    ParameterLog log(*processor.parameters.getParameter("speed"));

    // The callback turns the typed number into the parameter value: typing 2 gives log2(2) = 1.
    // Unlike plain typed text, a finite result beyond the range is accepted and clamped.
    speed->parseTyped = [](double x) { return std::optional<float>(float(std::log2(x))); };
    EXPECT_TRUE(typeAndReturn(*speed, "2"));
    EXPECT_NEAR(plain("speed"), 1.0f, 1e-5f);
    EXPECT_TRUE(typeAndReturn(*speed, "1000")); // log2 gives 9.97: clamped to the end
    EXPECT_NEAR(plain("speed"), 4.0f, 1e-5f);

    // Taken after the two accepted entries, so the rejected ones below must add nothing to it.
    const int changes = log.changes;
    for (const float bad : {kNaN, std::numeric_limits<float>::infinity()})
    {
        // bad is captured by value because the callback is kept in the knob and called later.
        speed->parseTyped = [bad](double) { return std::optional<float>(bad); };
        EXPECT_FALSE(typeAndReturn(*speed, "2"));
        speed->finishTyping(true);
    }
    // An empty optional is the callback's own way to refuse the text, and it must act like a
    // non-finite result.
    speed->parseTyped = [](double) { return std::optional<float>(); };
    EXPECT_FALSE(typeAndReturn(*speed, "2"));
    EXPECT_EQ(log.changes, changes);
    EXPECT_NEAR(plain("speed"), 4.0f, 1e-5f);
}

TEST(WickKnobTyping, ADecimalEndStoredAsAFloatStillAcceptsItsDecimal)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID("depth", 1), "Depth",
                                                           juce::NormalisableRange<float>(0.0f, 0.7f), 0.2f));
    TreeProcessor processor(std::move(layout));
    sw::WickLook look;
    WickKnob k(look, processor.tree, "depth", "DEPTH", "", Place::Strip, false, false);
    // States the premise: 0.7f is slightly below the decimal 0.7, so a plain comparison in double
    // would put the typed 0.7 past the end of the range and reject it.
    ASSERT_LT(double(0.7f), 0.7);
    EXPECT_TRUE(typeAndReturn(k, "0.7"));
    // The normalised value must be exactly 1, the end of the range and not a value just short of
    // it.
    EXPECT_EQ(processor.tree.getParameter("depth")->getValue(), 1.0f);
}

TEST_F(KnobFixture, EscapeClosesWithoutCommitting)
{
    auto phase = knob("phase");
    setPlain("phase", 20.0f);
    phase->openTyping();
    phase->typedEntry.setText("80", juce::dontSendNotification);
    // Calling an empty std::function throws, so the test stops here if the knob has set no
    // handler.
    ASSERT_TRUE(phase->typedEntry.onEscapeKey);
    phase->typedEntry.onEscapeKey();
    EXPECT_FALSE(phase->typedEntry.isVisible());
    EXPECT_EQ(plain("phase"), 20.0f);
}

TEST(WickKnobText, PrefillAndUnitsFollowTheRange)
{
    // The second argument is the step, which sets the decimals: step 1 turns 33.4 into 33, and
    // step 0.1 keeps 2.5. Step 0 means a continuous range, where -0.25 stays but 0.004 rounds to
    // 0. Trailing zeros are dropped, so 3.0 gives 3.
    EXPECT_EQ(WickKnob::prefillText(33.4, 1.0f), "33");
    EXPECT_EQ(WickKnob::prefillText(-24.0, 1.0f), "-24");
    EXPECT_EQ(WickKnob::prefillText(2.5, 0.1f), "2.5");
    EXPECT_EQ(WickKnob::prefillText(3.0, 0.01f), "3");
    EXPECT_EQ(WickKnob::prefillText(-0.25, 0.0f), "-0.25");
    EXPECT_EQ(WickKnob::prefillText(0.004, 0.0f), "0");

    // Cents are shown as c after a space and % follows without one. Text that already carries kHz
    // gets no second unit, and an empty unit leaves the text as it is.
    EXPECT_EQ(WickKnob::withUnit("12", "cents"), "12 c");
    EXPECT_EQ(WickKnob::withUnit("12 cents", "cents"), "12 cents c");
    EXPECT_EQ(WickKnob::withUnit("50", "%"), "50%");
    EXPECT_EQ(WickKnob::withUnit("-3.0", "dB"), "-3.0 dB");
    EXPECT_EQ(WickKnob::withUnit("1.20 kHz", "Hz"), "1.20 kHz");
    EXPECT_EQ(WickKnob::withUnit("C", ""), "C");
}

TEST_F(KnobFixture, ReadoutUsesTheCallbackTheUnitAndDashesWhenDisabled)
{
    auto fine = knob("fine");
    setPlain("fine", 12.0f);
    EXPECT_EQ(fine->currentText(), "12 c");

    auto phase = knob("phase");
    setPlain("phase", 40.0f);
    EXPECT_TRUE(phase->currentText().endsWith("%"));
    // An empty string from the callback means it has nothing to say, so the parameter's own text
    // returns.
    phase->readoutText = [] { return juce::String(); };
    EXPECT_TRUE(phase->currentText().endsWith("%"));
    phase->readoutText = [] { return juce::String("1/4"); };
    EXPECT_EQ(phase->currentText(), "1/4");

    juce::Component parent;
    parent.addAndMakeVisible(*phase);
    // The knob's own flag stays on. JUCE counts a component as disabled when its parent is, and
    // the readout must follow that too.
    parent.setEnabled(false);
    EXPECT_EQ(phase->currentText(), "--");

    // With no parameter behind it the knob must still answer, with an empty text rather than
    // dashes.
    auto missing = knob("noSuchParameter");
    EXPECT_EQ(missing->parameter, nullptr);
    EXPECT_EQ(missing->currentText(), "");
}

TEST_F(KnobFixture, ANonFiniteParameterReadsPrefillsAndDrawsAsItsDefault)
{
    auto phase = knob("phase"); // default 0
    // The last finite value differs from the default 0, so a knob that kept showing its previous
    // value would fail.
    setPlain("phase", 50.0f);
    processor.parameters.getParameter("phase")->setValueNotifyingHost(kNaN);
    EXPECT_EQ(phase->currentText(), "0%");
    EXPECT_EQ(phase->face.shownProportion(), 0.0);
    phase->openTyping();
    EXPECT_EQ(phase->typedEntry.getText(), "0");
    EXPECT_TRUE(render(*phase).isValid());
}

TEST_F(KnobFixture, OptionOrMiddleClickResetsAsOneGestureEvenWhenDisabled)
{
    for (const auto mods : {kLeftAlt, kMiddle})
    {
        auto phase = knob("phase"); // default 0
        juce::Component parent;
        parent.addAndMakeVisible(*phase);
        // Disabled through the parent, as when the editor disables a whole group; the reset must
        // still work.
        parent.setEnabled(false);
        setPlain("phase", 60.0f);
        ParameterLog log(*processor.parameters.getParameter("phase"));
        const juce::Point<float> at{36.0f, 30.0f};
        phase->face.mouseDown(mouseAt(phase->face, at, mods, at));
        phase->face.mouseUp(mouseAt(phase->face, at, mods, at));
        EXPECT_EQ(plain("phase"), 0.0f);
        EXPECT_EQ(log.begins, 1);
        EXPECT_EQ(log.ends, 1);
    }

    // With onAltClick set, the owner decides.
    auto sync = knob("phase");
    int calls = 0;
    sync->onAltClick = [&calls] { ++calls; };
    setPlain("phase", 60.0f);
    const juce::Point<float> at{36.0f, 30.0f};
    sync->face.mouseDown(mouseAt(sync->face, at, kLeftAlt, at));
    // The callback replaces the reset: it runs once and the value stays at 60 instead of going to
    // the default.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(plain("phase"), 60.0f);
}

TEST_F(KnobFixture, RightClickAsksForModulationOnlyWhenEnabled)
{
    auto phase = knob("phase");
    int calls = 0;
    phase->onModulate = [&calls] { ++calls; };
    setPlain("phase", 10.0f);
    ParameterLog log(*processor.parameters.getParameter("phase"));
    const juce::Point<float> at{36.0f, 30.0f};

    phase->face.mouseDown(mouseAt(phase->face, at, kRight, at));
    // Moves 40 pixels up with the right button held. A left drag of that length would change the
    // value; here nothing may change, and the callback must not run again.
    phase->face.mouseDrag(mouseAt(phase->face, at - juce::Point<float>(0, 40), kRight, at));
    phase->face.mouseUp(mouseAt(phase->face, at, kRight, at));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log.begins + log.changes, 0);

    phase->setEnabled(false);
    phase->face.mouseDown(mouseAt(phase->face, at, kRight, at));
    // Still the one call from before: the disabled knob ignores the right click.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(plain("phase"), 10.0f);
}

TEST_F(KnobFixture, ShiftMidDragSlowsToAQuarterWithoutAJump)
{
    auto speed = knob("speed"); // -4..4, continuous; 220 pixels for the whole range
    setPlain("speed", -4.0f);
    ParameterLog log(*processor.parameters.getParameter("speed"));
    auto& face = speed->face;
    const juce::Point<float> press{36.0f, 50.0f};
    face.mouseDown(mouseAt(face, press, kLeft, press));
    // 22 of 220 pixels over a range of 8 is 0.8, so -4 becomes -3.2. Each event passes the
    // original press position, as a real drag does, and the knob must work out the movement since
    // the last event itself.
    face.mouseDrag(mouseAt(face, {36.0f, 28.0f}, kLeft, press)); // 22 up: a tenth of the range
    EXPECT_NEAR(plain("speed"), -4.0f + 0.8f, 1e-3f);

    // Shift goes down with the pointer where it is: no jump.
    face.mouseDrag(mouseAt(face, {36.0f, 28.0f}, kLeftShift, press));
    EXPECT_NEAR(plain("speed"), -3.2f, 1e-3f);
    // 44 more up with Shift: a quarter of the normal 2/10.
    face.mouseDrag(mouseAt(face, {36.0f, -16.0f}, kLeftShift, press));
    // 44 / 220 x 8 = 1.6 at normal speed, and a quarter of that is 0.4. Rescaling the whole
    // distance from the press instead would make the value jump when Shift changes.
    EXPECT_NEAR(plain("speed"), -3.2f + 0.4f, 1e-3f);
    // Shift released: normal speed again from here, still no jump.
    face.mouseDrag(mouseAt(face, {36.0f, -16.0f}, kLeft, press));
    EXPECT_NEAR(plain("speed"), -2.8f, 1e-3f);
    face.mouseDrag(mouseAt(face, {36.0f, -38.0f}, kLeft, press));
    EXPECT_NEAR(plain("speed"), -2.8f + 0.8f, 1e-3f);
    face.mouseUp(mouseAt(face, {36.0f, -38.0f}, kLeft, press));

    // Changing speed in mid-drag must not split the drag into several gestures.
    EXPECT_EQ(log.begins, 1);
    EXPECT_EQ(log.ends, 1);
}

TEST_F(KnobFixture, ModulationChangesAreReportedPastTheThreshold)
{
    auto k = knob("phase");
    // The arguments are the number of routes, whether all are muted, and the offset. The result is
    // true when something visible changed: the count, the muted flag, or the offset by more than a
    // small threshold that lies between 0.0004 and 0.0011.
    EXPECT_FALSE(k->setModulation(0, false, 0.0f));
    EXPECT_TRUE(k->setModulation(1, false, 0.0f));
    EXPECT_FALSE(k->setModulation(1, false, 0.0004f));
    EXPECT_TRUE(k->setModulation(1, false, 0.0011f));
    EXPECT_TRUE(k->setModulation(1, true, 0.0011f));
    // A non-finite offset is stored as 0. Coming from 0.0011 that counts as a change; the infinity
    // below becomes 0 again and so reports none.
    EXPECT_TRUE(k->setModulation(1, true, kNaN));
    EXPECT_EQ(k->modOffset, 0.0f);
    EXPECT_FALSE(k->setModulation(1, true, std::numeric_limits<float>::infinity()));
}

TEST_F(KnobFixture, LayoutPlacesFaceBoxAndBadge)
{
    auto k = knob("phase");
    // The 17 pixels below the face leave a side of 65, centred across the width: (72 - 65) / 2
    // gives x 3.
    EXPECT_EQ(k->face.getBounds(), juce::Rectangle<int>(3, 0, 65, 65)); // side min(72, 82 - 17)
    EXPECT_EQ(k->typedEntry.getBounds(), juce::Rectangle<int>(13, 21, 45, 22));
    // Up and to the right of the face centre (35, 32), 0.74 x 32.5 = 24.05 out.
    EXPECT_EQ(k->badge.getBounds(), juce::Rectangle<int>(51, 0, 16, 16));

    auto large = knob("phase", false, true);
    large->setBounds(0, 0, 120, 140);
    // Here the width is the limit: the face takes the full 120 and starts at the left edge.
    EXPECT_EQ(large->face.getBounds(), juce::Rectangle<int>(0, 0, 120, 120));
    EXPECT_EQ(large->face.getMouseDragSensitivity(), 320);
    EXPECT_EQ(large->typedEntry.getHeight(), 34);
    EXPECT_EQ(large->badge.getWidth(), 20);

    auto bar = knob("fluctuations");
    bar->setHorizontal();
    bar->setBounds(0, 0, 200, 40);
    // A horizontal knob's face is a bar over the full width, with the badge below it at the right
    // end: 200 - 16 = 184.
    EXPECT_EQ(bar->face.getBounds(), juce::Rectangle<int>(0, 0, 200, 22));
    EXPECT_EQ(bar->face.getMouseDragSensitivity(), 186);
    EXPECT_EQ(bar->badge.getBounds(), juce::Rectangle<int>(184, 25, 16, 16));
}

TEST_F(KnobFixture, KnobsOfAnySizeRender)
{
    // Drawn whole into 64 x 64 points: a huge knob shows its face and its modulation, and at every size
    // the face stays inside the knob.
    for (const auto size : {0, 1, 4000})
        for (const bool horizontal : {false, true})
        {
            SCOPED_TRACE(juce::String(size) + (horizontal ? " horizontal" : " vertical"));
            auto k = knob("envAmount", true);
            if (horizontal)
                k->setHorizontal();
            // Modulation and a second readout line are switched on so that their drawing also runs
            // at sizes with no room for them.
            k->setModulation(2, false, 0.3f);
            k->subReadoutText = [] { return juce::String("1 bar"); };
            k->setBounds(0, 0, size, size);
            EXPECT_TRUE(k->getLocalBounds().contains(k->face.getBounds()));
            juce::Image image(juce::Image::ARGB, 64, 64, true);
            {
                juce::Graphics g(image);
                // Shrinks the large knob to fit, 4000 x 64 / 4000 = 64, and leaves sizes 0 and 1
                // unscaled. It avoids a 4000 x 4000 image.
                if (size > 64)
                    g.addTransform(juce::AffineTransform::scale(64.0f / (float) size));
                k->paintEntireComponent(g, false);
            }
            const int drawn = countPixels(image, image.getBounds(), isVisible);
            if (size <= 1)
                EXPECT_EQ(drawn, 0); // no room for a face: nothing, and nothing spills out
            else if (!horizontal)
            {
                EXPECT_GT(drawn, 2800); // the round face fills most of the square (3217 pixels)
                EXPECT_GT(countPixels(image, image.getBounds(), isAccent), 20); // value and modulation arcs
            }
            else
            {
                int fullRows = 0; // the bar, however thin, runs across the whole width
                // Counts the rows in which all 64 pixels are visible. After scaling the bar may be
                // very thin, so one such row is enough.
                for (int y = 0; y < 64; ++y)
                    fullRows += countPixels(image, {0, y, 64, 1}, isVisible) == 64 ? 1 : 0;
                EXPECT_GE(fullRows, 1);
            }
        }
}

TEST_F(KnobFixture, BipolarKnobAtItsCentreDrawsNoValueArc)
{
    const auto accentOnRingRight = [](const juce::Image& image)
    {
        // The ring (radius 0.84 R) between one and two o'clock, where the arc of a value past centre runs.
        int n = 0;
        // The face is 65 wide from x 3, which puts its centre at (35.5, 32.5); the sampled circle
        // has a radius of about 23.
        const float cx = 35.5f, cy = 32.5f, Ra = 0.84f * 0.9f * 30.5f;
        for (float angle = 0.3f; angle < 1.2f; angle += 0.05f)
        {
            // The angle runs clockwise from twelve o'clock, so x takes the sine and y the negative
            // cosine.
            const int x = juce::roundToInt(cx + Ra * std::sin(angle)), y = juce::roundToInt(cy - Ra * std::cos(angle));
            n += isAccent(image.getPixelAt(x, y)) ? 1 : 0;
        }
        return n;
    };

    // For a bipolar knob the arc starts at the centre of the range. At 0 it has no length, and at
    // 80 it runs to the right through the sampled points.
    auto pan = knob("envAmount", true, false, Place::Strip); // -100..100, bipolar
    setPlain("envAmount", 0.0f);
    EXPECT_EQ(accentOnRingRight(render(*pan)), 0);
    setPlain("envAmount", 80.0f);
    EXPECT_GT(accentOnRingRight(render(*pan)), 10);
}

TEST_F(KnobFixture, TinyModulationDrawsAsNoneAndMutedRoutesDrawGrey)
{
    auto k = knob("phase");
    setPlain("phase", 50.0f);
    // The reference picture already has one route, so the comparisons below differ in offset and
    // muting, not in route count.
    k->setModulation(1, false, 0.0f);
    const auto none = render(*k);
    k->setModulation(1, false, 0.0004f);
    EXPECT_TRUE(sameImages(render(*k), none));
    k->setModulation(1, false, 0.2f);
    EXPECT_FALSE(sameImages(render(*k), none));
    // The same offset that showed a moment ago must vanish from the knob once every route is
    // muted.
    k->setModulation(1, true, 0.2f);
    EXPECT_TRUE(sameImages(render(*k), none));

    // The badge ring: accent while live, grey when every route is muted.
    k->badge.setVisible(true);
    // Draws the badge alone at four times its size to get enough ring pixels to count. A pixel
    // counts when red and blue both exceed green by more than 30, which a grey one can't do.
    const auto badgeAccent = [&k]
    {
        const auto image = render(k->badge, 4.0f);
        return countPixels(image, image.getBounds(),
                           [](juce::Colour c)
                           { return c.getRed() > c.getGreen() + 30 && c.getBlue() > c.getGreen() + 30; });
    };
    k->setModulation(1, false, 0.0f);
    EXPECT_GT(badgeAccent(), 20);
    k->setModulation(1, true, 0.0f);
    EXPECT_EQ(badgeAccent(), 0);
}

// The face keeps its picture between paints: after each change of what it shows, the next paint must
// draw what a direct paint draws (within blending's rounding), at scale 1 and after a move to scale 2.
TEST_F(KnobFixture, TheKeptFacePictureFollowsEveryChangeOfWhatItShows)
{
    auto k = knob("phase");
    setPlain("phase", 30.0f);
    juce::Component surface; // a dark surface, as on the strip, so the glow blends over colour
    surface.setSize(72, 82);
    surface.addAndMakeVisible(*k);
    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    // The changes add up, so their order matters: muting needs the modulation set before it, and
    // typing needs the knob enabled again. Some entries only assign a member and ask for no
    // repaint, so the knob must notice the difference when it is next painted.
    const Change changes[] = {
        {"value", [&] { setPlain("phase", 70.0f); }},
        {"modulation shown", [&] { k->setModulation(2, false, 0.25f); }},
        {"modulation moved", [&] { k->setModulation(2, false, -0.3f); }},
        {"routes muted", [&] { k->setModulation(2, true, -0.3f); }},
        {"second readout line", [&] { k->subReadoutText = [] { return juce::String("2 BARS"); }; }},
        {"accent colours",
         [&]
         {
             look.accent1 = juce::Colour(0xff20c0a0u);
             look.accent2 = juce::Colour(0xffe0e020u);
         }},
        {"disabled", [&] { k->setEnabled(false); }},
        {"enabled again", [&] { k->setEnabled(true); }},
        {"typing hides the readout", [&] { k->openTyping(); }},
        {"size", [&] { k->setBounds(0, 0, 60, 70); }},
    };
    const auto paintAt = [&](float scale)
    { return surface.createComponentSnapshot(surface.getLocalBounds(), true, scale); };
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.what);
        const auto before = paintAt(1.0f);
        change.apply();
        const auto after = paintAt(1.0f);
        // If the change itself were invisible, an outdated picture would match the direct one and
        // the next check would pass for nothing.
        EXPECT_GT(largestDifference(before, after), 40) << "the change shows";
        EXPECT_LE(largestDifference(after, renderDirect(surface, surface.getLocalBounds(), 1.0f)), 2);
        // The next round starts at scale 1 again, so the kept picture has to follow a scale change
        // in both directions.
        EXPECT_LE(largestDifference(paintAt(2.0f), renderDirect(surface, surface.getLocalBounds(), 2.0f)), 2);
    }
}
