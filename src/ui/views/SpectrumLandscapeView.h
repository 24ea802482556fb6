#pragma once

#include "ui/views/SnippetWaveView.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace sw
{
class WickLook;

// The spectrum analysis behind the landscape, a pure function of the buffer so that it can be checked
// without pixels. Rows are moments in time (front row first), each with 300 log-spaced band levels.
namespace landscape
{
    inline constexpr int kBands = 300;
    inline constexpr int kMinRows = 48;
    inline constexpr int kMaxRows = 200;
    inline constexpr double kRowSeconds = 0.02;
    inline constexpr int kFftOrder = 12;
    inline constexpr int kFftSize = 1 << kFftOrder; // 4096
    inline constexpr int kBins = kFftSize / 2 + 1;  // 0..2048
    inline constexpr double kRangeDb = 75.0;        // shown under the loudest band
    inline constexpr double kLowestHz = 40.0;

    struct Analysis
    {
        double shownStart = 0.0, shownEnd = 1.0; // seconds analysed
        int rowCount = 0;
        std::vector<float> levels;    // rowCount x kBands, row-major, 0..1 (1 = the loudest band)
        std::vector<float> centroids; // per row, rescaled over the rows to 0..1
    };

    // One band's FFT bins [low, high) and its centre as a fractional bin.
    struct Band
    {
        int low = 1, high = 2;
        double centre = 1.5;
    };
    Band band(int index, double sampleRate) noexcept;

    // A band's power from the summed squared magnitudes `power` (kBins values): bands under 3 bins wide
    // take a Catmull-Rom value at their centre, wider ones their largest bin.
    float bandPower(const float* power, const Band& b) noexcept;

    // mode 0 analyses the whole buffer with 3 frames a row; mode 1 the selection (the whole buffer when it
    // is empty or inverted) with 1 frame a row. Non-finite samples count as silence.
    Analysis analyse(const juce::AudioBuffer<float>& audio, double sampleRate, int mode, double selectionStart,
                     double selectionEnd);

    // Where a row fills each column with the backdrop: from its ridge `top` (1e8 or more where it has
    // none) down to the nearer row's ridge `nearer` (when there is one) or its floor line from `floorL` to
    // `floorR`, in view coordinates.
    struct FillRow
    {
        const float* top = nullptr;
        const float* nearer = nullptr;
        juce::Point<float> floorL, floorR;
    };
    // The spans of the first `count` columns rounded to the pixel rows [y0, y1) of a picture `height` tall,
    // empty where the row has no ridge; four columns at a time where the vector unit allows, giving the
    // values of the column-by-column path that `vectorised` false takes.
    void fillSpans(const FillRow& row, int count, int height, int* y0, int* y1, bool vectorised = true) noexcept;
} // namespace landscape

// The 3D landscape of the SOURCE and SNIPPET stages: the shown source's spectrum as ridge lines, one per
// moment, low bands on the left, time running into the distance. Fed by the editor's setters on the
// message thread; the analysis and the picture are cached and rebuilt only when their inputs change.
class SpectrumLandscapeView : public juce::Component, public juce::TooltipClient
{
public:
    enum Mode
    {
        Source = 0, // the whole source
        Snippet = 1 // the selection only
    };

    explicit SpectrumLandscapeView(WickLook& look);
    ~SpectrumLandscapeView() override;

    std::function<void()> onReload;

    // The view keeps `audio` alive itself, so a source set the editor replaced cannot leave it reading
    // freed samples.
    void setSource(std::shared_ptr<const juce::AudioBuffer<float>> audio, double rate);
    void setMode(Mode newMode);
    void setSelection(double start, double end);
    void setAnalysis(bool isAnalysed, double attackSeconds);
    void setPlayhead(bool visible, double seconds);
    void setVoiceMarks(std::vector<SnippetWaveView::VoiceMark> marks);
    void setEmptyText(const juce::String& text);
    // The tooltip while the view has no audio (with audio it has none).
    void setEmptyTooltip(const juce::String& text) { emptyTooltip = text; }
    juce::String getTooltip() override { return hasAudio() ? juce::String() : emptyTooltip; }
    // Draws the picture again from the stored levels (the theme colours changed).
    void invalidatePicture();

    Mode getMode() const noexcept { return mode; }
    const std::shared_ptr<const juce::AudioBuffer<float>>& getBuffer() const noexcept { return buffer; }
    double getSelectionStart() const noexcept { return selectionStart; }
    double getSelectionEnd() const noexcept { return selectionEnd; }
    const juce::String& getEmptyText() const noexcept { return emptyText; }
    bool hasAudio() const noexcept { return buffer != nullptr && buffer->getNumSamples() >= 2; }
    float getYaw() const noexcept { return yaw; }
    float getTilt() const noexcept { return tilt; }
    float getZoom() const noexcept { return zoom; }
    juce::Point<float> getPan() const noexcept { return pan; }
    int getRowCount() const noexcept { return rowCount; }
    double getShownStart() const noexcept { return shownStart; }
    double getShownEnd() const noexcept { return shownEnd; }
    const std::vector<float>& getLevels() const noexcept { return levels; }
    // How many analyses this view has run (a turn or a Source-mode selection must not add one).
    int getAnalysisRuns() const noexcept { return analysisRuns; }
    // How many times the kept picture was drawn again only where rows changed their dimming.
    int getPicturePatches() const noexcept { return picturePatches; }
    // How many times a picture drawn before for exactly the asked state was shown again instead of drawn.
    int getPicturesReused() const noexcept { return picturesReused; }
    // How many whole pictures the view has drawn.
    int getPictureRenders() const noexcept { return pictureRenders; }

    // How many analyses, and pictures besides the shown one, the view keeps for ranges and selections
    // shown before: a snippet holds at most 8, and a musician goes back and forth between a few of them.
    static constexpr size_t kKeptAnalyses = 8, kKeptPictures = 3;

    // The ridge of a row through its 300 projected band points, and the clip to what of the view lies above
    // every nearer row.
    juce::Path rowPath(int row) const;
    void clipToVisible(juce::Graphics& g, int row) const;
    // The row of a time in seconds, -1 when it lies outside the analysed range.
    int rowForTime(double seconds) const noexcept;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify(const juce::MouseEvent& e, float scale) override;

    static constexpr float kYawLimit = 0.7f;
    static constexpr float kTiltMin = 0.12f, kTiltMax = 1.0f, kTiltStraight = 0.42f;
    static constexpr float kZoomMin = 1.0f, kZoomMax = 8.0f;

private:
    WickLook& wickLook;
    std::shared_ptr<const juce::AudioBuffer<float>> buffer;
    double sampleRate = 44100.0;
    Mode mode = Source;
    double selectionStart = 0.0, selectionEnd = 0.0;
    double shownStart = 0.0, shownEnd = 1.0;
    bool analysed = false;
    double attackLength = 0.0;
    bool playheadVisible = false;
    double playheadSeconds = 0.0;
    std::vector<SnippetWaveView::VoiceMark> voiceMarks;
    juce::String emptyText, emptyTooltip;

    int rowCount = 0;
    std::vector<float> levels;
    std::vector<float> centroids;
    bool analysisDirty = true, pictureDirty = true;
    int analysisRuns = 0;
    // What the levels were analysed from; the buffer is held weakly so that a freed one is not kept.
    struct AnalysedFor
    {
        std::weak_ptr<const juce::AudioBuffer<float>> buffer;
        double sampleRate = 0.0;
        Mode mode = Source;
        double start = 0.0, end = 0.0;
    };
    AnalysedFor analysedFor;
    // Whether analysing what the view shows now would give the analysis made for `a`.
    bool analysedFromNow(const AnalysedFor& a) const;
    // Analyses of ranges shown before, the most recently shown last. Each has a number of its own, which
    // the pictures drawn from it carry.
    struct KeptAnalysis
    {
        AnalysedFor key;
        int number = 0;
        double shownStart = 0.0, shownEnd = 1.0;
        int rowCount = 0;
        std::vector<float> levels, centroids;
    };
    std::vector<KeptAnalysis> keptAnalyses;
    int analysisNumber = 0, analysesNumbered = 0;
    bool restoreAnalysis();

    // Everything a picture is drawn from: the analysis, what colours the rows, and the view (turn, zoom,
    // size, theme and place in the editor).
    struct PictureKey
    {
        int analysis = 0;
        double selection[2] = {0.0, 0.0}; // the Source-mode dimming
        bool analysed = false;            // the Snippet-mode attack rows
        double attack = 0.0;
        float yaw = 0.0f, tilt = 0.0f, zoom = 0.0f;
        juce::Point<float> pan;
        int width = 0, height = 0;
        juce::uint32 accents[2] = {0, 0};
        juce::Point<int> origin;

        bool sameView(const PictureKey& o) const noexcept;
        bool operator==(const PictureKey& o) const noexcept;
    };
    PictureKey pictureKeyNow() const;
    juce::Point<int> originInEditor() const;
    PictureKey pictureKey;        // what `picture` shows
    bool pictureKeyValid = false; // false when the picture must be drawn again whatever its key
    int skylineAnalysis = -1;     // the analysis the skyline and projected points were built from
    struct KeptPicture
    {
        PictureKey key;
        juce::Image image;
    };
    std::vector<KeptPicture> keptPictures; // pictures of the shown view for other selections, oldest first
    juce::Image spare;                     // a dropped picture's pixels, for the next render
    int picturesReused = 0, pictureRenders = 0;
    void updatePicture(bool selectionOnly);
    juce::Image unsharedImage(int w, int h);

    juce::Image picture;
    double pictureSelection[2] = {0.0, 0.0}; // the selection the picture's Source-mode dimming shows
    std::vector<juce::uint8> patchTiles;     // the tiles of the picture a patch draws again
    // Per tile, 1 + the farthest row whose backdrop fill is the last to cover one of its pixels (every
    // row when some pixel is never filled): rows at or past it leave nothing of their own in the tile.
    std::vector<juce::uint8> tileDepths;
    // Per pixel, column by column, 1 + the row of the last fill covering it (255 where none does): rows
    // at or past it leave nothing of their own in the pixel.
    std::vector<juce::uint8> pixelLimits;
    bool tileDepthsValid = false;
    std::vector<juce::uint8> rowTiles; // the tiles a patch draws the current row into
    int picturePatches = 0;
    juce::Image overlay;              // the playhead and voice marks of the last paint
    juce::Rectangle<int> overlayArea; // the part of `overlay` they cover
    juce::Image backdrop;             // the stage gradient at the view's size and place, filled into each row's area
    juce::Point<int> backdropOrigin{-1, -1};
    std::vector<float> horizons;               // rowCount x columns
    std::vector<float> ridgeTops;              // rowCount x columns: each row's own ridge per column (1e9 where absent)
    std::vector<juce::Point<float>> projected; // rowCount x kBands ridge points of the last render
    int columns = 0;
    float fitScale = 1.0f;
    juce::Point<float> fitOffset;
    float yaw = 0.0f, tilt = kTiltStraight;
    float yawAtDrag = 0.0f, tiltAtDrag = kTiltStraight;
    float zoom = 1.0f;
    juce::Point<float> pan, pivot;

    struct Projector;
    Projector projector() const noexcept;
    void runAnalysis();
    void fit();
    void buildSkyline();
    void renderPicture();
    landscape::FillRow rowFill(const Projector& p, int row) const noexcept;
    void computeTileDepths(int width, int height);
    void drawRows(juce::Image::BitmapData& out);
    // Only the open tiles are drawn into; a row's own tiles open as the rows reach the depth `tileDepths`
    // gives them.
    void patchRows(juce::Image::BitmapData& out, const juce::uint8* tiles);
    bool patchPicture();
    bool rowDimmed(int row, double start, double end) const noexcept;
    bool repaintDimmingChange(double oldStart, double oldEnd);
    template <typename Visit>
    void visitDimmingTiles(double aStart, double aEnd, double bStart, double bEnd, Visit&& visit);
    void updateBackdrop();
    juce::Colour rowColour(int row) const;
    void paintOverlays(juce::Graphics& g);
    void zoomAbout(juce::Point<float> mouse, float newZoom);
    void clampPan() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpectrumLandscapeView)
};
} // namespace sw
