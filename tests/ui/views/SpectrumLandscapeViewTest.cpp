#include "ui/views/SpectrumLandscapeView.h"
#include "ui/look/WickLook.h"

#include "ui/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using sw::SpectrumLandscapeView;
namespace landscape = sw::landscape;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kW = 1240, kH = 368;

struct LandscapeFixture
{
    sw::WickLook look;
    juce::Component parent;
    SpectrumLandscapeView view{look};

    explicit LandscapeFixture(std::shared_ptr<const juce::AudioBuffer<float>> audio,
                              SpectrumLandscapeView::Mode mode = SpectrumLandscapeView::Source)
    {
        parent.setLookAndFeel(&look);
        parent.setSize(kW, kH);
        parent.addAndMakeVisible(view);
        view.setBounds(0, 0, kW, kH);
        view.setMode(mode);
        view.setSource(std::move(audio), kRate);
    }
    ~LandscapeFixture() { parent.setLookAndFeel(nullptr); }

    juce::Image paint(const juce::String& name = {})
    {
        if (name.isNotEmpty())
            return viewtest::snapshot(view, name);
        return view.createComponentSnapshot(view.getLocalBounds(), true, 1.0f);
    }
};

// A rising tone over a soft noise floor with a strike every half second: a landscape with some relief.
std::shared_ptr<const juce::AudioBuffer<float>> sweep(double seconds, int channels = 2)
{
    juce::Random random(11);
    double phase = 0.0;
    std::vector<float> noise((size_t) (seconds * kRate));
    for (auto& n : noise)
        n = 0.01f * (random.nextFloat() - 0.5f);
    return viewtest::monoBuffer(
        int(seconds * kRate),
        [&, seconds](int i)
        {
            const double t = i / kRate;
            const double hz = 120.0 * std::pow(20.0, t / seconds);
            phase += 6.283185307179586 * hz / kRate;
            const double strike = std::exp(-8.0 * std::fmod(t, 0.5));
            return float(0.4 * std::sin(phase) * (0.4 + 0.6 * strike) + 0.2 * std::sin(3.0 * phase) * strike) +
                   noise[(size_t) i];
        },
        channels);
}

int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return count;
}

int whitishPixels(const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += viewtest::isWhitish(image.getPixelAt(x, y)) ? 1 : 0;
    return count;
}
} // namespace

TEST(SpectrumLandscapeAnalysis, RowsFollowTheAnalysedSpanBetween48And200)
{
    struct Case
    {
        double seconds;
        int mode;
        double selStart, selEnd;
        int rows;
        double shownEnd;
    };
    for (const auto c : {Case{0.5, 0, 0, 0, 48, 0.5}, Case{0.96, 0, 0, 0, 48, 0.96}, Case{2.0, 0, 0, 0, 100, 2.0},
                         Case{4.0, 0, 0, 0, 200, 4.0}, Case{10.0, 0, 0, 0, 200, 10.0},
                         // Snippet mode: the selection, or the whole buffer when it is empty or inverted.
                         Case{10.0, 1, 2.0, 4.0, 100, 4.0}, Case{3.0, 1, 0, 0, 150, 3.0},
                         Case{3.0, 1, 2.0, 1.0, 150, 3.0}, Case{3.0, 1, 1.0, 1.0, 150, 3.0}})
    {
        SCOPED_TRACE(juce::String(c.seconds) + " s, mode " + juce::String(c.mode) + ", " + juce::String(c.selStart) +
                     ".." + juce::String(c.selEnd));
        const auto audio = sweep(c.seconds, 1);
        const auto a = landscape::analyse(*audio, kRate, c.mode, c.selStart, c.selEnd);
        EXPECT_EQ(a.rowCount, c.rows);
        EXPECT_NEAR(a.shownEnd, c.shownEnd, 1e-9);
        ASSERT_EQ(a.levels.size(), size_t(c.rows) * landscape::kBands);
        ASSERT_EQ(a.centroids.size(), size_t(c.rows));
        // Normalised to the loudest band, 75 dB under it at 0.
        EXPECT_FLOAT_EQ(*std::max_element(a.levels.begin(), a.levels.end()), 1.0f);
        EXPECT_GE(*std::min_element(a.levels.begin(), a.levels.end()), 0.0f);
        EXPECT_FLOAT_EQ(*std::max_element(a.centroids.begin(), a.centroids.end()), 1.0f);
        EXPECT_FLOAT_EQ(*std::min_element(a.centroids.begin(), a.centroids.end()), 0.0f);
    }
}

