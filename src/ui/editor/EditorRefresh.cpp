/*
 * Compares a fresh snapshot of the processor with what the stage, keys and meters last showed, and
 * passes on the differences. refreshFromProcessor takes the snapshot into view and runs its steps
 * in order: stage and source come early because later steps read shownStage, shownSources and
 * shownSource. syncSnippets is the shorter way after a snippet edit and turns to the whole refresh
 * when the source set has changed. waveCaches, snippetsSig and barState hold what was last sent,
 * so quiet ticks cause little drawing. Views are made visible before refreshStage runs, since it
 * passes over hidden ones.
 */
#include "ui/editor/PluginEditor.h"

#include "ui/editor/ChangedOnly.h"

#include "core/PluginProcessor.h"
#include "making/ShapeSettings.h"

#include <algorithm>
#include <cmath>

// The 30 Hz refresh: the editor keeps no state of the sound or the recording of its own, it copies the
// processor's fields once per refresh (one hold of its mutex; the routes under the matrix spin lock; the
// voices through the engine's sequence lock) and pushes what changed into the children.

juce::GlyphArrangement sourceWords(const juce::String& text, const juce::Font& font, float x, float y, float width,
                                   int maxLines, int& lines); // EditorReadout.cpp

namespace
{
const juce::Rectangle<int> kViews{20, 66, 1240, 368};
// The source column under the audition keys down to the LFO caption: the readout and the note below it.
const juce::Rectangle<int> kSourceLines{30, 650, 368, 100};
// Both tolerances are in seconds: spans within a microsecond count as the same span, and a voice
// mark has to move a tenth of a millisecond to be sent again.
constexpr double kSpanTolerance = 1.0e-6;
constexpr double kMarkTolerance = 1.0e-4;
// The decay is applied once per tick. From full scale a silent meter drops below the floor after
// 47 ticks, about a second and a half at 30 Hz, and is then set to zero.
constexpr float kMeterDecay = 0.82f, kMeterFloor = 1.0e-4f, kMeterStep = 1.0e-5f;
constexpr float kLimitGain = 0.9885531f; // -0.1 dB
constexpr int kLimitHoldTicks = 10;
constexpr int kModelLineTicks = 29;
constexpr double kMaxJoinedSeconds = 19.95, kMaxCrossfade = 0.25;
// The bytes are UTF-8 for a middle dot, so the text has to go through CharPointer_UTF8 before it
// becomes a juce::String.
const char* const kSeparator = "  \xc2\xb7  ";
// Indexed by the method number, 0 to 3, the same number that picks an entry of the sound's
// methods.
const char* const kMethodNames[] = {"Frozen tone", "Moving frozen tone", "Harmonics + remainder", "Moving harmonics"};

// Accepts a null set and an unknown id, so callers can pass shownSources.get() without testing it.
// A source that is listed but has no buffer counts as absent.
bool hasAudio(const sw::SourceSet* set, const juce::String& id)
{
    if (set == nullptr)
        return false;
    const auto* source = set->find(id);
    return source != nullptr && source->audio != nullptr;
}

// A NaN on either side makes the comparison false, so a broken time never counts as a match.
bool near(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance;
}

// The spans in play order that exist.
std::vector<sw::SnippetJoiner::Span> inPlayOrder(const sw::EditorView& v)
{
    std::vector<sw::SnippetJoiner::Span> list;
    // Entries of the order that point outside the spans are left out, so the result can be shorter
    // than either list.
    for (const int p : v.order)
        if (p >= 0 && p < (int) v.spans.size())
            list.push_back(v.spans[(size_t) p]);
    return list;
}

// The lead span: the first non-empty span in play order, else the first in the order.
sw::SnippetJoiner::Span leadOf(const sw::EditorView& v)
{
    const auto list = inPlayOrder(v);
    for (const auto& s : list)
        if (s.end > s.start)
            return s;
    // With only empty spans the first in play order is returned, with no usable order the first
    // stored span, and with no spans a default one. Callers test end > start before relying on it.
    return list.empty() ? (v.spans.empty() ? sw::SnippetJoiner::Span{} : v.spans.front()) : list.front();
}

// A joined-snippet time mapped back into the recording through the sound's parts (or offset by the
// snippet start without parts).
double toRecording(double t, const std::vector<sw::SnippetPart>& parts, double snippetStart)
{
    if (parts.empty())
        return snippetStart + t;
    // The last part whose offset is not after t wins, which expects the parts in rising order of
    // offset. Where two parts overlap in a crossfade, the later one is therefore taken.
    const sw::SnippetPart* part = &parts.front();
    for (const auto& p : parts)
        if (p.offset <= t)
            part = &p;
    // With a part from 5.0 to 6.0 s at offset 0.9 and ratio 1, a joined time of 1.2 maps to 5.3.
    // The result is held inside the part, and min and max keep the bounds in order for std::clamp.
    const double mapped = part->start + (t - part->offset) * part->ratio;
    return std::clamp(mapped, std::min(part->start, part->end), std::max(part->start, part->end));
}

using sw::changed::setButtonText;
using sw::changed::setEnabledIfChanged;
using sw::changed::setVisibleIfChanged;

} // namespace

