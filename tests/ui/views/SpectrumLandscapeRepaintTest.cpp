// In the source landscape a new selection only changes which rows are dimmed, so the view draws its kept
// picture again only where those rows' ridges lie; a selection or range shown before brings back the
// picture (and, for a snippet's range, the analysis) kept for it. A second view, fed the same and drawn
// whole before every look, holds the shown picture to a whole render pixel for pixel.

#include "ui/look/WickLook.h"
#include "ui/views/SpectrumLandscapeView.h"

#include "ui/look/LookTestSupport.h"
#include "ui/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using sw::SpectrumLandscapeView;

namespace
{
namespace landscaperepaint
{
    constexpr double kRate = 48000.0;
    constexpr int kW = 1240, kH = 368;

    struct Pair
    {
        sw::WickLook look;
        juce::Component parents[2]; // each view at the same place, so that both lie over the same backdrop
        SpectrumLandscapeView kept{look}, whole{look};
        std::shared_ptr<const juce::AudioBuffer<float>> audio;

        explicit Pair(SpectrumLandscapeView::Mode mode = SpectrumLandscapeView::Source)
        {
            // A tone that falls back every half second over a little noise: ridges of every height.
            juce::Random random(5);
            audio = viewtest::monoBuffer(int(4 * kRate),
                                         [&](int i)
                                         {
                                             const double t = i / kRate;
                                             return float(0.5 * std::sin(6.283 * 150.0 * t) *
                                                              std::exp(-4.0 * std::fmod(t, 0.5)) +
                                                          0.03 * (random.nextFloat() - 0.5f));
                                         });
            int i = 0;
            for (auto* v : {&kept, &whole})
            {
                auto& parent = parents[i++];
                parent.setLookAndFeel(&look);
                parent.setSize(kW, kH);
                parent.addAndMakeVisible(*v);
                v->setBounds(0, 0, kW, kH);
                v->setMode(mode);
                v->setSource(audio, kRate);
                v->setSelection(1.0, 1.5);
            }
            kept.createComponentSnapshot(kept.getLocalBounds());
        }
        ~Pair()
        {
            for (auto& parent : parents)
                parent.setLookAndFeel(nullptr);
        }

        void apply(const std::function<void(SpectrumLandscapeView&)>& change)
        {
            change(kept);
            change(whole);
            whole.invalidatePicture();
        }
    };

    // How the kept view brought its picture up to date.
    enum class How
    {
        Patched,
        Reused,
        Drawn,
        Unchanged
    };

    struct Step
    {
        const char* what;
        std::function<void(SpectrumLandscapeView&)> change;
        How how;
        bool picks = false; // the step only sets a selection
    };

    Step pick(const char* what, double start, double end, How how)
    {
        return {what, [start, end](SpectrumLandscapeView& v) { v.setSelection(start, end); }, how, true};
    }

    // The pixels of `after` that differ from `before` outside `areas`: a repaint of those areas alone would
    // leave them showing what they showed before.
    int changedOutside(const juce::Image& before, const juce::Image& after, const juce::RectangleList<int>& areas)
    {
        const juce::Image::BitmapData a(before, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b(after, juce::Image::BitmapData::readOnly);
        int outside = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (a.getPixelColour(x, y) != b.getPixelColour(x, y) && !areas.containsPoint({x, y}))
                    ++outside;
        return outside;
    }

    // After each step the kept view must show what a whole render shows, brought up to date the expected
    // way, having asked to repaint every pixel that changed (in Source mode, a picked selection that
    // neither draws the picture whole nor leaves it as it was asks for less than the whole view).
    void runSteps(Pair& pair, const std::vector<Step>& steps)
    {
        auto& v = pair.kept;
        auto* dirty = new viewtest::DirtyAreas(pair.parents[0]);
        pair.parents[0].setCachedComponentImage(dirty); // owned by the parent from here
        pair.parents[0].setVisible(true);               // a hidden component passes no repaint on
        auto shown = v.createComponentSnapshot(v.getLocalBounds());
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.what);
            const int patches = v.getPicturePatches(), reused = v.getPicturesReused(), renders = v.getPictureRenders();
            dirty->areas.clear();
            pair.apply(step.change);
            const auto kept = v.createComponentSnapshot(v.getLocalBounds());
            EXPECT_EQ(
                looktest::largestDifference(kept, pair.whole.createComponentSnapshot(pair.whole.getLocalBounds())), 0);
            const How how = v.getPicturePatches() > patches   ? How::Patched
                            : v.getPicturesReused() > reused  ? How::Reused
                            : v.getPictureRenders() > renders ? How::Drawn
                                                              : How::Unchanged;
            EXPECT_EQ(int(how), int(step.how));
            EXPECT_EQ(changedOutside(shown, kept, dirty->areas), 0);
            if (v.getMode() == SpectrumLandscapeView::Source && step.picks &&
                (how == How::Patched || how == How::Reused))
            {
                EXPECT_FALSE(dirty->areas.containsRectangle(v.getLocalBounds()));
            }
            shown = kept;
            if (juce::String(step.what) == "picked while zoomed")
                viewtest::snapshot(v, "landscape_source_patched");
        }
    }

