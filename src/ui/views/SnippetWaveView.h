#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/look/TightPicture.h"

#include <functional>
#include <memory>
#include <vector>

namespace sw
{
class WickLook;

// Pure rules of the waveform drawing, kept apart so that they can be checked without pixels.
namespace wavedraw
{
    // Accent mix (0 = first accent, 1 = second) for a run of 32-sample blocks with summed energy and
    // summed slope energy: the frequency of a sine of that slope-to-energy ratio, log-spaced from
    // 150 Hz to 6000 Hz.
    double brightness(double energy, double slopeEnergy, double sampleRate) noexcept;

    struct RulerStep
    {
        double seconds = 10.0;
        int decimals = 0;
    };
    // The finest step whose ticks fit `slots` labels into `visibleSeconds`.
    RulerStep rulerStep(double visibleSeconds, double slots) noexcept;

    struct BarSpacing
    {
        int lines = 1;  // a bar line every this many bars
        int labels = 1; // a bar number every this many bars
    };
    // Thins bar lines below 6 points a bar and bar numbers below 24 points.
    BarSpacing barSpacing(double barSeconds, double pointsPerSecond) noexcept;

    // A time as shown by the snippet texts: 3 decimals below 10 s, else 2.
    juce::String seconds(double s);
} // namespace wavedraw

// The zoomable waveform on which snippets of the shown source are marked. Fed by the editor's setters,
// it reports every user action through its callbacks and never calls the processor. Message thread.
class SnippetWaveView : public juce::Component, public juce::TooltipClient, private juce::Timer
{
public:
    enum Mode
    {
        Source = 0,
        Snippet = 1
    };

    enum DragMode
    {
        None = 0,
        Draw = 1,
        Move = 2,
        StartEdge = 3,
        EndEdge = 4,
        Scroll = 5,
        AttackEnd = 6
    };

    // 32 samples of the channel average.
    struct Block
    {
        float min = 0.0f, max = 0.0f;
        float energy = 0.0f;      // sum of squares
        float slopeEnergy = 0.0f; // sum of squared differences to the previous sample
    };

    // Where one part of the joined, shaped snippet lies in the recording.
    struct ShapedPart
    {
        double sourceStart = 0.0; // seconds in the recording
        int offset = 0;           // first sample in the shaped buffer
        int length = 0;           // samples
        double ratio = 1.0;       // recording samples per shaped sample; below 0.001 counts as 0.001
    };

    struct VoiceMark
    {
        float seconds = 0.0f; // position in the recording
        bool held = false;    // its key is down
        bool operator==(const VoiceMark&) const = default;
    };

    struct SnippetRange
    {
        double start = 0.0, end = 0.0; // seconds
        int index = 0;
        bool operator==(const SnippetRange&) const = default;
    };

    // What the wave is drawn from, a function of the buffer alone: the channel average of every sample,
    // its 32-sample blocks, the peak and the gain that fits the peak to the view.
    struct Summary
    {
        std::vector<float> mono;
        std::vector<Block> blocks;
        float peak = 0.0f;
        float displayGain = 1.0f;
    };

    // The summary of `audio` (null for a buffer under 2 samples). One summary per buffer: every view that
    // shows the same shared buffer gets the same summary, built when the first of them asks, and it lives
    // as long as a view shows it. Buffers are never written once shared (a reversal or a normalisation
    // makes new ones), so the buffer's identity decides. Message thread.
    static std::shared_ptr<const Summary> summaryOf(const std::shared_ptr<const juce::AudioBuffer<float>>& audio);
    // Summaries built in this process so far (tests count them).
    static int summariesBuilt() noexcept;

    std::function<void(double, double)> onSnippetChanged;
    std::function<void()> onReload;
    std::function<void(double)> onAttackEndChanged;
    std::function<void()> onAttackEndAuto;
    std::function<void(int)> onPickSnippet;
    std::function<void()> onNewSnippetBegin;
    std::function<void()> onNewSnippetCancel;
    std::function<void(int)> onRemoveSnippet;

    explicit SnippetWaveView(WickLook& look);
    ~SnippetWaveView() override;

