#include "ui/views/SpectrumLandscapeView.h"

#include "ui/look/Palette.h"
#include "ui/look/WickLook.h"
#include "ui/views/LineBlending.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sw
{
namespace
{
    constexpr double kPi = 3.141592653589793;

    // Seconds or a scaled time to an int, clamped in double first so that no NaN or huge value reaches the
    // conversion.
    inline long long clampedTrunc(double v, double lo, double hi) noexcept
    {
        if (!(v >= lo))
            return (long long) lo;
        if (v >= hi)
            return (long long) hi;
        return (long long) v;
    }

    inline double landscapeFiniteOr(double v, double fallback) noexcept
    {
        return std::isfinite(v) ? v : fallback;
    }

    // A sample, or silence in place of a NaN or an infinity (exponent bits all set), as a select the
    // compiler can vectorise.
    inline float finiteOrZero(float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return (bits & 0x7f800000u) != 0x7f800000u ? x : 0.0f;
    }

    juce::Font landscapeFont(juce::Font f, float height)
    {
        f.setHeight(height);
        return f;
    }
} // namespace

namespace landscape
{
    Band band(int index, double sampleRate) noexcept
    {
        const double B = std::min(0.47 * sampleRate, 16000.0) / kLowestHz;
        const double loHz = kLowestHz * std::pow(B, double(index) / kBands);
        const double hiHz = kLowestHz * std::pow(B, double(index + 1) / kBands);
        const double toBin = double(kFftSize) / sampleRate;
        Band b;
        b.low = (int) std::clamp(std::floor(loHz * toBin), 1.0, double(kBins - 2));
        const double hi = std::min(std::ceil(hiHz * toBin), double(kBins - 1));
        b.high = hi > b.low ? (int) hi : b.low + 1;
        b.centre = std::sqrt(loHz * hiHz) * toBin;
        return b;
    }

    float bandPower(const float* power, const Band& b) noexcept
    {
        if (b.high - b.low < 3)
        {
            const double c = std::clamp(landscapeFiniteOr(b.centre, 1.0), 1.0, double(kBins - 2));
            const int k = (int) c;
            const double t = c - k;
            const double p0 = power[k - 1], p1 = power[k], p2 = power[k + 1], p3 = power[std::min(k, kBins - 3) + 2];
            const double v = 0.5 * (2.0 * p1 + (p2 - p0) * t + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * t * t +
                                    (3.0 * (p1 - p2) + p3 - p0) * t * t * t);
            return float(std::max(v, 0.0));
        }
        float m = 0.0f;
        for (int k = b.low; k < b.high; ++k)
            m = std::max(m, power[k]);
        return m;
    }

    Analysis analyse(const juce::AudioBuffer<float>& audio, double sampleRate, int mode, double selectionStart,
                     double selectionEnd)
    {
        Analysis out;
        const int N = audio.getNumSamples();
        const int channels = audio.getNumChannels();
        const double r = (sampleRate > 0.0 && std::isfinite(sampleRate)) ? sampleRate : 44100.0;
        if (N < 1)
            return out;

        if (mode == 1 && selectionEnd > selectionStart && std::isfinite(selectionStart) && std::isfinite(selectionEnd))
        {
            out.shownStart = selectionStart;
            out.shownEnd = selectionEnd;
        }
        else
        {
            out.shownStart = 0.0;
            out.shownEnd = N / r;
        }
        const long long s0 = clampedTrunc(r * out.shownStart, 0.0, double(N - 1));
        const long long e = clampedTrunc(r * out.shownEnd, -1.0, 9.0e15);
        const long long s1 = s0 < e ? std::min(e, (long long) N) : s0 + 1;
        const double span = double(s1 - s0);
        const int rows = (int) clampedTrunc((out.shownEnd - out.shownStart) / kRowSeconds, kMinRows, kMaxRows);
        out.rowCount = rows;
        const int F = mode == 1 ? 1 : 3;

        // The Hann window is the same for every analysis: worked out once.
        static const std::vector<float> window = []
        {
            std::vector<float> w(kFftSize);
            for (int j = 0; j < kFftSize; ++j)
                w[(size_t) j] = float(0.5 - 0.5 * std::cos(2.0 * kPi * j / kFftSize));
            return w;
        }();
        Band bands[kBands];
        for (int b = 0; b < kBands; ++b)
            bands[b] = band(b, r);

        juce::dsp::FFT fft(kFftOrder);
        std::vector<float> work(2 * kFftSize);
        std::vector<float> power(kBins);
        std::vector<const float*> src((size_t) std::max(channels, 0));
        for (int c = 0; c < channels; ++c)
            src[(size_t) c] = audio.getReadPointer(c);
        const float channelScale = channels > 0 ? 1.0f / float(channels) : 0.0f;

        out.levels.assign((size_t) rows * kBands, 0.0f);
        out.centroids.assign((size_t) rows, 0.0f);
        std::vector<double> rawDb((size_t) rows * kBands);
        double loudest = -200.0;

        for (int i = 0; i < rows; ++i)
        {
            std::fill(power.begin(), power.end(), 0.0f);
            for (int f = 0; f < F; ++f)
            {
                const long long centre = (long long) ((i + (f + 0.5) / F) * span / rows + double(s0));
                const long long first = centre - kFftSize / 2;
                std::fill(work.begin(), work.end(), 0.0f);
                const int j0 = (int) std::clamp(-first, 0LL, (long long) kFftSize);
                const int j1 = (int) std::clamp((long long) N - first, 0LL, (long long) kFftSize);
                // The channels summed from zero, one channel at a time over the frame so that the loops
                // vectorise; each sample goes through the same float operations in the same order.
                float* frame = work.data() + j0;
                const float* frameWindow = window.data() + j0;
                const size_t count = size_t(std::max(j1 - j0, 0));
                for (int c = 0; c < channels; ++c)
                {
                    const float* x = src[(size_t) c] + (first + j0);
                    for (size_t k = 0; k < count; ++k)
                        frame[k] += finiteOrZero(x[k]);
                }
                for (size_t k = 0; k < count; ++k)
                    frame[k] = frame[k] * channelScale * frameWindow[k];
                fft.performRealOnlyForwardTransform(work.data(), true);
                for (int k = 0; k < kBins; ++k)
                {
                    const float re = work[(size_t) (2 * k)], im = work[(size_t) (2 * k + 1)];
                    power[(size_t) k] += re * re + im * im;
                }
            }
            for (auto& p : power)
                p = finiteOrZero(p);

            double weighted = 0.0, total = 0.0;
            for (int b = 0; b < kBands; ++b)
            {
                const double p = bandPower(power.data(), bands[b]) / F;
                double db = 10.0 * std::log10(p + 1.0e-14);
                if (!std::isfinite(db))
                    db = -140.0;
                rawDb[(size_t) i * kBands + (size_t) b] = db;
                loudest = std::max(loudest, db);
                weighted += p * b;
                total += p;
            }
            out.centroids[(size_t) i] =
                total > 0.0 && std::isfinite(weighted / total) ? float(weighted / total / kBands) : 0.0f;
        }

        for (size_t k = 0; k < rawDb.size(); ++k)
            out.levels[k] = float(std::clamp((rawDb[k] - loudest + kRangeDb) / kRangeDb, 0.0, 1.0));
        const auto [lo, hi] = std::minmax_element(out.centroids.begin(), out.centroids.end());
        const float cLo = *lo, cHi = *hi;
        for (auto& c : out.centroids)
            c = cHi > cLo ? (c - cLo) / (cHi - cLo) : 0.5f;
        return out;
    }
} // namespace landscape

// The projection of one picture render: the turn, tilt, fit, zoom and pan of the moment.
struct SpectrumLandscapeView::Projector
{
    float cy = 1.0f, sy = 0.0f, ct = 1.0f, st = 0.0f;
    float fitScale = 1.0f, zoom = 1.0f;
    juce::Point<float> fitOffset, pan, pivot;

    // The raw projection, before fit, zoom and pan.
    juce::Point<float> raw(float x, float y, float z) const noexcept
    {
        const float xr = x * cy - z * sy;
        const float zr = x * sy + z * cy;
        const float yr = y * ct - zr * st;
        const float depth = y * st + zr * ct;
        const float p = 2.6f / (depth + 2.6f);
        return {xr * p, yr * p};
    }

    juce::Point<float> screen(float x, float y, float z) const noexcept
    {
        return pan + pivot + (fitOffset + raw(x, y, z) * fitScale - pivot) * zoom;
    }
};

SpectrumLandscapeView::SpectrumLandscapeView(WickLook& look) : wickLook(look) {}

SpectrumLandscapeView::~SpectrumLandscapeView() = default;

SpectrumLandscapeView::Projector SpectrumLandscapeView::projector() const noexcept
{
    Projector p;
    p.cy = std::cos(yaw);
    p.sy = std::sin(yaw);
    p.ct = std::cos(tilt);
    p.st = std::sin(tilt);
    p.fitScale = fitScale;
    p.zoom = zoom;
    p.fitOffset = fitOffset;
    p.pan = pan;
    p.pivot = pivot;
    return p;
}

// ---- setters -------------------------------------------------------------------------------------------

void SpectrumLandscapeView::setSource(std::shared_ptr<const juce::AudioBuffer<float>> audio, double rate)
{
    rate = (rate > 0.0 && std::isfinite(rate)) ? rate : 44100.0;
    if (audio == buffer && rate == sampleRate)
        return; // shared buffers are never written, so the same one needs no new analysis
    buffer = std::move(audio);
    sampleRate = rate;
    analysisDirty = true;
    repaint();
}

void SpectrumLandscapeView::setMode(Mode newMode)
{
    if (newMode == mode)
        return;
    mode = newMode;
    analysisDirty = true;
    repaint();
}

void SpectrumLandscapeView::setSelection(double start, double end)
{
    start = landscapeFiniteOr(start, 0.0);
    end = landscapeFiniteOr(end, 0.0);
    if (start > end)
        std::swap(start, end);
    if (start == selectionStart && end == selectionEnd)
        return;
    const double oldStart = selectionStart, oldEnd = selectionEnd;
    selectionStart = start;
    selectionEnd = end;
    // In Source mode the selection only dims rows; the paint draws again what that changes.
    if (mode == Snippet)
        analysisDirty = true;
    if (mode != Source || !repaintDimmingChange(oldStart, oldEnd))
        repaint();
}

// Asks for a repaint of just the tiles where a ridge whose dimming differs between the selection
// [oldStart, oldEnd] and the current one shows, when the shown picture is of the view as it stands: no
// other pixel of the picture can change, and the editor's repaint under a whole view costs more than the
// patch itself. False when the whole view must be repainted.
bool SpectrumLandscapeView::repaintDimmingChange(double oldStart, double oldEnd)
{
    if (analysisDirty || pictureDirty || !pictureKeyValid || !picture.isValid() || skylineAnalysis != analysisNumber ||
        projected.size() != size_t(rowCount) * landscape::kBands)
        return false;
    const auto key = pictureKeyNow();
    if (!key.sameView(pictureKey) || key.analysis != pictureKey.analysis)
        return false;
    // The changed rows next to each other as one area: mostly the old selection's and the new one's. The
    // area is kept in tiles, [x0, x1] x [y0, y1].
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    int runRow = -2;
    const int tileColumns = linedraw::tilesAcross(picture.getWidth());
    const auto flush = [&]
    {
        if (x1 >= x0)
            repaint(juce::Rectangle<int>::leftTopRightBottom(x0 << linedraw::kTileShift, y0 << linedraw::kTileShift,
                                                             (x1 + 1) << linedraw::kTileShift,
                                                             (y1 + 1) << linedraw::kTileShift)
                        .getIntersection(getLocalBounds()));
        x1 = y1 = -1;
    };
    visitDimmingTiles(oldStart, oldEnd, selectionStart, selectionEnd,
                      [&](int row, int tile)
                      {
                          if (row > runRow + 1)
                              flush();
                          runRow = row;
                          const int tx = tile % tileColumns, ty = tile / tileColumns;
                          if (x1 < x0)
                          {
                              x0 = x1 = tx;
                              y0 = y1 = ty;
                              return;
                          }
                          x0 = std::min(x0, tx);
                          x1 = std::max(x1, tx);
                          y0 = std::min(y0, ty);
                          y1 = std::max(y1, ty);
                      });
    flush();
    return true;
}

void SpectrumLandscapeView::setAnalysis(bool isAnalysed, double attackSeconds)
{
    attackSeconds = landscapeFiniteOr(attackSeconds, 0.0);
    if (isAnalysed == analysed && attackSeconds == attackLength)
        return;
    analysed = isAnalysed;
    attackLength = attackSeconds;
    pictureDirty = true;
    repaint();
}

void SpectrumLandscapeView::setPlayhead(bool visible, double seconds)
{
    seconds = landscapeFiniteOr(seconds, 0.0);
    if (visible == playheadVisible && !(visible && std::abs(seconds - playheadSeconds) >= 0.001))
        return;
    playheadVisible = visible;
    playheadSeconds = seconds;
    repaint();
}

void SpectrumLandscapeView::setVoiceMarks(std::vector<SnippetWaveView::VoiceMark> marks)
{
    bool same = marks.size() == voiceMarks.size();
    for (size_t i = 0; same && i < marks.size(); ++i)
        same = !(std::abs(marks[i].seconds - voiceMarks[i].seconds) >= 1.0e-4f) && marks[i].held == voiceMarks[i].held;
    if (same)
        return;
    voiceMarks = std::move(marks);
    repaint();
}

void SpectrumLandscapeView::setEmptyText(const juce::String& text)
{
    emptyText = text;
    repaint();
}

void SpectrumLandscapeView::invalidatePicture()
{
    pictureDirty = true;
    pictureKeyValid = false;
    keptPictures.clear(); // drawn with the old colours
    repaint();
}

// ---- mouse ---------------------------------------------------------------------------------------------

void SpectrumLandscapeView::mouseDown(const juce::MouseEvent&)
{
    if (hasAudio())
    {
        yawAtDrag = yaw;
        tiltAtDrag = tilt;
    }
    else if (onReload)
        onReload();
}

void SpectrumLandscapeView::mouseDrag(const juce::MouseEvent& e)
{
    if (!hasAudio())
        return;
    yaw = juce::jlimit(-kYawLimit, kYawLimit, yawAtDrag + 0.004f * float(e.getDistanceFromDragStartX()));
    tilt = juce::jlimit(kTiltMin, kTiltMax, tiltAtDrag - 0.004f * float(e.getDistanceFromDragStartY()));
    pictureDirty = true;
    repaint();
}

void SpectrumLandscapeView::mouseDoubleClick(const juce::MouseEvent&)
{
    yaw = 0.0f;
    tilt = kTiltStraight;
    zoom = 1.0f;
    pan = {};
    pictureDirty = true;
    repaint();
}

void SpectrumLandscapeView::zoomAbout(juce::Point<float> mouse, float newZoom)
{
    const float z = juce::jlimit(kZoomMin, kZoomMax, newZoom);
    const auto m = mouse - pivot;
    pan = m - (m - pan) * (z / zoom);
    zoom = z;
}

void SpectrumLandscapeView::clampPan() noexcept
{
    const float sx = float(getWidth()) * (zoom - 1.0f) / 2.0f, sy = float(getHeight()) * (zoom - 1.0f) / 2.0f;
    pan = {juce::jlimit(-sx, sx, std::isfinite(pan.x) ? pan.x : 0.0f),
           juce::jlimit(-sy, sy, std::isfinite(pan.y) ? pan.y : 0.0f)};
}

void SpectrumLandscapeView::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (!hasAudio() || !std::isfinite(wheel.deltaX) || !std::isfinite(wheel.deltaY))
        return;
    const float dx = wheel.deltaX, dy = wheel.deltaY;
    if (e.mods.isShiftDown() || std::abs(dx) > std::abs(dy))
        pan.x += (std::abs(dx) > std::abs(dy) ? dx : dy) * float(getWidth()) * 0.5f;
    else
        zoomAbout(e.position, zoom * std::exp(1.8f * dy));
    clampPan();
    pictureDirty = true;
    repaint();
}