TEST(SpectrumLandscapeAnalysis, BandsNarrowerThanThreeBinsTakeTheInterpolatedValueOfASineBetweenBins)
{
    // 8.5 bins at 4096 points: the sine's power sits equally on bins 8 and 9.
    const double hz = 8.5 * kRate / landscape::kFftSize;
    const auto audio = viewtest::sineBuffer(hz, 1.0, kRate);
    const auto a = landscape::analyse(*audio, kRate, 1, 0.0, 0.0);
    int narrow = 0, loudest = -1;
    float loudestLevel = -1.0f;
    std::vector<float> seen;
    for (int b = 0; b < landscape::kBands; ++b)
    {
        const auto band = landscape::band(b, kRate);
        if (band.centre < 8.0 || band.centre > 9.0)
            continue;
        ASSERT_LT(band.high - band.low, 3);
        ++narrow;
        const float level = a.levels[size_t(a.rowCount / 2) * landscape::kBands + size_t(b)];
        seen.push_back(level);
        if (level > loudestLevel)
        {
            loudestLevel = level;
            loudest = b;
        }
    }
    ASSERT_GE(narrow, 4);
    // One bin's value for every band would make them all equal; interpolation peaks between the bins.
    EXPECT_GT(*std::max_element(seen.begin(), seen.end()) - *std::min_element(seen.begin(), seen.end()), 1e-3f);
    EXPECT_NEAR(landscape::band(loudest, kRate).centre, 8.5, 0.25);
    EXPECT_NEAR(loudestLevel, 1.0f, 1e-5f);

    // The interpolation itself: Catmull-Rom through four bins, floored at 0.
    std::vector<float> power(landscape::kBins, 0.0f);
    power[8] = 1.0f;
    power[9] = 1.0f;
    EXPECT_NEAR(landscape::bandPower(power.data(), {8, 9, 8.5}), 1.125f, 1e-5f);
    EXPECT_NEAR(landscape::bandPower(power.data(), {8, 9, 8.0}), 1.0f, 1e-5f);
    EXPECT_GE(landscape::bandPower(power.data(), {10, 11, 10.5}), 0.0f);
    // Wide bands take their largest bin; the top band stays inside the bins.
    power[40] = 3.0f;
    EXPECT_FLOAT_EQ(landscape::bandPower(power.data(), {38, 44, 41.0}), 3.0f);
    EXPECT_GE(landscape::bandPower(power.data(), {2047, 2048, 2047.9}), 0.0f);
}

TEST(SpectrumLandscapeAnalysis, NonFiniteSamplesCountAsSilenceAndOddInputsStayInRange)
{
    const int n = int(kRate);
    const auto withNaN =
        viewtest::monoBuffer(n, [](int i) { return i % 97 == 0 ? std::nanf("") : float(0.3 * std::sin(i * 0.05)); });
    const auto clean =
        viewtest::monoBuffer(n, [](int i) { return i % 97 == 0 ? 0.0f : float(0.3 * std::sin(i * 0.05)); });
    const auto a = landscape::analyse(*withNaN, kRate, 0, 0.0, 0.0);
    const auto b = landscape::analyse(*clean, kRate, 0, 0.0, 0.0);
    ASSERT_EQ(a.levels.size(), b.levels.size());
    for (size_t i = 0; i < a.levels.size(); ++i)
        ASSERT_FLOAT_EQ(a.levels[i], b.levels[i]);

    // A selection past the end, a non-finite selection and a two-sample buffer still give the rows.
    const auto tiny = viewtest::monoBuffer(2, [](int) { return 0.5f; });
    for (const auto& r :
         {landscape::analyse(*clean, kRate, 1, 5.0, 9.0), landscape::analyse(*clean, kRate, 1, std::nan(""), 1e300),
          landscape::analyse(*tiny, kRate, 0, 0.0, 0.0), landscape::analyse(*clean, 0.0, 0, 0.0, 0.0)})
    {
        ASSERT_GE(r.rowCount, landscape::kMinRows);
        ASSERT_LE(r.rowCount, landscape::kMaxRows);
        for (float v : r.levels)
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
        for (float v : r.centroids)
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
    }
}

