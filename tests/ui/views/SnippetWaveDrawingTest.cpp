/*
 * Checks how the recording's wave view draws: the number rules behind it (colour, ruler and bar
 * spacing) directly, and the layers through pixels of rendered pictures. DrawFixture gives the
 * view a parent, the look and a recording; a test then sets selection, snippets, grid or marks and
 * takes a picture. The last two tests cover all layers together, first by leaving out one at a
 * time, then by comparing the picture the view keeps with a direct paint after each change. There
 * the changes add up, so their order counts.
 */
#include "ui/look/WickLook.h"
#include "ui/views/SnippetWaveView.h"

#include "ui/look/LookTestSupport.h"
#include "ui/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <utility>

using sw::SnippetWaveView;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kW = 1240, kH = 368;
// The row of the wave's zero line in a view of this size; the tests measure heights from it.
constexpr int kMiddle = 179;

struct DrawFixture
{
    sw::WickLook look;
    juce::Component parent;
    SnippetWaveView view{look};

    explicit DrawFixture(std::shared_ptr<const juce::AudioBuffer<float>> audio)
    {
        parent.setLookAndFeel(&look);
        parent.setSize(kW, kH);
        parent.addAndMakeVisible(view);
        view.setBounds(0, 0, kW, kH);
        view.setSource(std::move(audio), kRate, true);
    }
    ~DrawFixture() { parent.setLookAndFeel(nullptr); }
};

// A silent recording leaves only the zero line of the wave, so what is found above it comes from
// the layer under test.
std::shared_ptr<const juce::AudioBuffer<float>> silence(double seconds)
{
    return viewtest::monoBuffer(int(seconds * kRate), [](int) { return 0.0f; });
}

// Columns of `row` whose pixel is not transparent, within [from, to).
int paintedColumns(const juce::Image& image, int row, int from, int to)
{
    int count = 0;
    for (int x = from; x < to; ++x)
        count += image.getPixelAt(x, row).getAlpha() > 0 ? 1 : 0;
    return count;
}
} // namespace

TEST(SnippetWaveDrawing, BrightnessPutsLowSinesOnTheFirstAccentAndHighOnesOnTheSecond)
{
    struct Case
    {
        double hz, expected, tolerance;
    };
    // The scale is logarithmic from 150 to 6000 Hz: 948.7 is the square root of 150 * 6000 and so
    // lands at 0.5. 100 and 12000 Hz lie outside and must hit the ends exactly, hence their zero
    // tolerance.
    for (const auto c : {Case{150.0, 0.0, 0.01}, Case{100.0, 0.0, 0.0}, Case{948.7, 0.5, 0.01}, Case{6000.0, 1.0, 0.01},
                         Case{12000.0, 1.0, 0.0}})
    {
        SCOPED_TRACE(c.hz);
        DrawFixture f(viewtest::sineBuffer(c.hz, 0.5, kRate));
        double energy = 0.0, slope = 0.0;
        // Both energies are summed over the blocks before they are compared, so a quiet block
        // weighs less than a loud one.
        for (const auto& b : f.view.getBlocks())
        {
            energy += b.energy;
            slope += b.slopeEnergy;
        }
        EXPECT_NEAR(sw::wavedraw::brightness(energy, slope, kRate), c.expected, c.tolerance);
    }
    // Silence would divide by zero, and a value that is not a number would spread into the colour;
    // both give the first accent.
    EXPECT_EQ(sw::wavedraw::brightness(0.0, 1.0, kRate), 0.0);
    EXPECT_EQ(sw::wavedraw::brightness(1.0, std::nan(""), kRate), 0.0);
}

TEST(SnippetWaveDrawing, RulerTakesTheFinestStepThatFitsItsSlots)
{
    struct Case
    {
        double visible, slots, step;
        int decimals;
    };
    // The step is the smallest one for which visible / step fits the slots: 10 s at 0.5 would need
    // 20 of the 15.2 slots, so it takes 1. 60 s need at least 3.95 and take 5. 1000 s would need
    // 65.8, but the steps end at 10. The decimals are just enough to write the step itself.
    for (const auto c :
         {Case{10.0, 15.2, 1.0, 0}, Case{60.0, 15.2, 5.0, 0}, Case{1000.0, 15.2, 10.0, 0}, Case{0.01, 15.2, 0.001, 3},
          Case{0.005, 15.2, 5e-4, 4}, Case{2.0, 15.2, 0.2, 1}, Case{0.5, 15.2, 0.05, 2}})
    {
        SCOPED_TRACE(c.visible);
        const auto s = sw::wavedraw::rulerStep(c.visible, c.slots);
        EXPECT_DOUBLE_EQ(s.seconds, c.step);
        EXPECT_EQ(s.decimals, c.decimals);
    }
}

