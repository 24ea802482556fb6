// In the source landscape a new selection only changes which rows are dimmed, so the view draws its kept
// picture again only where those rows' ridges lie. A second view, fed the same and drawn whole before
// every look, holds the kept picture to a whole render pixel for pixel.

#include "ui/look/WickLook.h"
#include "ui/views/SpectrumLandscapeView.h"

#include "ui/look/LookTestSupport.h"
#include "ui/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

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

        Pair()
        {
            // A tone that falls back every half second over a little noise: ridges of every height.
            juce::Random random(5);
            const auto audio = viewtest::monoBuffer(int(4 * kRate),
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
} // namespace landscaperepaint
} // namespace

// Picked, new, removed and cleared selections, one that dims no other row and one after a turn: after
// each the kept picture equals a whole render, and only selections that change some rows' dimming
// (and not most of them) are drawn as a patch.
TEST(SpectrumLandscapeRepaint, AKeptPictureAfterSelectionChangesEqualsAWholeRender)
{
    struct Step
    {
        const char* what;
        std::function<void(SpectrumLandscapeView&)> change;
        bool patched;
    };
    const Step steps[] = {
        {"another snippet picked", [](SpectrumLandscapeView& v) { v.setSelection(3.0, 3.6); }, true},
        {"the first picked again", [](SpectrumLandscapeView& v) { v.setSelection(1.0, 1.5); }, true},
        {"a new snippet begins empty", [](SpectrumLandscapeView& v) { v.setSelection(2.2, 2.2); }, false},
        {"the new snippet grows", [](SpectrumLandscapeView& v) { v.setSelection(2.2, 2.4); }, false},
        {"the new snippet grows again", [](SpectrumLandscapeView& v) { v.setSelection(2.2, 2.7); }, true},
        {"within one row", [](SpectrumLandscapeView& v) { v.setSelection(2.2, 2.701); }, false},
        {"the new snippet removed", [](SpectrumLandscapeView& v) { v.setSelection(3.0, 3.6); }, true},
        {"turned",
         [](SpectrumLandscapeView& v)
         {
             v.mouseDown(viewtest::mouseAt(v, {100.0f, 100.0f}, {100.0f, 100.0f}));
             v.mouseDrag(viewtest::mouseAt(v, {160.0f, 120.0f}, {100.0f, 100.0f}));
         },
         false},
        {"picked after the turn", [](SpectrumLandscapeView& v) { v.setSelection(0.1, 0.4); }, true},
        {"zoomed in past the edges",
         [](SpectrumLandscapeView& v)
         {
             juce::MouseWheelDetails wheel{0.0f, 0.3f, false, false, false};
             v.mouseWheelMove(viewtest::mouseAt(v, {1100.0f, 250.0f}, {1100.0f, 250.0f}), wheel);
         },
         false},
        {"picked while zoomed", [](SpectrumLandscapeView& v) { v.setSelection(2.0, 2.5); }, true},
        {"selection cleared", [](SpectrumLandscapeView& v) { v.setSelection(0.0, 0.0); }, false},
    };
    landscaperepaint::Pair pair;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        const int patches = pair.kept.getPicturePatches();
        pair.apply(step.change);
        const auto kept = pair.kept.createComponentSnapshot(pair.kept.getLocalBounds());
        EXPECT_EQ(looktest::largestDifference(kept, pair.whole.createComponentSnapshot(pair.whole.getLocalBounds())),
                  0);
        EXPECT_EQ(pair.kept.getPicturePatches() > patches, step.patched);
        if (juce::String(step.what) == "picked while zoomed")
            viewtest::snapshot(pair.kept, "landscape_source_patched");
    }
    EXPECT_EQ(pair.kept.getAnalysisRuns(), 1);
}
