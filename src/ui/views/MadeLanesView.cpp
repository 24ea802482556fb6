/*
 * Draws the lane picture in two layers. renderBackground puts the level curves, captions and still
 * spectrum into a cached image; paint lays that image down and adds waveforms, live spectrum and
 * markers over it. Both take their geometry from layout(), so the live drawing lines up with the
 * cached picture. Gains handed to setLiveBands stay stored until the next call and show only while
 * there is a lead key and room for the panel. Spectrum levels go from decibels to 0..1 before they
 * become widths or brightness.
 */
#include "ui/views/MadeLanesView.h"

#include "ui/look/Palette.h"
#include "ui/look/WickLook.h"
#include "ui/views/LineBlending.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    inline float finiteOrZero(float v) noexcept
    {
        return std::isfinite(v) ? v : 0.0f;
    }

    inline float dbOf(float gain) noexcept
    {
        // The floor of 1.0e-4 stops the result at -80 dB, so a gain of zero still gives a finite
        // number that can be added and interpolated.
        return 20.0f * std::log10(std::max(gain, 1.0e-4f));
    }

    inline float unit(double v) noexcept
    {
        // Infinity gives 0 here, not 1, because the finite test comes before the clamp.
        return std::isfinite(v) ? (float) juce::jlimit(0.0, 1.0, v) : 0.0f;
    }

    inline double rateOf(const MethodLoops& m) noexcept
    {
        // A zero, negative or non-finite rate falls back to 48000, since callers take roots and
        // logarithms of values built on it.
        return m.sampleRate > 0.0 && std::isfinite(m.sampleRate) ? m.sampleRate : 48000.0;
    }

    juce::Font captionFont(const WickLook& look, float height)
    {
        auto f = look.capsTitleFont();
        f.setHeight(height);
        return f.withExtraKerningFactor(0.1f);
    }

    void dashed(juce::Graphics& g, float x, juce::Rectangle<float> area, float dash, float gap, juce::Colour colour)
    {
        juce::Path line;
        line.startNewSubPath(x, area.getY() - 4.0f);
        line.lineTo(x, area.getBottom() + 2.0f);
        const float lengths[] = {dash, gap};
        juce::Path stroke;
        // createDashedStroke yields the outline of the dashes, not a line still to be stroked,
        // which is why the result is filled.
        juce::PathStrokeType(1.0f).createDashedStroke(stroke, line, lengths, 2);
        g.setColour(colour);
        g.fillPath(stroke);
    }

    // The spectrum as a closed shape about the centre line: up the left side, down the right.
    juce::Path spectrumShape(const std::vector<float>& left, const std::vector<float>& right, float c, float h,
                             float Hl)
    {
        const int N = (int) left.size();
        juce::Path p;
        // Room for three floats per point (marker, x, y), so the path does not regrow while it is
        // built.
        p.preallocateSpace(3 * (2 * N + 4));
        p.startNewSubPath(c, Hl + 60.0f);
        // Bin 0 is at the bottom and points sit at bin centres: with 4 bins and Hl = 400, bin 0 is
        // at y = 410 and bin 3 at y = 110. The right side is indexed by the left side's size, so
        // right must be at least as long.
        for (int k = 0; k < N; ++k)
            p.lineTo(c - h * left[(size_t) k], Hl + 60.0f - (float(k) + 0.5f) * Hl / float(N));
        p.lineTo(c, 60.0f);
        for (int k = N - 1; k >= 0; --k)
            p.lineTo(c + h * right[(size_t) k], Hl + 60.0f - (float(k) + 0.5f) * Hl / float(N));
        p.closeSubPath();
        return p;
    }

    juce::Colour harmonicColour(const WickLook& look, int l)
    {
        // The blend follows octaves above the root: l = 0 gives accent1, l = 7 (the 8th harmonic)
        // lies halfway, and from l = 63 on it stays at accent2.
        return look.accent1.interpolatedWith(look.accent2, std::min(std::log2(float(l + 1)) / 6.0f, 1.0f))
            .brighter(0.2f);
    }
} // namespace

MadeLanesView::MadeLanesView(WickLook& look) : MadeViewBase(look) {}