TEST(SnippetWaveDrawing, BarLinesAndNumbersThinOutWhenBarsGetNarrow)
{
    // 120 BPM in 4/4 over 10 s on 1216 points: 2 s bars of 243 points, every one lined and numbered.
    auto s = sw::wavedraw::barSpacing(2.0, 121.6);
    EXPECT_EQ(s.lines, 1);
    EXPECT_EQ(s.labels, 1);
    // A 2-point bar: lines every 4th (8 points), numbers every 16th (32 points).
    s = sw::wavedraw::barSpacing(2.0, 1.0);
    EXPECT_EQ(s.lines, 4);
    EXPECT_EQ(s.labels, 16);
    // A 10-point bar: every bar lined, numbers every 4th.
    s = sw::wavedraw::barSpacing(1.0, 10.0);
    EXPECT_EQ(s.lines, 1);
    EXPECT_EQ(s.labels, 4);
    // Four figures either way: three decimals below ten seconds and two from there on.
    EXPECT_EQ(sw::wavedraw::seconds(1.23456), "1.235");
    EXPECT_EQ(sw::wavedraw::seconds(12.3456), "12.35");
}

TEST(SnippetWaveDrawing, EmptyViewShowsOnlyItsTextOnAtMostThreeLines)
{
    DrawFixture f(nullptr);
    juce::String text;
    // About 2400 characters, far more than three lines hold, so the text has to be cut.
    for (int i = 0; i < 60; ++i)
        text << "Drag a recording here (up to 60 seconds) ";
    f.view.setEmptyText(text);
    const auto image = viewtest::snapshot(f.view, "wave-empty");
    int top = kH, bottom = -1;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0)
            {
                // An assertion and not an expectation, so that one stray pixel ends the test
                // instead of failing for each pixel that follows.
                ASSERT_TRUE(x >= 40 && x < kW - 40 && y >= 40 && y < kH - 40) << x << ", " << y;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, top);
    EXPECT_GT(bottom - top, 20);     // more than one line
    EXPECT_LE(bottom - top, 3 * 22); // and no more than three
}

TEST(SnippetWaveDrawing, BarsBecomeALineBelow32SamplesAPointAndDotsBelowAQuarter)
{
    // One full-scale sample in silence: a bar is one point wide, a stroked line several.
    // The spike sits mid-block and 32-sample columns start on block boundaries, so one column holds it.
    const int spike = 5 * int(kRate) + 16;
    DrawFixture f(viewtest::monoBuffer(10 * int(kRate), [&](int i) { return i == spike ? 1.0f : 0.0f; }));
    // Row 112, about half the height of a full-scale peak, where the foot of the spike and the
    // zero line do not reach.
    const int row = kMiddle - int(0.5f * 143.0f * 0.95f);
    for (const double spp : {32.0, 31.0})
    {
        // The drawn width is 1216 points, so this length gives spp samples a point. At 32 the
        // start is 220800 = 6900 * 32, on a block boundary, and the spike falls into column 600
        // alone. At 31 the wave is a line, whose stroke and slopes cover several columns at this
        // row.
        f.view.setViewRange(spike - 16 - spp * 600.0, spp * 1216.0);
        const auto image = viewtest::snapshot(f.view, "wave-spike-" + juce::String(spp));
        const int columns = paintedColumns(image, row, 12, 1228);
        if (spp >= 32.0)
            EXPECT_EQ(columns, 1);
        else
            EXPECT_GE(columns, 3);
    }

    // Silence at a fifth of a sample a point: every sample gets a white dot on the middle line.
    DrawFixture quiet(silence(1.0));
    for (const double spp : {0.2, 0.3})
    {
        quiet.view.setViewRange(1000.0, spp * 1216.0);
        const auto image = viewtest::snapshot(quiet.view, "wave-dots-" + juce::String(spp));
        // The view starts at sample 1000, so sample 1010 is 10 / 0.2 = 50 points in at the first
        // scale and about 33 at the second. The left margin adds 12.
        const int x = 12 + int(std::lround(10.0 / spp)); // sample 1010
        const bool white = viewtest::isWhitish(image.getPixelAt(x - 1, kMiddle - 1));
        EXPECT_EQ(white, spp < 0.25);
    }
}

