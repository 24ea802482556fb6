/*
 * Checks the lanes view and the ring view, which draw a made sound and the voices playing it,
 * against sounds built in memory. ViewFixture puts one view in a parent with the look, hands it a
 * sound, passes voice snapshots on through play() and returns the picture from paint(). The tests
 * read layout numbers, counters and single pixels, or compare a picture with one painted before a
 * change. The views keep their background, ripples and last voices between calls, so within a test
 * the order of the steps matters.
 */
#include "ui/look/WickLook.h"
#include "ui/views/MadeLanesView.h"
#include "ui/views/MadeRingView.h"

#include "engine/SyntheticLoopSet.h"
#include "ui/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using sw::MadeLanesView;
using sw::MadeRingView;
using sw::MadeViewBase;
using Key = sw::VoiceSnapshot::Key;

namespace
{
constexpr int kW = 1240, kH = 368;
constexpr double kPi = 3.141592653589793;

// State 1 is a held key, 2 a released one that still sounds, 0 a silent slot. An onsetSeconds of
// zero or more is the time since the onset began; the default of -1 means the key is in the loop,
// where cyclePhase places it.
Key key(int state, int method, float onsetSeconds = -1.0f, float cyclePhase = 0.0f, float age = 0.5f, int note = 60,
        float loopPosition = 0.25f)
{
    Key k;
    k.state = state;
    k.method = method;
    k.onsetSeconds = onsetSeconds;
    k.cyclePhase = cyclePhase;
    k.ageSeconds = age;
    k.note = note;
    k.loopPosition = loopPosition;
    k.loopSeconds = 0.3f;
    return k;
}

// A made sound with some life in it: `bands` moving bands whose envelope swells at different times, a
// display spectrum with harmonics, and an onset of `onsetBands` bands that fades into the loop.
std::shared_ptr<sw::LoopSet> richSound(int bands, int frames, int onsetBands = 3)
{
    sw::testing::SyntheticSound spec;
    spec.bands = bands;
    // With frames at 0 the spec still asks for one frame and the envelope below keeps one value a
    // band, while numFrames stays 0.
    spec.frames = std::max(frames, 1);
    spec.length = 4096;
    spec.versions = 1;
    spec.rootHz = 110.0;
    spec.onset = onsetBands > 0;
    auto set = sw::testing::makeSyntheticLoopSet(spec);
    // Method 1 is the one the views show in these tests until setMethod is called; method 3 gets
    // the same data, so a key of another method also has a complete sound behind it.
    for (int m : {1, 3})
    {
        auto& loops = set->methods[(size_t) m];
        loops.numFrames = frames;
        loops.envelope.assign(size_t(std::max(frames, 1) * bands), 1.0f);
        // Values lie frame after frame, at f * bands + b, and stay between 0.3 and 1.7. The 0.6
        // radian step between bands makes them peak at different frames. With a single frame the
        // sine keeps only that step, so band 1 holds about 1.395 throughout.
        for (int f = 0; f < frames; ++f)
            for (int b = 0; b < bands; ++b)
                loops.envelope[size_t(f * bands + b)] = float(1.0 + 0.7 * std::sin(2.0 * kPi * f / frames + 0.6 * b));
        loops.bandLevelDb.clear();
        for (int b = 0; b < bands; ++b)
            loops.bandLevelDb.push_back(-6.0f - 2.5f * float(b));
        loops.spectrumDb.clear();
        for (int k = 0; k < 256; ++k)
            loops.spectrumDb.push_back(float(-18.0 - 40.0 * k / 256.0 + 12.0 * std::sin(k * 0.4)));
        loops.harmonicDb.clear();
        for (int l = 0; l < 24; ++l)
            loops.harmonicDb.push_back(-8.0f - 2.2f * float(l));
    }
    if (onsetBands > 0)
    {
        // The onset's lists have to agree: one layer and one low edge for each onset band, and
        // numFrames * onsetBands shape values, 24 for the default three bands.
        auto& o = set->onset;
        o.numFrames = 8;
        o.taperFrames = 3;
        o.seconds = 0.04;
        o.layers.clear();
        o.bandLowHz.clear();
        for (int b = 0; b < onsetBands; ++b)
        {
            o.layers.push_back(sw::testing::sineLayer(220.0 * (b + 1), 4096, 48000.0, 1));
            o.bandLowHz.push_back(float(200.0 * (b + 1)));
        }
        o.shape.assign(size_t(o.numFrames * onsetBands), 1.0f);
        // Falls from 2.5 in frame 0 to 0.75 in frame 7, alike in each band.
        for (int f = 0; f < o.numFrames; ++f)
            for (int b = 0; b < onsetBands; ++b)
                o.shape[size_t(f * onsetBands + b)] = float(2.5 - 0.25 * f);
    }
    return set;
}

// The views with their protected helpers opened up and presses counted.
template <typename View> struct Probe : View
{
    using MadeViewBase::bandColour;
    using MadeViewBase::leadKey;
    using View::View;
    int presses = 0;
    // Counts and then passes the press on. Without the second call the ring would get no ripples,
    // and the ripple test counts both.
    void notePressed(const Key& k) override
    {
        ++presses;
        View::notePressed(k);
    }
};

// The look is declared first because the view is built with it, and the view last so that it is
// destroyed, and leaves its parent, while both the parent and the look still exist.
template <typename View> struct ViewFixture
{
    sw::WickLook look;
    juce::Component parent;
    Probe<View> view{look};

    explicit ViewFixture(std::shared_ptr<const sw::LoopSet> sound)
    {
        parent.setLookAndFeel(&look);
        parent.setSize(kW, kH);
        parent.addAndMakeVisible(view);
        view.setBounds(0, 0, kW, kH);
        view.setEmptyText("Choose a snippet and press MAKE: the sound it makes is drawn here as you play it.");
        view.setSound(std::move(sound));
    }
    // Takes the look off the parent before the members go, so no component points at it when it is
    // destroyed.
    ~ViewFixture() { parent.setLookAndFeel(nullptr); }

    // Each call hands over a complete snapshot: a slot that is not listed goes back to a default
    // key, so keys that should go on sounding must be listed again.
    void play(std::initializer_list<std::pair<int, Key>> slots)
    {
        sw::VoiceSnapshot snapshot;
        for (const auto& [slot, k] : slots)
            snapshot.keys[(size_t) slot] = k;
        view.setVoices(snapshot);
    }

    juce::Image paint(const juce::String& name = {})
    {
        if (name.isNotEmpty())
            return viewtest::snapshot(view, name);
        // At scale 1 a pixel is one point, so the tests can read the image at coordinates taken
        // from the view's layout.
        return view.createComponentSnapshot(view.getLocalBounds(), true, 1.0f);
    }
};

int differingPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return count;
}