//==============================================================================

void SorrelwickEditor::refreshFromProcessor(bool force)
{
    // The steps below read this one snapshot, so the selection, the order and the sound they work
    // with belong together.
    view = processor.editorView();
    bool repaintAll = false;

    // 1. Colours.
    if (juce::Colour(view.colours[0]) != look.accent1 || juce::Colour(view.colours[1]) != look.accent2)
        applyColours();

    // 2. Stage.
    if (juce::jlimit(0, 2, view.stage) != shownStage || view.view3d != shownView3d)
        showStageView();

    // 3. Source set.
    if (view.sources != shownSources || force)
    {
        repaintAll = true;
        const auto& set = view.sources;
        // Worked out before shownSources is overwritten. It tells a new recording from a new set
        // of the same one, and a different loadNumber counts as new even when the path is the
        // same. showSource passes it to the wave views and then clears it.
        recordingChanged = set == nullptr || shownSources == nullptr ||
                           !set->path.equalsIgnoreCase(shownSources->path) || set->loadNumber != shownSources->loadNumber;
        shownSources = set;
        // The selection reaches the views before showCloseUp runs further down, because that reads
        // it back from snippetWave.
        const double a = std::min(view.snippetStart, view.snippetEnd), b = std::max(view.snippetStart, view.snippetEnd);
        for (auto* wave : {&sourceWave, &snippetWave})
            wave->setSelection(a, b);
        for (auto* landscape : {&sourceLandscape, &snippetLandscape})
            landscape->setSelection(a, b);

        // If the new set lacks the source chosen so far, such as a stem that is no longer there,
        // the original is shown instead.
        juce::String chosen = view.source;
        if (!hasAudio(set.get(), chosen))
            chosen = sw::recording::kOriginalName;
        // Cleared so that showSource hands over the audio even when the id is the same, since the
        // buffer behind it may be another.
        shownSource = {};
        showSource(chosen);
        if (snippetWave.isVisible())
            showCloseUp();
    }

    // 4. Separation status.
    {
        const auto st = processor.separationJob.status();
        if (st.running != separationRunning || st.text != separationText || st.isError != separationTextIsError)
        {
            repaintAll = true;
            // A run that has just begun clears the last message, so an old error does not stand
            // beside the new status.
            if (st.running && !separationRunning)
            {
                loadMessage = {};
                loadMessageIsError = false;
            }
            // Compared before separationRunning is overwritten on the next line.
            const bool runningChanged = st.running != separationRunning;
            separationRunning = st.running;
            separationText = st.text;
            separationTextIsError = st.isError;
            separationProgress = st.progress;
            setVisibleIfChanged(separationBar, st.running);
            if (runningChanged)
            {
                // The progress bar stands where the tempo line is, so one is hidden while the
                // other shows. placeSourceLines comes after both changes because it reads which of
                // them is visible.
                const bool tempoShown = shownSources != nullptr && !separationRunning;
                setVisibleIfChanged(tempoCaption, tempoShown);
                setVisibleIfChanged(bpmBox, tempoShown);
                placeSourceLines();
                repaint();
            }
        }
    }

    // 5. The stem model line and INSTALL MODEL of an open settings panel (EditorSettings.cpp): every tick
    // while separating, otherwise once a second unless forced. Listing the Models folder is file-system
    // work on the message thread, so it happens once a second at most unless forced, separating or not.
    const bool listModels = force || statusTicks >= kModelLineTicks;
    // The counter climbs from 0 to 29 and the next tick lists again, which makes every 30th tick,
    // or once a second at 30 Hz.
    if (listModels)
        statusTicks = 0;
    else
        ++statusTicks;
    // While separating the line is refreshed on every tick, but the flag still limits the folder
    // listing to once a second.
    if (listModels || separationRunning)
        refreshModelStatus(listModels);

    // 6.
    refreshResynthesis();
    refreshStage();

    // 7. Meters: each block's peak is taken once; a non-finite peak counts as full scale.
    {
        const float peaks[2] = {processor.meters.takeLeftPeak(), processor.meters.takeRightPeak()};
        bool moved = false;
        for (size_t i = 0; i < 2; ++i)
        {
            const float peak = std::isfinite(peaks[i]) ? peaks[i] : 1.0f;
            // The meter rises at once and falls by a fixed factor: at a shown level of 0.5, a peak
            // of 0.2 gives 0.41 on this tick.
            float shown = std::max(peak, meterLevels[i] * kMeterDecay);
            // Without the floor the decay would creep towards zero without reaching it.
            if (shown < kMeterFloor)
                shown = 0.0f;
            moved = moved || std::abs(shown - meterLevels[i]) > kMeterStep;
            meterLevels[i] = shown;
        }
        outputMeter.firstLevel = meterLevels[0];
        outputMeter.secondLevel = meterLevels[1];
        if (moved)
            outputMeter.repaint();
    }

    // 8.
    refreshModulation();

    // 9. LIMIT lamp: lit on the tick that saw gain reduction and the 9 after it.
    {
        const float gain = processor.meters.takeLimiterGain();
        bool lit = false;
        if (gain < kLimitGain)
        {
            limitHold = kLimitHoldTicks;
            lit = true;
        }
        else if (limitHold >= 1)
        {
            // The hold starts at 10, so the next nine ticks count 9 down to 1 and stay lit; the
            // tenth reaches 0 and puts the lamp out.
            --limitHold;
            lit = limitHold > 0;
        }
        if (lit != limitLit)
        {
            limitLit = lit;
            // Only the strip under the volume knob is drawn again, clipped to the editor.
            if (auto* volume = knobFor("volume"))
                repaint(juce::Rectangle<int>(volume->getX() - 4, volume->getBottom() + 4, volume->getWidth() + 8, 14)
                            .getIntersection(getLocalBounds()));
        }
    }

    // 10.
    refreshStageCaption();

    // 11.
    if (snippetsSignature() != snippetsSig || snippetBar.isDragging())
        pushSnippets();

    // 12. Shaped preview.
    {
        // The version is read before the preview is fetched. If a newer one arrives in between,
        // the next tick sees a different number and fetches again.
        const int generation = processor.shapedVersion.load();
        // Held weakly, so remembering the set does not keep its audio alive.
        const std::weak_ptr<const sw::SourceSet> shown = shownSources;
        // owner_before compares the ownership records and not the addresses, so a new set placed
        // where an old one was freed is still seen as different.
        const bool sameSet = !shown.owner_before(shapedSources) && !shapedSources.owner_before(shown);
        if (generation != shapedGeneration || !sameSet || shownSource != shapedSource)
        {
            shapedGeneration = generation;
            shapedSources = shown;
            shapedSource = shownSource;
            const auto shaped = processor.shapedSnippet();
            std::shared_ptr<const juce::AudioBuffer<float>> audio;
            std::vector<sw::SnippetWaveView::ShapedPart> parts;
            // A preview made from another set or source is not drawn. audio then stays null and
            // parts empty, and passing those on replaces the earlier outline.
            if (shaped.buffer != nullptr && shaped.isFrom(shownSources) && shaped.sourceName == shownSource)
            {
                audio = shaped.buffer;
                for (const auto& segment : shaped.segments)
                    parts.push_back({segment.start, segment.offset, segment.length, segment.ratio});
            }
            for (auto* wave : {&sourceWave, &snippetWave})
                wave->setShaped(audio, parts);
        }
    }

    // 13.
    updateButtons();

    // 14.
    if (repaintAll)
        repaint();
}

