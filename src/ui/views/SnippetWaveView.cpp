/*
 * Keeps the visible window, the selection and the mouse gestures of a waveform display, and
 * condenses audio into block summaries. Setters store state, clampWindow keeps the window inside
 * the audio, and xFor and timeAt convert between seconds and points. A press picks dragMode,
 * applyDrag then moves the selection or the attack end, timerCallback repeats that while the
 * pointer is held beyond a side, and mouseUp finishes. Summaries are shared by buffer through one
 * static list, which has no lock and so needs all its callers on one thread.
 */
#include "ui/views/SnippetWaveView.h"

#include "ui/views/ViewText.h"

#include <algorithm>
#include <cmath>

namespace sw
{
namespace
{
    constexpr double kTwoPi = 6.283185307179586;

    // A non-finite sample (stems come from a model) counts as silence, so no coordinate becomes NaN.
    inline float sampleOrZero(float x) noexcept
    {
        return std::isfinite(x) ? x : 0.0f;
    }

    // The channel average of every sample, with non-finite samples as 0.
    void channelAverage(const juce::AudioBuffer<float>& audio, std::vector<float>& out)
    {
        const int n = audio.getNumSamples();
        const int channels = audio.getNumChannels();
        out.assign(size_t(n), 0.0f);
        // Without channels the result stays n zeros, and the division below is not reached.
        if (channels <= 0)
            return;
        for (int c = 0; c < channels; ++c)
        {
            const float* src = audio.getReadPointer(c);
            for (int i = 0; i < n; ++i)
                out[size_t(i)] += sampleOrZero(src[i]);
        }
        const float scale = 1.0f / float(channels);
        // Finite samples can still add up beyond the float range, so the average is checked once
        // more.
        for (auto& v : out)
            v = sampleOrZero(v * scale);
    }

    struct RulerEntry
    {
        double step;
        int decimals;
    };
    // Must stay in ascending order, since rulerStep takes the first step that fits. The second
    // number is how many decimals a label needs to tell neighbouring steps apart.
    constexpr RulerEntry kRulerSteps[] = {{5e-4, 4}, {0.001, 3}, {0.002, 3}, {0.005, 3}, {0.01, 2},
                                          {0.02, 2}, {0.05, 2},  {0.1, 1},   {0.2, 1},   {0.5, 1},
                                          {1.0, 0},  {2.0, 0},   {5.0, 0},   {10.0, 0}};
    // Ends the doubling in barSpacing when a bar has no width or is not a number.
    constexpr int kMaxPowerOfTwo = 1 << 20;
} // namespace

namespace wavedraw
{
    // Estimates a frequency from two sums. For a sine, the energy of the sample differences
    // divided by the energy itself is about 2 - 2cos(w), so acos(1 - r/2) recovers the angle w per
    // sample. The result is placed on a logarithmic scale from 150 Hz as 0 to 6000 Hz as 1, which
    // puts about 949 Hz at 0.5.
    double brightness(double energy, double slopeEnergy, double sampleRate) noexcept
    {
        // Written as a negated comparison so that NaN is turned away along with silence.
        if (!(energy > 1.0e-12) || !std::isfinite(slopeEnergy) || !std::isfinite(energy))
            return 0.0;
        // A ratio from 0 to 4 keeps the argument of acos between 1 and -1.
        const double r = juce::jlimit(0.0, 4.0, slopeEnergy / energy);
        const double f = std::acos(1.0 - r / 2.0) * sampleRate / kTwoPi;
        const double t = std::log2(std::max(f, 1.0) / 150.0) / std::log2(40.0);
        return std::isfinite(t) ? juce::jlimit(0.0, 1.0, t) : 0.0;
    }

    // Picks the finest step that needs no more than the given slots: 3 seconds in 10 slots rejects
    // 0.2 (15 steps) and takes 0.5 (6 steps). Longer spans fall back to 10 seconds even if they
    // exceed the slots.
    RulerStep rulerStep(double visibleSeconds, double slots) noexcept
    {
        for (const auto& s : kRulerSteps)
            if (visibleSeconds / s.step <= slots)
                return {s.step, s.decimals};
        return {10.0, 0};
    }

    // Finds how many bars lie between lines at least 6 points apart, then between those at least
    // 24 apart. Bars of 2 points give 4 (8 points) and 16 (32 points). The second count starts
    // from the first, so it is a multiple of it.
    BarSpacing barSpacing(double barSeconds, double pointsPerSecond) noexcept
    {
        const double bar = barSeconds * pointsPerSecond;
        int d = 1;
        while (d < kMaxPowerOfTwo && !(bar * d >= 6.0))
            d *= 2;
        int e = d;
        while (e < kMaxPowerOfTwo && !(bar * e >= 24.0))
            e *= 2;
        return {d, e};
    }