TEST(SnippetWaveDrawing, ShapedOverlayIsDrawnOnlyWhenItsPartsStartWithTheSnippets)
{
    // The two values lie on either side of a tolerance of 1.5 samples between the start of the
    // part and that of the selection.
    for (const double samplesOff : {1.4, 1.6})
    {
        SCOPED_TRACE(samplesOff);
        DrawFixture f(silence(10.0));
        f.view.setSelection(2.0, 3.0);
        // A column holds some 395 samples here, about eight periods of 1000 Hz, so the overlay
        // fills it evenly and the result does not hang on the phase. The recording is silent,
        // which leaves only the selection's faint tint when the overlay is missing.
        f.view.setShaped(viewtest::sineBuffer(1000.0, 1.0, kRate, 0.8f), {{2.0 + samplesOff / kRate, 0, 48000, 1.0}});
        const auto image = viewtest::snapshot(f.view, "wave-shaped-" + juce::String(samplesOff));
        const auto pixel = image.getPixelAt(int(f.view.xFor(2.5)), 130);
        if (samplesOff < 1.5)
            EXPECT_GE(pixel.getAlpha(), 120);
        else
            EXPECT_LT(pixel.getAlpha(), 60);
    }
}

TEST(SnippetWaveDrawing, AutomaticAttackEndCaptionIsLongerThanAHandSetOne)
{
    int extent[2] = {};
    for (const bool byHand : {true, false})
    {
        DrawFixture f(silence(10.0));
        f.view.setLeadSnippet(2.0, 4.0);
        f.view.setAttackEnd(2.5, byHand);
        const auto image = viewtest::snapshot(f.view, byHand ? "wave-attack-hand" : "wave-attack-auto");
        const int hx = int(f.view.xFor(2.5));
        int last = hx;
        // Starts 12 points to the right to clear the handle, and 4 rows above the zero line, which
        // would otherwise count as caption all the way to the edge. The last painted column gives
        // the caption's end.
        for (int x = hx + 12; x < kW; ++x)
            if (image.getPixelAt(x, kMiddle - 4).getAlpha() > 0)
                last = x;
        extent[byHand ? 0 : 1] = last - hx;
    }
    EXPECT_GT(extent[0], 40);
    EXPECT_GT(extent[1], extent[0] + 20);
}

TEST(SnippetWaveDrawing, BeatLinesAppearAt120BpmOverTenSeconds)
{
    DrawFixture f(silence(10.0));
    f.view.setBeatGrid(120.0, 4, 4);
    const auto image = viewtest::snapshot(f.view, "wave-beats");
    // A beat lasts 0.5 s at 120 BPM, 60.8 points here. That puts the first one at 72.8, and its
    // line covers pixel 72. 0.75 s lies midway between two beats and must stay empty.
    const int beat = int(std::floor(f.view.xFor(0.5) - 0.5));
    EXPECT_GT(image.getPixelAt(beat, 100).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(int(f.view.xFor(0.75)), 100).getAlpha(), 0);
}