void SorrelwickEditor::refreshStageCaption()
{
    // The caption is built on each call but the plate is drawn again only when the words differ.
    if (const auto caption = stageCaption(); caption != stageCaptionText)
    {
        stageCaptionText = caption;
        stagePlate.repaint();
    }
}

void SorrelwickEditor::syncSnippets()
{
    // A new snapshot is needed because the caller has just changed the processor, and view still
    // holds the state before that edit.
    view = processor.editorView();
    if (view.sources != shownSources)
    {
        refreshFromProcessor(false); // a host replaced the recording meanwhile: the whole refresh shows it
        return;
    }
    pushSnippets();
    // refreshStage comes after pushSnippets, and both work from the snapshot taken above, so marks
    // and handles follow the edit without waiting for the next tick.
    refreshStage();
    updateButtons();
    // MAKE needs a selection. While a MAKE runs or its key flashes, the refresh keeps the key enabled.
    if (!processor.makeRunning.load() && makeHoldOff == 0)
        setEnabledIfChanged(makeKey, shownSources != nullptr && view.snippetStart < view.snippetEnd);
    refreshStageCaption();
    // The readout under the audition keys names the selection; only its lines are drawn again.
    if (auto text = snippetText(); text != readoutText)
    {
        // readoutText is kept for the next comparison, so edits that leave the wording alone draw
        // nothing here.
        readoutText = std::move(text);
        repaint(kSourceLines);
    }
}

//==============================================================================

void SorrelwickEditor::applyColours()
{
    const auto colours = processor.themeColours();
    // The first refresh step compares against these two, so once they are set it stays quiet until
    // the theme changes again.
    look.accent1 = juce::Colour(colours[0]);
    look.accent2 = juce::Colour(colours[1]);
    separationBar.setColour(juce::ProgressBar::foregroundColourId, look.accent1.interpolatedWith(look.accent2, 0.5f));
    for (auto* c : std::initializer_list<juce::Component*>{&sourceLandscape, &snippetLandscape, &madeLanes, &madeRing})
        c->repaint();
    if (colourPanel != nullptr)
        colourPanel->sync();
    repaint();
}