// The fill spans worked out four columns at a time round exactly as the column-by-column path does:
// ridges and floors on pixel edges and centres, above and below the picture, missing, NaN or infinite,
// flat, steep and reversed floor lines, with and without a nearer ridge, and counts that leave a rest.
TEST(SpectrumLandscapeFill, VectorisedSpansMatchTheColumnByColumnOnes)
{
    juce::Random random(11);
    const auto value = [&](int height)
    {
        switch (random.nextInt(10))
        {
            case 0:
                return 0.5f * float(random.nextInt(2 * height + 8) - 4); // on a pixel edge or centre
            case 1:
                return std::nanf("");
            case 2:
                return random.nextBool() ? INFINITY : -INFINITY;
            case 3:
                return 1.0e9f; // no ridge in the column
            case 4:
                return float(height) + random.nextFloat() * 3.0f - 1.5f;
            case 5:
                return -random.nextFloat() * 3.0f;
            default:
                return random.nextFloat() * float(height + 20) - 10.0f;
        }
    };
    for (int trial = 0; trial < 400; ++trial)
    {
        const int height = 1 + random.nextInt(400), count = random.nextInt(70);
        std::vector<float> top((size_t) count), nearer((size_t) count);
        for (int c = 0; c < count; ++c)
        {
            top[(size_t) c] = value(height);
            nearer[(size_t) c] = value(height);
        }
        landscape::FillRow row;
        row.top = top.data();
        row.nearer = trial % 3 == 0 ? nullptr : nearer.data();
        const float span = trial % 7 == 0 ? 1.0e-7f : random.nextFloat() * 200.0f - 60.0f;
        row.floorL = {random.nextFloat() * 40.0f - 20.0f, value(height)};
        row.floorR = {row.floorL.x + span, value(height)};
        if (trial % 11 == 0)
            row.floorL.x = trial % 2 == 0 ? INFINITY : std::nanf(""); // a floor line that is no line
        std::vector<int> y0((size_t) count, -1), y1(y0), z0(y0), z1(y0);
        landscape::fillSpans(row, count, height, y0.data(), y1.data(), true);
        landscape::fillSpans(row, count, height, z0.data(), z1.data(), false);
        for (int c = 0; c < count; ++c)
        {
            SCOPED_TRACE("trial " + std::to_string(trial) + " column " + std::to_string(c));
            EXPECT_EQ(y0[(size_t) c], z0[(size_t) c]);
            EXPECT_EQ(y1[(size_t) c], z1[(size_t) c]);
            EXPECT_TRUE(z0[(size_t) c] >= 0 && z0[(size_t) c] <= height && z1[(size_t) c] >= 0 &&
                        z1[(size_t) c] <= height);
        }
    }
}

