// Marking snippets on a minute-long recording (60 s of stereo at 48 kHz, three snippets), as the message
// thread pays for it: each action through the control that causes it (a mouse drag step on the SOURCE
// wave view, a chip of the snippet bar, the wave views' new-snippet and remove callbacks), followed by
// the repaint it causes. The repaint is measured as a window would do it: every area the action marked
// dirty, and only those, painted at scale 1. A mouse sends 60-120 drag events a second, so a drag step
// should stay under 2 ms; a chip press, a new and a removed snippet under 5 ms.

#include "core/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"

#include "ui/views/ViewTestSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
namespace snippetbench
{
    constexpr double kRate = 48000.0;
    constexpr int kSeconds = 60;

    // A tone that falls back every 1.5 s over a little noise, so the picture has shape at every zoom.
    std::shared_ptr<const sw::SourceSet> recording()
    {
        const int n = kSeconds * (int) kRate;
        auto audio = std::make_shared<juce::AudioBuffer<float>>(2, n);
        juce::Random random(11);
        for (int c = 0; c < 2; ++c)
        {
            float* d = audio->getWritePointer(c);
            for (int i = 0; i < n; ++i)
            {
                const double t = i / kRate;
                d[i] = (float) (0.5 * std::sin(6.283185307 * (110.0 + 20.0 * c) * t) * std::exp(-std::fmod(t, 1.5)) +
                                0.05 * (random.nextFloat() - 0.5f));
            }
        }
        auto set = std::make_shared<sw::SourceSet>();
        set->path = "/recordings/minute.wav";
        set->sampleRate = kRate;
        set->length = n;
        set->loadNumber = 1;
        set->sources.push_back({"original", std::shared_ptr<const juce::AudioBuffer<float>>(std::move(audio))});
        return set;
    }

    SorrelwickProcessor& processor()
    {
        static SorrelwickProcessor p;
        static const bool loaded = [&]
        {
            p.setRawSources(recording());
            return true;
        }();
        (void) loaded;
        return p;
    }

    // Three snippets, A selected, no hand-set attack end; the stage as asked.
    void resetSnippets(SorrelwickProcessor& p, int stage, bool view3d)
    {
        {
            const juce::ScopedLock hold(p.mutex);
            p.spans = {{10.0, 12.0, 0}, {30.0, 33.0, 1}, {45.0, 46.0, 2}};
            p.order = {0, 1, 2};
            p.selected = 0;
            p.snippetStart = 10.0;
            p.snippetEnd = 12.0;
        }
        p.setAttackEnd(-1.0);
        p.setStageView(stage, view3d);
    }

    using viewtest::DirtyAreas;

    // An editor on the processor, visible, with its first frame painted; then only dirty areas are painted.
    struct Window
    {
        Window(int stage, bool view3d)
        {
            resetSnippets(processor(), stage, view3d);
            editor = std::make_unique<SorrelwickEditor>(processor());
            editor->setVisible(true);
            for (int i = 0; i < 3; ++i)
                editor->tick();
            dirty = new DirtyAreas(*editor);
            editor->setCachedComponentImage(dirty); // owned by the editor
            juce::Graphics g(image);
            editor->paintEntireComponent(g, true);
            dirty->areas.clear();
        }
        ~Window()
        {
            editor.reset();
            resetSnippets(processor(), 0, false);
        }

        // The repaint the last action caused.
        void paintDirty()
        {
            if (dirty->areas.isEmpty())
                return;
            juce::Graphics g(image);
            g.reduceClipRegion(dirty->areas);
            editor->paintEntireComponent(g, true);
            dirty->areas.clear();
        }

        juce::MouseEvent mouse(juce::Point<float> at, juce::Point<float> down) const
        {
            auto& view = editor->sourceWave;
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                    juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, now,
                                    down, now, 1, at != down);
        }