// Goes by the bounds of the first image, so both should have the same size.
int differingPixels(const juce::Image& a, const juce::Image& b)
{
    return differingPixels(a, b, a.getBounds());
}
} // namespace

TEST(MadeViews, LiveGainBlendsTheOnsetIntoTheLoopAndFollowsTheEnvelope)
{
    // Two bands and four frames; one onset band of 8 frames handing over in its last 4.
    auto set = std::make_shared<sw::LoopSet>();
    // This reference goes into liveGain below while the onset comes from the sound the view holds,
    // so both must belong to the same set.
    auto& m = set->methods[1];
    m.available = true;
    m.length = 64;
    m.layers.resize(2);
    m.numFrames = 4;
    // Two values a frame: band 0 reads 0.5, 1, 1.5, 2 over the four frames and band 1 twice that.
    m.envelope = {0.5f, 1.0f, 1.0f, 2.0f, 1.5f, 3.0f, 2.0f, 4.0f};
    auto& o = set->onset;
    o.available = true;
    o.numFrames = 8;
    o.taperFrames = 4;
    o.frameSeconds = 0.005;
    o.layers.resize(1);
    o.shape.assign(8, 0.2f);

    sw::WickLook look;
    Probe<MadeLanesView> view(look);
    view.setSound(set);
    struct Case
    {
        const char* what;
        float onsetLevel, steadyLevel;
        Key k;
        int band;
        float expected;
    };
    // The loop's share r rises as 0.5 - 0.5 * cos(pi * t), which at t = 0.75 equals the form
    // written here, about 0.854. The blend of loop 0.5 and onset 0.2 is then about 0.456.
    const float ramp75 = float(0.5 + 0.5 * std::cos(kPi * 0.25)); // r at t = 0.75
    // Onset time picks a whole frame: 0.012 / 0.005 gives frame 2, ahead of the taper that starts
    // at frame 4; 0.031 gives frame 6, t = 2 / 4; 0.036 gives frame 7, t = 3 / 4. Loop phase is
    // interpolated instead: 0.9 * 4 = 3.6 lies 0.6 of the way from frame 3 (2.0) back to frame 0
    // (0.5), so 1.1. The level multiplies the result, and a band without layers has envelope 1.
    for (const auto& c : {
             Case{"onset before the taper: r 0", 1, 1, key(1, 1, 0.012f), 0, 0.2f},
             Case{"half way down the cosine taper", 1, 1, key(1, 1, 0.031f), 0, 0.5f * 0.5f + 0.5f * 0.2f},
             Case{"three quarters down the taper", 1, 1, key(1, 1, 0.036f), 0, ramp75 * 0.5f + (1 - ramp75) * 0.2f},
             Case{"past the end of the onset: its last frame", 1, 1, key(1, 1, 5.0f), 0,
                  ramp75 * 0.5f + (1 - ramp75) * 0.2f},
             Case{"band without an onset band: the loop's first frame", 1, 0.5f, key(1, 1, 0.012f), 1, 0.5f},
             Case{"silent onset: floored", 0, 1, key(1, 1, 0.012f), 0, 1.0e-4f},
             Case{"loop: on a frame", 1, 1, key(1, 1, -1, 0.25f), 0, 1.0f},
             Case{"loop: wraps from the last frame to the first", 1, 1, key(1, 1, -1, 0.9f), 0, 2.0f - 1.5f * 0.6f},
             Case{"loop: second band, steady level", 1, 0.5f, key(1, 1, -1, 0.9f), 1, 0.5f * (4.0f - 3.0f * 0.6f)},
             Case{"loop: band past the layers", 1, 0.5f, key(1, 1, -1, 0.9f), 2, 0.5f},
         })
    {
        SCOPED_TRACE(c.what);
        view.setLevels(c.onsetLevel, c.steadyLevel);
        EXPECT_NEAR(view.liveGain(c.k, m, c.band), c.expected, 1e-5f);
    }

    // What a stored sound may hold: frames that the envelope does not cover, an onset shape too short for
    // its layers, zero frame lengths. Missing values take gain 1.
    view.setLevels(1, 1);
    // A copy, so the first set keeps its proper lists and can be copied again for the one-frame
    // case below.
    auto crafted = std::make_shared<sw::LoopSet>(*set);
    crafted->methods[1].layers.resize(48);
    crafted->onset.layers.resize(48);
    // At 48 bands a frame, three values cover only bands 0 to 2 of frame 0. Band 0 therefore still
    // reads its 0.2 at onset time zero, and later frames or higher bands find nothing.
    crafted->onset.shape.resize(3);
    crafted->onset.frameSeconds = 0.0;
    view.setSound(crafted);
    const auto& cm = crafted->methods[1];
    EXPECT_NEAR(view.liveGain(key(1, 1, -1, 0.5f), cm, 30), 1.0f, 1e-6f);
    EXPECT_NEAR(view.liveGain(key(1, 1, 0.0f), cm, 0), 0.2f, 1e-6f);  // 0 / 0 seconds: frame 0
    EXPECT_NEAR(view.liveGain(key(1, 1, 0.01f), cm, 0), 1.0f, 1e-6f); // past the shape: its default
    EXPECT_NEAR(view.liveGain(key(1, 1, 0.01f), cm, 40), 1.0f, 1e-6f);
    // An onset of one frame is no onset: the loop's envelope holds.
    auto single = std::make_shared<sw::LoopSet>(*set);
    // The key is 0.012 s into an onset, which gave 0.2 above. Now phase 0.25 counts instead: 0.25
    // * 4 is frame 1, where band 0 holds 1.0.
    single->onset.numFrames = 1;
    view.setSound(single);
    EXPECT_NEAR(view.liveGain(key(1, 1, 0.012f, 0.25f), single->methods[1], 0), 1.0f, 1e-6f);
}

