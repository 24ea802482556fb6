// The waveform view's painting: the still layers over the wave area, the ruler and the overview strip (kept
// as a picture), then the drag readouts, voice marks and playhead.

#include "ui/views/SnippetWaveView.h"

#include "ui/look/Palette.h"
#include "ui/look/TextWidth.h"
#include "ui/look/WickLook.h"
#include "ui/views/ViewText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sw
{
namespace
{
    // Sets the colour's alpha to a fraction of full, replacing the alpha it had rather than
    // scaling it. Fractions outside 0 to 1 are held at the ends; 0.42, for example, gives
    // lround(107.1) = 107.
    inline juce::Colour atAlpha(juce::Colour c, double fraction) noexcept
    {
        return c.withAlpha(juce::uint8(fraction <= 0.0 ? 0 : fraction >= 1.0 ? 255 : std::lround(255.0 * fraction)));
    }

    // Takes the alpha as a byte. The cast keeps only the low eight bits, so callers must stay
    // within 0 to 255.
    inline juce::Colour atByte(juce::Colour c, int byte) noexcept
    {
        return c.withAlpha(juce::uint8(byte));
    }

    const juce::Colour kWhite{0xffffffff};
    const juce::Colour kBlack{0xff000000};
    const juce::Colour kOverviewFill{0xff120d1f};

    // Clamps in double before converting, so a far-off or NaN position cannot overflow the integer.
    inline long long clampedIndex(double v, long long lo, long long hi) noexcept
    {
        // Written as a negated test so that NaN, for which every comparison is false, ends up at
        // `lo`.
        if (!(v > double(lo)))
            return lo;
        if (v >= double(hi))
            return hi;
        // In range now, so the cast cannot overflow. It cuts off the fraction, which is why
        // callers apply floor or ceil first.
        return (long long) v;
    }

    // Works on a copy of the font, so the one the look hands out keeps its own height.
    juce::Font sized(juce::Font f, float height)
    {
        f.setHeight(height);
        return f;
    }

    // A polyline with at least one sample per point, drawn as what its stroke covers in each point
    // column: the lowest to highest y of the line inside the column, widened by half the stroke width.
    // Stroking such a path (tens of thousands of segments folding back on themselves) costs far more
    // than a refresh; the column spans give the same pixels. `yAt(j)` is the y of sample j, and sample
    // j0 lies at x0; x advances 1/q points a sample.
    struct ColumnSpans
    {
        int firstColumn = 0;
        std::vector<std::pair<float, float>> spans; // (top, bottom) per column

        // Fills `spans` for the columns between `left` and `right` that the line reaches. `yAt` is
        // called for j0 to j1 inclusive, so both ends must be valid samples. With fewer than two
        // samples, or no column in range, the list stays empty and fill() draws nothing.
        template <typename YAt>
        void build(double x0, double q, long long j0, long long j1, YAt yAt, float left, float right)
        {
            spans.clear();
            // Where the last sample lies: from x0 = 12 with q = 4, a run of 400 samples ends at 12
            // + 400 / 4 = 112. The columns are rounded outwards, so one the line only partly
            // crosses still gets a span.
            const double xLast = x0 + double(j1 - j0) / q;
            const int c0 = int(std::floor(std::max(x0, double(left))));
            const int c1 = int(std::ceil(std::min(xLast, double(right))));
            firstColumn = c0;
            if (c1 <= c0 || j1 <= j0)
                return;
            const auto yBetween = [&](double s)
            {
                // The first and last columns may stick out past the line's ends, so the position
                // is held to the samples there are.
                s = juce::jlimit(double(j0), double(j1), s);
                // One short of the last sample, so that a + 1 can be read as well. At s = j1 the
                // fraction then becomes 1 and the result is exactly yAt(j1).
                const long long a = std::min((long long) s, j1 - 1);
                const float f = float(s - double(a));
                return yAt(a) + (yAt(a + 1) - yAt(a)) * f;
            };
            spans.reserve(size_t(c1 - c0));
            for (int c = c0; c < c1; ++c)
            {
                // The sample positions at the column's left and right borders. With x0 = 12, q = 4
                // and j0 = 100, column 15 runs from 100 + 3 * 4 = 112 to 116.
                const double sLo = double(j0) + (double(c) - x0) * q;
                const double sHi = sLo + q;
                // The line's height at both borders counts as well as the samples between them.
                // Neighbouring columns therefore share the value at their common border, and a
                // steep line leaves no vertical gap between their spans.
                float lo = yBetween(sLo), hi = lo;
                const float end = yBetween(sHi);
                lo = std::min(lo, end);
                hi = std::max(hi, end);
                const long long from = std::max((long long) std::ceil(sLo), j0);
                const long long to = std::min((long long) std::floor(sHi), j1);
                for (long long j = from; j <= to; ++j)
                {
                    const float y = yAt(j);
                    lo = std::min(lo, y);
                    hi = std::max(hi, y);
                }
                spans.emplace_back(lo, hi);
            }
        }

        // The round pen of radius `halfWidth` swept along the line: each column takes its own span widened
        // by the radius, and its neighbours' spans as far as the pen reaches across.
        void fill(juce::Graphics& g, float halfWidth) const
        {
            const int n = int(spans.size());
            // How many columns to each side the pen touches: radius 2 gives floor(2.5) = 2, radius
            // 0.7 gives floor(1.2) = 1. The table has room for seven neighbours, enough for a
            // radius below 7.5.
            const int reach = int(std::floor(halfWidth + 0.5f));
            float widen[8] = {halfWidth};
            // The pen's half height at the near border of the column d steps away, d - 0.5 from
            // this column's middle. For radius 2 that is sqrt(4 - 0.25) = 1.94 for the next column
            // and sqrt(4 - 2.25) = 1.32 for the one after.
            for (int d = 1; d <= reach && d < 8; ++d)
                widen[d] = std::sqrt(std::max(halfWidth * halfWidth - (d - 0.5f) * (d - 0.5f), 0.0f));
            for (int i = 0; i < n; ++i)
            {
                float top = spans[size_t(i)].first - halfWidth, bottom = spans[size_t(i)].second + halfWidth;
                for (int d = 1; d <= reach && d < 8; ++d)
                    for (const int k : {i - d, i + d})
                        if (k >= 0 && k < n)
                        {
                            top = std::min(top, spans[size_t(k)].first - widen[d]);
                            bottom = std::max(bottom, spans[size_t(k)].second + widen[d]);
                        }
                // One rectangle at a time: a list of them makes one edge table with thousands of edges a row.
                g.fillRect(float(firstColumn + i), top, 1.0f, bottom - top);
            }
        }
    };
} // namespace

juce::Colour SnippetWaveView::mix(double t) const
{
    return wickLook.mix(float(t));
}

// Without audio only the empty text is drawn. Otherwise the still layers come first, from the kept
// picture or drawn directly, and the moving layers go on top at each paint.
void SnippetWaveView::paint(juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    if (!hasAudio())
    {
        g.setColour(look::stageDim);
        g.setFont(sized(wickLook.standardFont(), 16.0f));
        g.drawFittedText(emptyText, 40, 40, std::max(W - 80, 0), std::max(H - 80, 0), juce::Justification::centred, 3);
        return;
    }

    // The still layers cost a good part of a frame (a rectangle or two per column); they are kept as a
    // picture while the voices move the marks over them, and a moved edge draws them again only where
    // it passed.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Also taken when the size or the scale would give a picture without pixels; the negated test
    // catches a NaN scale too.
    if (!look::pictureCaches() || W <= 0 || H <= 0 || !(scale > 0.0f))
        paintStill(g);
    else
    {
        // The key carries the real pixel scale. Scale is not among the fields stillChanges() lets
        // differ, so moving the window to a display of another density draws the whole picture
        // again.
        auto key = stillKey(scale);
        if (!(key == stillShows))
        {
            juce::RectangleList<float> areas;
            // The old key is compared before it is replaced below: it describes what the picture
            // holds now, and the areas are the difference between the two.
            const bool inPart = stillPicture.isValid() && stillChanges(stillShows, key, areas);
            drawStill(scale, inPart ? &areas : nullptr);
            stillShows = std::move(key);
            ++stillPicturesDrawn;
        }
        // Nearest pixels: at a fractional pixel offset the picture moves by at most half a pixel rather
        // than being resampled.
        juce::Graphics::ScopedSaveState saved(g);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        // An image is drawn with the opacity of the current colour, so it is set to full here
        // rather than left to whatever the context held.
        g.setOpacity(1.0f);
        // The picture is in physical pixels and the context in points. At scale 1.5 a view 600
        // points wide has a picture of 900 pixels, drawn back at 1 / 1.5.
        look::drawPicture(g, stillPicture, juce::AffineTransform::scale(1.0f / scale));
    }
    paintMoving(g);
}

void SnippetWaveView::drawStill(float scale, const juce::RectangleList<float>* areas)
{
    const auto transform = juce::AffineTransform::scale(scale);
    if (areas == nullptr)
    {
        // Rounded up so that a last pixel only partly covered by the view still exists in the
        // picture.
        const int pw = std::max(1, int(std::ceil(float(getWidth()) * scale)));
        const int ph = std::max(1, int(std::ceil(float(getHeight()) * scale)));
        // A picture of the right size is used again but must be cleared: the still layers leave
        // parts transparent and partly blend, so old content would show through.
        if (stillPicture.isValid() && stillPicture.getWidth() == pw && stillPicture.getHeight() == ph)
            stillPicture.clear(stillPicture.getBounds());
        else
            stillPicture = juce::Image(juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType());
        juce::Graphics g(stillPicture);
        g.addTransform(transform);
        paintStill(g);
        return;
    }
    // The physical pixels the areas touch are drawn again. A path is rasterised within the clip's bounding
    // box, its edges clamped to it, which shifts the coverage of the box's outermost columns a little: the
    // areas are drawn into a scratch image two pixels wider than they are, and only their own pixels are
    // copied, so that they come out as a whole paint draws them.
    juce::RectangleList<int> pixels, wider;
    for (const auto& r : *areas)
    {
        const auto p =
            r.transformedBy(transform).getSmallestIntegerContainer().getIntersection(stillPicture.getBounds());
        // The list merges overlapping rectangles, so strips that cross are copied only once. An
        // area outside the picture becomes empty and adds nothing.
        pixels.add(p);
        wider.add(p.expanded(2).getIntersection(stillPicture.getBounds()));
    }
    // What changed lies entirely outside the picture, so it is already right. It is not counted as
    // patched.
    if (pixels.isEmpty())
        return;
    // A new scratch image starts transparent. A kept one is cleared only where it will be drawn;
    // stale pixels elsewhere do no harm, as the clip keeps the drawing off them and they are not
    // copied.
    if (!stillScratch.isValid() || stillScratch.getBounds() != stillPicture.getBounds())
        stillScratch = juce::Image(juce::Image::ARGB, stillPicture.getWidth(), stillPicture.getHeight(), true,
                                   juce::SoftwareImageType());
    else
        for (const auto& r : wider)
            stillScratch.clear(r);
    {
        // Scoped so that the context is gone before the pixels are read below.
        juce::Graphics g(stillScratch);
        // The clip is set before the transform because `wider` is already in physical pixels; the
        // other way round it would be scaled twice.
        g.reduceClipRegion(wider);
        g.addTransform(transform);
        paintStill(g);
    }
    const juce::Image::BitmapData from(stillScratch, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to(stillPicture, juce::Image::BitmapData::readWrite);
    // Copies rather than blends, so pixels that became transparent replace the old ones. One
    // stride serves both images because both are made as ARGB software images of the same size.
    for (const auto& r : pixels)
        for (int y = r.getY(); y < r.getBottom(); ++y)
            std::memcpy(to.getPixelPointer(r.getX(), y), from.getPixelPointer(r.getX(), y),
                        size_t(r.getWidth()) * size_t(to.pixelStride));
    ++stillPicturesPatched;
}

namespace
{
    // A snippet as the still layers draw it: the current one is the selection.
    struct DrawnSnippet
    {
        int index = 0;
        double start = 0.0, end = 0.0;
        bool current = false;
    };

    // The current snippet is taken from the selection, not from its entry in the list, which may
    // lag behind during a drag. With current index 1, a selection of 2 to 3 s and entries 0 (0 to
    // 1 s) and 1 (2 to 2.5 s), the result is 1 at 2 to 3 s and 0 at 0 to 1 s. Empty ranges are
    // left out.
    std::vector<DrawnSnippet> drawnSnippets(double selectionStart, double selectionEnd, int currentIndex,
                                            const std::vector<SnippetWaveView::SnippetRange>& snippets)
    {
        std::vector<DrawnSnippet> out;
        if (selectionEnd > selectionStart)
            out.push_back({currentIndex, selectionStart, selectionEnd, true});
        for (const auto& r : snippets)
            if (r.index != currentIndex && r.end > r.start)
                out.push_back({r.index, r.start, r.end, false});
        return out;
    }

    // Gives a pointer into `list`, valid only while the list is neither changed nor destroyed, or
    // null when no snippet has the index.
    const DrawnSnippet* withIndex(const std::vector<DrawnSnippet>& list, int index)
    {
        for (const auto& d : list)
            if (d.index == index)
                return &d;
        return nullptr;
    }

    // One font for both measuring in readoutBoxes() and drawing in paintMoving(). If the two
    // differed, the marked box could miss part of the label.
    juce::Font readoutFont(const WickLook& look)
    {
        return sized(look.capsTitleFont(), 10.5f).withExtraKerningFactor(0.05f);
    }

    // Used to size the area in stillChanges() and to draw in paintAttackHandle(), so both work
    // with the same text.
    juce::String attackCaption(bool byHand)
    {
        return byHand ? juce::String("ATTACK END")
                      : juce::String("ATTACK END") + juce::String(juce::CharPointer_UTF8("  \xc2\xb7  ")) + "AUTO";
    }
} // namespace

// Compares an earlier state `a` with the present one `b` in steps: rule out whatever reaches
// beyond edges and labels, then collect areas for snippets and for the attack handle. True with no
// areas means the difference does not show, as when the attack end changes while there is no lead
// snippet. The boxes repeat the geometry of drawEdges(), label(), paintOverview() and
// paintAttackHandle(), so a change to those has to be made here too.
bool SnippetWaveView::stillChanges(const StillKey& a, const StillKey& b, juce::RectangleList<float>& areas) const
{
    // Only the selection, the snippets and the attack end may differ; anything else is drawn whole.
    StillKey rest = a;
    // The permitted fields are made equal and the rest compared as a whole. A field added to
    // StillKey later therefore causes a whole redraw until it is handled here.
    rest.selectionStart = b.selectionStart;
    rest.selectionEnd = b.selectionEnd;
    rest.snippets = b.snippets;
    rest.currentIndex = b.currentIndex;
    rest.attackEnd = b.attackEnd;
    rest.attackByHand = b.attackByHand;
    rest.leadStart = b.leadStart;
    rest.leadEnd = b.leadEnd;
    if (!(rest == b))
        return false;
    // The areas below come from xFor(), which works from the members, so `b` has to describe the
    // view as it stands.
    if (b.width != getWidth() || b.height != getHeight() || b.sampleRate != sampleRate || b.viewStart != viewStart ||
        b.viewLength != viewLength || b.generation != dataGeneration)
        return false;
    // Without a selection every column is lit; with two snippets or more each has its tag.
    const bool emptyA = !(a.selectionEnd > a.selectionStart), emptyB = !(b.selectionEnd > b.selectionStart);
    if (emptyA != emptyB || (a.snippets.size() >= 2) != (b.snippets.size() >= 2))
        return false;
    const bool selectionMoved = a.selectionStart != b.selectionStart || a.selectionEnd != b.selectionEnd;
    const bool snippetsMoved = selectionMoved || a.currentIndex != b.currentIndex || !(a.snippets == b.snippets);
    // The shaped overlay shows only while its parts start with the snippets; the snippet captions and the
    // attack band hang on the selection's start.
    if (snippetsMoved && !shapedMono.empty())
        return false;
    // Before an analysis the caption is centred in the wave area and does not follow the
    // selection, so only the analysed case needs the whole picture.
    if (b.mode == Snippet && b.analysed && a.selectionStart != b.selectionStart)
        return false;

    const auto bounds = getLocalBounds().toFloat();
    const auto add = [&](juce::Rectangle<float> r)
    {
        r = r.getIntersection(bounds);
        if (!r.isEmpty())
            areas.add(r);
    };
    const float height = float(getHeight());
    const float R = float(kMargin + waveWidth());
    const auto strip = [&](double from, double to)
    {
        // Columns between two edge positions, with the edge's line and caps (3.5 points each side) and
        // the antialiased column on either end.
        const float x0 = xFor(from), x1 = xFor(to);
        // An edge moved from x = 100 to 104 gives the columns 94 to 110. The full height is taken
        // because the edge's caps reach above and below the wave area and the columns passed
        // change between lit and dim.
        add({std::min(x0, x1) - 6.0f, 0.0f, std::abs(x1 - x0) + 12.0f, height});
    };
    const bool several = b.snippets.size() >= 2;
    const auto texts = [&](const DrawnSnippet& d, bool tag)
    {
        const float xs = xFor(d.start);
        // The same placement as the time caption in drawEdges(), with 3 points added around it.
        const float tx = xs + 8.0f < float(kMargin) ? float(kMargin) : std::min(xs + 8.0f, R - 260.0f);
        add({tx - 3.0f, 33.0f, 266.0f, 20.0f});
        if (tag && several)
            add({tagX(d.start) - 2.0f, 51.0f, 26.0f, 22.0f});
        if (d.current)
        {
            // The current snippet also shows in the overview strip. This repeats the selection box
            // of paintOverview(), including its least width of 1.5, with 2 points more on either
            // side.
            const auto overview = overviewStrip();
            const double n = numSamples() < 2 ? 1.0 : double(numSamples());
            const float w = float(waveWidth());
            const float o0 = float(kMargin + d.start * sampleRate / n * w);
            const float o1 = float(kMargin + d.end * sampleRate / n * w);
            add({o0 - 2.0f, overview.getY() - 1.0f, std::max(o1 - o0, 1.5f) + 4.0f, overview.getHeight() + 2.0f});
        }
    };

    if (snippetsMoved)
    {
        const auto before = drawnSnippets(a.selectionStart, a.selectionEnd, a.currentIndex, a.snippets);
        const auto after = drawnSnippets(b.selectionStart, b.selectionEnd, b.currentIndex, b.snippets);
        // The indices of both states together, so that a snippet that came or went is visited as
        // well as one that stayed.
        std::vector<int> indices;
        for (const auto* list : {&before, &after})
            for (const auto& d : *list)
                indices.push_back(d.index);
        std::sort(indices.begin(), indices.end());
        const size_t distinct = size_t(std::unique(indices.begin(), indices.end()) - indices.begin());
        if (before.size() > distinct || after.size() > distinct)
            return false; // more than one snippet with an index: no pairing
        indices.resize(distinct);
        for (const int index : indices)
        {
            const auto* was = withIndex(before, index);
            const auto* is = withIndex(after, index);
            // A far jump (another snippet picked takes its place) passes more columns than it covers.
            const auto moved = [&](double from, double to)
            { return from != to ? std::abs(xFor(to) - xFor(from)) : 0.0f; };
            // A lambda, so that it is evaluated only after the null checks to its left in the
            // condition. Example: a snippet spanning x 100 to 140 and shifted by 10 passes 20
            // points against spans of 80 and is drawn as strips; shifted by 60 it passes 120 and
            // is drawn in full.
            const auto spans = [&] { return xFor(was->end) - xFor(was->start) + xFor(is->end) - xFor(is->start); };
            if (was != nullptr && is != nullptr && was->current == is->current &&
                moved(was->start, is->start) + moved(was->end, is->end) <= spans())
            {
                if (was->start == is->start && was->end == is->end)
                    continue;
                // Moved in the same style: the columns each edge passed, and the texts at both places.
                if (was->start != is->start)
                    strip(was->start, is->start);
                if (was->end != is->end)
                    strip(was->end, is->end);
                // The caption holds both times and the length, so it changes even when just the
                // end moves. The letter tag hangs on the start and is included only when that
                // moved.
                texts(*was, was->start != is->start);
                texts(*is, was->start != is->start);
                continue;
            }
            // Come, gone, restyled or jumped: all of its columns.
            for (const auto* d : {was, is})
                if (d != nullptr)
                {
                    // From start to end in one strip: all columns whose lighting changes, and both
                    // edges.
                    strip(d->start, d->end);
                    texts(*d, true);
                }
        }
    }

    // The same conditions under which paintAttackHandle() draws anything.
    const bool handleWas = a.leadEnd > a.leadStart && a.attackEnd >= 0.0;
    const bool handleIs = b.leadEnd > b.leadStart && b.attackEnd >= 0.0;
    if (handleWas != handleIs || (handleIs && (a.attackEnd != b.attackEnd || a.attackByHand != b.attackByHand)))
    {
        // Must equal the font paintAttackHandle() sets for its caption, as the width of the area
        // is measured with it.
        const auto font = sized(wickLook.capsTitleFont(), 10.5f).withExtraKerningFactor(0.1f);
        const float middle = float(middleY());
        // Both states are covered: the old place has to lose the handle and the new one has to
        // gain it.
        for (const auto* k : {&a, &b})
            if (k->leadEnd > k->leadStart && k->attackEnd >= 0.0)
            {
                // The line and the diamond (its mitred outline reaches past 10 points), then the caption.
                const float hx = xFor(k->attackEnd);
                add({hx - 12.0f, 0.0f, 24.0f, height});
                const float tw = look::textWidth(font, attackCaption(k->attackByHand));
                add({hx + 8.0f, middle - 12.0f, tw + 18.0f, 24.0f});
            }
    }
    return true;
}

SnippetWaveView::Shown SnippetWaveView::shownNow() const
{
    Shown s;
    // Scale 0 leaves the pixel scale out of the comparison. Repaint areas are in points, and the
    // key compared with it is also made with 0.
    s.still = stillKey(0.0f);
    s.readouts = readouts;
    s.pressing = dragMode != None && dragMode != Scroll;
    s.readoutUntil = readoutUntil;
    s.voiceMarks = voiceMarks;
    s.playheadVisible = playheadVisible;
    s.playheadSeconds = playheadSeconds;
    s.emptyText = emptyText;
    return s;
}

// Tests only that an end time is set, not whether it has passed, so that a label left on screen by
// the last paint is covered too. The price is sometimes repainting a box where nothing shows any
// more.
void SnippetWaveView::readoutBoxes(const Shown& s, juce::RectangleList<float>& boxes) const
{
    const auto& k = s.still;
    if (!(k.selectionEnd > k.selectionStart) || s.readouts == 0 || !(s.pressing || s.readoutUntil != 0))
        return;
    const auto font = readoutFont(wickLook);
    const auto box = [&](double seconds)
    {
        juce::String text;
        float lx = 0.0f, tw = 0.0f;
        // label() draws its plate 6 points beyond the text on either side, from y = 54 to 72; this
        // box leaves 2 more points all round.
        if (readoutPlace(font, seconds, text, lx, tw))
            boxes.add({lx - 8.0f, 52.0f, tw + 16.0f, 22.0f}); // the label's plate, and its antialiasing
    };
    // `readouts` is a set of bits: 1 for the selection's start, 2 for its end, 4 for the attack
    // end. A value of 3 shows both edges.
    if ((s.readouts & 1) != 0)
        box(k.selectionStart);
    if ((s.readouts & 2) != 0)
        box(k.selectionEnd);
    if ((s.readouts & 4) != 0 && k.attackEnd >= 0.0)
        box(k.attackEnd);
}

void SnippetWaveView::changed()
{
    // Compares the state now with the one last marked, not the one last painted. Several calls may
    // come between two paints: JUCE adds up the marked areas, so each call need only mark its own
    // step.
    auto now = shownNow();
    if (markedValid && now == marked)
        return;
    juce::RectangleList<float> areas;
    // A moved voice mark, playhead or empty text repaints the whole view. stillChanges() stands
    // last so that it runs, and fills `areas`, only when all of that is unchanged.
    bool inPart = markedValid && hasAudio() && marked.voiceMarks == now.voiceMarks &&
                  marked.playheadVisible == now.playheadVisible && marked.playheadSeconds == now.playheadSeconds &&
                  marked.emptyText == now.emptyText && stillChanges(marked.still, now.still, areas);
    if (inPart)
    {
        // The readouts of both states: the old labels must go and the new ones appear. This has to
        // come before `now` is moved from below.
        readoutBoxes(marked, areas);
        readoutBoxes(now, areas);
    }
    marked = std::move(now);
    markedValid = true;
    if (!inPart)
    {
        repaint();
        return;
    }
    // With no areas nothing is marked, yet the new state has been recorded and the next call
    // compares with it.
    const auto bounds = getLocalBounds();
    for (const auto& r : areas)
        if (const auto area = r.getSmallestIntegerContainer().getIntersection(bounds); !area.isEmpty())
            repaint(area);
}

// Every value paintStill() and its helpers read must be in here. One left out would let the kept
// picture go on showing an old state. The samples and the shaped snippet are too large to compare
// and are stood for by the generation count.
SnippetWaveView::StillKey SnippetWaveView::stillKey(float scale) const
{
    StillKey k;
    k.width = getWidth();
    k.height = getHeight();
    k.scale = scale;
    k.accent1 = wickLook.accent1.getARGB();
    k.accent2 = wickLook.accent2.getARGB();
    k.generation = dataGeneration;
    k.sampleRate = sampleRate;
    k.viewStart = viewStart;
    k.viewLength = viewLength;
    k.selectionStart = selectionStart;
    k.selectionEnd = selectionEnd;
    k.mode = mode;
    k.analysed = analysed;
    k.attackLength = attackLength;
    k.steadyStart = steadyStart;
    k.steadyEnd = steadyEnd;
    k.bpm = bpm;
    k.beatsPerBar = beatsPerBar;
    k.beatUnit = beatUnit;
    k.attackEnd = attackEnd;
    k.attackByHand = attackByHand;
    k.leadStart = leadStart;
    k.leadEnd = leadEnd;
    k.snippets = snippets;
    k.currentIndex = currentIndex;
    k.displayGain = displayGain;
    return k;
}

// Paints from back to front: centre line, bands, attack shading, wave, shaped overlay, beat grid,
// edges, captions, handle, then ruler and overview. It may run under a clip that drawStill() set,
// so it must give the same pixels for any clip.
void SnippetWaveView::paintStill(juce::Graphics& g)
{
    const int w = waveWidth();
    const int Hc = clippedHeight();
    const float R = float(kMargin + w);
    // 78 is the 34 points above the wave area plus the 44 below it, so the wave spans kWaveTop to
    // Hc - 44.
    const float waveH = float(Hc - 78);
    const float middle = float(middleY());
    const bool several = snippets.size() >= 2;

    g.setColour(look::stageLine);
    g.fillRect(float(kMargin), middle, float(w), 1.0f);

    // Cuts the band to the wave area; one that lies wholly to the left or right gets a negative
    // width and is skipped.
    const auto band = [&](double start, double end, juce::Colour colour)
    {
        const float x0 = std::max(xFor(start), float(kMargin));
        const float x1 = std::min(xFor(end), R);
        if (x1 - x0 >= 0.0f)
        {
            g.setColour(colour);
            g.fillRect(x0, float(kWaveTop), x1 - x0, waveH);
        }
    };
    if (several)
        for (const auto& r : snippets)
            if (r.index != currentIndex && r.end > r.start)
                band(r.start, r.end, atByte(mix(0.35), 13));
    if (!selectionEmpty())
        band(selectionStart, selectionEnd, atByte(mix(0.35), 23));

    if (mode == Snippet && analysed && !selectionEmpty() && attackLength > 0.0)
    {
        const float xa = xFor(selectionStart);
        const float xb = xFor(selectionStart + attackLength);
        const float x0 = std::max(xa, float(kMargin));
        const float x1 = std::min(xb, R);
        if (x1 > x0)
        {
            // The gradient runs between the true ends xa and xb while the rectangle is cut to the
            // view, so scrolling does not shift the fade within the attack.
            g.setGradientFill(juce::ColourGradient(atByte(wickLook.accent2, 56), xa, 0.0f, atByte(wickLook.accent2, 10),
                                                   xb, 0.0f, false));
            g.fillRect(x0, float(kWaveTop), x1 - x0, waveH);
        }
    }

    paintWaveform(g, float(kMargin), R);
    paintShaped(g);
    paintBeatGrid(g);

    // Drawn before the current snippet's edges, so that those lie on top where two snippets meet.
    if (several)
        for (const auto& r : snippets)
            if (r.index != currentIndex && r.end > r.start)
                drawEdges(g, r.index, false, r.start, r.end);
    if (!selectionEmpty())
        drawEdges(g, currentIndex, true, selectionStart, selectionEnd);

    paintCaptions(g);
    paintAttackHandle(g);
    // Below the wave area: nothing of the moving layers reaches them.
    paintRuler(g);
    paintOverview(g);
}

// Runs at each paint and keeps no picture. Whatever is drawn here has to be covered by the
// comparison in changed(), or it would not be repainted when it moves.
void SnippetWaveView::paintMoving(juce::Graphics& g)
{
    const int W = getWidth();
    const float R = float(kMargin + waveWidth());
    const float waveH = float(clippedHeight() - 78);

    const bool pressing = dragMode != None && dragMode != Scroll;
    // Readouts show while an edge, a snippet or the attack end is being dragged, and afterwards
    // until the end time. Scrolling does not bring them up.
    if (!selectionEmpty() && readouts != 0 && (pressing || juce::Time::getMillisecondCounter() < readoutUntil))
    {
        // The font has to be set first: drawReadouts() measures with the context's current font.
        g.setFont(readoutFont(wickLook));
        if ((readouts & 1) != 0)
            drawReadouts(g, selectionStart, kWhite);
        if ((readouts & 2) != 0)
            drawReadouts(g, selectionEnd, kWhite);
        if ((readouts & 4) != 0 && attackEnd >= 0.0)
            drawReadouts(g, attackEnd, wickLook.accent2.brighter(0.75f));
    }

    for (const auto& mark : voiceMarks)
    {
        const float x = xFor(double(mark.seconds));
        // Marks outside the wave area are skipped, and so is a NaN position, since both
        // comparisons must hold.
        if (!(x >= float(kMargin) && x <= R))
            continue;
        // A mark whose key is up keeps 0.45 of the strength. It is built from three bars, 8, 3 and
        // 1.2 points wide, each brighter than the one beneath, with a dot on the top border.
        const double s = mark.held ? 1.0 : 0.45;
        g.setColour(atAlpha(wickLook.accent2, s * 0.12));
        g.fillRect(x - 4.0f, float(kWaveTop), 8.0f, waveH);
        g.setColour(atAlpha(wickLook.accent2.brighter(0.6f), s * 0.35));
        g.fillRect(x - 1.5f, float(kWaveTop), 3.0f, waveH);
        g.setColour(atAlpha(kWhite, s * 0.95));
        g.fillRect(x - 0.6f, float(kWaveTop), 1.2f, waveH);
        g.fillEllipse(x - 3.0f, 31.0f, 6.0f, 6.0f);
    }

    if (playheadVisible)
    {
        const float x = xFor(playheadSeconds);
        // Drawn up to 10 points beyond the view, so that it slides out at the sides; a non-finite
        // position is never handed to the context.
        if (std::isfinite(x) && x > -10.0f && x < float(W) + 10.0f)
        {
            g.setColour(atByte(kWhite, 46));
            g.fillRect(x - 3.0f, float(kWaveTop), 6.0f, waveH);
            g.setColour(kWhite);
            g.fillRect(x - 0.75f, float(kWaveTop), 1.5f, waveH);
        }
    }
}

// Chooses the drawing by q, the samples per point: bars from 32-sample blocks at 32 or more,
// column spans from 1, a stroked path below 1, and dots on the samples below 0.25. On a 600-point
// wave a view of 44100 samples has q = 73.5 and draws bars, 6000 has 10 and draws spans, 300 has
// 0.5 and draws a path.
void SnippetWaveView::paintWaveform(juce::Graphics& g, float x0, float x1)
{
    const int w = waveWidth();
    const int n = numSamples();
    const auto& blocks = shownSummary().blocks;
    const auto& mono = shownSummary().mono;
    const long long B = (long long) blocks.size();
    if (w <= 0 || B == 0)
        return;
    const float middle = float(middleY());
    const float half = halfHeight();
    const double q = viewLength / std::max(getWidth() - 24, 1);

    if (q >= kBlockSamples)
    {
        // Columns lit when they lie in the selection or another snippet, dim elsewhere.
        std::vector<std::pair<float, float>> litSpans;
        if (!selectionEmpty())
            litSpans.emplace_back(xFor(selectionStart), xFor(selectionEnd));
        for (const auto& r : snippets)
            if (r.index != currentIndex && r.end > r.start)
                litSpans.emplace_back(xFor(r.start), xFor(r.end));
        // Without a selection nothing stands out from the rest, so no column is dimmed.
        const bool allLit = selectionEmpty();

        // Column i covers [kMargin + i, kMargin + i + 1): those outside the clip draw nothing.
        const auto clip = g.getClipBounds();
        // Two columns of slack on either side for the rounding of the clip. They matter for
        // patches, where the clip covers only a few columns.
        const int firstColumn = std::max(clip.getX() - kMargin - 2, 0);
        const int endColumn = std::min(clip.getRight() - kMargin + 2, w);
        // What a column shows but its lighting is a function of the summary and the view range alone: kept
        // while only the selection moves.
        const WaveColumnsKey key{dataGeneration,
                                 viewStart,
                                 viewLength,
                                 getWidth(),
                                 sampleRate,
                                 middle,
                                 half,
                                 displayGain,
                                 wickLook.accent1.getARGB(),
                                 wickLook.accent2.getARGB()};
        if (!(key == waveColumnsFor) || waveColumns.size() != size_t(w))
        {
            waveColumns.resize(size_t(w));
            // Fills all columns, not only those inside the clip: the cache outlives this paint,
            // and a later one may have another clip.
            for (int i = 0; i < w; ++i)
            {
                const double s = viewStart + i * q;
                // The blocks the column touches, from L up to but not including N. With viewStart
                // 0 and q = 73.5, column 1 covers samples 73.5 to 147, so L = floor(2.30) = 2 and
                // N = ceil(4.59) = 5. A block on the border counts in both columns.
                const long long L = clampedIndex(std::floor(s / kBlockSamples), 0, B - 1);
                long long N = clampedIndex(std::ceil((s + q) / kBlockSamples), 0, B);
                // At least one block even past the end of the recording, so the mean below never
                // divides by zero.
                N = std::min(std::max(N, L + 1), B);
                float mn = 1.0f, mx = -1.0f;
                double E = 0.0, S = 0.0;
                for (long long b = L; b < N; ++b)
                {
                    const auto& blk = blocks[size_t(b)];
                    mn = std::min(mn, blk.min);
                    mx = std::max(mx, blk.max);
                    E += blk.energy;
                    S += blk.slopeEnergy;
                }
                auto& column = waveColumns[size_t(i)];
                column.colour = mix(wavedraw::brightness(E, S, sampleRate));
                // y grows downwards, so the highest sample gives the top. The extra point in the
                // height keeps a silent column visible as a line one point high.
                column.top = middle - half * mx * displayGain;
                column.height = (middle - half * mn * displayGain + 1.0f) - column.top;
                const float rms = float(std::sqrt(E / (double(kBlockSamples) * double(N - L))));
                // The bright core is 1.35 times the RMS but never higher than the peak. At gain 1,
                // a peak of 0.8 with RMS 0.3 gives 0.405, while a peak and RMS both of 0.5 would
                // give 0.675 and are held at 0.5.
                column.core = std::min(std::max(std::abs(mx), std::abs(mn)) * displayGain, rms * 1.35f * displayGain);
            }
            waveColumnsFor = key;
        }

        for (int i = firstColumn; i < endColumn; ++i)
        {
            const float x = float(kMargin + i);
            bool lit = allLit;
            // The column's left border decides, with both ends included; the search stops at the
            // first span that holds it.
            for (size_t k = 0; !lit && k < litSpans.size(); ++k)
                lit = x >= litSpans[k].first && x <= litSpans[k].second;
            const double l = lit ? 1.0 : 0.38;
            const float k = lit ? 1.25f : 1.0f;
            const auto& column = waveColumns[size_t(i)];
            const auto c = column.colour;
            if (column.height > 0.0f)
            {
                g.setColour(atAlpha(c, l * 0.42));
                g.fillRect(x, column.top, 1.0f, column.height);
            }
            const float P = column.core;
            g.setColour(atAlpha(c.brighter(k - 1.0f), l * 0.95));
            // Symmetrical about the centre line, unlike the peak span behind it. The extra point
            // keeps a core of zero visible.
            g.fillRect(x, middle - P * half, 1.0f, 2.0f * P * half + 1.0f);
        }
        return;
    }

    // One sample more on either side than the view shows, kept within the buffer, so that the line
    // runs on to the border instead of stopping at the last visible sample.
    const long long j0 = std::max(clampedIndex(std::floor(viewStart), 0, n) - 1, 0LL);
    const long long j1 = std::min(clampedIndex(std::ceil(viewStart + viewLength), 0, n) + 1, (long long) n - 1);
    if (j1 < j0)
        return;
    // At this zoom the whole visible run gets a single colour, from the energy of all its blocks,
    // where the bars have one per column.
    double E = 0.0, S = 0.0;
    for (long long b = j0 / kBlockSamples; b <= j1 / kBlockSamples && b < B; ++b)
    {
        E += blocks[size_t(b)].energy;
        S += blocks[size_t(b)].slopeEnergy;
    }
    const auto c = mix(wavedraw::brightness(E, S, sampleRate));

    const auto yAt = [&](long long j) { return middle - half * mono[size_t(j)] * displayGain; };
    juce::Graphics::ScopedSaveState save(g);
    // The extra samples and the width of the stroke reach past the wave area, so they are clipped.
    g.reduceClipRegion(
        juce::Rectangle<float>(x0, float(kWaveTop), x1 - x0, float(clippedHeight() - 78)).toNearestInt());
    const auto lineColour = c.brighter(0.3f);
    const auto glow = lineColour.withAlpha(juce::uint8(64));
    const auto core = lineColour.withAlpha(c.getAlpha());
    if (q >= 1.0)
    {
        ColumnSpans columns;
        // The first argument is the x of sample j0, which can lie left of the wave area. Two
        // columns more on each side give the glow's pen, of radius 2, the neighbours it needs at
        // the borders.
        columns.build(kMargin + (double(j0) - viewStart) / q, q, j0, j1, yAt, x0 - 2.0f, x1 + 2.0f);
        g.setColour(glow);
        // The wide faint glow goes first and the thin core over it, from the same spans. The radii
        // 2.0 and 0.7 match the stroke widths 4.0 and 1.4 of the path below.
        columns.fill(g, 2.0f);
        g.setColour(core);
        columns.fill(g, 0.7f);
    }
    else
    {
        juce::Path path;
        path.preallocateSpace(int(j1 - j0 + 1) * 3 + 3);
        for (long long j = j0; j <= j1; ++j)
        {
            const float px = float(kMargin + (double(j) - viewStart) / q);
            if (j == j0)
                path.startNewSubPath(px, yAt(j));
            else
                path.lineTo(px, yAt(j));
        }
        g.setColour(glow);
        g.strokePath(path, juce::PathStrokeType(4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour(core);
        g.strokePath(path, juce::PathStrokeType(1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    // From here samples are more than 4 points apart, so dots 4 points wide do not touch.
    if (q < 0.25)
    {
        g.setColour(kWhite);
        for (long long j = j0; j <= j1; ++j)
        {
            const float px = float(kMargin + (double(j) - viewStart) / q);
            const float py = middle - half * mono[size_t(j)] * displayGain;
            g.fillEllipse(px - 2.0f, py - 2.0f, 4.0f, 4.0f);
        }
    }
}

// Tells whether each shaped part still begins where a snippet begins, within one and a half
// samples. The current snippet counts with its live start, so dragging that start hides the
// overlay instead of showing it in the wrong place. An empty list of parts gives true;
// paintShaped() rules that case out first.
bool SnippetWaveView::shapedInStep() const noexcept
{
    const double tolerance = 1.5 / sampleRate;
    for (const auto& part : shapedParts)
    {
        bool near = false;
        if (snippets.empty())
            near = std::abs(part.sourceStart - selectionStart) <= tolerance;
        else
            for (const auto& r : snippets)
            {
                const double start = r.index == currentIndex ? selectionStart : r.start;
                if (std::abs(part.sourceStart - start) <= tolerance)
                {
                    near = true;
                    break;
                }
            }
        if (!near)
            return false;
    }
    return true;
}

void SnippetWaveView::paintShaped(juce::Graphics& g)
{
    if (selectionEmpty() || shapedMono.empty() || shapedParts.empty() || !shapedInStep())
        return;
    const int w = waveWidth();
    const float middle = float(middleY());
    const float half = halfHeight();
    const double q = viewLength / std::max(getWidth() - 24, 1);
    const long long m = (long long) shapedMono.size();
    const long long B = (long long) shapedBlocks.size();

    juce::Graphics::ScopedSaveState save(g);
    g.reduceClipRegion(kMargin, kWaveTop, w, clippedHeight() - 78);
    g.setColour(atByte(kWhite, 128));

    for (const auto& part : shapedParts)
    {
        const double ratio = std::max(part.ratio, 0.001);
        // N is the part's first sample in the shaped buffer and L the one after its last. Both are
        // held within the buffer, so an offset or length too large shortens the part or drops it.
        const long long N = juce::jlimit(0LL, m, (long long) part.offset);
        const long long L = juce::jlimit(N, m, (long long) part.offset + (long long) part.length);
        if (L <= N)
            continue;
        const double origin = part.sourceStart * sampleRate;
        // Turns a sample position in the recording into one in the shaped buffer. With ratio 2,
        // origin 44100 and N = 1000, position 44300 becomes 200 / 2 + 1000 = 1100.
        const auto shapedIndex = [&](double p) { return (p - origin) / ratio + double(N); };

        // The switch follows the recording's zoom, so that the overlay turns into bars together
        // with the wave beneath it.
        if (q >= kBlockSamples)
        {
            for (int i = 0; i < w; ++i)
            {
                const double s = viewStart + i * q;
                const double lo = shapedIndex(s), hi = shapedIndex(s + q);
                if (!(hi > double(N) && lo < double(L)))
                    continue;
                // Held to the part's own samples at both ends. The blocks run across the joined
                // buffer, so one at a joint can hold samples of two parts.
                const long long first = clampedIndex(std::floor(std::max(lo, double(N)) / kBlockSamples), 0, B - 1);
                long long last = clampedIndex(std::ceil(std::min(hi, double(L)) / kBlockSamples), 0, B);
                last = std::min(std::max(last, first + 1), B);
                float mn = 1.0f, mx = -1.0f;
                for (long long b = first; b < last; ++b)
                {
                    mn = std::min(mn, shapedBlocks[size_t(b)].first);
                    mx = std::max(mx, shapedBlocks[size_t(b)].second);
                }
                const float top = middle - half * mx * displayGain;
                const float bottom = middle - half * mn * displayGain + 1.0f;
                if (bottom > top)
                    g.fillRect(float(kMargin + i), top, 1.0f, bottom - top);
            }
            continue;
        }

        // As for the wave, one sample beyond the view, but kept inside the part. Clamping to -1
        // rather than 0 lets a view that ends before the buffer's first sample come out as k1 = 0,
        // which leaves no segment to draw.
        const long long k0 = std::max(clampedIndex(std::floor(shapedIndex(viewStart)), -1, m) - 1, N);
        const long long k1 = std::min(clampedIndex(std::ceil(shapedIndex(viewStart + viewLength)), -1, m) + 1, L - 1);
        if (k1 - k0 < 1)
            continue;
        const auto yAt = [&](long long k) { return middle - half * shapedMono[size_t(k)] * displayGain; };
        // The overlay's own density picks spans or a path here. With ratio 0.5 and q = 0.6 there
        // are 1.2 shaped samples a point, so it uses spans while the wave is stroked.
        const double kq = q / ratio; // shaped samples per point
        // The inverse of shapedIndex, then to points: where sample k0 lies on screen.
        const double xFirst = kMargin + (double(k0 - N) * ratio + origin - viewStart) / q;
        if (kq >= 1.0)
        {
            ColumnSpans columns;
            columns.build(xFirst, kq, k0, k1, yAt, float(kMargin) - 1.0f, float(kMargin + w) + 1.0f);
            columns.fill(g, 0.8f);
            continue;
        }
        juce::Path path;
        for (long long k = k0; k <= k1; ++k)
        {
            const float px = float(kMargin + (double(k - N) * ratio + origin - viewStart) / q);
            if (k == k0)
                path.startNewSubPath(px, yAt(k));
            else
                path.lineTo(px, yAt(k));
        }
        g.strokePath(path, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

// Draws beat lines, bar lines and bar numbers, counted from time 0 of the recording. Each position
// is a whole number times the step, so no rounding adds up along the view. beatsPerBar must not be
// 0: it is a divisor and gives the bar its length.
void SnippetWaveView::paintBeatGrid(juce::Graphics& g)
{
    if (!(bpm > 0.0))
        return;
    const int w = waveWidth();
    const float waveH = float(clippedHeight() - 78);
    const double beat = beatSeconds();
    const double bar = beat * beatsPerBar;
    // Points per second: 88200 samples at 44100 Hz on 600 points give 300. A beat of 0.5 s is then
    // 150 points wide.
    const double u = sampleRate / std::max(viewLength, 1.0) * w;
    const double start = viewStart / sampleRate;
    const double end = (viewStart + viewLength) / sampleRate;

    // A light and a dark line side by side, so that one of them stands out whatever the wave's
    // brightness there. Gives back the x for the bar number.
    const auto line = [&](double seconds, int whiteByte, int blackByte)
    {
        const float x = xFor(seconds);
        g.setColour(atByte(kWhite, whiteByte));
        g.fillRect(x - 0.5f, float(kWaveTop), 1.0f, waveH);
        g.setColour(atByte(kBlack, blackByte));
        g.fillRect(x + 0.5f, float(kWaveTop), 1.0f, waveH);
        return x;
    };

    // Beats closer than 6 points are left out. Those on a bar are skipped because the loop below
    // draws them stronger. The small tolerance keeps a line that falls exactly on the view's
    // border from being lost to rounding.
    if (beat * u >= 6.0)
        for (long long k = (long long) std::ceil(start / beat - 1.0e-9); double(k) * beat <= end + 1.0e-9; ++k)
            if (k % beatsPerBar != 0)
                line(double(k) * beat, 33, 46);

    const auto spacing = wavedraw::barSpacing(bar, u);
    g.setFont(sized(wickLook.capsTitleFont(), 9.5f));
    const double step = bar * spacing.lines;
    // `c` counts drawn lines and `m` the bars they stand for. With a line every 2 bars and a
    // number every 4, lines fall on m = 0, 2, 4 and the numbers read 1, 5, 9, as bars are counted
    // from 1.
    for (long long c = (long long) std::ceil(start / step - 1.0e-9); double(c) * step <= end + 1.0e-9; ++c)
    {
        const long long m = c * spacing.lines;
        const float x = line(double(m) * bar, 107, 97);
        if (m % spacing.labels == 0)
        {
            g.setColour(atByte(kWhite, 191));
            g.drawText(juce::String(m + 1), juce::Rectangle<float>(x + 6.0f, float(clippedHeight() - 57), 40.0f, 12.0f),
                       juce::Justification::centredLeft, true);
        }
    }
}

void SnippetWaveView::paintCaptions(juce::Graphics& g)
{
    if (mode != Snippet || selectionEmpty())
        return;
    const int Hc = clippedHeight();
    const float y = float(Hc - 74);
    g.setFont(sized(wickLook.capsTitleFont(), 11.0f).withExtraKerningFactor(0.1f));
    // attackLength is measured from the selection's start, and the two captions mark where the
    // attack begins and where it ends. A length of zero after an analysis gets the text for no
    // attack instead.
    if (analysed && attackLength > 0.0)
    {
        label(g, "ATTACK " + wavedraw::seconds(attackLength) + " s", wickLook.accent2.brighter(0.7f),
              xFor(selectionStart) + 12.0f, y);
        label(g, "THE LOOP IS MADE FROM HERE", look::stageText, xFor(selectionStart + attackLength) + 8.0f, y);
    }
    else if (analysed)
        label(g, "NO ATTACK FOUND: THE WHOLE SNIPPET MAKES THE LOOP", look::stageText, xFor(selectionStart) + 12.0f, y);

    // The steady part is also relative to the selection's start. Its title gets at least 100
    // points, so a short bracket does not cut the text off.
    if (analysed && steadyEnd > steadyStart)
    {
        const float a = xFor(selectionStart + steadyStart);
        const float c = xFor(selectionStart + steadyEnd);
        g.setColour(wickLook.accent1.brighter(0.6f));
        g.fillRect(a, 58.0f, c - a, 1.5f);
        g.fillRect(a, 54.0f, 1.5f, 9.0f);
        g.fillRect(c - 1.5f, 54.0f, 1.5f, 9.0f);
        g.drawText("STEADY PART", juce::Rectangle<float>(a, 40.0f, std::max(c - a, 100.0f), 14.0f),
                   juce::Justification::centred, true);
    }
    if (!analysed)
    {
        g.setColour(look::stageDim);
        g.drawText("PRESS MAKE TO SEE WHAT SORRELWICK FINDS IN THIS SNIPPET",
                   juce::Rectangle<float>(float(kMargin), float(Hc - 66), float(waveWidth()), 22.0f),
                   juce::Justification::centred, true);
    }
}

void SnippetWaveView::paintAttackHandle(juce::Graphics& g)
{
    // A negative attack end, the value it starts with, means there is none.
    if (!(leadEnd > leadStart) || attackEnd < 0.0)
        return;
    const float R = float(kMargin + waveWidth());
    const float hx = xFor(attackEnd);
    // Shown while its middle is within 8 points of the wave area, the diamond's half width, so it
    // goes only once it has fully left.
    if (!(hx >= 4.0f && hx <= R + 8.0f))
        return;
    const int Hc = clippedHeight();
    const float middle = float(middleY());
    const auto h = wickLook.accent2.brighter(0.25f);

    if (attackByHand)
    {
        g.setColour(atByte(h, 242));
        g.fillRect(hx - 1.0f, float(kWaveTop), 2.0f, float(Hc - 78));
    }
    else
    {
        g.setColour(atByte(h, 178));
        // Dashes of 5 points with gaps of 3, the last one cut at the wave's bottom. A solid line
        // means the attack end was set by hand.
        for (int y = kWaveTop; y < Hc - 44; y += 8)
            g.fillRect(hx - 0.75f, float(y), 1.5f, float(std::min(Hc - 44 - y, 5)));
    }

    juce::Path diamond;
    diamond.startNewSubPath(hx, middle - 8.0f);
    diamond.lineTo(hx + 8.0f, middle);
    diamond.lineTo(hx, middle + 8.0f);
    diamond.lineTo(hx - 8.0f, middle);
    diamond.closeSubPath();
    g.setColour(atByte(look::stage, 204));
    // The dark outline is stroked first and the fill then covers its inner half, leaving a rim
    // that sets the diamond off from the wave.
    g.strokePath(diamond, juce::PathStrokeType(3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour(h);
    g.fillPath(diamond);
    g.setColour(atByte(kWhite, 230));
    g.strokePath(diamond, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setFont(sized(wickLook.capsTitleFont(), 10.5f).withExtraKerningFactor(0.1f));
    label(g, attackCaption(attackByHand), h.brighter(0.5f), hx + 16.0f, middle - 7.0f);
}

void SnippetWaveView::paintRuler(juce::Graphics& g)
{
    const int w = waveWidth();
    const int Hc = clippedHeight();
    const double v = viewLength / sampleRate;
    // One slot per 80 points, the width of a label's box, so that neighbouring labels do not
    // overlap; 600 points give 7.5 slots.
    const auto step = wavedraw::rulerStep(v, double(w) / 80.0);
    const double last = (viewStart + viewLength) / sampleRate + 1.0e-9;
    g.setFont(sized(wickLook.standardFont(), 10.5f));
    for (long long k = (long long) std::ceil(viewStart / sampleRate / step.seconds); double(k) * step.seconds <= last;
         ++k)
    {
        const double seconds = double(k) * step.seconds;
        const float x = xFor(seconds);
        g.setColour(look::stageLine.brighter(0.6f));
        g.fillRect(x, float(Hc - 43), 1.0f, 4.0f);
        g.setColour(look::stageDim);
        g.drawText(viewtext::fixed(seconds, step.decimals) + " s",
                   juce::Rectangle<float>(x - 40.0f, float(Hc - 39), 80.0f, 12.0f), juce::Justification::centred, true);
    }
}

void SnippetWaveView::paintOverview(juce::Graphics& g)
{
    const int w = waveWidth();
    const auto strip = overviewStrip();
    const float s = strip.getHeight();
    const float y0 = strip.getY();

    // Only the width is compared. Code that changes the summary or the gain has to reset
    // overviewWidth to have the heights taken again.
    if (overviewWidth != w)
    {
        overviewWidth = w;
        const size_t columns = size_t(std::max(getWidth() - 24, 1));
        overviewHeights.assign(columns, 0.0f);
        const auto& blocks = shownSummary().blocks;
        const long long B = (long long) blocks.size();
        const double ww = double(std::max(w, 1));
        for (size_t i = 0; i < columns && B > 0; ++i)
        {
            // Shares the whole recording out over the strip: with 60000 blocks on 600 columns,
            // column 1 takes blocks 100 to 199. With fewer blocks than columns each column still
            // gets one, so with 10 blocks the columns 0 to 59 all show block 0.
            const long long first = std::min((long long) std::floor(double(i) / ww * double(B)), B);
            const long long end =
                std::min(std::max((long long) std::floor(double(i + 1) / ww * double(B)), first + 1), B);
            float v = 0.0f;
            for (long long b = first; b < end; ++b)
                v = std::max(v, std::max(std::abs(blocks[size_t(b)].min), std::abs(blocks[size_t(b)].max)));
            overviewHeights[i] = v * displayGain;
        }
    }

    g.setColour(kOverviewFill);
    g.fillRoundedRectangle(float(kMargin), y0, float(w), s, 4.0f);

    g.setColour(atByte(mix(0.3), 140));
    // Cut to a whole point so that the bars have the same centre row at any strip position.
    const float cy = float(int(y0 + s / 2.0f));
    const float hh = s * 0.5f - 1.0f;
    const int columns = std::min(overviewWidth, int(overviewHeights.size()));
    const auto clip = g.getClipBounds();
    for (int i = std::max(clip.getX() - kMargin - 2, 0); i < std::min(clip.getRight() - kMargin + 2, columns); ++i)
    {
        const float v = overviewHeights[size_t(i)];
        g.fillRect(float(kMargin + i), cy - v * hh, 1.0f, 2.0f * v * hh + 1.0f);
    }

    const int n = numSamples();
    // Keeps the divisions below defined when there are fewer than two samples.
    const double N1 = n < 2 ? 1.0 : double(n);
    if (!selectionEmpty())
    {
        const float x0 = float(kMargin + selectionStart * sampleRate / N1 * w);
        const float x1 = float(kMargin + selectionEnd * sampleRate / N1 * w);
        g.setColour(atByte(wickLook.accent2, 89));
        // At least 1.5 points wide, so that a short selection in a long recording stays visible;
        // the window below has a least width of 4 for the same reason.
        g.fillRect(x0, y0, std::max(x1 - x0, 1.5f), s);
    }
    const juce::Rectangle<float> window(float(kMargin + viewStart / N1 * w), y0,
                                        std::max(float(viewLength / N1 * w), 4.0f), s);
    g.setColour(atByte(kWhite, 26));
    g.fillRoundedRectangle(window, 3.0f);
    g.setColour(atByte(kWhite, 191));
    g.drawRoundedRectangle(window, 3.0f, 1.0f);
}

void SnippetWaveView::drawEdges(juce::Graphics& g, int index, bool active, double start, double end)
{
    const int Hc = clippedHeight();
    const float R = float(kMargin + waveWidth());
    const float a = active ? 0.85f : 0.6f;
    const float xs = xFor(start), xe = xFor(end);

    const auto edge = [&](float x, juce::Colour cap)
    {
        // An edge is dropped once it is more than 2 points outside the wave area.
        if (!(x >= 10.0f && x <= R + 2.0f))
            return;
        g.setColour(atAlpha(kWhite, a));
        g.fillRect(x - 0.75f, float(kWaveTop), 1.5f, float(Hc - 78));
        g.setColour(cap);
        g.fillRoundedRectangle(x - 3.5f, 32.0f, 7.0f, 14.0f, 3.0f);
        g.fillRoundedRectangle(x - 3.5f, float(Hc - 56), 7.0f, 14.0f, 3.0f);
    };
    edge(xs, wickLook.accent1);
    edge(xe, wickLook.accent2);

    // The caption shows as long as any part of the snippet is in view, even when both edges are
    // outside it.
    if (xe >= float(kMargin) && xs <= R)
    {
        const juce::String text = wavedraw::seconds(start) + " s" + " to " + wavedraw::seconds(end) + " s" + "   (" +
                                  wavedraw::seconds(end - start) + " s" + ")";
        // Follows the start, but stays at the left margin once the start has scrolled out and ends
        // by the right border: xs = -50 gives 12. stillChanges() repeats this line and has to stay
        // equal to it.
        const float tx = xs + 8.0f < float(kMargin) ? float(kMargin) : std::min(xs + 8.0f, R - 260.0f);
        g.setFont(sized(wickLook.standardFont(), 11.5f));
        g.setColour(atAlpha(look::stageText, a));
        g.drawText(text, juce::Rectangle<float>(tx, 36.0f, 260.0f, 14.0f), juce::Justification::centredLeft, true);
    }

    if (snippets.size() >= 2)
    {
        const float tx = tagX(start);
        const juce::Rectangle<float> box(tx, 53.0f, 22.0f, 18.0f);
        if (active)
        {
            g.setGradientFill(
                juce::ColourGradient(wickLook.accent1, tx, 71.0f, wickLook.accent2, tx + 22.0f, 53.0f, false));
            g.fillRoundedRectangle(box, 5.0f);
        }
        else
        {
            g.setColour(atByte(look::stage, 191));
            g.fillRoundedRectangle(box, 5.0f);
            g.setColour(atByte(look::stageText, 89));
            // Inset by half a point so that the outline's one-point stroke falls within the box.
            g.drawRoundedRectangle(tx + 0.5f, 53.5f, 21.0f, 17.0f, 5.0f, 1.0f);
        }
        g.setColour(kWhite);
        g.setFont(sized(wickLook.capsTitleFont(), 13.0f).boldened());
        // Index 0 is A and 25 is Z; larger ones run on into the characters that follow.
        g.drawText(juce::String::charToString(juce::juce_wchar('A' + index)), box, juce::Justification::centred, true);
    }
}

// Serves both readoutBoxes() and drawReadouts(), so the marked area and the drawn label cannot
// drift apart. The outputs are left untouched when it gives false.
bool SnippetWaveView::readoutPlace(const juce::Font& font, double seconds, juce::String& text, float& left,
                                   float& width) const
{
    const float R = float(kMargin + waveWidth());
    const float x = xFor(seconds);
    if (!(x >= 10.0f && x <= R + 2.0f))
        return false;
    text = viewtext::fixed(seconds, 2) + " s";
    width = look::textWidth(font, text);
    // Centred on the edge but held inside the wave area, counting the 6 points of plate around the
    // text. With a width of 40 and R = 612, x = 15 gives 18 and x = 610 gives 564.
    left = x - width / 2.0f < 18.0f ? 18.0f : std::min(x - width / 2.0f, R - width - 8.0f);
    return true;
}

void SnippetWaveView::drawReadouts(juce::Graphics& g, double seconds, juce::Colour colour)
{
    juce::String text;
    float lx = 0.0f, tw = 0.0f;
    if (readoutPlace(g.getCurrentFont(), seconds, text, lx, tw))
        label(g, text, colour, lx, 56.0f);
}

// Draws text on a dark plate, with x and y the text's top left. It measures with the font current
// in the context, which the caller has to set first. Changing the plate's size also means changing
// the boxes in readoutBoxes() and stillChanges().
void SnippetWaveView::label(juce::Graphics& g, const juce::String& text, juce::Colour colour, float x, float y)
{
    const float tw = look::textWidth(g.getCurrentFont(), text);
    g.setColour(atByte(look::stage, 178));
    g.fillRoundedRectangle(x - 6.0f, y - 2.0f, tw + 12.0f, 18.0f, 5.0f);
    g.setColour(colour);
    g.drawText(text, juce::Rectangle<float>(x, y, tw + 2.0f, 14.0f), juce::Justification::centredLeft, true);
}
} // namespace sw