    juce::String seconds(double s)
    {
        return viewtext::fixed(s, std::abs(s) < 10.0 ? 3 : 2);
    }
} // namespace wavedraw

SnippetWaveView::SnippetWaveView(WickLook& look) : wickLook(look) {}

SnippetWaveView::~SnippetWaveView()
{
    stopTimer();
}

// ---- setters -------------------------------------------------------------------------------------------

void SnippetWaveView::setSource(std::shared_ptr<const juce::AudioBuffer<float>> audio, double rate, bool resetView)
{
    // Identity is the pointer, not the samples: handing in the same buffer keeps the running drag
    // and the summary. The test has to come before the move below.
    const bool sameBuffer = audio == buffer;
    if (!sameBuffer)
        endDrag();
    buffer = std::move(audio);
    // An unusable rate is replaced because times are divided by it throughout.
    sampleRate = (rate > 0.0 && std::isfinite(rate)) ? rate : 44100.0;
    if (!sameBuffer)
        takeSummary(summaryOf(buffer));
    // The whole audio is also shown when there was no window yet, as on the first source or after
    // one too short to display.
    if (resetView || viewLength <= 0.0)
    {
        const int n = numSamples();
        viewStart = 0.0;
        viewLength = n < 2 ? 0.0 : double(n);
    }
    clampWindow();
    changed();
}

void SnippetWaveView::setViewRange(double startSample, double lengthSamples)
{
    viewStart = std::isfinite(startSample) ? startSample : 0.0;
    viewLength = std::isfinite(lengthSamples) ? lengthSamples : double(numSamples());
    clampWindow();
    changed();
}

void SnippetWaveView::setMode(int newMode)
{
    mode = newMode == Snippet ? Snippet : Source;
    if (mode == Snippet && hasAudio())
    {
        if (selectionEmpty())
        {
            viewStart = 0.0;
            viewLength = double(numSamples());
        }
        else
        {
            const double s = selectionStart * sampleRate;
            const double d = (selectionEnd - selectionStart) * sampleRate;
            // Leaves 6% of the selection's length free on both sides: 1.0 to 2.0 s at 44100 gives
            // a start of 41454 and a length of 49392 samples.
            viewStart = s - 0.06 * d;
            viewLength = 1.12 * d;
        }
        clampWindow();
    }
    changed();
}

void SnippetWaveView::setSelection(double a, double b)
{
    selectionStart = std::min(a, b);
    selectionEnd = std::max(a, b);
    changed();
}

void SnippetWaveView::setSnippets(std::vector<SnippetRange> ranges, int current)
{
    snippets = std::move(ranges);
    currentIndex = current;
    changed();
}

void SnippetWaveView::setAddMode(bool on)
{
    addMode = on;
    updateCursorNow();
    changed();
}

void SnippetWaveView::setBeatGrid(double newBpm, int newBeatsPerBar, int newBeatUnit)
{
    // Zero stands for no grid; snapped tests for it before it calls beatSeconds. The lower limit
    // of 1 on the beat unit keeps that division valid too.
    bpm = std::isfinite(newBpm) ? newBpm : 0.0;
    beatsPerBar = juce::jlimit(1, 64, newBeatsPerBar);
    beatUnit = juce::jlimit(1, 64, newBeatUnit);
    changed();
}

void SnippetWaveView::setAttackEnd(double seconds, bool byHand)
{
    // A negative value leaves no handle to grab, see onAttackHandle.
    attackEnd = seconds;
    attackByHand = byHand;
    changed();
}

void SnippetWaveView::setLeadSnippet(double start, double end)
{
    leadStart = start;
    leadEnd = end;
    changed();
}

void SnippetWaveView::setAnalysis(bool isAnalysed, double attackSeconds, double steadyFrom, double steadyTo)
{
    analysed = isAnalysed;
    attackLength = attackSeconds;
    steadyStart = steadyFrom;
    steadyEnd = steadyTo;
    changed();
}

void SnippetWaveView::setPlayhead(bool visible, double seconds)
{
    playheadVisible = visible;
    playheadSeconds = seconds;
    changed();
}

void SnippetWaveView::setVoiceMarks(std::vector<VoiceMark> marks)
{
    voiceMarks = std::move(marks);
    changed();
}

void SnippetWaveView::setEmptyText(juce::String text)
{
    emptyText = std::move(text);
    changed();
}

void SnippetWaveView::setShaped(std::shared_ptr<const juce::AudioBuffer<float>> audio, std::vector<ShapedPart> parts)
{
    shaped = std::move(audio);
    shapedParts = std::move(parts);
    ++dataGeneration;
    // Cleared first, so a null or empty buffer leaves nothing of the previous shape behind.
    shapedMono.clear();
    shapedBlocks.clear();
    if (shaped != nullptr && shaped->getNumChannels() > 0 && shaped->getNumSamples() > 0)
    {
        channelAverage(*shaped, shapedMono);
        const size_t m = shapedMono.size();
        shapedBlocks.reserve((m + kBlockSamples - 1) / kBlockSamples);
        for (size_t b = 0; b < m; b += kBlockSamples)
        {
            // The last block may be shorter but is not empty, so both iterators from
            // minmax_element can be read.
            const size_t end = std::min(b + size_t(kBlockSamples), m);
            const auto [lo, hi] = std::minmax_element(shapedMono.begin() + long(b), shapedMono.begin() + long(end));
            shapedBlocks.emplace_back(*lo, *hi);
        }
    }
    changed();
}

// ---- summaries and mapping -------------------------------------------------------------------------------

namespace
{
    // Counts real computations; a summary found in the shared list does not raise it.
    int summaryBuilds = 0;