void SpectrumLandscapeView::mouseMagnify(const juce::MouseEvent& e, float scale)
{
    if (!hasAudio() || !(scale > 0.0f) || !std::isfinite(scale))
        return;
    zoomAbout(e.position, zoom * scale);
    clampPan();
    pictureDirty = true;
    repaint();
}

void SpectrumLandscapeView::resized()
{
    pictureDirty = true;
    clampPan();
}

// ---- analysis and picture ------------------------------------------------------------------------------

bool SpectrumLandscapeView::analysedFromNow(const AnalysedFor& a) const
{
    return a.buffer.lock() == buffer && a.sampleRate == sampleRate && a.mode == mode &&
           (mode == Source || (a.start == selectionStart && a.end == selectionEnd));
}

void SpectrumLandscapeView::runAnalysis()
{
    auto a = landscape::analyse(*buffer, sampleRate, mode, selectionStart, selectionEnd);
    analysedFor = {buffer, sampleRate, mode, selectionStart, selectionEnd};
    shownStart = a.shownStart;
    shownEnd = a.shownEnd;
    rowCount = a.rowCount;
    levels = std::move(a.levels);
    centroids = std::move(a.centroids);
    horizons.clear();
    ++analysisRuns;
    analysisNumber = ++analysesNumbered;
    analysisDirty = false;
    pictureDirty = true;
    if (keptAnalyses.size() >= kKeptAnalyses)
        keptAnalyses.erase(keptAnalyses.begin());
    keptAnalyses.push_back({analysedFor, analysisNumber, shownStart, shownEnd, rowCount, levels, centroids});
}