TEST(MadeViews, SetVoicesReportsNewPressesAndReusedSlotsButNotHeldKeys)
{
    // All steps go through slot 5 of one view, because a press is recognised by comparing a slot
    // with what it held before. Reordering the steps changes what each one means.
    ViewFixture<MadeLanesView> f(richSound(4, 16));
    struct Step
    {
        const char* what;
        int state;
        float age;
        int presses;
    };
    int expected = 0;
    // The age falls from 0.2 to 0.02 in the fourth step, which can only be another note in the
    // slot, so it counts. The fall from 0.02 to 0 after it is too small to count. Going from
    // silent to state 2 is no press either, as nothing is held. The total ends at 2.
    for (const auto& s : {Step{"a new press", 1, 0.0f, 1}, Step{"held", 1, 0.1f, 0}, Step{"released", 2, 0.2f, 0},
                          Step{"slot taken by a new note", 1, 0.02f, 1}, Step{"age dropped by too little", 1, 0.0f, 0},
                          Step{"silent", 0, 0.0f, 0}, Step{"sounding but not held", 2, 0.0f, 0}})
    {
        SCOPED_TRACE(s.what);
        f.play({{5, key(s.state, 1, -1, 0.0f, s.age)}});
        expected += s.presses;
        EXPECT_EQ(f.view.presses, expected);
    }
}