    std::shared_ptr<const SnippetWaveView::Summary> makeSummary(const juce::AudioBuffer<float>& audio)
    {
        ++summaryBuilds;
        auto out = std::make_shared<SnippetWaveView::Summary>();
        auto& mono = out->mono;
        channelAverage(audio, mono);
        const size_t n = mono.size();
        float peak = 0.0f;
        for (float v : mono)
            peak = std::max(peak, std::abs(v));

        auto& blocks = out->blocks;
        blocks.resize((n + SnippetWaveView::kBlockSamples - 1) / SnippetWaveView::kBlockSamples);
        for (size_t b = 0; b < blocks.size(); ++b)
        {
            const size_t from = b * SnippetWaveView::kBlockSamples;
            const size_t to = std::min(from + size_t(SnippetWaveView::kBlockSamples), n);
            SnippetWaveView::Block blk;
            // Seeded from the block's first sample, not zero, so a block entirely above or below
            // zero keeps its true range. The rounded-up block count guarantees that this sample
            // exists.
            blk.min = blk.max = mono[from];
            double energy = 0.0, slope = 0.0;
            for (size_t j = from; j < to; ++j)
            {
                const float x = mono[j];
                blk.min = std::min(blk.min, x);
                blk.max = std::max(blk.max, x);
                energy += double(x) * x;
                // The difference reaches back across the block border; only the very first sample
                // has no predecessor.
                if (j > 0)
                {
                    const double d = double(x) - mono[j - 1];
                    slope += d * d;
                }
            }
            blk.energy = float(energy);
            blk.slopeEnergy = float(slope);
            blocks[b] = blk;
        }
        out->peak = peak;
        // Scales the peak to 0.95 but amplifies at most 8 times: a peak of 0.5 gives 1.9, one of
        // 0.05 would need 19 and gets 8. Near silence is left as it is.
        out->displayGain = peak > 1.0e-6f ? std::min(0.95f / peak, 8.0f) : 1.0f;
        return out;
    }

    // The summaries in use, by buffer. Weak on both sides: the registry keeps neither a buffer nor a
    // summary alive, and a buffer that still lives cannot share its address with another.
    struct SharedSummary
    {
        std::weak_ptr<const juce::AudioBuffer<float>> buffer;
        std::weak_ptr<const SnippetWaveView::Summary> summary;
    };
    std::vector<SharedSummary>& sharedSummaries()
    {
        static std::vector<SharedSummary> list;
        return list;
    }

    bool usable(const std::shared_ptr<const juce::AudioBuffer<float>>& audio)
    {
        return audio != nullptr && audio->getNumSamples() >= 2;
    }
} // namespace

std::shared_ptr<const SnippetWaveView::Summary>
SnippetWaveView::summaryOf(const std::shared_ptr<const juce::AudioBuffer<float>>& audio)
{
    if (!usable(audio))
        return nullptr;
    auto& list = sharedSummaries();
    // Dropping dead entries first also removes a living buffer whose summary nobody holds any
    // more, so the new entry below does not duplicate it.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const SharedSummary& e) { return e.buffer.expired() || e.summary.expired(); }),
               list.end());
    for (const auto& entry : list)
        if (entry.buffer.lock() == audio)
            if (auto found = entry.summary.lock())
                return found;
    auto made = makeSummary(*audio);
    // The list stores weak references only, so the summary lives just as long as some caller keeps
    // the returned pointer.
    list.push_back({audio, made});
    return made;
}