        std::unique_ptr<SorrelwickEditor> editor;
        DirtyAreas* dirty = nullptr;
        juce::Image image{juce::Image::ARGB, SorrelwickEditor::kWidth, SorrelwickEditor::kHeight, true};
    };

    // A drag on the SOURCE wave view that starts at `seconds` at the wave's middle height and moves back and
    // forth by a point per step over 20 points; with argument 0 the dirty areas are left unpainted, which
    // parts the step's own cost from its repaint.
    void dragFrom(benchmark::State& state, double seconds)
    {
        Window w(0, false);
        auto& view = w.editor->sourceWave;
        const float y = (float) view.getHeight() * 0.5f;
        const juce::Point<float> down(view.xFor(seconds), y);
        view.mouseDown(w.mouse(down, down));
        w.paintDirty();
        int step = 0;
        for (auto _ : state)
        {
            step = (step + 1) % 40;
            const float dx = (float) (step < 20 ? step : 40 - step);
            view.mouseDrag(w.mouse(down.translated(dx + 1.0f, 0.0f), down));
            if (state.range(0) != 0)
                w.paintDirty();
            else
                w.dirty->areas.clear();
        }
        view.mouseUp(w.mouse(down, down));
    }
} // namespace snippetbench
} // namespace

static void BM_SnippetEdgeDragStep(benchmark::State& state)
{
    snippetbench::dragFrom(state, 12.0); // the end edge of A
}
BENCHMARK(BM_SnippetEdgeDragStep)->ArgName("repaint")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Without a made sound the handle sits at the lead's start.
static void BM_AttackEndDragStep(benchmark::State& state)
{
    snippetbench::dragFrom(state, 10.0);
}
BENCHMARK(BM_AttackEndDragStep)->ArgName("repaint")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A press on chip B, then on chip A, alternately; on the SOURCE or SNIPPET stage, in 2D or 3D.
static void BM_SnippetChipPress(benchmark::State& state)
{
    snippetbench::Window w((int) state.range(0), state.range(1) != 0);
    auto& bar = w.editor->snippetBar;
    int chip = 0;
    for (auto _ : state)
    {
        chip = 1 - chip;
        bar.onPickSnippet(chip);
        w.paintDirty();
    }
}
BENCHMARK(BM_SnippetChipPress)
    ->ArgNames({"stage", "3d"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// A press on chip B whose range no press has shown before (B moves by 0.1 s each time; not timed, as is
// the press on A in between), so the landscapes keep nothing for it: what the first press on a chip costs.
static void BM_SnippetChipFirstPress(benchmark::State& state)
{
    snippetbench::Window w((int) state.range(0), state.range(1) != 0);
    auto& bar = w.editor->snippetBar;
    auto& p = snippetbench::processor();
    int shift = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        bar.onPickSnippet(0);
        w.paintDirty();
        shift = (shift + 1) % 100;
        {
            const juce::ScopedLock hold(p.mutex);
            p.spans[1].start = 30.0 + 0.1 * shift;
            p.spans[1].end = 33.0 + 0.1 * shift;
        }
        w.editor->refreshFromProcessor(true);
        w.paintDirty();
        state.ResumeTiming();
        bar.onPickSnippet(1);
        w.paintDirty();
    }
    for (auto* landscape : {&w.editor->sourceLandscape, &w.editor->snippetLandscape})
        if (landscape->isVisible())
        {
            state.counters["analyses"] = landscape->getAnalysisRuns();
            state.counters["patches"] = landscape->getPicturePatches();
            state.counters["reused"] = landscape->getPicturesReused();
        }
}
BENCHMARK(BM_SnippetChipFirstPress)
    ->ArgNames({"stage", "3d"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// A new-snippet drag begins (timed), then the empty snippet is removed again (not timed).
static void BM_SnippetNew(benchmark::State& state)
{
    snippetbench::Window w(0, false);
    auto& view = w.editor->sourceWave;
    for (auto _ : state)
    {
        view.onNewSnippetBegin();
        w.paintDirty();
        state.PauseTiming();
        view.onRemoveSnippet(3);
        w.paintDirty();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SnippetNew)->Unit(benchmark::kMillisecond);

// A fourth snippet is added (not timed), then removed by the wave views' double-click callback (timed).
static void BM_SnippetRemove(benchmark::State& state)
{
    snippetbench::Window w(0, false);
    auto& view = w.editor->sourceWave;
    for (auto _ : state)
    {
        state.PauseTiming();
        view.onNewSnippetBegin();
        w.paintDirty();
        state.ResumeTiming();
        view.onRemoveSnippet(3);
        w.paintDirty();
    }
}
BENCHMARK(BM_SnippetRemove)->Unit(benchmark::kMillisecond);