MadeLanesView::~MadeLanesView() = default;

void MadeLanesView::setLiveBands(int count, const float* left, const float* right)
{
    liveBandCount = juce::jlimit(0, kMaxLiveBands, count);
    // The loop runs over the whole array whatever count is, so a non-null pointer must address
    // kMaxLiveBands floats. A null side or a non-finite gain is stored as 0.
    for (int i = 0; i < kMaxLiveBands; ++i)
    {
        liveLeft[(size_t) i] = left != nullptr && std::isfinite(left[i]) ? left[i] : 0.0f;
        liveRight[(size_t) i] = right != nullptr && std::isfinite(right[i]) ? right[i] : 0.0f;
    }
}

MadeLanesView::Layout MadeLanesView::layout() const noexcept
{
    const float W = float(getWidth()), H = float(getHeight());
    Layout lay;
    // Worked for 1000 x 600: wide = 972, L = 802, R = 816, Hl = 516, x0 = 840 and P = 146, which
    // leaves 14 px at the right edge. The lower limits keep L and Hl from going negative in a
    // small view.
    const float wide = std::max(W - 28.0f, 170.0f);
    lay.L = wide - 170.0f;
    lay.Hl = std::max(H, 84.0f) - 84.0f;
    lay.R = wide - 156.0f;
    lay.onsetPart = usableOnset();
    lay.onsetLeft = 14.0f;
    lay.loopLeft = lay.onsetPart ? 14.0f + 0.3f * lay.L : 14.0f;
    const int n = bandCount();
    lay.r = n > 0 ? lay.Hl / float(n) : 0.0f;
    lay.x0 = wide - 132.0f;
    lay.P = W + 118.0f - wide;
    const auto* m = shownMethod();
    // Below 198 px of width, wide stays at 170 and P shrinks with the view, so the panel goes once
    // the width drops under 92 px.
    lay.panel = lay.P >= 40.0f && m != nullptr && !m->spectrumDb.empty();
    lay.c = lay.x0 + lay.P / 2.0f;
    lay.h = 0.45f * lay.P;
    return lay;
}

// ---- background ----------------------------------------------------------------------------------------