// The analysis is a pure function of the buffer, its rate, the mode and (in Snippet mode) the range, and
// shared buffers are never written: one kept for the same inputs is taken instead of analysing again.
bool SpectrumLandscapeView::restoreAnalysis()
{
    keptAnalyses.erase(std::remove_if(keptAnalyses.begin(), keptAnalyses.end(),
                                      [](const KeptAnalysis& k) { return k.key.buffer.expired(); }),
                       keptAnalyses.end());
    for (auto it = keptAnalyses.begin(); it != keptAnalyses.end(); ++it)
    {
        if (!analysedFromNow(it->key))
            continue;
        std::rotate(it, it + 1, keptAnalyses.end()); // the most recently shown last
        const auto& kept = keptAnalyses.back();
        analysedFor = kept.key;
        analysisNumber = kept.number;
        shownStart = kept.shownStart;
        shownEnd = kept.shownEnd;
        rowCount = kept.rowCount;
        levels = kept.levels;
        centroids = kept.centroids;
        horizons.clear();
        analysisDirty = false;
        pictureDirty = true;
        return true;
    }
    return false;
}

void SpectrumLandscapeView::fit()
{
    const float W = float(getWidth()), H = float(getHeight());
    const auto plot = juce::Rectangle<float>(24.0f, 22.0f, std::max(W - 48.0f, 0.0f),
                                             std::max(std::max(H - 44.0f, 0.0f) - 10.0f, 0.0f));
    auto p = projector();
    float x0 = 1.0e30f, x1 = -1.0e30f, y0 = 1.0e30f, y1 = -1.0e30f;
    for (float x : {-1.0f, 1.0f})
        for (float z : {-0.5f, 0.5f})
            for (float y : {0.0f, -0.4f})
            {
                const auto q = p.raw(x, y, z);
                x0 = std::min(x0, q.x);
                x1 = std::max(x1, q.x);
                y0 = std::min(y0, q.y);
                y1 = std::max(y1, q.y);
            }
    fitScale = std::min(plot.getWidth() / std::max(x1 - x0, 1.0e-4f), plot.getHeight() / std::max(y1 - y0, 1.0e-4f));
    pivot = plot.getCentre();
    fitOffset = pivot - juce::Point<float>((x0 + x1) / 2.0f, (y0 + y1) / 2.0f) * fitScale;
}