TEST(MadeViews, ASmallLevelChangeKeepsTheBackgroundAndOneBandTakesTheHalfWayColour)
{
    // getBackgroundRenders() grows only when the background is drawn again, so the paints between
    // the checks show whether the kept one was used.
    ViewFixture<MadeLanesView> f(richSound(6, 16));
    f.paint("lanes_still");
    const int renders = f.view.getBackgroundRenders();
    EXPECT_EQ(renders, 1);
    f.view.setLevels(1.004f, 0.996f);
    EXPECT_FALSE(f.view.isBackgroundDirty());
    f.paint();
    EXPECT_EQ(f.view.getBackgroundRenders(), renders);
    // A second level of 0.99 is enough for a new background, where 0.996 was not.
    f.view.setLevels(1.0f, 0.99f);
    EXPECT_TRUE(f.view.isBackgroundDirty());
    f.paint();
    EXPECT_EQ(f.view.getBackgroundRenders(), renders + 1);

    // New theme colours draw the background again, even when the editor only repaints.
    f.look.accent1 = juce::Colour(0xff20c0a0);
    f.paint();
    EXPECT_EQ(f.view.getBackgroundRenders(), renders + 2);

    // Bands spread evenly from the first accent to the last, which for a single band would mean
    // dividing 0 by 0; it takes the middle colour instead. The first accent here is the one just
    // replaced above.
    const auto half = f.look.accent1.interpolatedWith(f.look.accent2, 0.5f);
    EXPECT_EQ(f.view.bandColour(0, 1), half);
    EXPECT_EQ(f.view.bandColour(0, 6), f.look.accent1);
    EXPECT_EQ(f.view.bandColour(5, 6), f.look.accent2);
}

TEST(MadeViews, LanesWithoutAnOnsetStartTheLoopAtTheLeftEdge)
{
    ViewFixture<MadeLanesView> with(richSound(6, 16));
    ViewFixture<MadeLanesView> without(richSound(6, 16, 0));
    // With an onset the loop starts 30 percent into the lanes' width: 14 + 0.3 * 1042 = 326.6.
    // Without one that share goes to the loop, and its left edge falls on the onset's, at 14.
    const auto a = with.view.layout(), b = without.view.layout();
    EXPECT_TRUE(a.onsetPart);
    EXPECT_FLOAT_EQ(a.loopLeft, 14.0f + 0.3f * a.L);
    EXPECT_FALSE(b.onsetPart);
    EXPECT_FLOAT_EQ(b.loopLeft, 14.0f);
    EXPECT_FLOAT_EQ(b.onsetLeft, 14.0f);
    EXPECT_FLOAT_EQ(a.L, 1042.0f);
    EXPECT_FLOAT_EQ(a.P, 146.0f);
    EXPECT_TRUE(a.panel);

    const auto withImage = with.paint();
    const auto withoutImage = without.paint("lanes_no_onset");
    // The onset's shaded part and the join line at the loop's left edge: only with an onset.
    EXPECT_GT(withImage.getPixelAt(100, 56).getAlpha(), 0);
    // x = 100 lies within the onset part, 14 to 326.6, of the first view only; the same pixel in
    // the other view belongs to the loop.
    EXPECT_EQ(withoutImage.getPixelAt(100, 56).getAlpha(), 0);
    EXPECT_GT(withImage.getPixelAt(int(a.loopLeft), 57).getAlpha(), 0);
    EXPECT_EQ(withoutImage.getPixelAt(int(a.loopLeft), 57).getAlpha(), 0);
    // The loop caption then starts at the left edge, where the ONSET caption stood.
    int withoutCaption = 0;
    // This box is 38 by 14 points, 532 pixels, so more than 20 painted ones means letters and not
    // a stray line.
    for (int y = 38; y < 52; ++y)
        for (int x = 22; x < 60; ++x)
            withoutCaption += withoutImage.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT(withoutCaption, 20);

    // A narrow view: no lanes width, and no panel below 40 points.
    without.view.setSize(150, 200);
    EXPECT_EQ(without.view.layout().L, 0.0f);
    EXPECT_TRUE(without.view.layout().panel);
    without.paint();
    without.view.setSize(80, 200);
    EXPECT_FALSE(without.view.layout().panel);
    without.paint();
}