TEST(SpectrumLandscapeView, TurningAndZoomingClampAndADoubleClickSetsItStraight)
{
    LandscapeFixture f(sweep(2.0));
    f.paint();
    auto& v = f.view;
    const juce::Point<float> down(600.0f, 200.0f);
    v.mouseDown(viewtest::mouseAt(v, down, down));
    v.mouseDrag(viewtest::mouseAt(v, {900.0f, -400.0f}, down));
    EXPECT_FLOAT_EQ(v.getYaw(), 0.7f);
    EXPECT_FLOAT_EQ(v.getTilt(), 1.0f);
    v.mouseDrag(viewtest::mouseAt(v, {350.0f, 250.0f}, down));
    EXPECT_FLOAT_EQ(v.getYaw(), -0.7f);
    EXPECT_NEAR(v.getTilt(), 0.42f - 0.2f, 1e-5f);
    v.mouseDrag(viewtest::mouseAt(v, {600.0f, 900.0f}, down));
    EXPECT_FLOAT_EQ(v.getTilt(), 0.12f);
    f.paint("landscape_turned");

    // Zoom about the mouse, then back out: the pan returns to zero at zoom 1.
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.5f;
    const juce::Point<float> m(300.0f, 100.0f);
    v.mouseWheelMove(viewtest::mouseAt(v, m, m), wheel);
    EXPECT_NEAR(v.getZoom(), std::exp(0.9f), 1e-4f);
    EXPECT_NE(v.getPan(), juce::Point<float>());
    for (int i = 0; i < 10; ++i)
        v.mouseWheelMove(viewtest::mouseAt(v, m, m), wheel);
    EXPECT_FLOAT_EQ(v.getZoom(), 8.0f);
    EXPECT_LE(std::abs(v.getPan().x), kW * 3.5f);
    EXPECT_LE(std::abs(v.getPan().y), kH * 3.5f);
    wheel.deltaY = -3.0f;
    v.mouseWheelMove(viewtest::mouseAt(v, m, m), wheel);
    EXPECT_FLOAT_EQ(v.getZoom(), 1.0f);
    EXPECT_EQ(v.getPan(), juce::Point<float>());

    v.mouseMagnify(viewtest::mouseAt(v, m, m), 3.0f);
    EXPECT_FLOAT_EQ(v.getZoom(), 3.0f);
    v.mouseMagnify(viewtest::mouseAt(v, m, m), 0.0f); // ignored
    EXPECT_FLOAT_EQ(v.getZoom(), 3.0f);
    wheel.deltaY = 0.2f;
    v.mouseWheelMove(viewtest::mouseAt(v, m, m, viewtest::shiftKey()), wheel); // Shift pans
    EXPECT_FLOAT_EQ(v.getZoom(), 3.0f);
    EXPECT_LE(std::abs(v.getPan().x), kW);

    v.mouseDoubleClick(viewtest::mouseAt(v, m, m, {}, 2));
    EXPECT_EQ(v.getYaw(), 0.0f);
    EXPECT_FLOAT_EQ(v.getTilt(), 0.42f);
    EXPECT_EQ(v.getZoom(), 1.0f);
    EXPECT_EQ(v.getPan(), juce::Point<float>());
    // None of this analysed again.
    f.paint();
    EXPECT_EQ(v.getAnalysisRuns(), 1);
}

TEST(SpectrumLandscapeView, SourceSelectionRedrawsWithoutAnalysingWhileSnippetSelectionAnalysesAgain)
{
    LandscapeFixture source(sweep(4.0));
    const auto none = source.paint("landscape_source");
    EXPECT_EQ(source.view.getAnalysisRuns(), 1);
    EXPECT_EQ(source.view.getRowCount(), 200);

    source.view.setSelection(4.0, 0.0); // the whole span, given backwards
    const auto whole = source.paint();
    source.view.setSelection(0.0, 2.0);
    const auto half = source.paint("landscape_source_selection");
    EXPECT_EQ(source.view.getAnalysisRuns(), 1);
    // An empty selection dims no row: the picture is the one of a selection covering every row.
    EXPECT_EQ(differingPixels(none, whole), 0);
    EXPECT_GT(differingPixels(none, half), 1000);
    // The dimmed rows lie in the back half, which is the upper part of the picture.
    float upperNone = 0.0f, upperHalf = 0.0f;
    for (int y = 20; y < 120; ++y)
        for (int x = 0; x < kW; x += 2)
        {
            upperNone += none.getPixelAt(x, y).getFloatAlpha();
            upperHalf += half.getPixelAt(x, y).getFloatAlpha();
        }
    EXPECT_LT(upperHalf, upperNone);

    LandscapeFixture snippet(sweep(4.0), SpectrumLandscapeView::Snippet);
    snippet.view.setSelection(1.0, 2.0);
    snippet.paint();
    EXPECT_EQ(snippet.view.getAnalysisRuns(), 1);
    EXPECT_EQ(snippet.view.getRowCount(), 50);
    snippet.view.setSelection(1.0, 3.0);
    snippet.paint();
    EXPECT_EQ(snippet.view.getAnalysisRuns(), 2);
    EXPECT_EQ(snippet.view.getRowCount(), 100);
    snippet.view.setSelection(1.0, 3.0); // unchanged
    snippet.view.setAnalysis(true, 0.4);
    snippet.paint("landscape_snippet_attack");
    EXPECT_EQ(snippet.view.getAnalysisRuns(), 2);
}