juce::Path SpectrumLandscapeView::rowPath(int row) const
{
    juce::Path path;
    if (row < 0 || row >= rowCount || levels.size() < size_t(rowCount) * landscape::kBands)
        return path;
    const auto p = projector();
    const float z = rowCount > 1 ? float(row) / float(rowCount - 1) - 0.5f : -0.5f;
    const float* lv = levels.data() + size_t(row) * landscape::kBands;
    path.preallocateSpace(3 * landscape::kBands + 8);
    for (int i = 0; i < landscape::kBands; ++i)
    {
        const auto q = p.screen(2.0f * float(i) / float(landscape::kBands - 1) - 1.0f, -0.4f * lv[i], z);
        if (i == 0)
            path.startNewSubPath(q);
        else
            path.lineTo(q);
    }
    return path;
}

void SpectrumLandscapeView::buildSkyline()
{
    tileDepthsValid = false;
    horizons.clear();
    ridgeTops.clear();
    projected.clear();
    if (rowCount < 1 || levels.size() < size_t(rowCount) * landscape::kBands)
        return;
    const int W = std::max(getWidth(), 0);
    columns = W + 1;
    const auto p = projector();
    projected.resize(size_t(rowCount) * landscape::kBands);
    for (int row = 0; row < rowCount; ++row)
    {
        const float z = rowCount > 1 ? float(row) / float(rowCount - 1) - 0.5f : -0.5f;
        const float* lv = levels.data() + size_t(row) * landscape::kBands;
        auto* pts = projected.data() + size_t(row) * landscape::kBands;
        for (int i = 0; i < landscape::kBands; ++i)
            pts[i] = p.screen(2.0f * float(i) / float(landscape::kBands - 1) - 1.0f, -0.4f * lv[i], z);
    }

    // Each row's ridge rasterised into a per-column minimum y; the skyline of a row is the minimum of the
    // ridges in front of it.
    ridgeTops.assign(size_t(rowCount) * size_t(columns), 1.0e9f);
    for (int row = 0; row < rowCount; ++row)
    {
        const auto* pts = projected.data() + size_t(row) * landscape::kBands;
        float* top = ridgeTops.data() + size_t(row) * size_t(columns);
        for (int i = 0; i + 1 < landscape::kBands; ++i)
        {
            auto a = pts[i], b = pts[i + 1];
            if (a.x > b.x)
                std::swap(a, b);
            const float w = b.x - a.x;
            if (!(w >= 1.0e-6f))
                continue;
            const int c0 = (int) std::max(std::floor(a.x), 0.0f);
            const int c1 = (int) std::min(std::ceil(b.x), float(W));
            for (int c = c0; c <= c1; ++c)
            {
                const float t = juce::jlimit(0.0f, 1.0f, (float(c) - a.x) / w);
                top[c] = std::min(top[c], a.y + (b.y - a.y) * t);
            }
        }
    }
    if (rowCount < 2)
        return;
    horizons.resize(size_t(rowCount) * size_t(columns));
    std::vector<float> running((size_t) columns, 1.0e9f);
    for (int row = 0; row < rowCount; ++row)
    {
        std::copy(running.begin(), running.end(), horizons.begin() + std::ptrdiff_t(row) * columns);
        const float* top = ridgeTops.data() + size_t(row) * size_t(columns);
        for (int c = 0; c < columns; ++c)
            running[(size_t) c] = std::min(running[(size_t) c], top[c]);
    }
}

void SpectrumLandscapeView::clipToVisible(juce::Graphics& g, int row) const
{
    if (row < 0 || row >= rowCount || columns < 1 || horizons.size() != size_t(rowCount) * size_t(columns))
        return;
    const float H = float(getHeight());
    juce::Path clip;
    clip.preallocateSpace(3 * columns + 12);
    clip.startNewSubPath(0.0f, -10.0f);
    clip.lineTo(float(columns - 1), -10.0f);
    const float* h = horizons.data() + size_t(row) * size_t(columns);
    for (int c = columns - 1; c >= 0; --c)
        clip.lineTo(float(c), std::min(h[c], H + 10.0f));
    clip.closeSubPath();
    g.reduceClipRegion(clip);
}

// The stage gradient, as it lies under this view in the editor, drawn once per size and place: filling
// each row's area from this image gives the same pixels as filling it with the gradient, at a fraction of
// the cost.
juce::Point<int> SpectrumLandscapeView::originInEditor() const
{
    juce::Point<int> origin;
    for (auto* c = static_cast<const juce::Component*>(this);
         c != nullptr && c->getParentComponent() != nullptr && !c->isTransformed(); c = c->getParentComponent())
        origin += c->getPosition();
    return origin;
}

void SpectrumLandscapeView::updateBackdrop()
{
    const auto origin = originInEditor();
    const int W = std::max(getWidth(), 1), H = std::max(getHeight(), 1);
    if (backdrop.isValid() && backdrop.getWidth() == W && backdrop.getHeight() == H && origin == backdropOrigin)
        return;
    backdropOrigin = origin;
    backdrop = juce::Image(juce::Image::ARGB, W, H, false);
    juce::Graphics g(backdrop);
    const auto centre = juce::Point<float>(look::stageArea.getX() + 0.5f * look::stageArea.getWidth(),
                                           look::stageArea.getY() + 0.6f * look::stageArea.getHeight()) -
                        origin.toFloat();
    g.setGradientFill(
        juce::ColourGradient(look::stageGlow, centre, look::stage, centre.translated(560.0f, 0.0f), true));
    g.fillAll();
}

// Whether a Source-mode row lies outside the selection [start, end] (no row does while it is empty).
bool SpectrumLandscapeView::rowDimmed(int row, double start, double end) const noexcept
{
    const float rowT = rowCount > 1 ? float(row) / float(rowCount - 1) : 0.0f;
    const double T = shownStart + (shownEnd - shownStart) * rowT;
    return end > start && (T < start || T > end);
}

juce::Colour SpectrumLandscapeView::rowColour(int row) const
{
    const auto& A = wickLook.accent1;
    const auto& B = wickLook.accent2;
    const float rowT = rowCount > 1 ? float(row) / float(rowCount - 1) : 0.0f;
    const double T = shownStart + (shownEnd - shownStart) * rowT;
    const float centroid = size_t(row) < centroids.size() ? centroids[(size_t) row] : 0.5f;
    juce::Colour c;
    if (mode == Source)
    {
        c = A.interpolatedWith(B, juce::jlimit(0.0f, 1.0f, centroid));
        if (rowDimmed(row, selectionStart, selectionEnd))
            c = c.withMultipliedAlpha(0.4f);
    }
    else if (analysed && attackLength > 0.0)
    {
        const double into = T - shownStart;
        if (into < attackLength)
            c = A.interpolatedWith(B, float(juce::jlimit(0.0, 1.0, 0.55 + 0.45 * (1.0 - into / attackLength))));
        else
            c = A.interpolatedWith(juce::Colours::white, 0.1f);
    }
    else
        c = A.interpolatedWith(B, juce::jlimit(0.0f, 1.0f, 0.25f + 0.5f * centroid));
    return c.withMultipliedAlpha(0.95f - 0.55f * rowT);
}