int SnippetWaveView::summariesBuilt() noexcept
{
    return summaryBuilds;
}

// Computes anew even if a shared summary exists, which is what picks up samples changed in place.
// The list entry is replaced for later lookups, while views already holding the old summary keep
// it.
void SnippetWaveView::buildSummary()
{
    if (!usable(buffer))
    {
        takeSummary(nullptr);
        return;
    }
    auto made = makeSummary(*buffer);
    auto& list = sharedSummaries();
    list.erase(
        std::remove_if(list.begin(), list.end(), [this](const SharedSummary& e) { return e.buffer.lock() == buffer; }),
        list.end());
    list.push_back({buffer, made});
    takeSummary(std::move(made));
}

void SnippetWaveView::takeSummary(std::shared_ptr<const Summary> s)
{
    summary = std::move(s);
    displayGain = summary != nullptr ? summary->displayGain : 1.0f;
    ++dataGeneration;
    overviewWidth = -1;
}

const SnippetWaveView::Summary& SnippetWaveView::shownSummary() const noexcept
{
    static const Summary none;
    return summary != nullptr ? *summary : none;
}

double SnippetWaveView::totalSeconds() const noexcept
{
    return double(std::max(numSamples(), 1)) / sampleRate;
}

double SnippetWaveView::beatSeconds() const noexcept
{
    // The tempo counts quarter notes: at 120, a beat unit of 4 gives 0.5 s and one of 8 gives 0.25
    // s. Needs a tempo above zero.
    return 60.0 / bpm * 4.0 / double(beatUnit);
}

float SnippetWaveView::xFor(double seconds) const noexcept
{
    // Not limited to the view, so times outside the window give points beyond its sides; hit tests
    // and snapping depend on that.
    return float(kMargin + (seconds * sampleRate - viewStart) / std::max(viewLength, 1.0) * waveWidth());
}

double SnippetWaveView::timeAt(float x) const noexcept
{
    // The reverse of xFor, except that the result is held within the audio, so a pointer outside
    // the view still gives a valid time.
    double p = viewStart + (double(x) - kMargin) / std::max(getWidth() - 24, 1) * viewLength;
    p = std::isfinite(p) ? juce::jlimit(0.0, double(std::max(numSamples(), 1)), p) : 0.0;
    return p / sampleRate;
}

juce::Rectangle<float> SnippetWaveView::overviewStrip() const noexcept
{
    const int h = std::max(getHeight(), 0);
    const int s = std::min(h, 16);
    return {float(kMargin), float(h - s - 4), float(waveWidth()), float(s)};
}

bool SnippetWaveView::inWaveArea(juce::Point<float> p) const noexcept
{
    return p.x >= kMargin && p.x < kMargin + waveWidth() && p.y >= kWaveTop && p.y < clippedHeight() - 44;
}

bool SnippetWaveView::onAttackHandle(juce::Point<float> p) const noexcept
{
    // The grab zone reaches 9 points sideways and 11 up and down from the handle, and exists only
    // with an attack end set and a lead snippet that has length.
    return attackEnd >= 0.0 && leadEnd > leadStart && std::abs(p.x - xFor(attackEnd)) <= 9.0f &&
           std::abs(p.y - float(middleY())) <= 11.0f;
}

// Places a tag 6 points right of the snippet's start, so a start at 100 gives 106. It is held back
// near the right side, and stays at 10 once the start has scrolled out on the left. otherAt tests
// clicks against the same value.
float SnippetWaveView::tagX(double start) const noexcept
{
    const float xs = xFor(start);
    if (xs + 8.0f < float(kMargin))
        return 10.0f;
    return std::min(xs + 8.0f, float(kMargin + waveWidth() - 260)) - 2.0f;
}

void SnippetWaveView::clampWindow() noexcept
{
    const double n = double(numSamples());
    if (!std::isfinite(viewLength))
        viewLength = n;
    if (!std::isfinite(viewStart))
        viewStart = 0.0;
    // The minimum is applied before the audio's length, so audio shorter than the minimum is shown
    // whole. The start comes last because its limit needs the final length: with 100000 samples
    // and a length of 40000, a start of 90000 becomes 60000.
    if (viewLength < kMinViewSamples)
        viewLength = kMinViewSamples;
    if (viewLength > n)
        viewLength = n;
    viewStart = juce::jlimit(0.0, std::max(n - viewLength, 0.0), viewStart);
}