void SorrelwickEditor::showStageView()
{
    // Read from the processor and not from view, because the stage and view keys store their
    // choice and call this before the next snapshot is taken.
    int stage = 0;
    bool view3d = false;
    {
        // A host restoring a project writes these under the mutex on its own thread.
        const juce::ScopedLock hold(processor.mutex);
        stage = juce::jlimit(0, 2, processor.stageView);
        view3d = processor.stage3D;
    }
    shownStage = stage;
    shownView3d = view3d;
    // Stage and view3d together pick exactly one of the six views; the conditions exclude one
    // another.
    sourceWave.setVisible(stage == 0 && !view3d);
    sourceLandscape.setVisible(stage == 0 && view3d);
    snippetWave.setVisible(stage == 1 && !view3d);
    snippetLandscape.setVisible(stage == 1 && view3d);
    madeLanes.setVisible(stage == 2 && !view3d);
    madeRing.setVisible(stage == 2 && view3d);
    // afterSnippets skips the close-up while it is hidden, so its range may be out of date when it
    // appears.
    if (stage == 1 && !view3d)
        showCloseUp();
    for (int i = 0; i < (int) stageKeys.size(); ++i)
        stageKeys[(size_t) i].setToggleState(i == stage, juce::dontSendNotification);
    viewKeys[0].setToggleState(!view3d, juce::dontSendNotification);
    viewKeys[1].setToggleState(view3d, juce::dontSendNotification);
    stagePlate.repaint();
    // Called after the visibility is settled, because it sends playheads, live bands and voices to
    // visible views only.
    refreshStage();
    repaint();
}

void SorrelwickEditor::showCloseUp()
{
    // The selection widened by 6 % of its length on each side, at least 48 samples, within the audio.
    const auto* source = shownSources != nullptr ? shownSources->find(shownSource) : nullptr;
    // Fewer than two samples give nothing to frame, and the view's range is left as it was.
    if (source == nullptr || source->audio == nullptr || source->audio->getNumSamples() < 2)
        return;
    const double n = source->audio->getNumSamples();
    // A set without a usable rate is treated as 44100 Hz, as in showSource, so the view and its
    // range use the same scale.
    const double r = shownSources->sampleRate > 0.0 ? shownSources->sampleRate : 44100.0;
    const double a = snippetWave.getSelectionStart(), b = snippetWave.getSelectionEnd();
    double start = 0.0, length = n;
    if (b > a)
    {
        const double m = 0.06 * (b - a) * r;
        start = a * r - m;
        length = (b - a) * r + 2.0 * m;
    }
    // The recording's length wins over the minimum, which keeps n - length from going negative and
    // the bounds of the next clamp in order. With 40 samples the length is 40 and the start 0.
    length = std::min(std::max(length, 48.0), n);
    start = std::clamp(start, 0.0, n - length);
    snippetWave.setViewRange(start, length);
}

void SorrelwickEditor::showSource(const juce::String& id)
{
    // The views hold the source's shared buffer, so a set replaced meanwhile never leaves them pointing
    // into freed audio.
    if (shownSources != nullptr && !hasAudio(shownSources.get(), id))
        return;
    // Both the processor and the present snapshot are written, so the rest of this tick already
    // reads the new source.
    processor.setChosenSource(id);
    view.source = id;

    if (id != shownSource)
    {
        shownSource = id;
        // With no set loaded, audio stays null and is still handed to the views, which takes the
        // earlier buffer from them.
        const auto* source = shownSources != nullptr ? shownSources->find(id) : nullptr;
        const auto audio = source != nullptr ? source->audio : nullptr;
        const double rate =
            shownSources != nullptr && shownSources->sampleRate > 0.0 ? shownSources->sampleRate : 44100.0;
        for (auto* wave : {&sourceWave, &snippetWave})
            wave->setSource(audio, rate, recordingChanged);
        for (auto* landscape : {&sourceLandscape, &snippetLandscape})
            landscape->setSource(audio, rate);
        // Used up by the wave views above. Choosing another stem of the same recording later must
        // not count as a new recording.
        recordingChanged = false;
        refreshStage();
        repaint();
    }

    // Done even when the id was already shown, so the keys agree with the source after any click.
    for (auto& key : sourceKeys)
        key.key.setToggleState(key.id == id, juce::dontSendNotification);
    updateButtons();
}

void SorrelwickEditor::placeSourceLines()
{
    // sourceWords is called here for its line count, with the readout limited to two lines of 360
    // pixels; the tempo line has to sit below however many there are.
    int lines = 0;
    const float top = (float) playAllKey.getBottom() + 10.0f;
    sourceWords(snippetText(), look.standardFont().withHeight(12.5f), 34.0f, top, 360.0f, 2, lines);
    // Each line takes 18 pixels, so with the key ending at 600 and two lines of text the tempo
    // line starts at 646.
    const int y = playAllKey.getBottom() + 10 + 18 * lines;
    bpmBox.setBounds(34, y, 46, 18);
    tempoCaption.setBounds(86, y, 308, 18);
    separationBar.setBounds(34, playAllKey.getBottom() + 12, 360, 18);
    // The description names the loaded file while no separation bar stands in its place.
    sourceNameKey.setBounds(34, playAllKey.getBottom() + 10, 360, 18 * lines);
    setVisibleIfChanged(sourceNameKey, shownSources != nullptr && !separationBar.isVisible() && lines > 0);
    // When the tempo line comes or goes, the offset kept in sourceLineShift changes by its height,
    // and the editor is drawn again at once.
    const int shift = tempoCaption.isVisible() ? 18 : 0;
    if (shift != sourceLineShift)
    {
        sourceLineShift = shift;
        repaint();
    }
}