    void turn(SpectrumLandscapeView& v)
    {
        v.mouseDown(viewtest::mouseAt(v, {100.0f, 100.0f}, {100.0f, 100.0f}));
        v.mouseDrag(viewtest::mouseAt(v, {160.0f, 120.0f}, {100.0f, 100.0f}));
    }
} // namespace landscaperepaint
} // namespace

using landscaperepaint::How;

// Picked, new, removed and cleared selections, one that dims no other row, turns and zooms: after each
// the shown picture equals a whole render; selections that change some rows' dimming (and not most of
// them) are drawn as a patch, and one shown before in the same view brings its picture back.
TEST(SpectrumLandscapeRepaint, SourceSelectionChangesShowWhatAWholeRenderShows)
{
    std::vector<landscaperepaint::Step> steps = {
        landscaperepaint::pick("another snippet picked", 3.0, 3.6, How::Patched),
        landscaperepaint::pick("the first picked again", 1.0, 1.5, How::Reused),
        landscaperepaint::pick("the other picked again", 3.0, 3.6, How::Reused),
        landscaperepaint::pick("a new snippet begins empty", 2.2, 2.2, How::Drawn),
        landscaperepaint::pick("the new snippet grows", 2.2, 2.4, How::Drawn),
        landscaperepaint::pick("the new snippet grows again", 2.2, 2.7, How::Patched),
        landscaperepaint::pick("within one row", 2.2, 2.701, How::Unchanged),
        landscaperepaint::pick("the new snippet removed", 1.0, 1.5,
                               How::Patched), // its kept picture made room for others
        {"turned", landscaperepaint::turn, How::Drawn},
        landscaperepaint::pick("picked after the turn", 0.1, 0.4, How::Patched),
        {"zoomed in past the edges",
         [](SpectrumLandscapeView& v)
         {
             juce::MouseWheelDetails wheel{0.0f, 0.3f, false, false, false};
             v.mouseWheelMove(viewtest::mouseAt(v, {1100.0f, 250.0f}, {1100.0f, 250.0f}), wheel);
         },
         How::Drawn},
        landscaperepaint::pick("picked while zoomed", 2.0, 2.5, How::Patched),
        landscaperepaint::pick("a pick from before the turn again", 3.0, 3.6, How::Patched),
        landscaperepaint::pick("the pick the zoomed view was drawn with", 0.1, 0.4, How::Reused),
        landscaperepaint::pick("the pick while zoomed again", 2.0, 2.5, How::Reused),
        landscaperepaint::pick("selection cleared", 0.0, 0.0, How::Drawn),
    };
    landscaperepaint::Pair pair;
    // Another stem shown and the first again: its analysis and picture come back.
    const auto stem = viewtest::monoBuffer(int(4 * landscaperepaint::kRate), [](int i)
                                           { return float(0.3 * std::sin(i * 0.02) * std::sin(i * 0.0001)); });
    steps.push_back(
        {"another stem", [stem](SpectrumLandscapeView& v) { v.setSource(stem, landscaperepaint::kRate); }, How::Drawn});
    steps.push_back({"the first stem again",
                     [audio = pair.audio](SpectrumLandscapeView& v) { v.setSource(audio, landscaperepaint::kRate); },
                     How::Reused});
    landscaperepaint::runSteps(pair, steps);
    EXPECT_EQ(pair.kept.getAnalysisRuns(), 2);
}

// The snippet landscape analyses each range once: a range shown before brings back its analysis, and its
// picture while the view, the colours and the measured attack stay as they were.
TEST(SpectrumLandscapeRepaint, SnippetRangesShownBeforeAreNotAnalysedOrDrawnAgain)
{
    const std::vector<landscaperepaint::Step> steps = {
        landscaperepaint::pick("another snippet picked", 3.0, 3.6, How::Drawn),
        landscaperepaint::pick("the first picked again", 1.0, 1.5, How::Reused),
        landscaperepaint::pick("the other picked again", 3.0, 3.6, How::Reused),
        {"made from it", [](SpectrumLandscapeView& v) { v.setAnalysis(true, 0.2); }, How::Drawn},
        landscaperepaint::pick("the first, made from the other", 1.0, 1.5, How::Drawn),
        landscaperepaint::pick("a third snippet", 2.0, 2.4, How::Drawn),
        {"turned", landscaperepaint::turn, How::Drawn},
        landscaperepaint::pick("the first after the turn", 1.0, 1.5, How::Drawn),
        landscaperepaint::pick("the third again", 2.0, 2.4, How::Reused),
    };
    landscaperepaint::Pair pair(SpectrumLandscapeView::Snippet);
    landscaperepaint::runSteps(pair, steps);
    EXPECT_EQ(pair.kept.getAnalysisRuns(), 3);
    EXPECT_EQ(pair.whole.getAnalysisRuns(), 3);
}