TEST(SpectrumLandscapeView, OverlaysOutsideTheAnalysedRangeAreNotDrawn)
{
    LandscapeFixture f(sweep(4.0), SpectrumLandscapeView::Snippet);
    f.view.setSelection(1.0, 2.0);
    const auto plain = f.paint();
    const int plainWhite = whitishPixels(plain);

    f.view.setPlayhead(true, 3.0);
    f.view.setVoiceMarks({{0.5f, true}, {2.5f, false}});
    EXPECT_EQ(differingPixels(plain, f.paint()), 0);

    f.view.setPlayhead(true, 1.0); // the front row: nothing hides it
    EXPECT_GT(whitishPixels(f.paint()), plainWhite + 100);
    f.view.setPlayhead(false, 0.0);
    f.view.setVoiceMarks({{1.1f, true}, {1.6f, false}});
    const auto marked = f.paint("landscape_snippet_marks");
    EXPECT_GT(differingPixels(plain, marked), 200);
    EXPECT_EQ(f.view.rowForTime(0.99), -1);
    EXPECT_EQ(f.view.rowForTime(1.0), 0);
    EXPECT_EQ(f.view.rowForTime(2.0), 49);
}

TEST(SpectrumLandscapeView, ARowFarBehindAHighRidgeIsHiddenByTheSkyline)
{
    // Loud at the start, near silence after: the front rows stand tall and hide the low back rows.
    const auto audio = viewtest::monoBuffer(int(2.0 * kRate),
                                            [](int i)
                                            {
                                                const double amp = i < int(0.3 * kRate) ? 0.8 : 0.0005;
                                                return float(amp * std::sin(i * 0.07) + amp * std::sin(i * 0.9));
                                            });
    LandscapeFixture f(audio);
    const auto plain = f.paint();
    // The back row's ridge lies under the front ridge's skyline at the loud bands: the playhead there adds
    // fewer pixels than the same playhead on the front row.
    f.view.setPlayhead(true, 1.95);
    const int back = differingPixels(plain, f.paint());
    f.view.setPlayhead(true, 0.0);
    const int front = differingPixels(plain, f.paint("landscape_hidden_playhead_front"));
    EXPECT_GT(front, back);
    EXPECT_GT(front, 500);
}

TEST(SpectrumLandscapeView, AnEmptyViewShowsItsTextAndAsksForAReloadOnAClick)
{
    LandscapeFixture f(nullptr);
    int reloads = 0;
    f.view.onReload = [&] { ++reloads; };
    f.view.setEmptyText("Drag a recording here (up to 60 seconds)");
    const auto image = f.paint("landscape_empty");
    const juce::Point<float> p(400.0f, 100.0f);
    f.view.mouseDown(viewtest::mouseAt(f.view, p, p));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(f.view.getAnalysisRuns(), 0);
    int lit = 0;
    for (int x = 300; x < 940; ++x)
        lit += image.getPixelAt(x, kH / 2).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT(lit, 0);

    // With audio a click turns, never reloads; the view keeps the buffer alive itself.
    {
        auto audio = sweep(1.0, 1);
        f.view.setSource(audio, kRate);
    }
    f.view.mouseDown(viewtest::mouseAt(f.view, p, p));
    EXPECT_EQ(reloads, 1);
    f.paint();
    EXPECT_EQ(f.view.getRowCount(), 50);
}