    // The view keeps `audio` alive itself, so a set the editor replaced cannot leave it pointing at freed
    // samples. Another buffer ends a drag in progress and takes that buffer's summary; the same buffer
    // keeps the summary it has.
    void setSource(std::shared_ptr<const juce::AudioBuffer<float>> audio, double rate, bool resetView);
    void setViewRange(double startSample, double lengthSamples);
    void setMode(int newMode);
    void setSelection(double a, double b);
    void setSnippets(std::vector<SnippetRange> ranges, int current);
    void setAddMode(bool on);
    void setBeatGrid(double newBpm, int newBeatsPerBar, int newBeatUnit);
    void setAttackEnd(double seconds, bool byHand);
    void setLeadSnippet(double start, double end);
    void setAnalysis(bool isAnalysed, double attackSeconds, double steadyFrom, double steadyTo);
    void setPlayhead(bool visible, double seconds);
    void setVoiceMarks(std::vector<VoiceMark> marks);
    void setEmptyText(juce::String text);
    // The tooltip while the view has no audio (with audio it has none).
    void setEmptyTooltip(juce::String text) { emptyTooltip = std::move(text); }
    juce::String getTooltip() override { return hasAudio() ? juce::String() : emptyTooltip; }
    void setShaped(std::shared_ptr<const juce::AudioBuffer<float>> audio, std::vector<ShapedPart> parts);

    // Builds the shown buffer's summary afresh (benchmarks measure it); views showing the buffer later
    // share this one.
    void buildSummary();
    void updateCursorNow();

    // What the editor and tests read back.
    int getMode() const noexcept { return mode; }
    const juce::String& getEmptyText() const noexcept { return emptyText; }
    int getDragMode() const noexcept { return dragMode; }
    double getSelectionStart() const noexcept { return selectionStart; }
    double getSelectionEnd() const noexcept { return selectionEnd; }
    double getViewStart() const noexcept { return viewStart; }
    double getViewLength() const noexcept { return viewLength; }
    double getAttackEnd() const noexcept { return attackEnd; }
    bool isAttackByHand() const noexcept { return attackByHand; }
    float getPeak() const noexcept { return shownSummary().peak; }
    float getDisplayGain() const noexcept { return displayGain; }
    const std::vector<Block>& getBlocks() const noexcept { return shownSummary().blocks; }
    const std::vector<float>& getMono() const noexcept { return shownSummary().mono; }
    const std::shared_ptr<const Summary>& getSummary() const noexcept { return summary; }
    const std::vector<std::pair<float, float>>& getShapedBlocks() const noexcept { return shapedBlocks; }
    bool hasAudio() const noexcept { return numSamples() >= 2; }
    bool isAutoScrolling() const noexcept { return isTimerRunning(); }

    // Pictures of the still layers drawn so far, whole or in part, and of those the ones drawn only where
    // they changed; tests read them.
    int stillPicturesDrawn = 0;
    int stillPicturesPatched = 0;

    // Wave-area x of a time in the recording (seconds), and the time at an x, clamped to the buffer.
    float xFor(double seconds) const noexcept;
    double timeAt(float x) const noexcept;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify(const juce::MouseEvent& e, float scale) override;
    void paint(juce::Graphics& g) override;
    void modifierKeysChanged(const juce::ModifierKeys& mods) override;
    void resized() override;

    // The auto-scroll step, run at 30 Hz while a drag lies outside the wave area.
    void timerCallback() override;