void SorrelwickEditor::refreshStage()
{
    // One entry per wave view, in the order of waves below: 0 for the source view, 1 for the
    // close-up. Each setter is called only when its cached value differs.
    auto& caches = waveCaches;
    sw::SnippetWaveView* waves[2] = {&sourceWave, &snippetWave};
    const bool shown = shownSources != nullptr;

    // 1. Beat grid.
    const double bpm = shown && std::isfinite(view.recordingBpm) ? std::max(view.recordingBpm, 0.0) : 0.0;
    // The host's time signature is held to 1 to 64, so a zero or a wild value never reaches the
    // beat grid.
    const int beats = juce::jlimit(1, 64, processor.hostTimeSigNumerator.load());
    const int unit = juce::jlimit(1, 64, processor.hostTimeSigDenominator.load());
    for (size_t i = 0; i < 2; ++i)
        if (caches[i].bpm != bpm || caches[i].beats != beats || caches[i].unit != unit)
        {
            caches[i].bpm = bpm;
            caches[i].beats = beats;
            caches[i].unit = unit;
            waves[i]->setBeatGrid(bpm, beats, unit);
        }

    // 2. Tempo line.
    if (!bpmBox.isBeingEdited())
    {
        // Skipped while the box is being edited, since writing the stored tempo would replace the
        // digits being typed.
        const bool visible = shown && !separationRunning;
        const auto caption = bpmText();
        if (tempoCaption.getText() != caption)
            tempoCaption.setText(caption, juce::dontSendNotification);
        juce::String box = "--";
        // Within 0.005 of a whole number the decimals are dropped: 120.004 reads 120, while 120.25
        // keeps its two places. The upper limit is tested first, so llround is not asked for a
        // number too large for it.
        if (shown && bpm > 0.0)
            box = bpm < 1.0e6 && std::abs(bpm - std::round(bpm)) < 0.005 ? juce::String((long long) std::llround(bpm))
                                                                         : juce::String(bpm, 2);
        if (bpmBox.getText() != box)
            bpmBox.setText(box, juce::dontSendNotification);
        setVisibleIfChanged(tempoCaption, visible);
        setVisibleIfChanged(bpmBox, visible);
    }

    // 3.
    placeSourceLines();

    // 4. Was the playing sound made from the snippets shown here?
    const auto& sound = view.sound;
    const auto lead = leadOf(view);
    const auto ordered = inPlayOrder(view);
    bool madeHere = false;
    // A sound made from another stem never counts as made here, even with the same times.
    if (sound != nullptr && sound->sourceId == shownSource)
    {
        if (!sound->parts.empty())
        {
            // The sizes are compared first, so the loop can index both lists. Parts are matched
            // against play order, which means that reordering the snippets also makes this false.
            madeHere = sound->parts.size() == ordered.size() && sound->samePitch == view.samePitch;
            for (size_t i = 0; madeHere && i < ordered.size(); ++i)
                madeHere = near(sound->parts[i].start, ordered[i].start, kSpanTolerance) &&
                           near(sound->parts[i].end, ordered[i].end, kSpanTolerance);
        }
        else
            madeHere = ordered.size() == 1 && near(sound->snippetStart, ordered[0].start, kSpanTolerance) &&
                       near(sound->snippetEnd, ordered[0].end, kSpanTolerance);
    }
    // Stricter than madeHere: the selection must also be the lead snippet, or the attack and
    // steady marks would be drawn over a different stretch.
    const bool madeFromThis = madeHere && lead.end > lead.start &&
                              near(lead.start, view.snippetStart, kSpanTolerance) &&
                              near(lead.end, view.snippetEnd, kSpanTolerance);
    // A sound without a usable onset counts as having no attack, so the handle falls on the
    // snippet's start and the loop marks begin there too.
    const double attackSeconds =
        sound != nullptr && sound->onset.available && std::isfinite(sound->onset.seconds) ? sound->onset.seconds : 0.0;

    // 5.
    {
        const double from = sound != nullptr ? sound->steadyStart : 0.0, to = sound != nullptr ? sound->steadyEnd : 0.0;
        // Only the close-up pair takes the analysis, so the second cache entry alone remembers it.
        auto& c = caches[1];
        if (c.analysed != madeFromThis || c.attack != attackSeconds || c.steadyFrom != from || c.steadyTo != to)
        {
            c.analysed = madeFromThis;
            c.attack = attackSeconds;
            c.steadyFrom = from;
            c.steadyTo = to;
            snippetWave.setAnalysis(madeFromThis, attackSeconds, from, to);
            snippetLandscape.setAnalysis(madeFromThis, attackSeconds);
        }
    }

    // 6. Attack-end handle and lead span.
    {
        // -1 means that no handle is drawn, as when there is no recording or no snippet with any
        // length.
        double handle = -1.0;
        bool byHand = false;
        if (lead.end > lead.start && shown)
        {
            // A value set by hand is already in recording time. The automatic one is measured from
            // the snippet: a lead starting at 2.0 s with an attack of 0.08 s gives 2.08, or 2.0
            // when the sound was not made here.
            if (view.attackEnd >= 0.0)
            {
                handle = view.attackEnd;
                byHand = true;
            }
            else
                handle = lead.start + (madeHere ? attackSeconds : 0.0);
        }
        for (size_t i = 0; i < 2; ++i)
        {
            if (caches[i].attackEnd != handle || caches[i].byHand != byHand)
            {
                caches[i].attackEnd = handle;
                caches[i].byHand = byHand;
                waves[i]->setAttackEnd(handle, byHand);
            }
            if (caches[i].leadStart != lead.start || caches[i].leadEnd != lead.end)
            {
                caches[i].leadStart = lead.start;
                caches[i].leadEnd = lead.end;
                waves[i]->setLeadSnippet(lead.start, lead.end);
            }
        }
    }

    // 7. Audition playhead.
    {
        const bool playing = hasAudio(shownSources.get(), shownSource) && processor.audition.active.load();
        double position = processor.audition.playheadSeconds.load();
        if (playing)
        {
            // joinedParts is shared with the audition, so its own lock is held for the mapping and
            // for nothing else.
            const juce::SpinLock::ScopedLockType hold(processor.audition.lock);
            // A joined audition counts time along the joined snippets and has to be mapped back; a
            // plain one is already in the recording's time.
            if (processor.audition.joined && !processor.audition.joinedParts.empty())
                position = toRecording(position, processor.audition.joinedParts, 0.0);
        }
        // The cache of a hidden view is left untouched, so the difference is still there when the
        // view appears and the playhead is sent then.
        for (size_t i = 0; i < 2; ++i)
            if (waves[i]->isVisible() &&
                (caches[i].playing != playing || (playing && std::abs(caches[i].playhead - position) >= 1.0e-4)))
            {
                caches[i].playing = playing;
                caches[i].playhead = position;
                waves[i]->setPlayhead(playing, position);
            }
        for (auto* landscape : {&sourceLandscape, &snippetLandscape})
            if (landscape->isVisible())
                landscape->setPlayhead(playing, position);
    }

    // 8. Made views.
    const auto settings = processor.readSettings();
    // Held to 0 to 3 because it indexes the sound's methods further down.
    const int method = juce::jlimit(0, 3, (int) settings.method);
    for (sw::MadeViewBase* made : {static_cast<sw::MadeViewBase*>(&madeLanes), static_cast<sw::MadeViewBase*>(&madeRing)})
    {
        made->setSound(sound);
        made->setMethod(method);
        made->setLevels(settings.onset, settings.steady);
    }

    // 9. Voices, through the engine's sequence lock: a failed read keeps the last copy.
    processor.engine.readSnapshot(voiceCopy);
    if (madeLanes.isVisible())
    {
        // The bands are read only while the lanes are visible, as no other view uses them.
        std::array<float, 48> left{}, right{};
        const int bands = processor.readLiveBands(left, right);
        madeLanes.setLiveBands(bands, left, right);
        madeLanes.setVoices(voiceCopy);
    }
    if (madeRing.isVisible())
        madeRing.setVoices(voiceCopy);

    // 10. Voice marks.
    std::vector<sw::SnippetWaveView::VoiceMark> marks;
    // If the sound was not made from these snippets its positions mean nothing here; marks then
    // stays empty, and the comparison below removes any that were drawn.
    if (madeHere && sound != nullptr)
    {
        const auto& loops = sound->methods[(size_t) method];
        // The joined length is the last part's offset plus its own length divided by its ratio:
        // offset 0.9, a span of 1.0 s and ratio 2 make 1.4 s. The lower limit keeps a ratio of
        // zero from dividing.
        const double joined = sound->parts.empty()
                                  ? sound->snippetEnd - sound->snippetStart
                                  : sound->parts.back().offset +
                                        (sound->parts.back().end - sound->parts.back().start) /
                                            std::max(sound->parts.back().ratio, 1.0e-6);
        const double q = attackSeconds;
        for (const auto& key : voiceCopy.keys)
        {
            // A state of 0 is passed over, and so is a key still sounding with another method,
            // whose position does not belong to these loops.
            if (key.state == 0 || key.method != method)
                continue;
            double t = 0.0;
            // A value of zero or more is the position within the attack; a negative one sends the
            // key to the loop calculation below.
            if (key.onsetSeconds >= 0.0f)
                t = key.onsetSeconds;
            else
            {
                // Time spent looping: 3 cycles and a phase of 0.5 over 20 frames of 0.01 s make
                // 0.7 s. With fewer than two frames the key's own loopSeconds is used.
                const double p = loops.numFrames >= 2
                                     ? ((double) key.cycles + (double) key.cyclePhase) * loops.numFrames * loops.frameSeconds
                                     : (double) key.loopSeconds;
                // The time is wrapped over the stretch after the attack. With joined 1.0, q 0.2
                // and p 1.9 the remainder is 0.3, so t is 0.5. The 0.001 floor keeps the divisor
                // positive when the attack fills the whole length.
                t = q + std::fmod(p, std::max(joined - q, 0.001));
            }
            const double at = toRecording(t, sound->parts, sound->snippetStart);
            if (std::isfinite(at))
                marks.push_back({(float) at, key.state == 1});
        }
    }
    // Compared with the marks last sent and not with the last tick, so a slow movement adds up
    // until it passes the tolerance.
    bool marksChanged = marks.size() != voiceMarks.size();
    for (size_t i = 0; !marksChanged && i < marks.size(); ++i)
        marksChanged = std::abs(marks[i].seconds - voiceMarks[i].seconds) >= kMarkTolerance ||
                       marks[i].held != voiceMarks[i].held;
    if (marksChanged)
    {
        voiceMarks = marks;
        for (auto* wave : waves)
            wave->setVoiceMarks(marks);
        for (auto* landscape : {&sourceLandscape, &snippetLandscape})
            landscape->setVoiceMarks(marks);
    }
}