TEST(MadeViews, KeysOfAnotherMethodNeitherDimNorMark)
{
    ViewFixture<MadeLanesView> f(richSound(6, 16));
    const auto still = f.paint();
    // Both keys sound, but with methods 3 and 0 while the view shows method 1. So there is no lead
    // key, and the picture must equal the still one in every pixel.
    f.play({{0, key(1, 3, -1, 0.3f)}, {1, key(2, 0, -1, 0.6f)}});
    EXPECT_EQ(f.view.leadKey(), -1);
    EXPECT_EQ(differingPixels(still, f.paint()), 0);

    // A key of the shown method dims the picture, draws the live layer and a marker.
    float gains[48];
    std::fill(std::begin(gains), std::end(gains), 1.0f);
    f.view.setLiveBands(6, gains, gains);
    // Slot 0 is passed over for its method. Slot 1 is younger at 0.01 s but released, and the held
    // key in slot 2 wins despite its 0.8 s.
    f.play({{0, key(1, 3, -1, 0.3f)}, {1, key(2, 1, 0.02f, 0.0f, 0.01f)}, {2, key(1, 1, -1, 0.3f, 0.8f)}});
    EXPECT_EQ(f.view.leadKey(), 2); // a later held key replaces a released one
    // The same two keys with their slots exchanged: slot 2 wins again, this time by age although
    // it is released. The outcome thus depends on slot order as well as on the keys.
    f.play({{0, key(1, 3, -1, 0.3f)}, {1, key(1, 1, -1, 0.3f, 0.8f)}, {2, key(2, 1, 0.02f, 0.0f, 0.01f)}});
    EXPECT_EQ(f.view.leadKey(), 2); // as does a later, younger one
    const auto live = f.paint("lanes_live");
    EXPECT_GT(differingPixels(still, live), 5000);
    const auto lay = f.view.layout();
    // The loop part spans two cycles, so phase 0.3 sits 0.15 of the way along it.
    const float x = lay.loopLeft + (0.3f / 2.0f) * (lay.R - lay.loopLeft);
    EXPECT_TRUE(viewtest::isWhitish(live.getPixelAt(int(std::round(x)), 200)));
}

TEST(MadeViews, AMethodWithOneFrameShowsStillLanes)
{
    ViewFixture<MadeLanesView> f(richSound(5, 1));
    const auto image = f.paint("lanes_still_no_movement");
    f.play({{0, key(1, 1, -1, 0.0f)}});
    f.paint();
    // Still lanes: the curve of each band runs level through the loop part.
    const auto lay = f.view.layout();
    // Looks 20 points before the right end, in five rows around each lane's centre, so the line
    // may sit up to two pixels off.
    for (int k = 0; k < 5; ++k)
    {
        const int y = int(lay.lane(k));
        int lit = 0;
        for (int dy = -2; dy <= 2; ++dy)
            lit += image.getPixelAt(int(lay.R - 20.0f), y + dy).getAlpha() > 0 ? 1 : 0;
        EXPECT_GT(lit, 0) << "band " << k;
    }
}