// The busy picture of the benchmark, kept for looking at: every layer at once, and each layer still shows
// there, in the source picture, the snippet picture or both (leaving one out changes them).
TEST(SnippetWaveDrawing, EverySnippetLayerPaintsTogether)
{
    const auto audio = viewtest::monoBuffer(
        int(20 * kRate),
        [](int i)
        {
            // A 110 Hz tone that dies away and starts afresh every 2 s, with a 3000 Hz tone during
            // the first second of every four, so the wave varies in both height and colour.
            const double t = i / kRate;
            return float(0.4 * std::sin(6.283 * 110 * t) * std::exp(-std::fmod(t, 2.0)) +
                         0.1 * std::sin(6.283 * 3000 * t) * (std::fmod(t, 4.0) < 1.0));
        },
        2);
    const auto shaped = viewtest::sineBuffer(220.0, 1.5, kRate, 0.3f);
    struct Layer
    {
        const char* name;
        std::function<void(SnippetWaveView&)> set;
        bool inSource, inSnippet;
    };
    // The places depend on one another. Snippet 1 is the current one and runs from 5.0 to 6.5,
    // like the selection; playhead, voice marks and the shaped part (72000 samples, 1.5 s) lie
    // inside it and show in both pictures. The lead snippet, 1.0 to 2.5, lies outside, so it and
    // its attack end show in the source picture only.
    const Layer layers[] = {
        {"snippets",
         [](SnippetWaveView& v)
         {
             std::vector<SnippetWaveView::SnippetRange> ranges;
             for (int i = 0; i < 4; ++i)
                 ranges.push_back({1.0 + 4.0 * i, 2.5 + 4.0 * i, i});
             v.setSnippets(ranges, 1);
         },
         true, true},
        {"selection", [](SnippetWaveView& v) { v.setSelection(5.0, 6.5); }, true, true},
        {"lead snippet", [](SnippetWaveView& v) { v.setLeadSnippet(1.0, 2.5); }, true, false},
        {"attack end", [](SnippetWaveView& v) { v.setAttackEnd(1.3, false); }, true, false}, // on the lead snippet
        {"beat grid", [](SnippetWaveView& v) { v.setBeatGrid(120.0, 4, 4); }, true, true},
        {"analysis", [](SnippetWaveView& v) { v.setAnalysis(true, 0.2, 0.4, 1.1); }, false, true},
        {"playhead", [](SnippetWaveView& v) { v.setPlayhead(true, 5.7); }, true, true},
        {"voice marks",
         [](SnippetWaveView& v) {
             v.setVoiceMarks({{5.2f, true}, {5.9f, false}});
         },
         true, true},
        {"shaped",
         [shaped](SnippetWaveView& v) {
             v.setShaped(shaped, {{5.0, 0, 72000, 1.0}});
         },
         true, true},
    };
    constexpr int kAll = -1;
    // The source picture and the snippet picture with every layer but `left` (kAll: every layer).
    const auto pictures = [&](int left, bool keep)
    {
        DrawFixture f(audio);
        for (int i = 0; i < (int) std::size(layers); ++i)
            if (i != left)
                layers[i].set(f.view);
        std::pair<juce::Image, juce::Image> both;
        both.first = keep ? viewtest::snapshot(f.view, "wave-full-source") : looktest::render(f.view);
        f.view.setMode(SnippetWaveView::Snippet);
        both.second = keep ? viewtest::snapshot(f.view, "wave-full-snippet") : looktest::render(f.view);
        if (keep)
        {
            // 4800 samples on 1216 points are about 4 a point, below the 32 where bars give way to
            // a line.
            f.view.setViewRange(5.0 * kRate, 0.1 * kRate);
            viewtest::snapshot(f.view, "wave-full-line");
        }
        return both;
    };
    const auto full = pictures(kAll, true);
    for (int i = 0; i < (int) std::size(layers); ++i)
    {
        SCOPED_TRACE(layers[i].name);
        const auto without = pictures(i, false);
        const int source = looktest::differingPixels(full.first, without.first, 8);
        const int snippet = looktest::differingPixels(full.second, without.second, 8);
        // Checked in both directions: a layer marked false must change nothing in that picture,
        // and one marked true must still be visible with all the others over it.
        EXPECT_EQ(source > 0, layers[i].inSource) << source;
        EXPECT_EQ(snippet > 0, layers[i].inSnippet) << snippet;
    }
}