void SorrelwickEditor::refreshModulation()
{
    // One copy of the routes serves all the knobs, so the matrix is not locked again for each.
    processor.copyRoutes(routeCopy);
    auto apply = [](sw::WickKnob& knob, int count, bool muted, float offset)
    {
        // setModulation reports whether anything changed, and only then are the badge and the face
        // drawn again.
        if (knob.setModulation(count, muted, offset))
        {
            knob.badge.setVisible(count > 0);
            knob.badge.repaint();
            knob.face.repaint();
        }
    };
    for (int target = 0; target < kNumKnobs && target < sw::mod::kNumTargets; ++target)
    {
        auto* knob = modKnobs[(size_t) target];
        if (knob == nullptr)
            continue;
        int count = 0;
        // Starts true so that one unmuted route turns it false. The line after the loop also makes
        // it false for a knob with no routes, which would otherwise pass as muted.
        bool allMuted = true;
        for (const auto& route : routeCopy)
            if (route.target == target)
            {
                ++count;
                allMuted = allMuted && route.muted;
            }
        allMuted = allMuted && count >= 1;
        const float offset = count >= 1 ? sw::modui::liveOffset(processor.modMatrix, target) : 0.0f;
        apply(*knob, count, allMuted, offset);
        // The two sync length knobs have no target of their own here; they show the same count and
        // offset as target 0.
        if (target == 0)
            for (auto* id : {"syncLength", "syncEvenLength"})
                if (auto* sync = knobFor(id))
                    apply(*sync, count, allMuted, offset);
    }
}