TEST(MadeViews, RingRipplesAreCappedAt12AndStopAfter1_1Seconds)
{
    ViewFixture<MadeRingView> f(richSound(8, 16));
    double clock = 100.0;
    // Ripples age by this clock, which only the test moves, so their number does not depend on how
    // fast the test runs.
    f.view.clock = [&] { return clock; };
    f.paint("ring_still");
    sw::VoiceSnapshot snapshot;
    // The snapshot is added to and not rebuilt, so the earlier keys stay held and each round
    // brings exactly one new press. Presses fall at 100.00 to 100.12; the thirteenth goes over the
    // cap, and the count stays at 12.
    for (int i = 0; i < 13; ++i)
    {
        snapshot.keys[(size_t) i] = key(1, 1, -1, 0.05f * i, 0.0f, 48 + 3 * i);
        f.view.setVoices(snapshot);
        clock += 0.01;
    }
    EXPECT_EQ(f.view.presses, 13);
    EXPECT_EQ(f.view.getRippleCount(), 12u);
    EXPECT_TRUE(f.view.stillMoving());
    clock += 0.3;
    f.paint("ring_ripples");
    EXPECT_EQ(f.view.getRippleCount(), 12u);
    // The clock now reads 101.43, so the youngest ripple, from 100.12, is 1.31 s old and past its
    // 1.1 s. The view then counts as still although all 13 keys are held: stillMoving() does not
    // follow the keys.
    clock += 1.0;
    f.paint();
    EXPECT_EQ(f.view.getRippleCount(), 0u);
    EXPECT_FALSE(f.view.stillMoving());
}

TEST(MadeViews, RingTiltZoomAndResetClamp)
{
    ViewFixture<MadeRingView> f(richSound(8, 16));
    f.paint();
    auto& v = f.view;
    const juce::Point<float> down(600.0f, 200.0f);
    v.mouseDown(viewtest::mouseAt(v, down, down));
    // The tilt starts at 0.4 and gains 0.003 a point, so 100 points up give 0.7.
    v.mouseDrag(viewtest::mouseAt(v, {600.0f, 100.0f}, down)); // up raises the tilt
    EXPECT_NEAR(v.getTilt(), 0.7f, 1e-5f);
    // 1000 points above the press would give 3.4 and the next drag, 700 points below it, -1.7.
    // They stop at the limits 0.95 and 0.12.
    v.mouseDrag(viewtest::mouseAt(v, {600.0f, -800.0f}, down));
    EXPECT_FLOAT_EQ(v.getTilt(), 0.95f);
    v.mouseDrag(viewtest::mouseAt(v, {600.0f, 900.0f}, down));
    EXPECT_FLOAT_EQ(v.getTilt(), 0.12f);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 5.0f;
    v.mouseWheelMove(viewtest::mouseAt(v, down, down), wheel);
    EXPECT_FLOAT_EQ(v.getZoom(), 3.0f);
    // The vertical delta has to be cleared first, or the horizontal one would not be tested alone.
    wheel.deltaY = 0.0f;
    wheel.deltaX = 5.0f; // the horizontal delta counts backwards
    v.mouseWheelMove(viewtest::mouseAt(v, down, down), wheel);
    EXPECT_FLOAT_EQ(v.getZoom(), 0.5f);
    // Pinching multiplies the zoom: 0.5 * 1.5 = 0.75, while 0.75 * 100 stops at the upper limit of
    // 3, the same limit as for the wheel.
    v.mouseMagnify(viewtest::mouseAt(v, down, down), 1.5f);
    EXPECT_FLOAT_EQ(v.getZoom(), 0.75f);
    v.mouseMagnify(viewtest::mouseAt(v, down, down), 100.0f);
    EXPECT_FLOAT_EQ(v.getZoom(), 3.0f);
    v.mouseDoubleClick(viewtest::mouseAt(v, down, down, {}, 2));
    EXPECT_FLOAT_EQ(v.getZoom(), 1.0f);
    EXPECT_FLOAT_EQ(v.getTilt(), 0.4f);
    EXPECT_TRUE(v.isBackgroundDirty());
}