// An image of w x h no other holder shares, taken from the picture or the spare one when they fit (a new
// one of a view's size is over a megabyte of fresh pages); its pixels are whatever it held.
juce::Image SpectrumLandscapeView::unsharedImage(int w, int h)
{
    for (auto* candidate : {&picture, &spare})
        if (candidate->isValid() && candidate->getWidth() == w && candidate->getHeight() == h &&
            candidate->getReferenceCount() == 1)
        {
            auto image = std::move(*candidate);
            *candidate = juce::Image();
            return image;
        }
    return juce::Image(juce::Image::ARGB, w, h, true);
}

void SpectrumLandscapeView::renderPicture()
{
    const int W = std::max(getWidth(), 1), H = std::max(getHeight(), 1);
    picture = unsharedImage(W, H);
    {
        // Clear pixels are all-zero bytes: set line by line rather than through a fill.
        juce::Image::BitmapData cleared(picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < cleared.height; ++y)
            std::memset(cleared.getLinePointer(y), 0, size_t(cleared.width) * size_t(cleared.pixelStride));
    }
    pictureKey = pictureKeyNow();
    pictureKeyValid = true;
    skylineAnalysis = analysisNumber;
    ++pictureRenders;
    pictureSelection[0] = selectionStart;
    pictureSelection[1] = selectionEnd;
    fit();
    buildSkyline();
    updateBackdrop();
    pictureDirty = false;
    if (rowCount < 1 || projected.size() != size_t(rowCount) * landscape::kBands)
        return;
    juce::Image::BitmapData out(picture, juce::Image::BitmapData::readWrite);
    drawRows(out);
}

static_assert(landscape::kMaxRows < 255, "tile depths are kept in bytes");

landscape::FillRow SpectrumLandscapeView::rowFill(const Projector& p, int row) const noexcept
{
    landscape::FillRow f;
    const float z = rowCount > 1 ? float(row) / float(rowCount - 1) - 0.5f : -0.5f;
    f.floorL = p.screen(-1.0f, 0.0f, z);
    f.floorR = p.screen(1.0f, 0.0f, z);
    f.top = ridgeTops.data() + size_t(row) * size_t(columns);
    f.nearer = row > 0 ? ridgeTops.data() + size_t(row - 1) * size_t(columns) : nullptr;
    return f;
}

namespace
{
    // std::round(y) clamped to 0..height, without the library call (this runs twice per column and row):
    // within the clamped range the integer part is exact, so the fraction decides the rounding.
    inline int landscapePixelRow(float y, int height) noexcept
    {
        if (!(y > 0.0f))
            return 0; // rounds to 0 or below, or not a number
        if (y >= float(height))
            return height;
        const int whole = (int) y;
        return std::min(whole + (y - float(whole) >= 0.5f ? 1 : 0), height);
    }

#if defined(__SSE2__)
    // landscapePixelRow of four values at once, with the same float steps.
    inline __m128i landscapePixelRows(__m128 y, __m128 height, __m128i heightInt) noexcept
    {
        const __m128 positive = _mm_cmpgt_ps(y, _mm_setzero_ps());
        const __m128 atOrPastEnd = _mm_cmpge_ps(y, height);
        const __m128 inside = _mm_min_ps(y, height); // a value the conversion takes, wherever it is used
        const __m128i whole = _mm_cvttps_epi32(inside);
        const __m128 roundsUp = _mm_cmpge_ps(_mm_sub_ps(inside, _mm_cvtepi32_ps(whole)), _mm_set1_ps(0.5f));
        const __m128i rounded = _mm_sub_epi32(whole, _mm_castps_si128(roundsUp)); // true is -1
        const __m128i row = _mm_or_si128(_mm_and_si128(_mm_castps_si128(atOrPastEnd), heightInt),
                                         _mm_andnot_si128(_mm_castps_si128(atOrPastEnd), rounded));
        return _mm_and_si128(_mm_castps_si128(positive), row);
    }
#endif
} // namespace

void landscape::fillSpans(const FillRow& row, int count, int height, int* y0, int* y1, bool vectorised) noexcept
{
    const float floorSpan = row.floorR.x - row.floorL.x;
    const bool sloped = std::abs(floorSpan) > 1.0e-6f;
    int c = 0;
#if defined(__SSE2__)
    const __m128 left = _mm_set1_ps(row.floorL.x), across = _mm_set1_ps(floorSpan), base = _mm_set1_ps(row.floorL.y),
                 rise = _mm_set1_ps(row.floorR.y - row.floorL.y), h = _mm_set1_ps(float(height));
    const __m128i hInt = _mm_set1_epi32(height);
    for (; vectorised && c + 4 <= count; c += 4)
    {
        const __m128 ridge = _mm_loadu_ps(row.top + c);
        __m128 t = _mm_set1_ps(0.5f);
        if (sloped)
        {
            // jlimit(0, 1, v): max(0, v) is v < 0 ? 0 : v, then min(1, .) is 1 < . ? 1 : .
            const __m128 at = _mm_cvtepi32_ps(_mm_setr_epi32(c, c + 1, c + 2, c + 3));
            t = _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_setzero_ps(), _mm_div_ps(_mm_sub_ps(at, left), across)));
        }
        __m128 bottom = _mm_add_ps(base, _mm_mul_ps(rise, t));
        if (row.nearer != nullptr)
            bottom = _mm_min_ps(_mm_loadu_ps(row.nearer + c), bottom); // std::min(bottom, nearer)
        const __m128i hasRidge = _mm_castps_si128(_mm_cmplt_ps(ridge, _mm_set1_ps(1.0e8f)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + c),
                         _mm_and_si128(hasRidge, landscapePixelRows(ridge, h, hInt)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + c),
                         _mm_and_si128(hasRidge, landscapePixelRows(bottom, h, hInt)));
    }
#endif
    for (; c < count; ++c)
    {
        if (!(row.top[c] < 1.0e8f))
        {
            y0[c] = y1[c] = 0; // no ridge in this column
            continue;
        }
        const float t = sloped ? juce::jlimit(0.0f, 1.0f, (float(c) - row.floorL.x) / floorSpan) : 0.5f;
        float bottom = row.floorL.y + (row.floorR.y - row.floorL.y) * t;
        if (row.nearer != nullptr)
            bottom = std::min(bottom, row.nearer[c]);
        y0[c] = landscapePixelRow(row.top[c], height);
        y1[c] = landscapePixelRow(bottom, height);
    }
}