juce::String SorrelwickEditor::stageCaption() const
{
    const juce::String sep = juce::CharPointer_UTF8(kSeparator);
    if (shownStage <= 0)
        return "SOURCE" + sep +
               (shownSources == nullptr || shownSource.isEmpty() ? juce::String("NOTHING LOADED")
                                                                 : shownSource.toUpperCase());
    if (shownStage == 1)
        return view.snippetStart < view.snippetEnd
                   ? "SNIPPET" + sep + juce::String(view.snippetStart, 2) + " s to " + juce::String(view.snippetEnd, 2) +
                         " s"
                   : "SNIPPET" + sep + "NONE CHOSEN YET";
    // In 3D a made sound reads "MADE", "THE ENDLESS LOOP" and the method, parted by dots; the flat
    // view drops the middle part.
    juce::String caption = "MADE" + sep + (shownView3d ? "THE ENDLESS LOOP" : "");
    if (!shownView3d)
        caption = "MADE";
    if (view.sound != nullptr)
    {
        // Taken from the present settings and not from the sound, so the caption follows the
        // method key at once.
        const int m = (int) processor.readSettings().method;
        if (m >= 0 && m <= 3)
            caption += sep + juce::String(kMethodNames[m]).toUpperCase();
    }
    return caption;
}

juce::String SorrelwickEditor::snippetsSignature() const
{
    // Covers the state pushSnippets depends on, with the stage and view. Anything new that
    // pushSnippets reads has to be added here, or a change to it would wait for some other change
    // to be shown.
    juce::String sig;
    // Seventeen decimals, so that even a very small drag gives a different text.
    for (const auto& s : view.spans)
        sig << juce::String(s.start, 17) << ',' << juce::String(s.end, 17) << ';';
    sig << '|';
    for (const int p : view.order)
        sig << p << ',';
    sig << '|' << view.selected << '|' << (int) view.samePitch << (int) addMode << (int) (shownSources != nullptr) << '|'
        << shownStage << (int) shownView3d << '|' << juce::String(view.snippetStart, 17) << ','
        << juce::String(view.snippetEnd, 17);
    return sig;
}