TEST(MadeViews, RingWithoutAnOnsetHasNoSpiralAndFillsMoreOfTheView)
{
    ViewFixture<MadeRingView> with(richSound(8, 16));
    ViewFixture<MadeRingView> without(richSound(8, 16, 0));
    const auto withImage = with.paint("ring_with_onset");
    const auto withoutImage = without.paint("ring_no_onset");
    // Half the room left inside the margins: a = 600 and b = 158. At the default tilt of 0.4 the
    // height decides in both views: 158 / 1.75 / 0.4 is about 225.7 with an onset, 158 / 1.08 /
    // 0.4 about 365.7 without. The larger divisor leaves room for the spiral around the rings.
    const float a = (kW - 40) / 2.0f, b = (kH - 52) / 2.0f;
    EXPECT_FLOAT_EQ(with.view.getRadiusX(), std::min(a / 1.75f, b / 1.75f / 0.4f));
    EXPECT_FLOAT_EQ(without.view.getRadiusX(), std::min(a / 1.08f, b / 1.08f / 0.4f));
    EXPECT_FLOAT_EQ(without.view.getRadiusY(), 0.4f * without.view.getRadiusX());

    // Along the spiral's outer turn (outside every ring), the spiral is drawn only with an onset.
    int withSpiral = 0, withoutSpiral = 0;
    // Both pictures are read at the points of the view that has the spiral, 38 of them, so the two
    // counts refer to the same pixels.
    for (int i = 2; i < 40; ++i)
    {
        const auto p = with.view.spiralPoint(float(i) / 100.0f).toInt();
        withSpiral += withImage.getPixelAt(p.x, p.y).getAlpha() > 80 ? 1 : 0;
        withoutSpiral += withoutImage.getPixelAt(p.x, p.y).getAlpha() > 80 ? 1 : 0;
    }
    EXPECT_GT(withSpiral, 30);
    EXPECT_LT(withoutSpiral, 3);

    // Two renders give the same stars.
    with.view.invalidateBackground();
    EXPECT_EQ(differingPixels(withImage, with.paint()), 0);
}

TEST(MadeViews, AKeyInItsOnsetIsMarkedOnTheSpiralAndHasNoComet)
{
    ViewFixture<MadeRingView> f(richSound(8, 16));
    double clock = 10.0;
    f.view.clock = [&] { return clock; };
    const auto still = f.paint();
    // Half way through the onset, its ripple gone.
    f.play({{0, key(1, 1, 0.02f, 0.0f, 0.02f)}});
    // Beyond the 1.1 s a ripple lasts, so the press leaves nothing in the picture that could pass
    // for the key's mark or the comet.
    clock += 2.0;
    const auto inOnset = f.paint("ring_key_in_onset");
    const auto head = f.view.spiralPoint(0.5f).toInt();
    EXPECT_TRUE(viewtest::isWhitish(inOnset.getPixelAt(head.x, head.y)));
    // The still rings stay (the lead key is in its onset) and no comet runs behind the ring head.
    const auto centre = f.view.getCentre();
    // A strip to the right of the centre and 60 to 30 points above it, scaled with the ring so
    // that it follows the view's size.
    const auto cometArea = juce::Rectangle<int>(int(centre.x + 0.3f * f.view.getRadiusX()), int(centre.y - 60.0f),
                                                int(0.75f * f.view.getRadiusX()), 30);
    EXPECT_EQ(differingPixels(still, inOnset, cometArea), 0);

    // Out of the onset at phase 0: the comet runs in just above the right-hand side.
    f.play({{0, key(1, 1, -1, 0.0f, 0.2f)}});
    // The same slot stays held and its age only rises, from 0.02 to 0.2, so this is no new press.
    // The change in the strip is therefore the comet and not a fresh ripple.
    const auto looping = f.paint("ring_key_looping");
    EXPECT_GT(differingPixels(still, looping, cometArea), 50);
}