    static constexpr int kMargin = 12;
    static constexpr int kWaveTop = 34;
    static constexpr int kMinViewSamples = 48;
    static constexpr int kBlockSamples = 32;
    static constexpr int kAutoScrollHz = 30;
    static constexpr int kReadoutMs = 3000;
    static constexpr int kReadoutRepaintMs = 3030;
    static constexpr double kSnapPoints = 6.0;
    static constexpr double kMinShiftSpan = 0.02; // seconds a Shift-click leaves between the edges

private:
    WickLook& wickLook;
    std::shared_ptr<const juce::AudioBuffer<float>> buffer;
    double sampleRate = 44100.0;
    std::shared_ptr<const Summary> summary; // of `buffer`; null without audio
    float displayGain = 1.0f;               // the summary's, 1 without one
    std::shared_ptr<const juce::AudioBuffer<float>> shaped;
    std::vector<ShapedPart> shapedParts;
    std::vector<float> shapedMono;
    std::vector<std::pair<float, float>> shapedBlocks;
    std::vector<float> overviewHeights;
    int overviewWidth = -1;
    double viewStart = 0.0, viewLength = 0.0;
    double selectionStart = 0.0, selectionEnd = 0.0;
    int mode = Source;
    bool analysed = false;
    double attackLength = 0.0;
    double steadyStart = 0.0, steadyEnd = 0.0;
    bool playheadVisible = false;
    std::vector<VoiceMark> voiceMarks;
    double playheadSeconds = 0.0;
    juce::String emptyText, emptyTooltip;
    double bpm = 0.0;
    int beatsPerBar = 4;
    int beatUnit = 4;
    int dragMode = None;
    int readouts = 0;
    juce::uint32 readoutUntil = 0;
    // Draws the view once more as the readout ends. A timer of the view's own rather than a delayed call:
    // a view closed before then leaves nothing pending behind it.
    struct ReadoutRepaint : juce::Timer
    {
        explicit ReadoutRepaint(juce::Component& owner) : view(owner) {}
        void timerCallback() override
        {
            stopTimer();
            view.repaint();
        }
        juce::Component& view;
    };
    ReadoutRepaint readoutRepaint{*this};
    double attackEnd = -1.0;
    bool attackByHand = false;
    double dragAnchor = 0.0;
    double dragOffset = 0.0;
    bool dragMoved = false;
    float lastDragX = 0.0f;
    std::vector<SnippetRange> snippets;
    int currentIndex = 0;
    bool addMode = false;
    bool newSnippetBegun = false;
    double leadStart = 0.0, leadEnd = 0.0;

    int numSamples() const noexcept { return buffer != nullptr ? buffer->getNumSamples() : 0; }
    // The summary drawn: an empty one without audio.
    const Summary& shownSummary() const noexcept;
    void takeSummary(std::shared_ptr<const Summary> s);
    bool selectionEmpty() const noexcept { return !(selectionEnd > selectionStart); }
    double totalSeconds() const noexcept;
    double beatSeconds() const noexcept;
    int waveWidth() const noexcept { return juce::jmax(getWidth() - 24, 0); }
    int clippedHeight() const noexcept { return juce::jmax(getHeight(), 78); }
    int middleY() const noexcept { return kWaveTop + (clippedHeight() - 78) / 2; }
    float halfHeight() const noexcept { return float(clippedHeight() - 78) * 0.5f - 2.0f; }
    juce::Rectangle<float> overviewStrip() const noexcept;
    bool inWaveArea(juce::Point<float> p) const noexcept;
    bool onAttackHandle(juce::Point<float> p) const noexcept;
    float tagX(double start) const noexcept;
    void clampWindow() noexcept;
    void centreWindowAt(float x);
    void zoomAbout(float x, double newLength);
    void endDrag();

    void applyDrag(float x, int distance, bool shift);
    double snapped(double seconds, bool shift) const noexcept;
    void updateCursor(const juce::MouseEvent& e);
    void updateCursorAt(juce::Point<float> p, bool shift);
    int edgeAt(float x) const noexcept;
    int otherAt(juce::Point<int> p) const noexcept;

