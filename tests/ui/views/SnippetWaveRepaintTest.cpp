// The wave view marks for repainting only what a change touches, and draws its kept picture again only
// there. A window paints just the marked areas over what it showed; these tests keep such a "screen"
// the same way and hold it against a whole paint with the picture caches off after every step.

#include "ui/look/WickLook.h"
#include "ui/views/SnippetWaveView.h"

#include "ui/look/LookTestSupport.h"
#include "ui/views/ReadoutRepaintWait.h"
#include "ui/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

using sw::SnippetWaveView;

namespace
{
namespace waverepaint
{
    constexpr double kRate = 48000.0;
    constexpr int kW = 1240, kH = 368;
    constexpr int kWaveMiddle = 179;
    const juce::Colour kStage{0xff07060c};

    using viewtest::DirtyAreas;

    struct Screen
    {
        sw::WickLook look;
        juce::Component parent;
        SnippetWaveView view{look};
        DirtyAreas* dirty = nullptr;
        float scale = 1.0f;
        juce::Image shown;

        explicit Screen(float pixelScale) : scale(pixelScale)
        {
            parent.setLookAndFeel(&look);
            parent.setSize(kW, kH);
            parent.addAndMakeVisible(view);
            parent.setVisible(true);
            view.setBounds(0, 0, kW, kH);
            dirty = new DirtyAreas(parent);
            parent.setCachedComponentImage(dirty); // owned by the parent

            // A tone that falls back every second over 8 s, three snippets, the first one current and
            // leading with its attack end found automatically, and a beat grid.
            view.setSource(viewtest::monoBuffer(int(8 * kRate),
                                                [](int i)
                                                {
                                                    const double t = i / kRate;
                                                    return float(0.6 * std::sin(6.283 * 180.0 * t) *
                                                                 std::exp(-2.0 * std::fmod(t, 1.0)));
                                                }),
                           kRate, true);
            view.setSnippets({{1.0, 2.0, 0}, {4.0, 5.0, 1}, {6.0, 6.5, 2}}, 0);
            view.setSelection(1.0, 2.0);
            view.setLeadSnippet(1.0, 2.0);
            view.setAttackEnd(1.0, false);
            view.setBeatGrid(120.0, 4, 4);
            shown = paintAll();
            dirty->areas.clear();
        }
        ~Screen() { parent.setLookAndFeel(nullptr); }

        juce::Image paintAll()
        {
            juce::Image image(juce::Image::ARGB, int(std::ceil(kW * scale)), int(std::ceil(kH * scale)), true);
            juce::Graphics g(image);
            g.fillAll(kStage);
            g.addTransform(juce::AffineTransform::scale(scale));
            view.paintEntireComponent(g, true);
            return image;
        }

        // Paints what was marked, and only that, over what the screen shows, as a window does after
        // each event; keeps the largest part of the view one paint covered.
        double largestPart = 0.0;
        void paintDirty()
        {
            double covered = 0.0;
            juce::RectangleList<int> pixels;
            for (const auto& r : dirty->areas)
            {
                covered += double(r.getWidth()) * r.getHeight();
                pixels.add((r.toFloat() * scale).getSmallestIntegerContainer());
            }
            largestPart = std::max(largestPart, covered / (double(kW) * kH));
            dirty->areas.clear();
            if (!pixels.isEmpty())
            {
                juce::Graphics g(shown);
                g.reduceClipRegion(pixels);
                g.fillAll(kStage);
                g.addTransform(juce::AffineTransform::scale(scale));
                view.paintEntireComponent(g, true);
            }
        }

        // A point at `seconds`, below the attack end's handle unless `onHandle`.
        juce::Point<float> at(double seconds, bool onHandle = false) const
        {
            return {view.xFor(seconds), float(kWaveMiddle + (onHandle ? 0 : 60))};
        }
    };

    struct Step
    {
        const char* what;
        std::function<void(Screen&)> apply;
        double largestPart; // of the view one of its events may mark
        bool patched;       // the kept picture is drawn again in part (not anew, not kept as it was)
    };