void SnippetWaveView::centreWindowAt(float x)
{
    clampWindow();
    const double f = juce::jlimit(0.0, 1.0, (double(x) - kMargin) / std::max(getWidth() - 24, 1));
    // Half way along 100000 samples with a window of 20000 gives a start of 40000. The clamp
    // before makes the length valid for this, the one after pulls the window back from the ends.
    viewStart = f * std::max(numSamples(), 1) - viewLength / 2.0;
    clampWindow();
    changed();
}

void SnippetWaveView::zoomAbout(float x, double newLength)
{
    if (!std::isfinite(newLength))
        return;
    const double f = juce::jlimit(0.0, 1.0, (double(x) - kMargin) / std::max(getWidth() - 24, 1));
    const double length = std::min(std::max(newLength, double(kMinViewSamples)), double(std::max(numSamples(), 1)));
    // Keeps the sample under the pointer in place: start 10000, length 80000, pointer at a quarter
    // and a new length of 40000 give 20000, and sample 30000 is still at the quarter. The length
    // is limited beforehand so that this holds for the one really used; near the ends the clamp
    // may shift it.
    viewStart = viewStart + f * viewLength - f * length;
    viewLength = length;
    clampWindow();
    changed();
}

void SnippetWaveView::endDrag()
{
    stopTimer();
    dragMode = None;
    dragMoved = false;
    newSnippetBegun = false;
}

// ---- gestures ------------------------------------------------------------------------------------------

double SnippetWaveView::snapped(double seconds, bool shift) const noexcept
{
    if (shift || !(bpm > 0.0))
        return seconds;
    const double g = beatSeconds();
    // Finds the nearest beat: with beats of 0.5 s, 1.27 becomes 1.5. It is used only if it lies
    // within kSnapPoints on screen, so zooming in narrows the pull in seconds.
    const double c = juce::jlimit(0.0, totalSeconds(), g * std::round(seconds / g));
    return std::abs(double(xFor(c)) - double(xFor(seconds))) <= kSnapPoints ? c : seconds;
}

int SnippetWaveView::edgeAt(float x) const noexcept
{
    if (selectionEmpty())
        return 0;
    const float ds = std::abs(x - xFor(selectionStart));
    const float de = std::abs(x - xFor(selectionEnd));
    if (std::min(ds, de) > 6.0f)
        return 0;
    // On a tie the start edge wins.
    return ds <= de ? StartEdge : EndEdge;
}

// Returns the snippet other than the current one that a click would mean, or -1. Tags are tried
// first, then the nearest edge, then the inside of a range, so a tag can be hit even over the
// current selection.
int SnippetWaveView::otherAt(juce::Point<int> p) const noexcept
{
    if (snippets.size() < 2)
        return -1;
    const auto isCandidate = [this](const SnippetRange& r) { return r.index != currentIndex && r.end > r.start; };
    if (std::none_of(snippets.begin(), snippets.end(), isCandidate))
        return -1;

    for (const auto& r : snippets)
        if (isCandidate(r))
        {
            const float tx = tagX(r.start);
            if (float(p.x) >= tx && float(p.x) < tx + 22.0f && p.y >= 53 && p.y < 71)
                return r.index;
        }

    int winner = -1;
    bool winnerIsCurrent = false;
    float best = 6.0f;
    bool found = false;
    for (const auto& r : snippets)
    {
        const bool current = r.index == currentIndex;
        // The current snippet is measured by the live selection, which a drag may have moved away
        // from its entry in the list.
        const double start = current ? selectionStart : r.start;
        const double end = current ? selectionEnd : r.end;
        if (!(end > start))
            continue;
        for (double edge : {start, end})
        {
            const float d = std::abs(float(p.x) - xFor(edge));
            // The found flag admits an edge exactly 6 points away, which the strict comparison
            // with best would reject. At equal distance the earlier one is kept.
            if (d <= 6.0f && (!found || d < best))
            {
                found = true;
                best = d;
                winner = r.index;
                winnerIsCurrent = current;
            }
        }
    }
    // If the closest edge is the current snippet's own, the click is left to edgeAt.
    if (found)
        return winnerIsCurrent ? -1 : winner;

    const double t = timeAt(float(p.x));
    // Where ranges overlap, the current snippet has precedence.
    if (!selectionEmpty() && selectionStart < t && t < selectionEnd)
        return -1;
    for (const auto& r : snippets)
        if (isCandidate(r) && r.start < t && t < r.end)
            return r.index;
    return -1;
}