TEST(MadeViews, ACraftedSoundIsDrawnWithoutReadingPastItsLists)
{
    // 48 layers, but an envelope and band edges for 4 bands, an onset shape of 3 values, no frame length.
    auto set = richSound(4, 16);
    // The lists are changed before the views receive the set. For 48 bands and 16 frames the
    // envelope would need 768 values, and it keeps the 64 made for 4 bands in methods 1 and 3.
    for (auto& m : set->methods)
    {
        while (m.layers.size() < 48)
            m.layers.push_back(sw::testing::sineLayer(300.0, 1024, 48000.0, 1));
        m.frameSeconds = 0.0;
        m.spectrumDb.resize(10, -20.0f);
        m.harmonicDb.resize(3, -10.0f);
    }
    set->onset.layers.resize(48, sw::testing::sineLayer(500.0, 512, 48000.0, 1));
    set->onset.shape.resize(3);
    // With no frame length, turning onset time into a frame divides by zero: key 0 below gives 0 /
    // 0 and key 1 gives 0.5 / 0. Neither result may be used as an index.
    set->onset.frameSeconds = 0.0;
    set->onset.taperFrames = -5;
    ViewFixture<MadeLanesView> lanes(set);
    ViewFixture<MadeRingView> ring(set);
    float gains[48];
    std::fill(std::begin(gains), std::end(gains), 1.5f);
    lanes.view.setLiveBands(48, gains, gains);
    for (auto* base : std::initializer_list<MadeViewBase*>{&lanes.view, &ring.view})
    {
        sw::VoiceSnapshot snapshot;
        snapshot.keys[0] = key(1, 1, 0.0f, 0.0f, 0.01f);
        snapshot.keys[1] = key(1, 1, 0.5f, 0.0f, 0.02f);
        snapshot.keys[2] = key(2, 1, -1.0f, 0.999f, 0.3f, 100, 0.99f);
        // Phase 2.5 and loop position -3 lie outside one cycle, and note 0 is at the very bottom,
        // so places derived from them must be wrapped or limited before use.
        snapshot.keys[3] = key(1, 1, -1.0f, 2.5f, 0.4f, 0, -3.0f);
        base->setVoices(snapshot);
    }
    const auto a = lanes.paint("lanes_crafted");
    const auto b = ring.paint("ring_crafted");
    int lit = 0;
    // Samples every fourth point of one row, 310 in all, to show that lanes are still drawn and
    // the view did not just fall back to nothing.
    for (int x = 0; x < kW; x += 4)
        lit += a.getPixelAt(x, 200).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT(lit, 50);
    // Nothing is compared here: these paints pass by finishing, with the same bad lists in each
    // other method.
    for (int method : {0, 2, 3})
    {
        lanes.view.setMethod(method);
        ring.view.setMethod(method);
        lanes.paint();
        ring.paint();
    }
}

TEST(MadeViews, WithoutASoundBothViewsShowTheirText)
{
    for (int which = 0; which < 2; ++which)
    {
        sw::WickLook look;
        juce::Component parent;
        parent.setLookAndFeel(&look);
        MadeLanesView lanes(look);
        MadeRingView ring(look);
        // The cast gives both arms the type MadeViewBase, so the reference binds to the chosen
        // view itself and no temporary is made.
        MadeViewBase& view = which == 0 ? static_cast<MadeViewBase&>(lanes) : ring;
        parent.setSize(kW, kH);
        parent.addAndMakeVisible(view);
        view.setBounds(0, 0, kW, kH);
        view.setEmptyText("Choose a snippet and press MAKE: the sound it makes is drawn here as you play it.");
        auto unavailable = richSound(4, 16);
        unavailable->methods[1].available = false;
        // No sound at all and a sound whose shown method is unavailable must look alike: text and
        // nothing else.
        for (const auto& sound :
             {std::shared_ptr<const sw::LoopSet>{}, std::shared_ptr<const sw::LoopSet>(unavailable)})
        {
            view.setSound(sound);
            const auto image = viewtest::snapshot(view, which == 0 ? "lanes_empty" : "ring_empty");
            int lit = 0;
            for (int x = 0; x < kW; ++x)
                for (int y = 0; y < kH; y += 3)
                    lit += image.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
            // About 152,500 pixels are sampled. More than 50 painted ones show that there is text;
            // fewer than 20,000 show that no background or picture fills the view.
            EXPECT_GT(lit, 50);
            EXPECT_LT(lit, 20000);
        }
        // The sound is complete this time but has no method 7, so the index must be checked before
        // the methods are read. The snapshot only has to finish.
        view.setMethod(7);
        view.setSound(richSound(4, 16));
        viewtest::snapshot(view, "made_method_out_of_range");
        parent.setLookAndFeel(nullptr);
    }
}