void SorrelwickEditor::pushSnippets()
{
    // Stored before addMode may be cleared below. When that happens the next tick finds a
    // different signature and pushes once more, after which the two agree.
    snippetsSig = snippetsSignature();
    std::vector<sw::SnippetWaveView::SnippetRange> ranges;
    std::vector<int> playOrder;
    for (const int p : view.order)
        if (p >= 0 && p < (int) view.spans.size())
        {
            // The ranges go in play order, each with its index in spans, so a view can still name
            // the snippet it means.
            ranges.push_back({view.spans[(size_t) p].start, view.spans[(size_t) p].end, p});
            playOrder.push_back(p);
        }
    if (shownView3d)
        addMode = false;

    const double a = std::min(view.snippetStart, view.snippetEnd), b = std::max(view.snippetStart, view.snippetEnd);
    const auto lead = leadOf(view);
    for (auto* wave : {&sourceWave, &snippetWave})
    {
        wave->setSnippets(ranges, view.selected);
        wave->setSelection(a, b);
        wave->setAddMode(addMode);
        wave->setLeadSnippet(lead.start, lead.end);
        wave->updateCursorNow();
    }
    for (auto* landscape : {&sourceLandscape, &snippetLandscape})
        landscape->setSelection(a, b);

    // The bar's keys.
    const bool shown = shownSources != nullptr;
    const int count = (int) view.spans.size();
    bool canAdd = false;
    if (shown && !shownView3d && count < sw::recording::kMaxSnippets && view.snippetStart < view.snippetEnd)
    {
        // Estimates the joined length with crossfades: each overlap takes half the shorter
        // neighbour, at most 0.25 s. Snippets of 1.0 and 0.3 s overlap by 0.15 and make 1.15 s.
        // Another may be added while this stays below the limit.
        double joined = 0.0, previous = -1.0;
        for (const auto& r : ranges)
        {
            const double length = r.end - r.start;
            joined += length;
            if (previous >= 0.0)
                joined -= std::min({previous / 2.0, length / 2.0, kMaxCrossfade});
            previous = length;
        }
        canAdd = ranges.empty() || joined < kMaxJoinedSeconds;
    }
    BarState next;
    next.order = playOrder;
    next.selected = view.selected;
    next.addMode = addMode;
    // The key stays enabled while add mode is on, so that the mode can be switched off even when
    // nothing more may be added.
    next.canAdd = canAdd || addMode;
    // With a single snippet the key is still of use as long as there is a selection to clear.
    next.removeEnabled = (shown && count >= 2) || view.snippetStart != view.snippetEnd;
    next.samePitch = view.samePitch;
    next.samePitchEnabled = count >= 2;
    // During a drag the state is sent each time, even when it equals the last one.
    if (!barStateValid || !(next == barState) || snippetBar.isDragging())
    {
        barState = next;
        barStateValid = true;
        snippetBar.setState(next.order, next.selected, next.addMode, next.canAdd, next.removeEnabled, next.samePitch,
                            next.samePitchEnabled);
    }

    // Each snippet takes 29 pixels and the other keys 178, so three snippets make 265. The width
    // never falls below that for one, and 640 is the middle of kViews, 20 plus half of 1240.
    const int w = std::max((int) playOrder.size(), 1) * 29 + 178;
    snippetBar.setBounds(640 - w / 2, kViews.getY() + 4, w, 28);
    setVisibleIfChanged(snippetBar, shown && shownStage != 2);
    snippetBar.toFront(false);
}

void SorrelwickEditor::updateButtons()
{
    const bool shown = shownSources != nullptr;
    for (auto& key : sourceKeys)
        setEnabledIfChanged(key.key, hasAudio(shownSources.get(), key.id));
    // Stays enabled during a run because the same key then cancels it.
    setEnabledIfChanged(separateKey, shown || separationRunning);
    setButtonText(separateKey, separationRunning ? "CANCEL" : "SEPARATE");
    setEnabledIfChanged(playAllKey, shown);
    setEnabledIfChanged(playSnippetKey, shown && view.snippetStart < view.snippetEnd);
    setEnabledIfChanged(reverseKey, shown);
    reverseKey.setToggleState(shown && view.reversed, juce::dontSendNotification);
    setEnabledIfChanged(normaliseKey, shown);
    // The same rule that picks the ticked item in normaliseMenu, so the key is lit exactly when
    // that menu would show a mode.
    normaliseKey.setToggleState(shown && (view.norm.whole || view.norm.to > view.norm.from),
                                juce::dontSendNotification);
    setEnabledIfChanged(shapeKey, shown);
    const auto shape = sw::shape::read(processor.parameters);
    const bool anyShape = shape.eqOn || shape.driveOn || shape.foldOn || shape.crushOn || shape.exciteOn ||
                          shape.combOn || shape.bellOn || shape.chopOn;
    // Lit by any one effect, with or without a recording, since the shape settings exist without
    // one; the key itself can still be disabled.
    shapeKey.setToggleState(anyShape, juce::dontSendNotification);
}

juce::String SorrelwickEditor::bpmText() const
{
    if (shownSources == nullptr)
        return {};
    // A NaN or zero tempo fails this test and falls through to the invitation to type one.
    if (view.recordingBpm > 0.0)
    {
        switch (view.recordingBpmFrom)
        {
            case 1: return "BPM, from the file name.";
            case 2: return "BPM, guessed from the file's length.";
            case 3: return "BPM, typed in.";
            default: return "BPM.";
        }
    }
    return "BPM: not known. Click the box and type it.";
}