void SnippetWaveView::mouseDown(const juce::MouseEvent& e)
{
    // Without audio a press anywhere asks for a reload instead.
    if (!hasAudio())
    {
        if (onReload)
            onReload();
        return;
    }
    const auto pos = e.position;
    const bool shift = e.mods.isShiftDown();
    dragMode = None;
    const auto strip = overviewStrip();
    if (pos.x >= kMargin && pos.x < kMargin + waveWidth() && pos.y >= strip.getY() && pos.y < strip.getBottom())
    {
        dragMode = Scroll;
        centreWindowAt(pos.x);
        return;
    }
    if (!inWaveArea(pos))
        return;
    if (onAttackHandle(pos))
    {
        dragMode = AttackEnd;
        // 1 goes with the start edge, 2 with the end edge, 3 with gestures that set both, and 4
        // with the attack end.
        readouts = 4;
        changed(); // the readout shows while pressed
        return;
    }

    double t = timeAt(pos.x);
    if (!addMode && !shift)
    {
        const int other = otherAt(e.getPosition());
        // The callback may hand in a new selection. The tests below read it afresh, so the same
        // press can go on to grab an edge of the picked snippet or move it.
        if (other >= 0 && onPickSnippet)
            onPickSnippet(other);
    }

    if (shift && !selectionEmpty())
    {
        const double total = totalSeconds();
        // Shift brings the end on the pointer's side of the middle to the pointer: with 1.0 to
        // 3.0, a press at 0.4 moves the start and one at 2.5 moves the end. At least kMinShiftSpan
        // is left between them, except where the audio's bounds cut it short.
        if (t < (selectionStart + selectionEnd) / 2.0)
        {
            selectionStart = std::max(0.0, std::min(selectionEnd - kMinShiftSpan, t));
            dragMode = StartEdge;
            readouts = 1;
        }
        else
        {
            selectionEnd = std::min(total, std::max(selectionStart + kMinShiftSpan, t));
            dragMode = EndEdge;
            readouts = 2;
        }
        changed();
        if (onSnippetChanged)
            onSnippetChanged(selectionStart, selectionEnd);
    }
    else if (addMode)
    {
        dragMode = Draw;
        readouts = 3;
        dragAnchor = t;
        dragMoved = false;
        newSnippetBegun = false;
        // Announced on the press, before any change of the selection is reported; mouseUp takes it
        // back if the pointer did not move.
        if (onNewSnippetBegin)
            onNewSnippetBegin();
        newSnippetBegun = true;
    }
    else if (const int edge = edgeAt(pos.x); edge != 0)
    {
        dragMode = edge;
        readouts = edge == StartEdge ? 1 : 2;
    }
    else if (!selectionEmpty() && selectionStart < t && t < selectionEnd)
    {
        dragMode = Move;
        readouts = 3;
        // Remembers where the selection was gripped: start 1.0 and a press at 1.3 give 0.3, so
        // dragging to 2.3 puts the start at 2.0.
        dragOffset = t - selectionStart;
    }
    else
    {
        // The old selection stays until applyDrag sees real movement, so a plain click does not
        // erase it.
        dragMode = Draw;
        readouts = 3;
        dragAnchor = t;
        dragMoved = false;
        newSnippetBegun = false;
    }
    changed(); // the readouts of the press
}

void SnippetWaveView::mouseDrag(const juce::MouseEvent& e)
{
    if (dragMode == None || !hasAudio())
        return;
    if (dragMode == Scroll)
    {
        centreWindowAt(e.position.x);
        return;
    }
    // Kept for timerCallback, since a pointer held still beyond a side sends no further events.
    lastDragX = e.position.x;
    applyDrag(e.position.x, e.getDistanceFromDragStart(), e.mods.isShiftDown());
    const float right = float(kMargin + waveWidth());
    if ((e.position.x < kMargin || e.position.x > right) && !isTimerRunning())
        startTimerHz(kAutoScrollHz);
}