    // A drag on the view from `from` by `points` in steps of `by` points each, as mouse events, the
    // screen painted after each.
    void drag(Screen& s, juce::Point<float> from, float points, float by, bool release)
    {
        s.view.mouseDown(viewtest::mouseAt(s.view, from, from));
        s.paintDirty();
        for (float d = by; std::abs(d) <= std::abs(points); d += by)
        {
            s.view.mouseDrag(viewtest::mouseAt(s.view, from.translated(d, 0.0f), from));
            s.paintDirty();
        }
        if (release)
            s.view.mouseUp(viewtest::mouseAt(s.view, from.translated(points, 0.0f), from));
    }
} // namespace waverepaint
} // namespace

// Steps of every kind a hand makes, each painted on the screen only where it was marked: edges dragged
// across another snippet and across each other, a moved snippet, the attack end, a picked snippet and
// one removed, in the source and in the snippet mode, at two pixel scales (a test each, as each walk
// paints the whole view several times a step).
class SnippetWaveRepaint : public ::testing::TestWithParam<float>
{
};

TEST_P(SnippetWaveRepaint, MarkedAreasBringTheScreenToAWholePaint)
{
    const waverepaint::Step steps[] = {
        {"end edge over the next snippet",
         [](waverepaint::Screen& s) { waverepaint::drag(s, s.at(2.0), 350.0f, 10.0f, false); }, 0.1, true},
        {"end edge released",
         [](waverepaint::Screen& s) { s.view.mouseUp(viewtest::mouseAt(s.view, s.at(2.0), s.at(2.0))); }, 0.1, false},
        {"start edge dragged past the end",
         [](waverepaint::Screen& s) { waverepaint::drag(s, s.at(1.0), 600.0f, 30.0f, true); }, 0.1, true},
        {"snippet moved",
         [](waverepaint::Screen& s)
         { waverepaint::drag(s, s.at(s.view.getSelectionStart() + 0.3), -180.0f, -9.0f, true); },
         0.1, true},
        {"attack end by hand", [](waverepaint::Screen& s) { waverepaint::drag(s, s.at(1.0, true), 40.0f, 4.0f, true); },
         0.1, true},
        {"attack end back to automatic", [](waverepaint::Screen& s) { s.view.setAttackEnd(1.0, false); }, 0.1, true},
        {"another snippet picked",
         [](waverepaint::Screen& s)
         {
             s.view.setSnippets({{1.0, 2.0, 0}, {4.0, 5.0, 1}, {6.0, 6.5, 2}}, 1);
             s.view.setSelection(4.0, 5.0);
         },
         0.4, true},
        {"a snippet removed",
         [](waverepaint::Screen& s)
         {
             s.view.setSnippets({{1.0, 2.0, 0}, {4.0, 5.0, 1}}, 1);
             s.view.setSelection(4.0, 5.0);
         },
         0.1, true},
        {"snippet mode", [](waverepaint::Screen& s) { s.view.setMode(SnippetWaveView::Snippet); }, 1.0, false},
        {"edge in the close-up", [](waverepaint::Screen& s) { waverepaint::drag(s, s.at(5.0), -60.0f, -6.0f, true); },
         0.1, true},
        {"selection cleared", [](waverepaint::Screen& s) { s.view.setSelection(0.0, 0.0); }, 1.0, false},
    };
    const float scale = GetParam();
    waverepaint::Screen s(scale);
    for (const auto& step : steps)
    {
        SCOPED_TRACE(juce::String(step.what) + " at scale " + juce::String(scale));
        const int patched = s.view.stillPicturesPatched;
        s.largestPart = 0.0;
        step.apply(s);
        s.paintDirty();
        EXPECT_EQ(looktest::largestDifference(s.shown, s.paintAll()), 0) << "the screen";
        EXPECT_EQ(looktest::largestDifference(looktest::render(s.view, scale),
                                              looktest::renderDirect(s.view, s.view.getLocalBounds(), scale)),
                  0)
            << "the kept picture";
        EXPECT_LE(s.largestPart, step.largestPart) << "what one event marked";
        EXPECT_EQ(s.view.stillPicturesPatched > patched, step.patched) << "the kept picture drawn again in part";
    }
    viewtest::letReadoutRepaintsFire();
}

INSTANTIATE_TEST_SUITE_P(PixelScales, SnippetWaveRepaint, ::testing::Values(1.0f, 1.5f),
                         [](const ::testing::TestParamInfo<float>& info)
                         { return info.param == 1.0f ? std::string("OneToOne") : std::string("OneAndAHalf"); });