// Which row's fill is the last to cover each pixel (rows are filled from the back, so the nearest of those
// covering it), kept per pixel as the limit that row + 1 sets (255 where no row covers the pixel), and
// reduced per tile to the depth past which rows leave nothing in the tile. Depends only on the skyline,
// so it is worked out once per geometry, for the first patch that needs it.
void SpectrumLandscapeView::computeTileDepths(int width, int height)
{
    const int tileColumns = linedraw::tilesAcross(width);
    const int tileRows = linedraw::tilesAcross(height);
    tileDepths.assign(size_t(tileColumns) * size_t(tileRows), 0);
    pixelLimits.assign(size_t(width) * size_t(height), 255); // column by column
    const auto p = projector();
    const int columnsDrawn = std::min(columns, width);
    std::vector<int> spanTops((size_t) std::max(columnsDrawn, 0)), spanBottoms(spanTops.size());
    for (int row = rowCount - 1; row >= 0; --row)
    {
        landscape::fillSpans(rowFill(p, row), columnsDrawn, height, spanTops.data(), spanBottoms.data());
        for (int c = 0; c < columnsDrawn; ++c)
        {
            juce::uint8* column = pixelLimits.data() + size_t(c) * size_t(height);
            for (int y = spanTops[(size_t) c]; y < spanBottoms[(size_t) c]; ++y) // mostly a few pixels
                column[y] = (juce::uint8)(row + 1);
        }
    }
    for (int c = 0; c < width; ++c)
    {
        const juce::uint8* column = pixelLimits.data() + size_t(c) * size_t(height);
        juce::uint8* depths = tileDepths.data() + (c >> linedraw::kTileShift);
        for (int ty = 0; ty < tileRows; ++ty)
        {
            const int y0 = ty << linedraw::kTileShift, y1 = std::min(y0 + linedraw::kTileSize, height);
            juce::uint8 farthest = 0;
            for (int y = y0; y < y1; ++y)
                farthest = std::max(farthest, column[y]);
            auto& d = depths[size_t(ty) * size_t(tileColumns)];
            d = std::max(d, farthest);
        }
    }
    for (auto& d : tileDepths)
        d = (juce::uint8)(d == 255 ? rowCount : d);
    tileDepthsValid = true;
}

// The rows into `out`, which holds a cleared picture.
void SpectrumLandscapeView::drawRows(juce::Image::BitmapData& out)
{
    const int H = out.height;
    const auto p = projector();
    int attackRow = -1;
    if (mode == Snippet && analysed && attackLength > 0.0)
        attackRow =
            (int) juce::jlimit(0.0, double(rowCount - 1),
                               std::round(attackLength / std::max(shownEnd - shownStart, 1.0e-9) * (rowCount - 1)));
    const juce::Image::BitmapData back(backdrop, juce::Image::BitmapData::readOnly);
    const int columnsDrawn = std::min(columns, out.width);

    // Rows from the back to the front. Each row hides what lies behind it by filling its area (the ridge
    // down to its floor line) with the stage backdrop. Only the part of a row's area above the next nearer
    // row's ridge can stay visible (the nearer fill covers the rest afterwards), so a row fills, column by
    // column, just from its own ridge down to the nearer ridge or its floor; the front row fills down to its
    // floor. The union of these spans is the union of the areas.
    std::vector<int> spanTops((size_t) std::max(columnsDrawn, 0)), spanBottoms(spanTops.size());
    for (int row = rowCount - 1; row >= 0; --row)
    {
        landscape::fillSpans(rowFill(p, row), columnsDrawn, H, spanTops.data(), spanBottoms.data());
        for (int c = 0; c < columnsDrawn; ++c)
        {
            const int y0 = spanTops[(size_t) c], y1 = spanBottoms[(size_t) c];
            auto* to = out.getPixelPointer(c, y0);
            const auto* from = back.getPixelPointer(c, y0);
            for (int y = y0; y < y1; ++y, to += out.lineStride, from += back.lineStride)
                *reinterpret_cast<juce::PixelARGB*>(to) = *reinterpret_cast<const juce::PixelARGB*>(from);
        }

        const auto* pts = projected.data() + size_t(row) * landscape::kBands;
        linedraw::blendPolyline(out, pts, landscape::kBands, linedraw::Pen{rowColour(row).getPixelARGB(), 1.0f});
        if (row == attackRow) // the measured attack's last row, again in white and wider
            linedraw::blendPolyline(
                out, pts, landscape::kBands,
                linedraw::Pen{juce::Colours::white.withAlpha((juce::uint8) 0xEB).getPixelARGB(), 1.6f});
    }
}

// The rows into the open tiles of `out` (Source mode: no attack row), from the tile depths. After the last
// fill that covers a pixel, only the ridges of that row and the nearer ones blend into it, so each open
// pixel starts as that fill left it (the backdrop, or clear where no row covers it) and then takes just
// those ridges, through its limit: the same pixels as filling and stroking every row, without the fills.
void SpectrumLandscapeView::patchRows(juce::Image::BitmapData& out, const juce::uint8* tiles)
{
    const int W = out.width, H = out.height;
    const int tileColumns = linedraw::tilesAcross(W);
    const int tileRows = linedraw::tilesAcross(H);
    const size_t tileCount = size_t(tileColumns) * size_t(tileRows);
    const juce::Image::BitmapData back(backdrop, juce::Image::BitmapData::readOnly);
    // The open tiles ordered from the deepest: each opens for the rows in front of its depth.
    std::vector<int> opening;
    for (int t = 0; t < int(tileCount); ++t)
        if (tiles[t] != 0)
        {
            opening.push_back(t);
            const int x0 = (t % tileColumns) << linedraw::kTileShift, y0 = (t / tileColumns) << linedraw::kTileShift;
            const int x1 = std::min(x0 + linedraw::kTileSize, W), y1 = std::min(y0 + linedraw::kTileSize, H);
            for (int x = x0; x < x1; ++x)
            {
                const juce::uint8* limit = pixelLimits.data() + size_t(x) * size_t(H);
                for (int y = y0; y < y1; ++y)
                    *reinterpret_cast<juce::PixelARGB*>(out.getPixelPointer(x, y)) =
                        limit[y] != 255 ? *reinterpret_cast<const juce::PixelARGB*>(back.getPixelPointer(x, y))
                                        : juce::PixelARGB(0, 0, 0, 0);
            }
        }
    std::stable_sort(opening.begin(), opening.end(),
                     [this](int a, int b) { return tileDepths[size_t(a)] > tileDepths[size_t(b)]; });
    rowTiles.assign(tileCount, 0);
    size_t opened = 0;
    for (int row = rowCount - 1; row >= 0; --row)
    {
        while (opened < opening.size() && tileDepths[size_t(opening[opened])] > row)
            rowTiles[size_t(opening[opened++])] = 1;
        if (opened == 0)
            continue; // every open tile lies in front of this row's last mark in it
        linedraw::Pen pen{rowColour(row).getPixelARGB(), 1.0f, nullptr, 0, rowTiles.data(), tileColumns};
        pen.limits = pixelLimits.data();
        pen.limitHeight = H;
        pen.rank = row;
        linedraw::blendPolyline(out, projected.data() + size_t(row) * landscape::kBands, landscape::kBands, pen);
    }
}