void SnippetWaveView::applyDrag(float x, int distance, bool shift)
{
    const double p = timeAt(x);
    const double s = snapped(p, shift);
    switch (dragMode)
    {
        case Draw:
        {
            // Once the threshold has been passed, dragMoved keeps the drawing alive even when the
            // pointer returns to its origin.
            if (!(distance > 2 || dragMoved))
                return;
            dragMoved = true;
            // The anchor is stored unsnapped and snapped on each event, so pressing or releasing
            // shift affects both ends.
            const double a = snapped(dragAnchor, shift);
            selectionStart = std::min(s, a);
            selectionEnd = std::max(s, a);
            break;
        }
        case StartEdge:
            // Dragging one edge past the other swaps their roles and keeps start before end: with
            // 1.0 to 2.0, a start pulled to 2.5 gives 2.0 to 2.5 and the drag continues on the end
            // edge.
            if (s > selectionEnd)
            {
                selectionStart = selectionEnd;
                selectionEnd = s;
                dragMode = EndEdge;
            }
            else
                selectionStart = s;
            break;
        case EndEdge:
            if (s < selectionStart)
            {
                selectionEnd = selectionStart;
                selectionStart = s;
                dragMode = StartEdge;
            }
            else
                selectionEnd = s;
            break;
        case Move:
        {
            const double length = selectionEnd - selectionStart;
            const double total = totalSeconds();
            const double u = p - dragOffset;
            double v = snapped(u, shift);
            if (v != u)
            {
                const double g = beatSeconds();
                // A snapped start steps back by whole beats until the selection fits: in 10 s of
                // audio with a length of 3 and beats of 0.5, a start of 7.5 becomes 7.0. The small
                // tolerance stops a rounding error from costing a beat.
                while (v + length > total + 1.0e-9 && v - g >= 0.0)
                    v -= g;
            }
            // The length is preserved at both ends of the audio: the start stops and the end
            // follows from it.
            selectionStart = v < 0.0 ? 0.0 : std::min(v, std::max(total - length, 0.0));
            selectionEnd = selectionStart + length;
            break;
        }
        case AttackEnd:
        {
            // Keeps room after the attack, half the lead snippet or 0.5 s, whichever is less: 1.0
            // to 1.6 allows up to 1.3, and 1.0 to 3.0 up to 2.5.
            const double hi = std::max(leadStart, leadEnd - std::min((leadEnd - leadStart) * 0.5, 0.5));
            attackEnd = juce::jlimit(leadStart, hi, s);
            attackByHand = true;
            changed();
            if (onAttackEndChanged)
                onAttackEndChanged(attackEnd);
            // Returns here because the selection has not changed and must not be reported.
            return;
        }
        default:
            return;
    }
    changed();
    if (onSnippetChanged)
        onSnippetChanged(selectionStart, selectionEnd);
}

void SnippetWaveView::timerCallback()
{
    if (dragMode == None || dragMode == Scroll)
    {
        stopTimer();
        return;
    }
    const float right = float(kMargin + waveWidth());
    // The signed distance beyond the side; zero means the pointer is back inside, which ends the
    // scrolling.
    const float o = lastDragX > right ? lastDragX - right : lastDragX < kMargin ? lastDragX - kMargin : 0.0f;
    if (o == 0.0f)
    {
        stopTimer();
        return;
    }
    // Scrolls faster the further out the pointer is, up to 60 points. At 40 points out, with a
    // divisor of 800 and 80000 samples in view, a tick moves the window by 1000 samples.
    viewStart += double(juce::jlimit(-60.0f, 60.0f, o)) / std::max(getWidth() - 24, 1) * viewLength * 0.25;
    clampWindow();
    // Runs after the scroll because the same x now stands for another time. The distance of 100
    // simply passes the movement test for drawing.
    applyDrag(lastDragX, 100, juce::ModifierKeys::currentModifiers.isShiftDown());
}

void SnippetWaveView::mouseUp(const juce::MouseEvent&)
{
    stopTimer();
    // newSnippetBegun is set only in add mode, so a click that draws nothing outside that mode
    // cancels nothing.
    if (dragMode == Draw && newSnippetBegun && !dragMoved && onNewSnippetCancel)
        onNewSnippetCancel();
    newSnippetBegun = false;
    if (dragMode == None || dragMode == Scroll)
    {
        dragMode = None;
        return;
    }
    // The readouts' time limit counts from the release, and the timer below keeps repainting
    // without further mouse input.
    readoutUntil = juce::Time::getMillisecondCounter() + juce::uint32(kReadoutMs);
    readoutRepaint.startTimer(kReadoutRepaintMs);
    dragMode = None;
    changed();
}

void SnippetWaveView::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (!hasAudio() || !inWaveArea(e.position))
        return;
    if (onAttackHandle(e.position))
    {
        if (onAttackEndAuto)
            onAttackEndAuto();
        return;
    }
    // With a single snippet or none there is nothing to remove, so the selection is emptied and
    // reported as 0 to 0.
    if (snippets.size() < 2)
    {
        selectionStart = selectionEnd = 0.0;
        changed();
        if (onSnippetChanged)
            onSnippetChanged(0.0, 0.0);
        return;
    }
    if (const int other = otherAt(e.getPosition()); other >= 0)
    {
        if (onRemoveSnippet)
            onRemoveSnippet(other);
        return;
    }
    const double t = timeAt(e.position.x);
    // The current snippet goes only if the point lies strictly inside it and no other snippet
    // claimed the click first.
    if (!selectionEmpty() && selectionStart < t && t < selectionEnd && currentIndex >= 0 && onRemoveSnippet)
        onRemoveSnippet(currentIndex);
}