void MadeLanesView::renderBackground(const MethodLoops& m)
{
    const int W = getWidth(), H = getHeight();
    // At least one pixel each way, because an image of zero width or height is not valid to draw
    // into.
    background = juce::Image(juce::Image::ARGB, std::max(W, 1), std::max(H, 1), true);
    // Emptying the peaks forces measurePeaks to run again even if new loops happen to sit at the
    // address it remembers.
    bandPeaks.clear();
    ++backgroundRenders;
    backgroundDirty = false;
    noteBackgroundAccents();
    juce::Graphics g(background);
    const auto lay = layout();
    const int n = (int) m.layers.size();
    const auto& onset = sound->onset;
    const int onsetFrames = onset.numFrames;

    if (lay.onsetPart)
    {
        // The tint over the onset fades from about 12% opacity at the left to 4% where the loop
        // begins.
        g.setGradientFill(juce::ColourGradient(wickLook.accent2.withAlpha((juce::uint8) 0x1F), 14.0f, 0.0f,
                                               wickLook.accent2.withAlpha((juce::uint8) 0x0A), lay.loopLeft, 0.0f,
                                               false));
        g.fillRect(juce::Rectangle<float>(14.0f, 54.0f, 0.3f * lay.L, lay.Hl + 12.0f));
    }

    const juce::PathStrokeType curveStroke(1.15f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    for (int k = 0; k < n; ++k)
    {
        const float yk = lay.lane(k);
        g.setColour(look::stageLine.withAlpha((juce::uint8) 0x99));
        g.fillRect(juce::Rectangle<float>(14.0f, yk, lay.L, 0.75f));
        // 12 dB up or down moves the curve by 0.46 of a row, and the clamp holds it there, so a
        // lane never crosses into its neighbour. A gain of 2 is about 6 dB and rises 0.23 of a
        // row.
        const auto yOf = [&](float gain) { return yk - juce::jlimit(-1.0f, 1.0f, dbOf(gain) / 12.0f) * 0.46f * lay.r; };

        juce::Path curve, area;
        bool started = false;
        // Feeds one point to both paths. The area first touches the lane's centre line so that it
        // can be closed along it; the curve does not, so its stroke has no vertical edge. Onset
        // and loop points go through the same call and join into one line.
        const auto add = [&](float x, float y)
        {
            if (!started)
            {
                area.startNewSubPath(x, yk);
                curve.startNewSubPath(x, y);
                started = true;
            }
            else
                curve.lineTo(x, y);
            area.lineTo(x, y);
        };
        if (lay.onsetPart)
        {
            // About one step per pixel, and at least 2 so that the division by s below holds in a
            // very narrow view.
            const int s = std::max(2, (int) (lay.loopLeft - lay.onsetLeft));
            for (int i = 0; i <= s; ++i)
            {
                // Pixel steps are spread over the frames from first to last: with 101 frames and
                // 200 steps, step 100 reads frame 50.
                const int f = juce::jlimit(0, onsetFrames - 1, (int) (double(i) / s * (onsetFrames - 1)));
                add(lay.onsetLeft + float(i), yOf(onsetGain(m, k, f)));
            }
        }
        const int s = std::max(2, (int) (lay.R - lay.loopLeft));
        for (int i = 0; i <= s; ++i)
        {
            // The loop part spans two cycles and only the fraction is passed on: three quarters of
            // the way across is 1.5 cycles, read as 0.5. The right end reads 0 again, the same
            // value as the left end.
            const double cycles = 2.0 * i / s;
            add(lay.loopLeft + float(i), yOf(cycleGain(m, k, cycles - std::floor(cycles))));
        }
        area.lineTo(lay.R, yk);
        area.closeSubPath();

        // Brightness follows the band's average level: -60 dB or less gives 0, -15 dB gives 0.75,
        // 0 dB gives 1. A band without a stored level is drawn at full brightness.
        const float a = size_t(k) < m.bandLevelDb.size() ? unit((m.bandLevelDb[(size_t) k] + 60.0) / 60.0) : 1.0f;
        const auto colour = bandColour(k, n);
        g.setColour(colour.withAlpha(0.1f + 0.12f * a));
        g.fillPath(area);
        g.setColour(colour.brighter(0.35f * a).withAlpha(0.25f + 0.75f * a));
        g.strokePath(curve, curveStroke);
    }

    // Captions.
    const auto lanes = juce::Rectangle<float>(14.0f, 60.0f, lay.L, lay.Hl);
    const juce::String dot(juce::CharPointer_UTF8("  \xc2\xb7  "));
    const auto caption = [&](const juce::String& text, float x, float w)
    {
        g.drawText(text, juce::Rectangle<float>(x, 38.0f, std::max(w, 0.0f), 14.0f), juce::Justification::centredLeft,
                   true);
    };
    g.setFont(captionFont(wickLook, 10.5f));
    if (lay.onsetPart)
    {
        dashed(g, lay.loopLeft, lanes, 4.0f, 4.0f, juce::Colours::white.withAlpha((juce::uint8) 0x66));
        g.setColour(onsetLevel > 0.0f ? wickLook.accent2.brighter(0.3f) : look::stageDim);
        caption("ONSET  " + number(onset.seconds) + " s" + (onsetLevel <= 0.0f ? ", SILENT" : ""), lay.onsetLeft + 4.0f,
                lay.loopLeft - lay.onsetLeft - 8.0f);
    }
    // The middle of the loop part is where the first cycle ends and the second begins.
    const float M = lay.loopLeft + (lay.R - lay.loopLeft) / 2.0f;
    dashed(g, M, lanes, 1.5f, 4.0f, wickLook.accent1.brighter(0.5f).withAlpha((juce::uint8) 0x73));
    g.setColour(look::stageText.withAlpha((juce::uint8) 0xD9));
    // Fewer than two frames cannot show movement, so the caption says so in place of a cycle time.
    // Otherwise the time is frames times frame length: 64 frames of 0.05 s read as 3.2 s.
    caption(m.numFrames >= 2 ? "THE LOOP" + dot + "ONE MOVEMENT CYCLE " + number(m.frameSeconds * m.numFrames) + " s"
                             : "THE LOOP" + dot + "STILL, NO MOVEMENT",
            lay.loopLeft + 8.0f, M - lay.loopLeft - 12.0f);
    g.setColour(look::stageDim);
    caption("REPEATS HERE WITH NO JOIN", M + 8.0f, lay.R - M - 12.0f);
    auto small = wickLook.standardFont();
    small.setHeight(10.5f);
    g.setFont(small);
    // Band 0 has the lowest lane, so this label belongs at the foot of the picture.
    g.drawText("LOW BANDS", juce::Rectangle<float>(14.0f, lay.Hl + 64.0f, 120.0f, 14.0f),
               juce::Justification::centredLeft, true);
    g.drawText("LANES: EACH BAND'S LEVEL AGAINST ITS AVERAGE, 12 dB TO THE EDGE",
               juce::Rectangle<float>(14.0f, lay.Hl + 64.0f, lay.L, 14.0f), juce::Justification::centredRight, true);

    if (lay.panel)
    {
        g.setColour(juce::Colour(0xFF0B0914));
        g.fillRoundedRectangle(lay.x0 - 8.0f, 56.0f, lay.P + 16.0f, lay.Hl + 8.0f, 8.0f);
        // Null gains select the still form, at about 18% opacity; drawLiveColumn later lays the
        // live form over it at about 24%.
        drawSpectrum(g, m, lay, nullptr, nullptr, 0, 0x2E);
        g.setFont(captionFont(wickLook, 10.0f));
        g.setColour(look::stageDim);
        g.drawText(m.harmonicDb.empty() ? "THE SPECTRUM" : "HARMONICS AND HAZE",
                   juce::Rectangle<float>(lay.x0 - 20.0f, 34.0f, lay.P + 40.0f, 14.0f), juce::Justification::centred,
                   true);
    }
}

// The panel's spectrum and harmonic bars; with live gains, each side follows the voice's present band
// gains, interpolated in log frequency between band centres.
void MadeLanesView::drawSpectrum(juce::Graphics& g, const MethodLoops& m, const Layout& lay, const float* left,
                                 const float* right, int liveCount, juce::uint8 alpha)
{
    const int N = (int) m.spectrumDb.size();
    if (N == 0)
        return;
    const double rate = rateOf(m);
    const double nyquist = rate / 2.0;
    const bool live = left != nullptr && right != nullptr && liveCount > 0;

    std::vector<double> lnCentre;
    if (live)
    {
        lnCentre.resize((size_t) liveCount);
        // bandLowHz is read here without a bounds check, so liveCount must not exceed its size;
        // drawLiveColumn caps the count before calling.
        for (int i = 0; i < liveCount; ++i)
        {
            const double lo = std::max(double(m.bandLowHz[(size_t) i]), 20.0);
            const double hi = size_t(i + 1) < m.bandLowHz.size() ? double(m.bandLowHz[(size_t) i + 1]) : nyquist;
            // The centre is the geometric mean of the band's edges, 400 Hz for 200 to 800 Hz.
            // Raising the low edge to 20 Hz keeps a band that starts at 0 from giving log(0), and
            // the last band ends at Nyquist.
            const double c = std::sqrt(lo * std::max(hi, lo));
            lnCentre[(size_t) i] = std::log(std::isfinite(c) && c > 0.0 ? c : 20.0);
        }
    }
    // Outside the first and last centres the end band's gain holds. Between them the decibels are
    // blended: with centres at 100 and 400 Hz and gains of 1 and 0.5, 200 Hz is halfway in log
    // frequency and gets about -3 dB.
    const auto liveDbAt = [&](double f, const float* gains) -> double
    {
        const double lf = std::log(std::max(f, 1.0e-9));
        if (liveCount == 1 || lf <= lnCentre[0])
            return dbOf(gains[0]);
        for (int i = 0; i + 1 < liveCount; ++i)
            if (lf < lnCentre[(size_t) i + 1])
            {
                const double w =
                    (lf - lnCentre[(size_t) i]) / std::max(lnCentre[(size_t) i + 1] - lnCentre[(size_t) i], 1.0e-9);
                return dbOf(gains[i]) + (dbOf(gains[i + 1]) - dbOf(gains[i])) * juce::jlimit(0.0, 1.0, w);
            }
        return dbOf(gains[liveCount - 1]);
    };

    std::vector<float> vl((size_t) N), vr((size_t) N);
    for (int k = 0; k < N; ++k)
    {
        const double db = m.spectrumDb[(size_t) k];
        if (live)
        {
            // Bins are spaced evenly in log frequency from 30 Hz to Nyquist. At a rate of 48000
            // the middle of the axis is about 849 Hz.
            const double f = 30.0 * std::pow(nyquist / 30.0, (k + 0.5) / N);
            // The window is 70 dB deep: a bin at -20 dB under a live gain of -15 dB totals -35 dB
            // and gets half the width.
            vl[(size_t) k] = unit((db + liveDbAt(f, left) + 70.0) / 70.0);
            vr[(size_t) k] = unit((db + liveDbAt(f, right) + 70.0) / 70.0);
        }
        else
            vl[(size_t) k] = vr[(size_t) k] = unit((db + 70.0) / 70.0);
    }
    g.setColour(wickLook.accent1.withAlpha(alpha));
    g.fillPath(spectrumShape(vl, vr, lay.c, lay.h, lay.Hl));

    const double span = std::log(nyquist / 30.0);
    // The negated tests also catch NaN. The spectrum shape is already drawn by now; only the
    // harmonic bars are left out.
    if (!(span > 0.0) || !(m.rootHz > 0.0))
        return;
    for (size_t l = 0; l < m.harmonicDb.size(); ++l)
    {
        // Entry 0 is the root itself, so entry l lies at l + 1 times the root.
        const double f = m.rootHz * double(l + 1);
        if (!(f >= 30.0))
            continue;
        // Uses the same log axis as the bins, so a bar lies at the height of its own frequency: 30
        // Hz at the foot, Nyquist at the top.
        const float y = lay.Hl + 60.0f - lay.Hl * float(std::log(f / 30.0) / span);
        const double db = m.harmonicDb[l];
        if (live)
        {
            const float a = unit((db + liveDbAt(f, left) + 70.0) / 70.0);
            const float b = unit((db + liveDbAt(f, right) + 70.0) / 70.0);
            // A bar is dropped only when both sides are within about 1.4 dB of the bottom of the
            // window; one audible side is enough to keep it.
            if (std::max(a, b) <= 0.02f)
                continue;
            g.setColour(harmonicColour(wickLook, (int) l).withAlpha(0.3f + 0.7f * std::max(a, b)));
            g.fillRect(juce::Rectangle<float>(lay.c - lay.h * a, y - 0.6f, lay.h * (a + b), 1.2f));
        }
        else
        {
            const float v = unit((db + 70.0) / 70.0);
            if (v <= 0.02f)
                continue;
            g.setColour(harmonicColour(wickLook, (int) l).withAlpha(0.3f + 0.7f * v));
            g.fillRect(juce::Rectangle<float>(lay.c - lay.h * v, y - 0.6f, 2.0f * lay.h * v, 1.2f));
        }
    }
}

// ---- live layer ----------------------------------------------------------------------------------------

void MadeLanesView::measurePeaks(const MethodLoops& m)
{
    // Scanning whole buffers is too slow for every repaint, so the peaks are kept until the loops
    // change or renderBackground empties them.
    if (bandPeaks.size() == m.layers.size() && peaksFor == &m)
        return;
    // The small floor keeps the division by the peak in drawLiveWaveforms finite for bands that
    // are empty, cleared or silent.
    bandPeaks.assign(m.layers.size(), 1.0e-6f);
    for (size_t k = 0; k < m.layers.size(); ++k)
    {
        if (m.layers[k].buffers.empty())
            continue;
        const auto& b = m.layers[k].buffers.front();
        if (b.hasBeenCleared())
            continue;
        for (int c = 0; c < b.getNumChannels(); ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax(b.getReadPointer(c), b.getNumSamples());
            const float peak = std::max(std::abs(range.getStart()), std::abs(range.getEnd()));
            if (std::isfinite(peak))
                bandPeaks[k] = std::max(bandPeaks[k], peak);
        }
    }
    peaksFor = &m;
}

void MadeLanesView::drawLiveWaveforms(juce::Graphics& g, const MethodLoops& m, const Key& q, const Layout& lay)
{
    const int n = (int) m.layers.size();
    if (n < 1 || m.length < 1)
        return;
    measurePeaks(m);
    const double rate = rateOf(m);
    // One point for every two pixels of lane width, 401 for a width of 802, and never fewer than
    // 8.
    const int points = std::max(8, int(lay.L) / 2);
    // 48 bands of some 500 points each, twice, every frame: drawn as antialiased lines straight into an
    // image, which the framework's path stroker could not do within the refresh period.
    const int W = std::max(getWidth(), 1), H = std::max(getHeight(), 1);
    // The image is reused between paints and made anew only when the size changes. It has to be
    // cleared on reuse, or the last frame's traces would stay visible.
    if (!liveImage.isValid() || liveImage.getWidth() != W || liveImage.getHeight() != H)
        liveImage = juce::Image(juce::Image::ARGB, W, H, true);
    else
        liveImage.clear(liveImage.getBounds());
    juce::Image::BitmapData out(liveImage, juce::Image::BitmapData::readWrite);
    std::vector<juce::Point<float>> pts((size_t) points + 1);
    for (int k = 0; k < n; ++k)
    {
        if (m.layers[(size_t) k].buffers.empty())
            continue;
        const auto& b = m.layers[(size_t) k].buffers.front();
        const int Z = b.getNumSamples();
        if (Z < 4 || b.getNumChannels() < 1)
            continue;
        const float* l = b.getReadPointer(0);
        // A mono buffer is read twice, so the sum of l and r halved below works for both cases.
        const float* r = b.getReadPointer(b.getNumChannels() > 1 ? 1 : 0);
        const double lo = size_t(k) < m.bandLowHz.size() ? double(m.bandLowHz[(size_t) k]) : 50.0;
        const double hi = size_t(k + 1) < m.bandLowHz.size() ? double(m.bandLowHz[(size_t) k + 1]) : rate / 2.0;
        double centre = std::max(std::sqrt(std::max(lo, 30.0) * hi), 30.0);
        if (!std::isfinite(centre))
            centre = 30.0;
        // Four periods of the band's centre, so low and high lanes show a similar number of waves:
        // 480 samples for 400 Hz at a rate of 48000.
        const double window = 4.0 * rate / centre;
        const float gain = liveGain(q, m, k);
        // Dividing by the band's peak gives quiet and loud bands the same size, so height shows
        // the live gain. At gain 1 a full peak swings 0.45 of a row; the clamp caps the swing at
        // 0.8 of a row, which may overlap the next lane.
        const float scale = lay.r * juce::jlimit(0.0f, 1.6f, 0.9f * gain) * 0.5f / bandPeaks[(size_t) k];
        // Places the key's loop position in the middle of the lane, with half a window on either
        // side.
        const double start = double(finiteOrZero(q.loopPosition)) * m.length - window / 2.0;
        const float yk = lay.lane(k);

        for (int i = 0; i <= points; ++i)
        {
            // fmod keeps the sign of its input, so a start before the loop is moved up by one
            // length: -240 in a buffer of 1000 becomes 760. The range test after it catches NaN
            // and a sum that rounds up to Z.
            double t = std::fmod(start + window * i / points, double(Z));
            if (t < 0.0)
                t += Z;
            if (!(t >= 0.0 && t < Z))
                t = 0.0;
            const int j = (int) t;
            // The neighbour of the last sample is sample 0, so interpolation runs across the loop
            // seam without a gap.
            const int j1 = (j + 1) % Z;
            const float s0 = l[j] + r[j], s1 = l[j1] + r[j1];
            float s = s0 + (s1 - s0) * float(t - j);
            if (!std::isfinite(s))
                s = 0.0f;
            pts[(size_t) i] = {14.0f + lay.L * float(i) / float(points), yk - 0.5f * s * scale};
        }
        const float levelDb = size_t(k) < m.bandLevelDb.size() ? m.bandLevelDb[(size_t) k] : 0.0f;
        // Brightness adds the live gain to the band's average level, so a quiet band stays dim
        // although its waveform is scaled up.
        const float a = unit((dbOf(gain) + levelDb + 60.0) / 60.0);
        const auto colour = bandColour(k, n).brighter(0.5f * a);
        // A wide, faint pass goes down first as a glow, and the narrow bright line is blended over
        // it.
        linedraw::blendPolyline(out, pts.data(), points + 1,
                                linedraw::Pen{colour.withAlpha((a + 0.3f) * 0.18f).getPixelARGB(), 3.5f});
        linedraw::blendPolyline(out, pts.data(), points + 1,
                                linedraw::Pen{colour.withAlpha(0.35f + 0.65f * a).getPixelARGB(), 1.2f});
    }
    g.drawImageAt(liveImage, 0, 0);
}

void MadeLanesView::drawLiveColumn(juce::Graphics& g, const MethodLoops& m, const Layout& lay)
{
    // Takes the smaller of the two counts, so drawSpectrum never reads past the stored gains or
    // the band edges.
    const int B = std::min(liveBandCount, (int) m.bandLowHz.size());
    if (B < 1 || !lay.panel)
        return;
    drawSpectrum(g, m, lay, liveLeft.data(), liveRight.data(), B, 0x3D);
}

void MadeLanesView::drawMarkers(juce::Graphics& g, const MethodLoops& m, const Layout& lay)
{
    const auto& onset = sound->onset;
    for (const auto& q : keys)
    {
        if (!keySounds(q))
            continue;
        float x;
        // During the onset the marker moves by time, so 0.1 s into a 0.4 s onset is a quarter of
        // that part. Otherwise it moves by cycles over the two that are drawn, so half a cycle is
        // a quarter of the loop part.
        if (lay.onsetPart && q.onsetSeconds >= 0.0f)
            x = lay.onsetLeft +
                float(double(q.onsetSeconds) / std::max(onset.seconds, 1.0e-4)) * (lay.loopLeft - lay.onsetLeft);
        else
            x = lay.loopLeft + loopCycles(q, m) / 2.0f * (lay.R - lay.loopLeft);
        if (!std::isfinite(x))
            continue;
        const float w = q.state == 1 ? 1.0f : 0.45f;
        const float top = 56.0f, height = lay.Hl + 8.0f;
        // Three nested bars of 6, 3 and 1.2 px, fainter the wider they are, make a soft glow
        // around a sharp line.
        g.setColour(juce::Colour(0xFFFFD6FB).withAlpha(0.08f * w));
        g.fillRect(juce::Rectangle<float>(x - 3.0f, top, 6.0f, height));
        g.setColour(juce::Colour(0xFFFFD6FB).withAlpha(0.18f * w));
        g.fillRect(juce::Rectangle<float>(x - 1.5f, top, 3.0f, height));
        g.setColour(juce::Colours::white.withAlpha(0.9f * w));
        g.fillRect(juce::Rectangle<float>(x - 0.6f, top, 1.2f, height));
    }
}

void MadeLanesView::paint(juce::Graphics& g)
{
    const auto* m = beginPaint(g);
    if (m == nullptr)
        return;
    const int lead = leadKey();
    if (background.isValid())
    {
        // The still picture dims under the live layer while a key of this method sounds.
        g.setOpacity(lead >= 0 ? 0.45f : 1.0f);
        g.drawImageAt(background, 0, 0);
        // Opacity stays set on the graphics context, so it is put back before the live layer is
        // drawn.
        g.setOpacity(1.0f);
    }
    const auto lay = layout();
    if (lead >= 0)
    {
        drawLiveWaveforms(g, *m, keys[(size_t) lead], lay);
        drawLiveColumn(g, *m, lay);
    }
    // Markers come last so that the waveforms do not cover them, and they are drawn for every
    // sounding key, not only the lead.
    drawMarkers(g, *m, lay);
}
} // namespace sw