// Calls visit(row, tile) for each tile that the ridge of a row dimmed in one selection and not in the
// other can reach, except where fills of nearer rows cover the whole tile afterwards (the row leaves
// nothing there): the tiles where the two selections' pictures can differ. Rows come front first.
template <typename Visit>
void SpectrumLandscapeView::visitDimmingTiles(double aStart, double aEnd, double bStart, double bEnd, Visit&& visit)
{
    const int W = picture.getWidth(), H = picture.getHeight();
    const int tileColumns = linedraw::tilesAcross(W);
    if (!tileDepthsValid)
        computeTileDepths(W, H);
    for (int row = 0; row < rowCount; ++row)
    {
        if (rowDimmed(row, aStart, aEnd) == rowDimmed(row, bStart, bEnd))
            continue;
        const auto* pts = projected.data() + size_t(row) * landscape::kBands;
        for (int i = 0; i + 1 < landscape::kBands; ++i)
        {
            const auto box = linedraw::segmentReachBox(pts[i], pts[i + 1], 1.0f); // the ridges' pen
            const float x0 = std::max(box.x0, 0.0f), y0 = std::max(box.y0, 0.0f);
            const float x1 = std::min(box.x1, float(W - 1)), y1 = std::min(box.y1, float(H - 1));
            if (!(x0 <= x1 && y0 <= y1))
                continue; // outside the picture, or not finite
            for (int ty = int(y0) >> linedraw::kTileShift; ty <= int(y1) >> linedraw::kTileShift; ++ty)
                for (int tx = int(x0) >> linedraw::kTileShift; tx <= int(x1) >> linedraw::kTileShift; ++tx)
                {
                    const int tile = ty * tileColumns + tx;
                    if (row < tileDepths[size_t(tile)])
                        visit(row, tile);
                }
        }
    }
}

// After a Source-mode selection change, only the rows whose dimming changed differ from the kept
// picture, and only in the pixels their ridges touch. Every step of a render (the backdrop fills and the
// ridge blends) writes each pixel independently of the others, so clearing the tiles those ridges reach
// and running all rows again inside them alone gives exactly the pixels of a whole render. False when
// a whole render is due (or cheaper) instead.
bool SpectrumLandscapeView::patchPicture()
{
    if (mode != Source || rowCount < 1 || projected.size() != size_t(rowCount) * landscape::kBands)
        return false;
    // The view moved in the editor: the backdrop under it differs, so all of it is drawn again.
    const auto origin = backdropOrigin;
    updateBackdrop();
    if (backdropOrigin != origin)
        return false;
    const int W = picture.getWidth(), H = picture.getHeight();
    const int tileColumns = linedraw::tilesAcross(W);
    const int tileRows = linedraw::tilesAcross(H);
    patchTiles.assign(size_t(tileColumns) * size_t(tileRows), 0);
    const double drawnStart = pictureSelection[0], drawnEnd = pictureSelection[1];
    const auto changes = [&](int row)
    { return rowDimmed(row, drawnStart, drawnEnd) != rowDimmed(row, selectionStart, selectionEnd); };
    int changed = 0;
    for (int row = 0; row < rowCount; ++row)
        changed += changes(row) ? 1 : 0;
    // With most rows changed (a selection set or cleared), a patch would cost as much as a whole render.
    if (changed * 2 > rowCount)
        return false;
    pictureSelection[0] = selectionStart;
    pictureSelection[1] = selectionEnd;
    if (changed == 0)
        return true;
    visitDimmingTiles(drawnStart, drawnEnd, selectionStart, selectionEnd,
                      [this](int, int tile) { patchTiles[size_t(tile)] = 1; });
    juce::Image::BitmapData out(picture, juce::Image::BitmapData::readWrite);
    patchRows(out, patchTiles.data());
    ++picturePatches;
    return true;
}

bool SpectrumLandscapeView::PictureKey::sameView(const PictureKey& o) const noexcept
{
    return yaw == o.yaw && tilt == o.tilt && zoom == o.zoom && pan == o.pan && width == o.width && height == o.height &&
           accents[0] == o.accents[0] && accents[1] == o.accents[1] && origin == o.origin;
}

bool SpectrumLandscapeView::PictureKey::operator==(const PictureKey& o) const noexcept
{
    return sameView(o) && analysis == o.analysis && selection[0] == o.selection[0] && selection[1] == o.selection[1] &&
           analysed == o.analysed && attack == o.attack;
}

SpectrumLandscapeView::PictureKey SpectrumLandscapeView::pictureKeyNow() const
{
    PictureKey k;
    k.analysis = analysisNumber;
    if (mode == Source)
    {
        k.selection[0] = selectionStart;
        k.selection[1] = selectionEnd;
    }
    else
    {
        k.analysed = analysed;
        k.attack = attackLength;
    }
    k.yaw = yaw;
    k.tilt = tilt;
    k.zoom = zoom;
    k.pan = pan;
    k.width = std::max(getWidth(), 1);
    k.height = std::max(getHeight(), 1);
    k.accents[0] = wickLook.accent1.getARGB();
    k.accents[1] = wickLook.accent2.getARGB();
    k.origin = originInEditor();
    return k;
}