// The still layers are kept as a picture: after a change of any input they paint exactly as a direct
// paint does (over a transparent target the picture is what the direct paint would have drawn), and the
// moving layers (voice marks, playhead) are drawn over it without drawing it again.
TEST(SnippetWaveDrawing, KeptPictureFollowsEveryInputAndEqualsADirectPaint)
{
    // Selection, lead snippet and attack end are set beforehand so that the later changes to them
    // have something on screen to alter.
    DrawFixture f(viewtest::sineBuffer(220.0, 4.0, kRate, 0.7f));
    f.view.setSelection(1.0, 2.0);
    f.view.setLeadSnippet(1.0, 2.0);
    f.view.setAttackEnd(1.2, false);
    f.view.setVoiceMarks({{1.5f, true}});

    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    // The changes build on each other. Several repeat the call before them with one value altered
    // (current snippet, bar length, attack set by hand), so a comparison that forgets that value
    // is caught. The shaped part starts at 1.1 and lasts 0.8 s to match the selection set earlier,
    // and the attack end changes come before the lead snippet is removed.
    const Change changes[] = {
        {"recording", [&] { f.view.setSource(viewtest::sineBuffer(3000.0, 4.0, kRate, 0.3f), kRate, false); }},
        {"view range", [&] { f.view.setViewRange(0.5 * kRate, 2.0 * kRate); }},
        {"mode", [&] { f.view.setMode(SnippetWaveView::Snippet); }},
        {"selection", [&] { f.view.setSelection(1.1, 1.9); }},
        {"snippets",
         [&] {
             f.view.setSnippets({{0.3, 0.6, 1}, {1.1, 1.9, 0}}, 0);
         }},
        {"current snippet",
         [&] {
             f.view.setSnippets({{0.3, 0.6, 1}, {1.1, 1.9, 0}}, 1);
         }},
        {"beat grid", [&] { f.view.setBeatGrid(100.0, 4, 4); }},
        {"bar length", [&] { f.view.setBeatGrid(100.0, 3, 4); }},
        {"attack end", [&] { f.view.setAttackEnd(1.4, false); }},
        {"attack set by hand", [&] { f.view.setAttackEnd(1.4, true); }},
        {"lead snippet gone", [&] { f.view.setLeadSnippet(0.0, 0.0); }},
        {"analysis", [&] { f.view.setAnalysis(true, 0.2, 0.3, 0.6); }},
        {"steady part", [&] { f.view.setAnalysis(true, 0.2, 0.4, 0.7); }},
        {"shaped snippet",
         [&] {
             f.view.setShaped(viewtest::sineBuffer(880.0, 0.8, kRate, 0.9f), {{1.1, 0, int(0.8 * kRate), 1.0}});
         }},
        {"colours", [&] { f.look.accent1 = juce::Colour(0xff20c0a0u); }},
        {"size", [&] { f.view.setBounds(0, 0, kW - 200, kH - 40); }},
    };
    const auto apart = [](const juce::Image& a, const juce::Image& b) { return looktest::largestDifference(a, b); };
    const auto direct = [&](float scale) { return looktest::renderDirect(f.view, f.view.getLocalBounds(), scale); };
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.what);
        const auto before = looktest::render(f.view, 1.5f);
        change.apply();
        // Read after the change and before the paint: the still picture is drawn once, by the next
        // paint, and not by the setter.
        const int drawn = f.view.stillPicturesDrawn;
        const auto after = looktest::render(f.view, 1.5f);
        EXPECT_EQ(f.view.stillPicturesDrawn, drawn + 1);
        EXPECT_GT(apart(before, after), 0) << "the change shows";
        // The kept picture and the direct paint must agree in every pixel, at a scale that is not
        // a whole number, where rounding would show first.
        EXPECT_EQ(apart(after, direct(1.5f)), 0);
    }
    int drawn = f.view.stillPicturesDrawn;
    // The picture is kept for one scale, so another scale draws it again. The direct paint does
    // not count, which is why the number rises by one and not by two.
    EXPECT_EQ(apart(looktest::render(f.view, 1.0f), direct(1.0f)), 0);
    EXPECT_EQ(f.view.stillPicturesDrawn, drawn + 1) << "another scale";

    // The layers that move: drawn over the kept picture, which stays.
    looktest::render(f.view, 1.5f);
    drawn = f.view.stillPicturesDrawn;
    // All these times lie within the selection, 1.1 to 1.9, and so are visible in the snippet
    // picture that is showing by now.
    for (const auto& move :
         std::initializer_list<std::function<void()>>{[&] {
                                                          f.view.setVoiceMarks({{1.3f, true}, {1.7f, false}});
                                                      },
                                                      [&] { f.view.setPlayhead(true, 1.25); }})
    {
        const auto before = looktest::render(f.view, 1.5f);
        move();
        const auto after = looktest::render(f.view, 1.5f);
        EXPECT_GT(apart(before, after), 0);
        EXPECT_EQ(apart(after, looktest::renderDirect(f.view, f.view.getLocalBounds(), 1.5f)), 0);
    }
    EXPECT_EQ(f.view.stillPicturesDrawn, drawn);
}