    // Everything but the layers that move while the rest stays: the wave, bands, grid, edges, captions,
    // attack handle, ruler and overview. Kept as a picture while what it shows is unchanged.
    void paintStill(juce::Graphics& g);
    // The drag readouts, the voice marks and the playhead, drawn over the still layers at every paint.
    void paintMoving(juce::Graphics& g);
    // What the still layers show: every input of paintStill, and the physical pixel scale.
    struct StillKey
    {
        int width = -1, height = -1;
        float scale = 0.0f;
        juce::uint32 accent1 = 0, accent2 = 0;
        int generation = -1;
        double sampleRate = 0.0, viewStart = 0.0, viewLength = 0.0, selectionStart = 0.0, selectionEnd = 0.0;
        int mode = 0;
        bool analysed = false;
        double attackLength = 0.0, steadyStart = 0.0, steadyEnd = 0.0, bpm = 0.0;
        int beatsPerBar = 0, beatUnit = 0;
        double attackEnd = 0.0;
        bool attackByHand = false;
        double leadStart = 0.0, leadEnd = 0.0;
        std::vector<SnippetRange> snippets;
        int currentIndex = 0;
        float displayGain = 0.0f;
        bool operator==(const StillKey&) const = default;
    };
    StillKey stillKey(float scale) const;
    // The still layers at the key's pixel scale, over the whole view (transparent where they draw nothing),
    // so that a change can be drawn again over the part it touches.
    juce::Image stillPicture;
    juce::Image stillScratch; // where a part of it is drawn again
    StillKey stillShows;
    int dataGeneration = 0; // counts changes of the recording, its summary and the shaped snippet

    // Where the still layers of `a` and of `b` can differ, in points, for a selection, a snippet or the
    // attack end that moved; false when they must be drawn whole. Both keys are of the current size and
    // view range when true: the positions are taken from the view as it is.
    bool stillChanges(const StillKey& a, const StillKey& b, juce::RectangleList<float>& areas) const;
    // Draws the still layers at `scale` into the picture anew, or only over `areas` (points).
    void drawStill(float scale, const juce::RectangleList<float>* areas);

    // What a paint shows: the still layers' inputs and the moving layers'. A change is marked for
    // repainting only where the picture differs from the one last marked (a drag step moves an edge
    // over a few columns; repainting the whole view for it costs more than a mouse allows).
    struct Shown
    {
        StillKey still;
        int readouts = 0;
        bool pressing = false;
        juce::uint32 readoutUntil = 0;
        std::vector<VoiceMark> voiceMarks;
        bool playheadVisible = false;
        double playheadSeconds = 0.0;
        juce::String emptyText;
        bool operator==(const Shown&) const = default;
    };
    Shown shownNow() const;
    Shown marked;
    bool markedValid = false;
    // Marks for repainting what differs from the state last marked; every change of what is drawn
    // goes through here.
    void changed();
    // The boxes of the drag readouts that `s` may show.
    void readoutBoxes(const Shown& s, juce::RectangleList<float>& boxes) const;
    // The text of the readout at `seconds` in `font`, its left edge and its width; false when it lies
    // outside the wave area.
    bool readoutPlace(const juce::Font& font, double seconds, juce::String& text, float& left, float& width) const;

    // A column of the wave drawn as bars: its colour, its peak span and its core's half height (in units of
    // the half wave height), for the recording, view range, size, gain and colours of the key.
    struct WaveColumn
    {
        juce::Colour colour;
        float top = 0.0f, height = 0.0f, core = 0.0f;
    };
    struct WaveColumnsKey
    {
        int generation = -1; // of the recording and its summary
        double viewStart = 0.0, viewLength = 0.0;
        int width = -1;
        double sampleRate = 0.0;
        float middle = 0.0f, half = 0.0f, displayGain = 0.0f;
        juce::uint32 accent1 = 0, accent2 = 0;
        bool operator==(const WaveColumnsKey&) const = default;
    };
    std::vector<WaveColumn> waveColumns;
    WaveColumnsKey waveColumnsFor;

    void paintWaveform(juce::Graphics& g, float x0, float x1);
    void paintShaped(juce::Graphics& g);
    void paintBeatGrid(juce::Graphics& g);
    void paintCaptions(juce::Graphics& g);
    void paintAttackHandle(juce::Graphics& g);
    void paintRuler(juce::Graphics& g);
    void paintOverview(juce::Graphics& g);
    void drawEdges(juce::Graphics& g, int index, bool active, double start, double end);
    void drawReadouts(juce::Graphics& g, double seconds, juce::Colour colour);
    void label(juce::Graphics& g, const juce::String& text, juce::Colour colour, float x, float y);
    juce::Colour mix(double t) const;
    bool shapedInStep() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SnippetWaveView)
};
} // namespace sw