// Brings the picture up to date: the shown one when nothing it is drawn from changed, one kept from
// before for the same state, a patch of the shown one when only the Source-mode selection moved, else a
// whole render. The shown picture is kept for its selection or range to come back while the view stays
// as it is; a turn, zoom, resize, theme or move makes every kept picture useless.
void SpectrumLandscapeView::updatePicture(bool selectionOnly)
{
    const auto key = pictureKeyNow();
    const bool shownValid = pictureKeyValid && picture.isValid();
    if (shownValid && key == pictureKey)
    {
        pictureSelection[0] = selectionStart;
        pictureSelection[1] = selectionEnd;
        pictureDirty = false;
        return;
    }
    const bool sameView = shownValid && key.sameView(pictureKey);
    if (sameView)
    {
        if (keptPictures.size() >= kKeptPictures)
        {
            spare = keptPictures.front().image;
            keptPictures.erase(keptPictures.begin());
        }
        keptPictures.push_back({pictureKey, picture});
    }
    else
        keptPictures.clear();

    for (auto it = keptPictures.begin(); it != keptPictures.end(); ++it)
        if (it->key == key)
        {
            picture = it->image;
            keptPictures.erase(it);
            if (skylineAnalysis != analysisNumber || horizons.empty())
            {
                fit();
                buildSkyline();
                skylineAnalysis = analysisNumber;
            }
            pictureKey = key;
            pictureKeyValid = true;
            pictureSelection[0] = selectionStart;
            pictureSelection[1] = selectionEnd;
            pictureDirty = false;
            ++picturesReused;
            return;
        }

    if (selectionOnly && sameView && key.analysis == pictureKey.analysis && mode == Source)
    {
        // The shown picture is kept as it is: the patch works on a copy of it.
        const auto shown = picture;
        picture = unsharedImage(shown.getWidth(), shown.getHeight());
        {
            const juce::Image::BitmapData from(shown, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData to(picture, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < from.height; ++y)
                std::memcpy(to.getLinePointer(y), from.getLinePointer(y),
                            size_t(from.width) * size_t(from.pixelStride));
        }
        if (patchPicture())
        {
            pictureKey = key;
            pictureKeyValid = true;
            pictureDirty = false;
            return;
        }
    }
    renderPicture();
}

int SpectrumLandscapeView::rowForTime(double t) const noexcept
{
    if (rowCount < 2 || !std::isfinite(t) || t < shownStart || t > shownEnd)
        return -1;
    const double v = std::round((t - shownStart) / std::max(shownEnd - shownStart, 1.0e-9) * (rowCount - 1));
    return (int) juce::jlimit(0.0, double(rowCount - 1), v);
}

// The playhead and voice marks, each a row's ridge hidden where nearer rows stand in front of it, drawn
// into one image per frame with the same line drawing as the picture.
void SpectrumLandscapeView::paintOverlays(juce::Graphics& g)
{
    if (projected.size() != size_t(rowCount) * landscape::kBands ||
        horizons.size() != size_t(rowCount) * size_t(columns))
        return;
    const bool anyMark =
        std::any_of(voiceMarks.begin(), voiceMarks.end(), [this](const auto& m) { return rowForTime(m.seconds) >= 0; });
    const bool playhead = playheadVisible && rowForTime(playheadSeconds) >= 0;
    if (!anyMark && !playhead)
        return;
    const int W = std::max(getWidth(), 1), H = std::max(getHeight(), 1);
    if (!overlay.isValid() || overlay.getWidth() != W || overlay.getHeight() != H)
        overlay = juce::Image(juce::Image::ARGB, W, H, true);
    else
        overlay.clear(overlayArea);
    // Only the band of the image the drawn rows cross is cleared and shown.
    juce::Rectangle<float> bounds;
    const auto include = [&](int row)
    {
        if (row < 0)
            return;
        const auto* pts = projected.data() + size_t(row) * landscape::kBands;
        const auto r = juce::Rectangle<float>::findAreaContainingPoints(pts, landscape::kBands).expanded(4.0f);
        bounds = bounds.isEmpty() ? r : bounds.getUnion(r);
    };
    if (playhead)
        include(rowForTime(playheadSeconds));
    for (const auto& mark : voiceMarks)
        include(rowForTime(mark.seconds));
    overlayArea = bounds.getSmallestIntegerContainer().getIntersection(overlay.getBounds());
    {
        juce::Image::BitmapData out(overlay, juce::Image::BitmapData::readWrite);
        const auto ridge = [&](int row, juce::Colour colour, float width)
        {
            const float* horizon = horizons.data() + size_t(row) * size_t(columns);
            linedraw::blendPolyline(out, projected.data() + size_t(row) * landscape::kBands, landscape::kBands,
                                    linedraw::Pen{colour.getPixelARGB(), width, horizon, columns});
        };
        if (playhead)
        {
            const int row = rowForTime(playheadSeconds);
            ridge(row, juce::Colours::white.withAlpha((juce::uint8) 0x40), 4.0f);
            ridge(row, juce::Colours::white, 1.4f);
        }
        for (const auto& mark : voiceMarks)
        {
            const int row = rowForTime(mark.seconds);
            if (row < 0)
                continue;
            const float w = mark.held ? 1.0f : 0.45f;
            ridge(row, wickLook.accent2.withAlpha(0.3f * w), 5.0f);
            ridge(row, juce::Colours::white.withAlpha(0.95f * w), 1.4f);
        }
    }
    g.drawImage(overlay, overlayArea.getX(), overlayArea.getY(), overlayArea.getWidth(), overlayArea.getHeight(),
                overlayArea.getX(), overlayArea.getY(), overlayArea.getWidth(), overlayArea.getHeight());
}

void SpectrumLandscapeView::paint(juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (!hasAudio())
    {
        g.setColour(look::stageDim);
        g.setFont(landscapeFont(wickLook.standardFont(), 16.0f));
        g.drawFittedText(emptyText, 40, 40, std::max(W - 80, 0), std::max(H - 80, 0), juce::Justification::centred, 3);
        return;
    }
    // A range moved away and back before this paint needs no new analysis.
    if (analysisDirty && analysedFromNow(analysedFor))
        analysisDirty = false;
    if (analysisDirty && !restoreAnalysis())
        runAnalysis();
    // New theme colours redraw the picture even when the editor only asked for a repaint.
    if (pictureKey.accents[0] != wickLook.accent1.getARGB() || pictureKey.accents[1] != wickLook.accent2.getARGB())
        pictureDirty = true;
    const bool sizeDiffers =
        !picture.isValid() || picture.getWidth() != std::max(W, 1) || picture.getHeight() != std::max(H, 1);
    const bool selectionMoved = pictureSelection[0] != selectionStart || pictureSelection[1] != selectionEnd;
    if ((pictureDirty || sizeDiffers || selectionMoved) && !(!picture.isValid() && W == 0 && H == 0))
        updatePicture(!pictureDirty && !sizeDiffers);
    if (picture.isValid())
        g.drawImageAt(picture, 0, 0);
    paintOverlays(g);

    const int h = std::min(std::max(H - 16, 0), 14);
    g.setColour(look::stageDim);
    g.setFont(landscapeFont(wickLook.standardFont(), 11.0f));
    const juce::String dot(juce::CharPointer_UTF8("  \xc2\xb7  "));
    g.drawText("SCROLL TO ZOOM" + dot + "DRAG TO TURN" + dot + "DOUBLE-CLICK TO SET STRAIGHT",
               juce::Rectangle<int>(14, std::max(H - 16, 0) - h + 8, std::max(W - 28, 0), h),
               juce::Justification::centredRight, true);
}
} // namespace sw
