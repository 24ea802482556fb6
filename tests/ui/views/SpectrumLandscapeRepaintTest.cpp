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
    };

    void runSteps(Pair& pair, const std::vector<Step>& steps)
    {
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.what);
            auto& v = pair.kept;
            const int patches = v.getPicturePatches(), reused = v.getPicturesReused(), renders = v.getPictureRenders();
            pair.apply(step.change);
            const auto kept = v.createComponentSnapshot(v.getLocalBounds());
            EXPECT_EQ(
                looktest::largestDifference(kept, pair.whole.createComponentSnapshot(pair.whole.getLocalBounds())), 0);
            const How how = v.getPicturePatches() > patches   ? How::Patched
                            : v.getPicturesReused() > reused  ? How::Reused
                            : v.getPictureRenders() > renders ? How::Drawn
                                                              : How::Unchanged;
            EXPECT_EQ(int(how), int(step.how));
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
    const auto select = [](double a, double b) { return [a, b](SpectrumLandscapeView& v) { v.setSelection(a, b); }; };
    std::vector<landscaperepaint::Step> steps = {
        {"another snippet picked", select(3.0, 3.6), How::Patched},
        {"the first picked again", select(1.0, 1.5), How::Reused},
        {"the other picked again", select(3.0, 3.6), How::Reused},
        {"a new snippet begins empty", select(2.2, 2.2), How::Drawn},
        {"the new snippet grows", select(2.2, 2.4), How::Drawn},
        {"the new snippet grows again", select(2.2, 2.7), How::Patched},
        {"within one row", select(2.2, 2.701), How::Unchanged},
        {"the new snippet removed", select(1.0, 1.5), How::Patched}, // its kept picture made room for others
        {"turned", landscaperepaint::turn, How::Drawn},
        {"picked after the turn", select(0.1, 0.4), How::Patched},
        {"zoomed in past the edges",
         [](SpectrumLandscapeView& v)
         {
             juce::MouseWheelDetails wheel{0.0f, 0.3f, false, false, false};
             v.mouseWheelMove(viewtest::mouseAt(v, {1100.0f, 250.0f}, {1100.0f, 250.0f}), wheel);
         },
         How::Drawn},
        {"picked while zoomed", select(2.0, 2.5), How::Patched},
        {"a pick from before the turn again", select(3.0, 3.6), How::Patched},
        {"the pick the zoomed view was drawn with", select(0.1, 0.4), How::Reused},
        {"the pick while zoomed again", select(2.0, 2.5), How::Reused},
        {"selection cleared", select(0.0, 0.0), How::Drawn},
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
    const auto select = [](double a, double b) { return [a, b](SpectrumLandscapeView& v) { v.setSelection(a, b); }; };
    const std::vector<landscaperepaint::Step> steps = {
        {"another snippet picked", select(3.0, 3.6), How::Drawn},
        {"the first picked again", select(1.0, 1.5), How::Reused},
        {"the other picked again", select(3.0, 3.6), How::Reused},
        {"made from it", [](SpectrumLandscapeView& v) { v.setAnalysis(true, 0.2); }, How::Drawn},
        {"the first, made from the other", select(1.0, 1.5), How::Drawn},
        {"a third snippet", select(2.0, 2.4), How::Drawn},
        {"turned", landscaperepaint::turn, How::Drawn},
        {"the first after the turn", select(1.0, 1.5), How::Drawn},
        {"the third again", select(2.0, 2.4), How::Reused},
    };
    landscaperepaint::Pair pair(SpectrumLandscapeView::Snippet);
    landscaperepaint::runSteps(pair, steps);
    EXPECT_EQ(pair.kept.getAnalysisRuns(), 3);
    EXPECT_EQ(pair.whole.getAnalysisRuns(), 3);
}