void SnippetWaveView::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (!hasAudio() || !std::isfinite(wheel.deltaX) || !std::isfinite(wheel.deltaY))
        return;
    const double dx = wheel.deltaX, dy = wheel.deltaY;
    // Sideways movement or shift scrolls, by half the visible length per unit of the larger delta.
    // Otherwise the wheel zooms exponentially, so equal turns up and down cancel: 0.1 scales the
    // length by about 0.835, and -0.1 by about 1.197.
    if (e.mods.isShiftDown() || std::abs(dx) > std::abs(dy))
    {
        viewStart -= (std::abs(dx) > std::abs(dy) ? dx : dy) * viewLength * 0.5;
        clampWindow();
        changed();
    }
    else
        zoomAbout(e.position.x, std::exp(-1.8 * dy) * viewLength);
}

void SnippetWaveView::mouseMagnify(const juce::MouseEvent& e, float scale)
{
    if (!hasAudio() || !(scale > 0.0f) || !std::isfinite(scale))
        return;
    // A scale of 2 halves the visible length, around the pointer.
    zoomAbout(e.position.x, viewLength / double(scale));
}

void SnippetWaveView::resized()
{
    overviewWidth = -1;
    clampWindow();
}

// ---- cursor --------------------------------------------------------------------------------------------

void SnippetWaveView::mouseMove(const juce::MouseEvent& e)
{
    updateCursor(e);
}

void SnippetWaveView::modifierKeysChanged(const juce::ModifierKeys&)
{
    updateCursorNow();
}

// For changes that bring no mouse position, such as a modifier key or setAddMode. It looks the
// position up and does nothing while the pointer is elsewhere.
void SnippetWaveView::updateCursorNow()
{
    if (!isMouseOver(true))
        return;
    const auto pos = getMouseXYRelative().toFloat();
    if (!getLocalBounds().toFloat().contains(pos))
        return;
    updateCursorAt(pos, juce::ModifierKeys::currentModifiers.isShiftDown());
}

void SnippetWaveView::updateCursor(const juce::MouseEvent& e)
{
    updateCursorAt(e.position, e.mods.isShiftDown());
}

void SnippetWaveView::updateCursorAt(juce::Point<float> p, bool shift)
{
    using MC = juce::MouseCursor;
    // The first matching case wins, so in add mode the I-beam shows even over an edge. The zones
    // come from the helpers mouseDown uses; a zone changed there needs a look here.
    auto cursor = MC::NormalCursor;
    const auto strip = overviewStrip();
    if (!hasAudio())
        cursor = MC::NormalCursor;
    else if (p.x >= kMargin && p.x < kMargin + waveWidth() && p.y >= strip.getY() && p.y < strip.getBottom())
        cursor = MC::DraggingHandCursor;
    else if (!inWaveArea(p))
        cursor = MC::NormalCursor;
    else if (addMode)
        cursor = MC::IBeamCursor;
    else if (shift && !selectionEmpty())
        cursor =
            timeAt(p.x) < (selectionStart + selectionEnd) / 2.0 ? MC::LeftEdgeResizeCursor : MC::RightEdgeResizeCursor;
    else if (onAttackHandle(p) || edgeAt(p.x) != 0)
        cursor = MC::LeftRightResizeCursor;
    else if (const int other = otherAt(p.toInt()); other >= 0)
    {
        double start = 0.0, end = 0.0;
        for (const auto& r : snippets)
            if (r.index == other)
            {
                start = r.start;
                end = r.end;
                break;
            }
        // The same reach of 6 points as in edgeAt and otherAt, so the cursor changes where an edge
        // can be caught.
        const bool nearEdge = std::abs(p.x - xFor(start)) <= 6.0f || std::abs(p.x - xFor(end)) <= 6.0f;
        cursor = nearEdge ? MC::LeftRightResizeCursor : MC::DraggingHandCursor;
    }
    else
    {
        const double t = timeAt(p.x);
        cursor =
            (!selectionEmpty() && selectionStart < t && t < selectionEnd) ? MC::DraggingHandCursor : MC::IBeamCursor;
    }
    setMouseCursor(cursor);
}
} // namespace sw
